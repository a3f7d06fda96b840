#pragma once

#include <mirelmain/defaultguicomponent.h>

#include "linkbanner.h"
#include "linksupervisor.h"
#include <widgets/mirelbistateled.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

class QTimer;

namespace mirel {

class VelicSystem;

// Id 10: the connection row in the main window's status bar: the connection
// text of system 0, an activity lamp that lights for 150 ms per block
// exchanged with the unit, and a busy bar. It also keeps watch over the link
// (LinkSupervisor: reconnecting after a drop, the reason of a failed
// connect), says so in the row, and puts the banner (LinkBanner) across the
// top of the central area while the link is down.
class DefaultStatusBarGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultStatusBarGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    QLabel* stateLabel() const { return _state_label.data(); }
    MirelBistateLED* activityLed() const { return _activity_led.data(); }
    QProgressBar* busyBar() const { return _busy_bar.data(); }
    QLabel* linkLabel() const { return _link_label.data(); }
    LinkSupervisor* linkSupervisor() const { return _supervisor.data(); }
    LinkBanner* linkBanner() const { return _banner.data(); }

public slots:
    void showBusy(bool busy);
    void _connectionActivityOn();
    void _connectionActivityOff();
    void _velicSystemConnectedToggled(bool connected);
    void _linkChanged();

private:
    void setActivityLed(bool on);

    QPointer<QWidget> _row;
    QPointer<QLabel> _state_label;
    QPointer<MirelBistateLED> _activity_led;
    QPointer<QProgressBar> _busy_bar;
    QTimer* _activity_timer;
    bool _activity_since_lit = false; // traffic since the lamp's timer last looked
    QPointer<VelicSystem> _system;
    QPointer<QLabel> _link_label;
    QPointer<LinkSupervisor> _supervisor;
    QPointer<LinkBanner> _banner;
};

} // namespace mirel
