#include "sorvanduzizdevicecontrolbuilder.h"

#include "sorvanduzizuserlevelcomponent.h"
#include "systeminformationgroupbox.h"
#include "ui_firmwaresettingspage.h"
#include "ui_interfacepage.h"
#include "ui_micromoverpage.h"
#include "ui_superuserpage.h"
#include "ui_systeminfopage.h"

#include <integration/mirelobjectintegrationhandler.h>
#include <mirelmain/busycursor.h>
#include <mirelmain/logmessage.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>
#include <velictypedparameters.h>
#include <virtualrealfromintproxy.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

namespace {
const int kUserlevelComponentResource = 5;
const char* const kCurrentPercentageWorkaround = "ZV1560_CurrentPercantageWorkaround";
const QColor kHighlight(Qt::yellow);

} // namespace

bool SorvanDuzizDeviceControlBuilder::s_sweep_direction = false;

const QMap<QString, int>& SorvanDuzizDeviceControlBuilder::modelTable() {
    static const QMap<QString, int> table = {
        {QStringLiteral("Pelgra 1560 [old]"), 34},     {QStringLiteral("Pelgra 1560"), 18},
        {QStringLiteral("Pelgra 1560 VAR"), 19},       {QStringLiteral("Pelgra 780"), 18},
        {QStringLiteral("Kimbel 1064"), 28},           {QStringLiteral("Kimbel 1030"), 28},
        {QStringLiteral("Kimbel 1030 eco-t"), 28},     {QStringLiteral("Tansor 1030"), 28},
        {QStringLiteral("Tansor 1030-400 eco-t"), 28}, {QStringLiteral("Pelgra 1560 THz"), 22},
    };
    return table;
}

int SorvanDuzizDeviceControlBuilder::flagsOf(const QString& model) { return modelTable().value(model, 0); }

SorvanDuzizDeviceControlBuilder::SorvanDuzizDeviceControlBuilder(mirel::ResourcePool* pool, QObject* parent)
    : BaseDeviceControlBuilder(pool, parent) {
    _sweep_timer.setInterval(5000);
    connect(&_sweep_timer, &QTimer::timeout, this, &SorvanDuzizDeviceControlBuilder::_motorSweepTimerTimedout);
}

SorvanDuzizDeviceControlBuilder::~SorvanDuzizDeviceControlBuilder() { _sweep_timer.stop(); }

int SorvanDuzizDeviceControlBuilder::userlevel() const {
    return _userlevel_component ? _userlevel_component->userlevel() : 1;
}

bool SorvanDuzizDeviceControlBuilder::isConnected() const {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    return system && system->isConnected();
}

bool SorvanDuzizDeviceControlBuilder::canSetup(bool report) {
    if (!BaseDeviceControlBuilder::canSetup(report))
        return false;
    const QString name = componentName();
    bool ok = pool()->checkVelicObject<mirel::VelicStringParameter>(0, QStringLiteral("serial-number"), name, report);
    ok = pool()->checkVelicObject<mirel::VirtualRealFromIntProxy>(0, QStringLiteral("VirtualReal.LaserCurrentPercentage"),
                                                                  name, report) && ok;
    for (const char* command : {"counter-pos", "starts-pos", "errors-pos"})
        ok = pool()->checkVelicObject<mirel::VelicCommand>(0, QString::fromLatin1(command), name, report) && ok;
    ok = pool()->checkVelicObject<mirel::VelicIntParameter>(0, QStringLiteral("stepper:pos"), name, report) && ok;
    ok = pool()->checkResourceType<SorvanDuzizUserlevelComponent>(kUserlevelComponentResource, name, report) && ok;
    return ok;
}

void SorvanDuzizDeviceControlBuilder::setup() {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    _counter_pos = qobject_cast<mirel::VelicCommand*>(system->findObject(QStringLiteral("counter-pos")));
    _starts_pos = qobject_cast<mirel::VelicCommand*>(system->findObject(QStringLiteral("starts-pos")));
    _errors_pos = qobject_cast<mirel::VelicCommand*>(system->findObject(QStringLiteral("errors-pos")));
    BaseDeviceControlBuilder::setup();
}

