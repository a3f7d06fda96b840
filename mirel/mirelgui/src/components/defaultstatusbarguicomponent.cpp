#include "components/defaultstatusbarguicomponent.h"

#include <mirelmain/resourcepool.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace mirel {

DefaultStatusBarGuiComponent::DefaultStatusBarGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob), _activity_timer(new QTimer(this)) {
    _activity_timer->setSingleShot(true);
    _activity_timer->setInterval(150);
    connect(_activity_timer, &QTimer::timeout, this, &DefaultStatusBarGuiComponent::_connectionActivityOff);
}

bool DefaultStatusBarGuiComponent::canSetup(bool report) {
    return checkPool(report) && pool()->checkMainWindow(componentName(), report);
}

void DefaultStatusBarGuiComponent::setup() {
    QMainWindow* window = pool()->mainWindowOrFail();
    _row = new QWidget(window);
    _row->setObjectName(QStringLiteral("_ConnectionStatusRow"));
    auto* layout = new QHBoxLayout(_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("Connection:"), _row));
    // Without a device system there is no connection to report.
    _state_label = new QLabel(QStringLiteral("Disconnected"), _row);
    _state_label->setObjectName(QStringLiteral("_ConnectionStateLabel"));
    _state_label->setMinimumWidth(200);
    layout->addWidget(_state_label);
    layout->addWidget(new QLabel(QStringLiteral("Device Communication"), _row));
    _activity_led = new QLabel(_row);
    _activity_led->setObjectName(QStringLiteral("_ConnectionActivityLed"));
    _activity_led->setFixedSize(14, 14);
    layout->addWidget(_activity_led);
    _busy_bar = new QProgressBar(_row);
    _busy_bar->setObjectName(QStringLiteral("_BusyBar"));
    _busy_bar->setRange(0, 0);
    _busy_bar->setMaximumHeight(20);
    _busy_bar->setTextVisible(false);
    _busy_bar->hide();
    layout->addWidget(_busy_bar);
    setActivityLed(false);
    window->statusBar()->addPermanentWidget(_row);
}

void DefaultStatusBarGuiComponent::setActivityLed(bool on) {
    if (!_activity_led)
        return;
    // The lamp is drawn by the style sheet from this property.
    _activity_led->setProperty("LedStyle", on ? QStringLiteral("GreenOn") : QStringLiteral("GreenOff"));
    _activity_led->style()->unpolish(_activity_led);
    _activity_led->style()->polish(_activity_led);
}

void DefaultStatusBarGuiComponent::showBusy(bool busy) {
    if (_busy_bar)
        _busy_bar->setVisible(busy);
}

void DefaultStatusBarGuiComponent::_connectionActivityOn() {
    setActivityLed(true);
    _activity_timer->start();
}

void DefaultStatusBarGuiComponent::_connectionActivityOff() { setActivityLed(false); }

} // namespace mirel
