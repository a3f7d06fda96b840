/*
 * Builds a connection row in the main window's status bar for system 0 of the pool and keeps it
 * current. setup() creates the labels, the activity LED and the busy bar, and adds the row as a
 * permanent widget. When a system exists, setup() also wires its connection signals, creates the
 * LinkSupervisor and places the LinkBanner. The LED is driven by one timer together with the
 * _activity_since_lit flag, so steady traffic keeps it lit without restarting the timer. Slots
 * check their QPointer widgets first, because the widgets are parented to the window rather than
 * this component.
 */
#include "defaultstatusbarguicomponent.h"

#include "linkbanner.h"
#include "linksupervisor.h"

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

namespace mirel {

DefaultStatusBarGuiComponent::DefaultStatusBarGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob), _activity_timer(new QTimer(this)) {
    _activity_timer->setInterval(150);
    connect(_activity_timer, &QTimer::timeout, this, &DefaultStatusBarGuiComponent::_connectionActivityOff);
}

bool DefaultStatusBarGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    const bool system = pool()->checkSystem(0, componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    return system && window;
}

void DefaultStatusBarGuiComponent::setup() {
    QMainWindow* window = pool()->mainWindowOrFail();
    _row = new QWidget(window);
    _row->setObjectName(QStringLiteral("_ConnectionStatusRow"));
    auto* layout = new QHBoxLayout(_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("Connection:"), _row));
    _system = velicSystem(pool());
    // Without a system, the label starts at "Disconnected" and no signals are connected, so it
    // never changes.
    _state_label = new QLabel(_system ? _system->connectionString() : QStringLiteral("Disconnected"), _row);
    _state_label->setObjectName(QStringLiteral("_ConnectionStateLabel"));
    _state_label->setMinimumWidth(200);
    _state_label->setTextFormat(Qt::PlainText); // addresses and port names as given
    layout->addWidget(_state_label);
    _link_label = new QLabel(_row);
    _link_label->setObjectName(QStringLiteral("_LinkStateLabel"));
    _link_label->setTextFormat(Qt::PlainText);
    // Hidden until _linkChanged() receives a non-empty status text.
    _link_label->hide();
    layout->addWidget(_link_label);
    layout->addWidget(new QLabel(QStringLiteral("Device Communication"), _row));
    _activity_led = new MirelBistateLED(_row);
    _activity_led->setObjectName(QStringLiteral("_ConnectionActivityLed"));
    _activity_led->setUseLedSizeFromStyleSheet(false);
    _activity_led->setCustomLedSize(14);
    _activity_led->setTrueStyle(MirelLED::GreenOn);
    _activity_led->setFalseStyle(MirelLED::GreenOff);
    layout->addWidget(_activity_led);
    _busy_bar = new QProgressBar(_row);
    _busy_bar->setObjectName(QStringLiteral("_BusyBar"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator; it stays hidden until
    // showBusy(true).
    _busy_bar->setRange(0, 0);
    _busy_bar->setMaximumHeight(20);
    _busy_bar->setTextVisible(false);
    _busy_bar->hide();
    layout->addWidget(_busy_bar);
    setActivityLed(false);
    window->statusBar()->addPermanentWidget(_row);
    if (_system) {
        connect(_system, &AbstractSystem::connectedToggled, this,
                &DefaultStatusBarGuiComponent::_velicSystemConnectedToggled);
        connect(_system, &AbstractSystem::connectionActivity, this,
                &DefaultStatusBarGuiComponent::_connectionActivityOn);
        _supervisor = new LinkSupervisor(_system, pool()->mainSettings(), this);
        connect(_supervisor, &LinkSupervisor::changed, this, &DefaultStatusBarGuiComponent::_linkChanged);
        _banner = new LinkBanner(_supervisor, window);
        QWidget* central = window->centralWidget();
        // Banner placement: the first slot of the central widget's box layout if it has one, else
        // the menu widget slot if free, else a child of the status bar.
        if (auto* box = central ? qobject_cast<QBoxLayout*>(central->layout()) : nullptr)
            box->insertWidget(0, _banner);
        else if (!window->menuWidget())
            window->setMenuWidget(_banner);
        else
            _banner->setParent(window->statusBar());
        // Called once here so the link label shows the supervisor's state from the start, not only
        // after its first change.
        _linkChanged();
    }
}

void DefaultStatusBarGuiComponent::_linkChanged() {
    if (!_link_label || !_supervisor)
        return;
    const QString text = _supervisor->statusText();
    _link_label->setText(text);
    _link_label->setVisible(!text.isEmpty());
}

void DefaultStatusBarGuiComponent::_velicSystemConnectedToggled(bool) {
    if (_state_label && _system)
        _state_label->setText(_system->connectionString());
}

void DefaultStatusBarGuiComponent::setActivityLed(bool on) {
    if (_activity_led)
        _activity_led->setValue(on);
}

void DefaultStatusBarGuiComponent::showBusy(bool busy) {
    if (_busy_bar)
        _busy_bar->setVisible(busy);
}

void DefaultStatusBarGuiComponent::_connectionActivityOn() {
    // Every line of traffic comes here, thousands a second on a busy page:
    // the lamp is lit once, and its timer only learns that traffic went on
    // (restarting a timer per line costs the event dispatcher each time).
    if (_activity_timer->isActive()) {
        // Example: traffic at 0 ms lights the LED and starts the timer, and traffic at 100 ms sets
        // the flag. At 150 ms the timeout clears the flag and the LED stays lit. With no more
        // traffic, the LED goes off at 300 ms.
        _activity_since_lit = true;
        return;
    }
    _activity_since_lit = false;
    setActivityLed(true);
    _activity_timer->start();
}

void DefaultStatusBarGuiComponent::_connectionActivityOff() {
    // Off after a quiet interval: 150 to 300 ms after the last traffic.
    if (_activity_since_lit) {
        _activity_since_lit = false;
        return;
    }
    // Stopping the timer lets the next traffic light the LED again through the not-active branch
    // of _connectionActivityOn().
    _activity_timer->stop();
    setActivityLed(false);
}

} // namespace mirel
