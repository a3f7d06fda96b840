#include "mireldisplaypacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

QPointer<MirelDisplayPacer>& pacerSlot() {
    static QPointer<MirelDisplayPacer> pacer;
    return pacer;
}

} // namespace

MirelDisplayPacer::Client::~Client() {
    if (_queued) {
        if (MirelDisplayPacer* pacer = MirelDisplayPacer::existing())
            pacer->cancel(this);
    }
}

MirelDisplayPacer* MirelDisplayPacer::instance() {
    QPointer<MirelDisplayPacer>& pacer = pacerSlot();
    if (!pacer)
        pacer = new MirelDisplayPacer;
    return pacer;
}

MirelDisplayPacer* MirelDisplayPacer::existing() { return pacerSlot(); }

MirelDisplayPacer::MirelDisplayPacer() : QObject(QCoreApplication::instance()) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] { turn(); });
}

qint64 MirelDisplayPacer::now() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}

void MirelDisplayPacer::request(Client* client, int period_ms) {
    if (client->_queued)
        return; // the newer value waits in its place
    const qint64 now_ns = now();
    if (period_ms <= 0) {
        show(client, now_ns);
        return;
    }
    // Shown in the next turn once its period is over: the turns come at most
    // once a frame, so that the page is laid out and painted once for all
    // the values of a frame instead of once per value.
    const qint64 period_ns = qint64(period_ms) * 1'000'000;
    const qint64 due_ns = client->_last_shown_ns < 0 ? now_ns : client->_last_shown_ns + period_ns;
    client->_due_ns = std::max({due_ns, now_ns, _last_turn_ns + FrameNs});
    client->_queued = true;
    _queue.push_back(client);
    armFor(client->_due_ns, now_ns);
}

void MirelDisplayPacer::cancel(Client* client) {
    if (!client->_queued)
        return;
    client->_queued = false;
    _queue.erase(std::remove(_queue.begin(), _queue.end(), client), _queue.end());
    std::replace(_batch.begin(), _batch.end(), client, static_cast<Client*>(nullptr));
}

void MirelDisplayPacer::flush() {
    // One at a time from the queue itself: showing a value may delete or
    // cancel other clients, which leave the queue as they go.
    while (!_queue.empty()) {
        Client* client = _queue.front();
        _queue.erase(_queue.begin());
        client->_queued = false;
        show(client, now());
    }
    _timer.stop();
}

qint64 MirelDisplayPacer::show(Client* client, qint64 now_ns) {
    client->_last_shown_ns = now_ns;
    client->showPendingValue();
    const qint64 done_ns = now();
    _turn_spent_ns += done_ns - now_ns;
    return done_ns;
}

void MirelDisplayPacer::turn() {
    const qint64 start_ns = now();
    _last_turn_ns = start_ns;
    _turn_spent_ns = 0;
    // Take the due ones out first, in the order they came (what a budget left
    // waiting is at the front); showing one may cancel (delete) another,
    // which cancel() then blanks in `_batch`.
    const auto due_end = std::stable_partition(_queue.begin(), _queue.end(),
                                               [start_ns](const Client* c) { return c->_due_ns <= start_ns; });
    const std::size_t taken = std::size_t(due_end - _queue.begin());
    _batch.assign(_queue.begin(), _queue.begin() + std::ptrdiff_t(taken));
    _queue.erase(_queue.begin(), _queue.begin() + std::ptrdiff_t(taken));
    orderForRepaint();
    QPointer<QWidget> window; // the one whose values are being shown
    int unpainted = 0;
    std::size_t i = 0;
    // One clock read per value: where one value's show ends, the next begins.
    qint64 at_ns = now();
    for (; i < _batch.size() && _turn_spent_ns < TurnBudgetNs; ++i) {
        Client* client = _batch[i];
        if (!client)
            continue; // deleted by a value shown before it
        QWidget* widget = client->pacedWidget();
        QWidget* const shown_in = widget ? widget->window() : nullptr;
        if (window && (shown_in != window || unpainted >= ValuesPerRepaint)) {
            at_ns = repaint(window);
            unpainted = 0;
        }
        window = shown_in;
        ++unpainted;
        client->_queued = false;
        client->_carried = false;
        at_ns = show(client, at_ns);
    }
    if (window)
        repaint(window);
    // What the budget left waits for the next turn, first in line.
    std::vector<Client*> rest;
    for (; i < _batch.size(); ++i) {
        if (_batch[i]) {
            _batch[i]->_carried = true;
            rest.push_back(_batch[i]);
        }
    }
    _batch.clear();
    _queue.insert(_queue.begin(), rest.begin(), rest.end());
    rearm(now());
}

void MirelDisplayPacer::orderForRepaint() {
    // Window by window, top to bottom, left to right; what a budget left
    // waiting before goes first, so that no value waits twice for its place.
    struct Place {
        bool carried;
        QWidget* window;
        QPoint at;
        Client* client;
    };
    std::vector<Place> places;
    places.reserve(_batch.size());
    for (Client* client : _batch) {
        QWidget* widget = client->pacedWidget();
        QWidget* window = widget ? widget->window() : nullptr;
        places.push_back({client->_carried, window, widget ? widget->mapTo(window, QPoint()) : QPoint(), client});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.carried != b.carried)
            return a.carried;
        if (a.window != b.window)
            return std::less<QWidget*>()(a.window, b.window);
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    for (std::size_t i = 0; i < places.size(); ++i)
        _batch[i] = places[i].client;
}

qint64 MirelDisplayPacer::repaint(QWidget* window) {
    // Laid out first, as the event loop would: a text that needs more room
    // is never painted into its old one.
    const qint64 start_ns = now();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (window)
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    const qint64 done_ns = now();
    _turn_spent_ns += done_ns - start_ns;
    return done_ns;
}

void MirelDisplayPacer::armFor(qint64 due_ns, qint64 now_ns) {
    if (_timer.isActive() && _armed_ns <= due_ns)
        return;
    // Rounded up: a timer a little early would find nothing due.
    const int wait_ms = int(std::max<qint64>(0, (due_ns - now_ns + 999'999) / 1'000'000));
    _armed_ns = now_ns + qint64(wait_ms) * 1'000'000;
    _timer.start(wait_ms);
}

void MirelDisplayPacer::rearm(qint64 now_ns) {
    _timer.stop();
    if (_queue.empty())
        return;
    qint64 next_ns = _queue.front()->_due_ns;
    for (const Client* client : _queue)
        next_ns = std::min(next_ns, client->_due_ns);
    armFor(next_ns, now_ns);
}
