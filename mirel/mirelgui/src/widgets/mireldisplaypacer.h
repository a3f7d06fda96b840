#pragma once

#include <QObject>
#include <QTimer>

#include <vector>

class QWidget;

// Paces how often value widgets repaint. A person reads a changing number
// about ten times a second at most; a unit can push a value to a thousand
// widgets twenty times a second, and each repaint costs text layout, a
// relayout of the page and a paint. A widget asks the pacer before showing a
// value: when it has shown none within its period (and this turn of the event
// loop still has room) it shows the value at once; otherwise the value waits
// until the period is over, and a newer value arriving meanwhile replaces it.
// The newest value is never dropped: the wait always ends with it shown.
// What a widget emits towards the device is not paced at all.
//
// One pacer serves every widget of the GUI thread. A turn shows at most a
// few milliseconds' worth of waiting values, so that a burst over many
// widgets is spread over several turns instead of stalling the event loop,
// and turns come at most once a frame, so that a page is laid out and
// painted once for all the values of a frame. A widget that cannot be seen
// shows every value at once (period 0): that costs no paint.
//
// A turn shows its values from the top of each window down and repaints the
// window after every few of them: the cost of Qt's repaint of a region grows
// with the square of the number of separate areas in it, and a region of
// neighbouring widgets touches fewer of the page's other widgets.
class MirelDisplayPacer : public QObject {
public:
    // A widget whose shown value the pacer paces. Holds its own book-keeping
    // so that the pacer needs no per-widget allocation.
    class Client {
    public:
        virtual ~Client();
        // Shows the value that waits (the newest one received).
        virtual void showPendingValue() = 0;
        // The widget that shows it, whose window the turn repaints; none:
        // the turn leaves the repaint to the event loop.
        virtual QWidget* pacedWidget() { return nullptr; }

    private:
        friend class MirelDisplayPacer;
        qint64 _last_shown_ns = -1; // never shown
        qint64 _due_ns = 0;
        bool _queued = false;
        bool _carried = false; // left waiting by a turn's budget: first in the next
    };

    // The pacer of the application (created on first use, a child of the
    // application object); existing() does not create one.
    static MirelDisplayPacer* instance();
    static MirelDisplayPacer* existing();

    // A new value waits in `client`: shows it now (calls showPendingValue)
    // or no later than `period_ms` after the last one shown. A period of 0
    // shows every value at once.
    void request(Client* client, int period_ms);
    // Forgets a waiting value of `client` (it was reset or is being deleted).
    void cancel(Client* client);
    // Shows every waiting value now (before a screenshot, at a page switch).
    void flush();

    // How much one turn may spend on showing values; the rest waits for the
    // next turn, first in line.
    static constexpr qint64 TurnBudgetNs = 4'000'000;
    // Turns come at most once a frame (30 a second): each turn lays out and
    // repaints the page once, at a cost that grows with the page.
    static constexpr qint64 FrameNs = 33'000'000;
    // Values shown between two repaints of a window within a turn: the
    // repaint's own cost against the square of the areas in its region.
    static constexpr int ValuesPerRepaint = 32;

    int waitingCount() const { return int(_queue.size()); }

private:
    MirelDisplayPacer();
    static qint64 now();
    // Both return the time they are done at.
    qint64 show(Client* client, qint64 now_ns);
    void turn();
    void orderForRepaint();
    qint64 repaint(QWidget* window);
    void armFor(qint64 due_ns, qint64 now_ns);
    void rearm(qint64 now_ns);

    std::vector<Client*> _queue;
    std::vector<Client*> _batch; // being shown by turn()
    qint64 _armed_ns = 0;
    QTimer _timer;
    qint64 _last_turn_ns = -FrameNs;
    qint64 _turn_spent_ns = 0;
};
