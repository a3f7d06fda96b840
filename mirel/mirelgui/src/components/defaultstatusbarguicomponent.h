#pragma once

#include <mirelmain/defaultguicomponent.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

class QTimer;

namespace mirel {

// Id 10: the connection row in the main window's status bar: state text,
// an activity lamp that lights for 150 ms per message exchanged, and a busy
// bar. The device system drives it through the slots once it exists.
class DefaultStatusBarGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultStatusBarGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    QLabel* stateLabel() const { return _state_label.data(); }
    QLabel* activityLed() const { return _activity_led.data(); }
    QProgressBar* busyBar() const { return _busy_bar.data(); }

public slots:
    void showBusy(bool busy);
    void _connectionActivityOn();
    void _connectionActivityOff();

private:
    void setActivityLed(bool on);

    QPointer<QWidget> _row;
    QPointer<QLabel> _state_label;
    QPointer<QLabel> _activity_led;
    QPointer<QProgressBar> _busy_bar;
    QTimer* _activity_timer;
};

} // namespace mirel