void SorvanDuzizDeviceControlBuilder::setupHook() {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    _laser_i = qobject_cast<mirel::VelicIntParameter*>(system->findObject(QStringLiteral("laser:i")));
    _current_percentage = qobject_cast<mirel::VirtualRealFromIntProxy*>(
        system->findObject(QStringLiteral("VirtualReal.LaserCurrentPercentage")));
    _stepper_pos = qobject_cast<mirel::VelicIntParameter*>(system->findObject(QStringLiteral("stepper:pos")));
    _userlevel_component =
        qobject_cast<SorvanDuzizUserlevelComponent*>(pool()->resource(kUserlevelComponentResource));
    if (_userlevel_component)
        connect(_userlevel_component, &SorvanDuzizUserlevelComponent::userlevelChanged, this,
                &SorvanDuzizDeviceControlBuilder::_userlevelChanged, Qt::UniqueConnection);
}

void SorvanDuzizDeviceControlBuilder::systemModelReadFailed(const QDateTime& time, const mirel::VelicRequestError& error,
                                                           const QString&) {
    // Old firmware has no "system-model": it is the old unit.
    if (error.code == -3) {
        if (auto* parameter = systemModelParameter())
            parameter->stopQueryRetries();
        _systemModelSlot(QStringLiteral("Pelgra 1560 [old]"), time, mirel::VelicRequestError());
    }
}

bool SorvanDuzizDeviceControlBuilder::computeUnlocked() {
    if (userlevel() == 3)
        return true;
    if (!isConnected())
        return false;
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    auto* serial = qobject_cast<mirel::VelicStringParameter*>(system->findObject(QStringLiteral("serial-number")));
    if (!serial)
        return false;
    mirel::BusyCursor busy;
    mirel::VelicRequestError error;
    const QVariant value = serial->readValue(&error);
    if (error.code < 0 || !value.isValid())
        return false;
    if (value.toString().isEmpty())
        return true;
    // Writing the same serial number back tells whether the unit grants write
    // access to its production data now.
    return serial->probeValueSync(value) >= 0;
}

void SorvanDuzizDeviceControlBuilder::stopSweep() {
    _sweep_timer.stop();
    if (_superuser && _superuser_page) {
        const QSignalBlocker blocker(_superuser->_SweepButton);
        _superuser->_SweepButton->setChecked(false);
    }
}

void SorvanDuzizDeviceControlBuilder::dropPages() {
    stopSweep();
    if (_current_percentage) {
        disconnect(_current_percentage, nullptr, this, nullptr);
        _current_percentage->unsubscribe(this, kCurrentPercentageWorkaround);
    }
    delete _interface_page.data();
    delete _micro_mover_page.data();
    _highlighted_column = -1;
    _interface.reset();
    _system_info.reset();
    _micro_mover.reset();
    _firmware_settings.reset();
    _superuser.reset();
}

QTableWidget* SorvanDuzizDeviceControlBuilder::microMoverTable() const {
    return _micro_mover && _micro_mover_page ? _micro_mover->_MicroMoverTableWidget : nullptr;
}

SystemInformationGroupBox* SorvanDuzizDeviceControlBuilder::newReport(QWidget* parent) const {
    auto* report = new SystemInformationGroupBox(_counter_pos, _starts_pos, _errors_pos, Positions, parent);
    report->setObjectName(QStringLiteral("_SystemInformationGroupBox"));
    return report;
}

