/*
 * Drives the interface page: it builds the page's UI into the given widget, sets up the pump power
 * slider either for the trim pot or for the old current interface, and gates the emission button,
 * power slider and old Iset group box on the hardware-disable switch. The gate is reapplied when
 * the switch changes and when a watched parameter changes state. It opens only when the switch is
 * on, the unit has confirmed that value and the system is connected. In old current mode, the
 * slider and the percentage proxy feed each other, and turning emission off rereads values from
 * the unit. Extra pages are added as scrolling tabs of the bottom tab widget.
 */
#include "interfacepagecontroller.h"

#include "ui_interfacepage.h"
#include <binding/linkstatelook.h>

#include <integration/mirelobjectintegrationhandler.h>
#include <mirelmain/busycursor.h>

#include <resourcepoolvelic.h>
#include <velictypedparameters.h>
#include <virtualrealfromintproxy.h>

#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {
// The same key subscribes and unsubscribes the percentage proxy, so the destructor ends exactly
// this page's subscription.
const char* const kCurrentPercentageWorkaround = "ZV1560_CurrentPercantageWorkaround";
} // namespace

// The controller is a child of `page` and dies with it; `laser_i` and `current_percentage` may be
// null, and each use checks them.
InterfacePageController::InterfacePageController(mirel::ResourcePool* pool, QWidget* page,
                                                 mirel::VelicIntParameter* laser_i,
                                                 mirel::VirtualRealFromIntProxy* current_percentage)
    : QObject(page), _pool(pool), _ui(std::make_unique<Ui::InterfacePage>()), _laser_i(laser_i),
      _current_percentage(current_percentage) {
    _ui->setupUi(page);
    connect(_ui->_HardwareDisableButton, &MirelToggleButton::valueShownChanged, this,
            &InterfacePageController::hardwareDisabledToggled);
    // Bound by hand (bindOldIset), not by name: the integration must not
    // disable it as a failed binding; the hardware-disable gate decides
    // through its group box.
    _ui->_IsetDepreciatedSpinbox->integrationFailedActions = WidgetAdvancedActions::NO_ACTION;
}

InterfacePageController::~InterfacePageController() {
    // Ends the subscription made in configurePowerSlider in old current mode.
    if (_current_percentage) _current_percentage->unsubscribe(this, kCurrentPercentageWorkaround);
}

QWidget* InterfacePageController::page() const { return qobject_cast<QWidget*>(parent()); }

bool InterfacePageController::isConnected() const {
    mirel::VelicSystem* system = mirel::velicSystem(_pool);
    return system && system->isConnected();
}

void InterfacePageController::configurePowerSlider(bool trim_pot, bool old_current_interface) {
    MirelDoubleGroupHSliderSpinbox* slider = _ui->_PumpPowerSlider;
    // Unless bound by name (the trim pot), the page drives the slider itself,
    // or nothing does: without a link it must not show a number as if live.
    slider->setProperty(mirel::LinkStateLook::OptProperty, true);
    // When both flags are set, the trim pot mode wins and no old-mode connections are made.
    if (trim_pot) {
        slider->setTitle(QStringLiteral("Switchbox Trimpot Position"));
        slider->setParameterName(QStringLiteral("VirtualReal.PotiPosition"));
        slider->setRange(0.0, 10.0);
        slider->setUnitText(QString());
    } else if (old_current_interface) {
        slider->setTitle(QStringLiteral("Pump Power"));
        // In old mode the slider shows a percentage between 90 and 110.
        slider->setRange(90.0, 110.0);
        slider->setUnitText(QStringLiteral("%"));
        if (_current_percentage) {
            connect(_current_percentage, qOverload<double>(&mirel::VirtualRealFromIntProxy::valueChanged), this,
                    &InterfacePageController::currentPercentageParamValueChanged);
            connect(slider, &MirelDoubleGroupHSliderSpinbox::valueChanged, _current_percentage,
                    qOverload<double>(&mirel::VirtualRealFromIntProxy::setValue));
            // The value follows the unit while this page exists.
            _current_percentage->subscribe(this, kCurrentPercentageWorkaround, 100, 0.0);
        }
        connect(slider, &MirelDoubleGroupHSliderSpinbox::valueChanged, this,
                &InterfacePageController::currentPercentageWidgetValueChanged);
        connect(_ui->_EmissionButton, &QPushButton::toggled, this, &InterfacePageController::emissionToggledInOldMode);
    }
}

void InterfacePageController::bindOldIset() {
    connect(_ui->_IsetDepreciatedSpinbox, qOverload<int>(&QSpinBox::valueChanged), this,
            &InterfacePageController::oldIsetValueChanged);
}

