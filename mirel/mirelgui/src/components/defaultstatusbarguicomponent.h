#pragma once

#include <mirelmain/defaultguicomponent.h>

#include "widgets/mirelbistateled.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

class QTimer;

namespace mirel {

class VelicSystem;

// Id 10: the connection row in the main window's status bar: the connection
// text of system 0, an activity lamp that lights for 150 ms per block
// exchanged with the unit, and a busy bar.
class DefaultStatusBarGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultStatusBarGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    QLabel* stateLabel() const { return _state_label.data(); }
    MirelBistateLED* activityLed() const { return _activity_led.data(); }
    QProgressBar* busyBar() const { return _busy_bar.data(); }

public slots:
    void showBusy(bool busy);
    void _connectionActivityOn();
    void _connectionActivityOff();
    void _velicSystemConnectedToggled(bool connected);

private:
    void setActivityLed(bool on);

    QPointer<QWidget> _row;
    QPointer<QLabel> _state_label;
    QPointer<MirelBistateLED> _activity_led;
    QPointer<QProgressBar> _busy_bar;
    QTimer* _activity_timer;
    QPointer<VelicSystem> _system;
};

} // namespace mirel