bool SorvanDuzizDeviceControlBuilder::buildDeviceControl(QWidget* area, QString model) {
    const bool placeholder = model.isEmpty() || model == QLatin1String("Uninitialized");
    if (!placeholder && !modelTable().contains(model))
        return false;
    if (!area)
        return false;
    QPointer<SorvanDuzizDeviceControlBuilder> self(this);
    _unlocked = _probed_unlocked ? *std::exchange(_probed_unlocked, std::nullopt) : computeUnlocked();
    if (!self)
        return false;

    dropPages();
    for (QWidget* child : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide(); // the placeholder of the empty window
    if (!area->layout())
        new QVBoxLayout(area);
    _interface_page = new QWidget(area);
    _interface = std::make_unique<Ui::InterfacePage>();
    _interface->setupUi(_interface_page);
    area->layout()->addWidget(_interface_page);
    if (auto* label = qobject_cast<QLabel*>(pool()->resource(4))) {
        label->setTextFormat(Qt::PlainText); // the unit's text
        label->setText(placeholder ? QStringLiteral("<SysModel>") : model);
    }

    connect(_interface->_HardwareDisableButton, &MirelToggleButton::valueShownChanged, this,
            &SorvanDuzizDeviceControlBuilder::_hardwareDisabledButtonToggled);
    if (mirel::VelicSystem* system = mirel::velicSystem(pool()))
        connect(system, &mirel::AbstractSystem::connectedToggled, this,
                &SorvanDuzizDeviceControlBuilder::_connectionToggledInCleanContext, Qt::UniqueConnection);

    _flags = placeholder ? 0 : flagsOf(model);

    auto* system_info_page = new QWidget;
    _system_info = std::make_unique<Ui::SystemInfoPage>();
    _system_info->setupUi(system_info_page);
    _interface->_BottomTabWidget->addTab(system_info_page, QStringLiteral("System Info"));
    _system_info->_Tec2GroupBox->setVisible(_flags & Tec2Group);

    if (_flags & MicroMoverPage)
        buildMicroMoverPage();
    configurePowerSlider();
    if (_unlocked)
        buildFirmwareSettingsPage();

    const bool raised = _unlocked || userlevel() >= 2;
    _interface->_IsetGroupBox->setVisible(raised && (_flags & TrimPotSlider));
    const bool old_iset = raised && (_flags & OldCurrentInterface);
    _interface->_IsetDepreciatedGroupBox->setVisible(old_iset);
    // Bound by hand (below), not by name: the integration must not disable
    // it as a failed binding; the hardware-disable gate decides through
    // its group box.
    _interface->_IsetDepreciatedSpinbox->integrationFailedActions = WidgetAdvancedActions::NO_ACTION;
    if (old_iset)
        connect(_interface->_IsetDepreciatedSpinbox, qOverload<int>(&QSpinBox::valueChanged), this,
                &SorvanDuzizDeviceControlBuilder::_iSetDepreciatedSpinBoxValueChanged);
    _interface->_PhotodiodeMonitorGroupBox->setVisible(raised);

    if (userlevel() == 2) {
        auto* service = new QWidget;
        (new QVBoxLayout(service))->addWidget(newReport(service));
        _interface->_BottomTabWidget->addTab(service, QStringLiteral("Service"));
    } else if (userlevel() == 3) {
        _superuser_page = new QWidget;
        _superuser = std::make_unique<Ui::SuperuserPage>();
        _superuser->setupUi(_superuser_page);
        _superuser_page->layout()->addWidget(newReport(_superuser_page));
        _interface->_BottomTabWidget->addTab(_superuser_page, QStringLiteral("Superuser"));
        connect(_superuser->_FirstButton, &QPushButton::clicked, this,
                &SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoFirstSpot);
        connect(_superuser->_MiddleButton, &QPushButton::clicked, this,
                &SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoMiddleSpot);
        connect(_superuser->_LastButton, &QPushButton::clicked, this,
                &SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoLastSpot);
        connect(_superuser->_SweepButton, &QPushButton::toggled, this,
                &SorvanDuzizDeviceControlBuilder::_advancedMicromoverSweepToggles);
        connect(_superuser->_GotoPositionButton, &QPushButton::clicked, this,
                &SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoEnteredPosition);
        connect(_superuser->_FiveStepsButton, &QPushButton::clicked, this,
                &SorvanDuzizDeviceControlBuilder::_advancedMicromoverMakeFiveSteps);
    }

    mirel::MirelObjectIntegrationHandler::integrateTree(pool(), area);
    if (!self)
        return false;
    // Bound widgets enable themselves on state changes; the gate has the last word.
    if (auto* handler = qobject_cast<mirel::MirelObjectIntegrationHandler*>(pool()->integrationHandler())) {
        for (QObject* source : {static_cast<QObject*>(_interface->_EmissionButton),
                                static_cast<QObject*>(_interface->_PumpPowerSlider),
                                static_cast<QObject*>(_interface->_IactDepreciatedSpinbox)}) {
            for (mirel::VelicParameter* parameter : handler->parametersOf(source))
                connect(parameter, &mirel::VelicParameter::stateChanged, this,
                        &SorvanDuzizDeviceControlBuilder::applyHardwareDisableGate, Qt::UniqueConnection);
        }
    }
    applyHardwareDisableGate();
    return !placeholder;
}

void SorvanDuzizDeviceControlBuilder::buildMicroMoverPage() {
    _micro_mover_page = new QWidget;
    _micro_mover = std::make_unique<Ui::MicroMoverPage>();
    _micro_mover->setupUi(_micro_mover_page);
    _interface->_BottomTabWidget->addTab(_micro_mover_page, QStringLiteral("Micro Mover"));
    QTableWidget* table = _micro_mover->_MicroMoverTableWidget;
    const QStringList rows = {QStringLiteral("Spot Runtime [h]"), QStringLiteral("Laser Starts"),
                              QStringLiteral("Errors")};
    table->setColumnCount(Positions);
    table->setRowCount(_unlocked ? 3 : 2);
    table->setVerticalHeaderLabels(rows.mid(0, table->rowCount()));
    // Columns are the unit's positions, counted from 0.
    QStringList columns;
    for (int position = 0; position < Positions; ++position)
        columns.append(QString::number(position));
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(_micro_mover->_RefreshToggleButton, &QPushButton::pressed, this,
            &SorvanDuzizDeviceControlBuilder::_refreshMicroMoverData);
    if (_stepper_pos)
        connect(_stepper_pos, qOverload<int>(&mirel::VelicIntParameter::valueChanged), this,
                &SorvanDuzizDeviceControlBuilder::_microMoverPositionChanged, Qt::UniqueConnection);
    _micro_mover->_RefreshProgressBar->setRange(0, Positions);
    _micro_mover->_RefreshProgressBar->hide();
}

void SorvanDuzizDeviceControlBuilder::configurePowerSlider() {
    MirelDoubleGroupHSliderSpinbox* slider = _interface->_PumpPowerSlider;
    if (_flags & TrimPotSlider) {
        slider->setTitle(QStringLiteral("Switchbox Trimpot Position"));
        slider->setParameterName(QStringLiteral("VirtualReal.PotiPosition"));
        slider->setRange(0.0, 10.0);
        slider->setUnitText(QString());
    } else if (_flags & OldCurrentInterface) {
        slider->setTitle(QStringLiteral("Pump Power"));
        slider->setRange(90.0, 110.0);
        slider->setUnitText(QStringLiteral("%"));
        if (_current_percentage) {
            connect(_current_percentage, qOverload<double>(&mirel::VirtualRealFromIntProxy::valueChanged), this,
                    &SorvanDuzizDeviceControlBuilder::_laserCurrentPercentageParamValueChanged);
            connect(slider, &MirelDoubleGroupHSliderSpinbox::valueChanged, _current_percentage,
                    qOverload<double>(&mirel::VirtualRealFromIntProxy::setValue));
            // The value follows the unit while this page exists.
            _current_percentage->subscribe(this, kCurrentPercentageWorkaround, 100, 0.0);
        }
        connect(slider, &MirelDoubleGroupHSliderSpinbox::valueChanged, this,
                &SorvanDuzizDeviceControlBuilder::_laserCurrentPercentageWidgetValueChanged);
        connect(_interface->_EmissionButton, &QPushButton::toggled, this,
                &SorvanDuzizDeviceControlBuilder::_emissionButtonToggledInDepreciatedMode);
    }
}

void SorvanDuzizDeviceControlBuilder::buildFirmwareSettingsPage() {
    _firmware_settings_page = new QWidget;
    _firmware_settings = std::make_unique<Ui::FirmwareSettingsPage>();
    _firmware_settings->setupUi(_firmware_settings_page);
    _interface->_BottomTabWidget->addTab(_firmware_settings_page, QStringLiteral("Firmware Settings"));
    Ui::FirmwareSettingsPage& page = *_firmware_settings;
    page._OvershootGroupBox->setVisible(_flags & OvershootGroup);
    page._UndershootGroupBox->setVisible(_flags & UndershootGroup);
    for (auto it = modelTable().cbegin(); it != modelTable().cend(); ++it)
        page._DeviceModelComboBox->addItem(it.key(), it.key());
    page._StepperModelComboBox->addItem(QStringLiteral("Unknown, N/A"), 0);
    page._StepperModelComboBox->addItem(QStringLiteral("Graupner Analog"), 1);
    page._StepperModelComboBox->addItem(QStringLiteral("MKS DS6100"), 2);
    page._OperatingModeComboBox->addItem(QStringLiteral("Normal"), 0);
    page._OperatingModeComboBox->addItem(QStringLiteral("Service 1"), 1);
    page._OperatingModeComboBox->addItem(QStringLiteral("Service 2"), 2);
    // Empty until the unit's value arrives: a unit without the parameter (old
    // firmware has no "system-model") must not seem to report the first entry.
    for (QComboBox* box : {static_cast<QComboBox*>(page._DeviceModelComboBox),
                           static_cast<QComboBox*>(page._StepperModelComboBox),
                           static_cast<QComboBox*>(page._OperatingModeComboBox)})
        box->setCurrentIndex(-1);
    // The stepper model box is gated by write access, not by its state.
    page._StepperModelComboBox->setReadWriteActions(WidgetBasicActions::NO_ACTION);
    page._StepperModelComboBox->setReadOnlyActions(WidgetBasicActions::NO_ACTION);
    connect(page._WriteAccessEnableButton, &QPushButton::toggled, this,
            &SorvanDuzizDeviceControlBuilder::applyWriteAccess);
    if (mirel::VelicSystem* system = mirel::velicSystem(pool()))
        connect(system, &mirel::AbstractSystem::connectedToggled, page._WriteAccessEnableButton,
                [button = QPointer<QPushButton>(page._WriteAccessEnableButton), this](bool) {
                    if (button)
                        applyWriteAccess(button->isChecked());
                });
    applyWriteAccess(false);
}

void SorvanDuzizDeviceControlBuilder::applyWriteAccess(bool on) {
    if (!_firmware_settings || !_firmware_settings_page)
        return;
    Ui::FirmwareSettingsPage& page = *_firmware_settings;
    page._OvershootGroupBox->setEnabled(on);
    page._UndershootGroupBox->setEnabled(on);
    page._DeviceModelGroupBox->setEnabled(on);
    page._SerialNumberGroupBox->setEnabled(on);
    page._StepperModelComboBox->setEnabled(on && isConnected());
}

void SorvanDuzizDeviceControlBuilder::applyHardwareDisableGate() {
    if (!_interface || !_interface_page)
        return;
    _hardwareDisabledButtonToggled(_interface->_HardwareDisableButton->isChecked());
}

void SorvanDuzizDeviceControlBuilder::_hardwareDisabledButtonToggled(bool disabled) {
    if (!_interface || !_interface_page)
        return;
    // The switch shows a click at once, but the unit may still refuse it:
    // the laser opens to the GUI only once the unit reports its inputs
    // disabled (the switch shows that value again when it arrives).
    const MirelValueDelayer* unit = _interface->_HardwareDisableButton->delayer();
    const bool confirmed = unit->hasDeviceValue() && unit->lastDeviceValue().toBool();
    const bool operable = disabled && confirmed && isConnected();
    _interface->_EmissionButton->setEnabled(operable);
    _interface->_PumpPowerSlider->setEnabled(operable);
    _interface->_IsetDepreciatedGroupBox->setEnabled(operable);
}

void SorvanDuzizDeviceControlBuilder::_connectionToggledInCleanContext(bool connected) {
    if (!connected)
        stopSweep(); // nothing keeps moving a unit that is gone
    QPointer<SorvanDuzizDeviceControlBuilder> self(this);
    const bool unlocked = computeUnlocked();
    if (!self)
        return;
    if (unlocked != _unlocked) {
        _probed_unlocked = unlocked;
        rebuildDeviceControl();
    }
    if (_flags & OldCurrentInterface)
        _emissionButtonToggledInDepreciatedMode(false);
    applyHardwareDisableGate();
}

void SorvanDuzizDeviceControlBuilder::_emissionButtonToggledInDepreciatedMode(bool on) {
    if (on || !isConnected() || !_interface || !_interface_page)
        return;
    QPointer<QWidget> page = _interface_page;
    mirel::BusyCursor busy;
    if (_current_percentage) {
        mirel::VelicRequestError error;
        const QVariant value = _current_percentage->readValue(&error);
        bool ok = false;
        const double percentage = value.toDouble(&ok);
        if (!page)
            return;
        if (error.code >= 0 && ok)
            _interface->_PumpPowerSlider->setValueShown(percentage);
    }
    if (_laser_i) {
        mirel::VelicRequestError error;
        const int current = _laser_i->readTypedValue(&error);
        if (!page)
            return;
        if (error.code >= 0) {
            const QSignalBlocker blocker(_interface->_IsetDepreciatedSpinbox);
            _interface->_IsetDepreciatedSpinbox->setValue(current);
        }
    }
}

void SorvanDuzizDeviceControlBuilder::_laserCurrentPercentageParamValueChanged(double value) {
    if (_interface && _interface_page && _interface->_EmissionButton->isChecked())
        _interface->_PumpPowerSlider->setValueShown(value);
}

void SorvanDuzizDeviceControlBuilder::_laserCurrentPercentageWidgetValueChanged(double value) {
    if (_interface && _interface_page && isConnected() && !_interface->_EmissionButton->isChecked())
        _interface->_PumpPowerSlider->setValueShown(value);
}

void SorvanDuzizDeviceControlBuilder::_iSetDepreciatedSpinBoxValueChanged(int value) {
    if (!_interface || !_interface_page)
        return;
    {
        const QSignalBlocker blocker(_interface->_IsetDepreciatedSpinbox);
        _interface->_IsetDepreciatedSpinbox->setValue(value);
    }
    if (_laser_i)
        _laser_i->setValue(value);
}

void SorvanDuzizDeviceControlBuilder::_userlevelChanged(int) {
    _probed_unlocked.reset(); // the level decides first
    rebuildDeviceControl();
}

void SorvanDuzizDeviceControlBuilder::_refreshMicroMoverData() {
    if (_refreshing || !_micro_mover || !_micro_mover_page || !isConnected())
        return;
    QPointer<QWidget> page = _micro_mover_page;
    QPointer<SorvanDuzizDeviceControlBuilder> self(this);
    Ui::MicroMoverPage* ui = _micro_mover.get();
    const bool unlocked = _unlocked;
    _refreshing = true;
    holdRebuilds(); // the table stays until the loop is done with it
    auto busy = std::make_unique<mirel::BusyCursor>();
    ui->_RefreshToggleButton->setEnabled(false);
    ui->_RefreshProgressBar->reset();
    ui->_RefreshProgressBar->show();
    const QList<QPointer<mirel::VelicCommand>> commands = {_counter_pos, _starts_pos, _errors_pos};
    for (int position = 0; position < Positions; ++position) {
        for (int row = 0; row < (unlocked ? 3 : 2); ++row) {
            QString text = QStringLiteral("<ReadError>");
            if (commands[row]) {
                mirel::VelicRequestError error;
                const QVariant result = commands[row]->execSync(QVariant(position), &error);
                if (error.code >= 0 && result.isValid())
                    text = QString::number(result.toInt());
            }
            // A blocking call may have run a rebuild: the table may be gone.
            if (!self || !page)
                break;
            ui->_MicroMoverTableWidget->setItem(row, position, new QTableWidgetItem(text));
        }
        if (!self || !page)
            break;
        ui->_RefreshProgressBar->setValue(position);
        QCoreApplication::processEvents();
        if (!self || !page)
            break;
    }
    busy.reset();
    if (!self)
        return;
    _refreshing = false;
    if (releaseRebuilds() || !self || !page)
        return;
    const int column = _highlighted_column >= 0 ? _highlighted_column : 0;
    if (QTableWidgetItem* item = ui->_MicroMoverTableWidget->item(0, column))
        ui->_MicroMoverTableWidget->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    if (_highlighted_column >= 0) {
        const int p = _highlighted_column;
        _highlighted_column = -1;
        _microMoverPositionChanged(p);
    }
    ui->_RefreshProgressBar->hide();
    ui->_RefreshToggleButton->setEnabled(true);
}

void SorvanDuzizDeviceControlBuilder::_microMoverPositionChanged(int position) {
    QTableWidget* table = microMoverTable();
    if (!table || position == _highlighted_column)
        return;
    if (position < 0 || position >= Positions)
        return; // a position the table does not have
    const int rows = _unlocked ? 3 : 2;
    if (_highlighted_column >= 0) {
        for (int row = 0; row < rows; ++row) {
            if (QTableWidgetItem* item = table->item(row, _highlighted_column))
                item->setBackground(QBrush());
        }
    }
    for (int row = 0; row < rows; ++row) {
        QTableWidgetItem* item = table->item(row, position);
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(row, position, item);
        }
        item->setBackground(kHighlight);
    }
    _highlighted_column = position;
}