void InterfacePageController::watchGatedParameters(mirel::MirelObjectIntegrationHandler* handler) {
    if (!handler) return;
    // Only parameters bound to these three widgets are watched; Qt::UniqueConnection keeps a
    // repeated call from running the gate twice per state change.
    for (QObject* source : {static_cast<QObject*>(_ui->_EmissionButton), static_cast<QObject*>(_ui->_PumpPowerSlider),
                            static_cast<QObject*>(_ui->_IactDepreciatedSpinbox)}) {
        for (mirel::VelicParameter* parameter : handler->parametersOf(source))
            connect(parameter, &mirel::VelicParameter::stateChanged, this,
                    &InterfacePageController::applyHardwareDisableGate, Qt::UniqueConnection);
    }
}

void InterfacePageController::applyHardwareDisableGate() {
    hardwareDisabledToggled(_ui->_HardwareDisableButton->isChecked());
}

void InterfacePageController::hardwareDisabledToggled(bool disabled) {
    // The switch shows a click at once, but the unit may still refuse it:
    // the laser opens to the GUI only once the unit reports its inputs
    // disabled (the switch shows that value again when it arrives).
    const MirelValueDelayer* unit = _ui->_HardwareDisableButton->delayer();
    // Before the unit has sent any value, the gate stays shut. For example, a click turns the
    // switch on while the unit still reports false: disabled is true, confirmed is false, and all
    // three controls stay disabled.
    const bool confirmed = unit->hasDeviceValue() && unit->lastDeviceValue().toBool();
    const bool operable = disabled && confirmed && isConnected();
    _ui->_EmissionButton->setEnabled(operable);
    _ui->_PumpPowerSlider->setEnabled(operable);
    _ui->_IsetDepreciatedGroupBox->setEnabled(operable);
}

void InterfacePageController::emissionToggledInOldMode(bool on) {
    // Only turning emission off while connected rereads the unit's values.
    if (on || !isConnected()) return;
    // The reads block and run events: a rebuild may delete this page.
    QPointer<InterfacePageController> self(this);
    mirel::BusyCursor busy;
    if (_current_percentage) {
        mirel::VelicRequestError error;
        const QVariant value = _current_percentage->readValue(&error);
        bool ok = false;
        const double percentage = value.toDouble(&ok);
        // Each read may have run events that deleted this page, so `self` is checked before `_ui`
        // is touched again.
        if (!self) return;
        // A negative error code or a value that is not a number leaves the slider as it was.
        if (error.code >= 0 && ok) _ui->_PumpPowerSlider->setValueShown(percentage);
    }
    if (_laser_i) {
        mirel::VelicRequestError error;
        const int current = _laser_i->readTypedValue(&error);
        if (!self) return;
        if (error.code >= 0) {
            // Blocking the spinbox keeps oldIsetValueChanged from writing the value just read back
            // to the unit.
            const QSignalBlocker blocker(_ui->_IsetDepreciatedSpinbox);
            _ui->_IsetDepreciatedSpinbox->setValue(current);
        }
    }
}

void InterfacePageController::currentPercentageParamValueChanged(double value) {
    // With emission on, the slider follows the unit's percentage; with it off, it follows the
    // widget's own value (below).
    if (_ui->_EmissionButton->isChecked()) _ui->_PumpPowerSlider->setValueShown(value);
}

void InterfacePageController::currentPercentageWidgetValueChanged(double value) {
    if (isConnected() && !_ui->_EmissionButton->isChecked()) _ui->_PumpPowerSlider->setValueShown(value);
}

void InterfacePageController::oldIsetValueChanged(int value) {
    {
        // Blocking the spinbox's signal keeps this slot from being called again by its own
        // setValue.
        const QSignalBlocker blocker(_ui->_IsetDepreciatedSpinbox);
        _ui->_IsetDepreciatedSpinbox->setValue(value);
    }
    if (_laser_i) _laser_i->setValue(value);
}

void InterfacePageController::addPage(QWidget* page, const QString& title) {
    auto* scroll = new QScrollArea;
    // For a page named "StatusPage" the scroll area becomes "StatusPageScroll".
    scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page);
    page->setAutoFillBackground(false);
    // addTab reparents the scroll area to the tab widget, which then owns it and the page.
    _ui->_BottomTabWidget->addTab(scroll, title);
}

QString InterfacePageController::currentPage() const {
    const QTabWidget* tabs = _ui->_BottomTabWidget;
    // With no tabs currentIndex is -1, giving an empty string.
    return tabs->currentIndex() >= 0 ? tabs->tabText(tabs->currentIndex()) : QString();
}

void InterfacePageController::choosePage(const QString& title) {
    // The loop does not stop at a match, so with duplicate titles the last one wins; with none the
    // current tab stays.
    for (int i = 0; i < _ui->_BottomTabWidget->count(); ++i) {
        if (_ui->_BottomTabWidget->tabText(i) == title)
            _ui->_BottomTabWidget->setCurrentIndex(i);
    }
}
