#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QTableWidget;

namespace Ui {
class MicroMoverPage;
class SuperuserPage;
} // namespace Ui

namespace mirel {
class BaseDeviceControlBuilder;
class ResourcePool;
class VelicCommand;
class VelicIntParameter;
} // namespace mirel

// The "Micro Mover" page: the per-position table filled by a refresh and
// the unit's position highlighted in it. A child of its page, so that a
// rebuild deletes form and controller together.
class MicroMoverPageController : public QObject {
    Q_OBJECT
public:
    // Micro-mover positions 0..52.
    static constexpr int Positions = 53;

    // Builds the form into `page`; `commands` are "counter-pos",
    // "starts-pos" and "errors-pos", the third row only when `unlocked`.
    MicroMoverPageController(mirel::BaseDeviceControlBuilder* builder, QWidget* page,
                             mirel::VelicIntParameter* stepper_pos,
                             const QList<QPointer<mirel::VelicCommand>>& commands, bool unlocked);
    ~MicroMoverPageController() override;

    QTableWidget* table() const;
    int highlightedColumn() const { return _highlighted_column; }
    bool isRefreshing() const { return _refreshing; }

public slots:
    void refresh();
    void positionChanged(int position);

private:
    bool isConnected() const;
    int rows() const { return _unlocked ? 3 : 2; }

    QPointer<mirel::BaseDeviceControlBuilder> _builder;
    std::unique_ptr<Ui::MicroMoverPage> _ui;
    QList<QPointer<mirel::VelicCommand>> _commands;
    bool _unlocked;
    int _highlighted_column = -1;
    bool _refreshing = false;
};

// The "Superuser" page's micro-mover moves: First, Middle, Last, Goto
// Position, 5 Steps and the sweep between both ends. A child of its page:
// the sweep ends with the page.
class SuperuserPageController : public QObject {
    Q_OBJECT
public:
    // Builds the form into `page`.
    SuperuserPageController(mirel::ResourcePool* pool, QWidget* page, mirel::VelicIntParameter* stepper_pos,
                            int sweep_interval);
    ~SuperuserPageController() override;

    bool isSweeping() const { return _sweep_timer.isActive(); }
    void setSweepInterval(int ms) { _sweep_timer.setInterval(ms); }
    // Ends a sweep and shows its button released.
    void stopSweep();

public slots:
    void gotoFirst();
    void gotoMiddle();
    void gotoLast();
    void gotoEnteredPosition();
    void makeFiveSteps();
    void sweepToggled(bool on);
    void sweepTimedOut();

private:
    bool isConnected() const;
    void writePosition(int position);

    mirel::ResourcePool* _pool;
    std::unique_ptr<Ui::SuperuserPage> _ui;
    QPointer<mirel::VelicIntParameter> _stepper_pos;
    QTimer _sweep_timer;
    // The end the next sweep move goes to: false for the last, true for the first.
    bool _sweep_direction = false;
};