void SorvanDuzizDeviceControlBuilder::writeStepperPosition(int position) {
    if (!_stepper_pos)
        return;
    mirel::BusyCursor busy;
    _stepper_pos->setValueSync(position);
}

void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoFirstSpot() { writeStepperPosition(0); }
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoMiddleSpot() { writeStepperPosition(26); }
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoLastSpot() { writeStepperPosition(52); }

void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoEnteredPosition() {
    if (_superuser && _superuser_page)
        writeStepperPosition(_superuser->_GotoPositionSpinbox->value() - 1);
}

void SorvanDuzizDeviceControlBuilder::_advancedMicromoverMakeFiveSteps() {
    if (!_stepper_pos)
        return;
    mirel::BusyCursor busy;
    mirel::VelicRequestError error;
    const int position = _stepper_pos->readTypedValue(&error);
    if (error.code >= 0 && position + 5 < Positions)
        _stepper_pos->setValueSync(position + 5);
}

void SorvanDuzizDeviceControlBuilder::_advancedMicromoverSweepToggles(bool on) {
    if (!on) {
        _sweep_timer.stop();
        return;
    }
    // Started first: a rebuild during the blocking first move stops it.
    _sweep_timer.start();
    _motorSweepTimerTimedout();
}

void SorvanDuzizDeviceControlBuilder::_motorSweepTimerTimedout() {
    // No page, no way to stop it: the sweep ends with its page.
    if (!_superuser || !_superuser_page || !isConnected()) {
        stopSweep();
        return;
    }
    const int target = s_sweep_direction ? 0 : 52;
    s_sweep_direction = !s_sweep_direction;
    writeStepperPosition(target);
}
