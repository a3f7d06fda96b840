/*
 * Builds, and on change rebuilds, the device pages for the unit inside a given area widget.
 * canSetup verifies that the unit's named parameters and commands and the user-level component
 * exist; setup and setupHook then look them up and keep them in QPointer members.
 * buildDeviceControl takes the model's flags from modelTable and decides whether production data
 * is unlocked. It then deletes the previous pages and creates an InterfacePageController with
 * pages chosen by flags, unlock state and user level. Connection and user-level changes re-run the
 * unlock test and call rebuildDeviceControl; the remaining public slots only forward to whichever
 * page controller currently exists.
 */
#include "sorvanduzizdevicecontrolbuilder.h"

#include "interfacepagecontroller.h"
#include "sorvanduzizuserlevelcomponent.h"
#include "systeminformationgroupbox.h"
#include "ui_firmwaresettingspage.h"
#include "ui_interfacepage.h"
#include "ui_systeminfopage.h"

#include <integration/mirelobjectintegrationhandler.h>
#include <mirelmain/busycursor.h>
#include <mirelmain/logmessage.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>
#include <velictypedparameters.h>
#include <virtualrealfromintproxy.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Pool resource index of the user-level component, checked in canSetup and fetched in setupHook.
const int kUserlevelComponentResource = 5;
} // namespace

const QMap<QString, int>& SorvanDuzizDeviceControlBuilder::modelTable() {
    // Built once on first call. QMap keeps the keys sorted, and the Firmware Settings model box
    // lists them in that order. Worked flags: "Pelgra 1560" 18 = TrimPotSlider 16 + OvershootGroup
    // 2; "Kimbel 1030" 28 = 16 + MicroMoverPage 8 + UndershootGroup 4; "Pelgra 1560 [old]" 34 =
    // OldCurrentInterface 32 + OvershootGroup 2.
    static const QMap<QString, int> table = {
        {QStringLiteral("Pelgra 1560 [old]"), 34},     {QStringLiteral("Pelgra 1560"), 18},
        {QStringLiteral("Pelgra 1560 VAR"), 19},       {QStringLiteral("Pelgra 780"), 18},
        {QStringLiteral("Kimbel 1064"), 28},           {QStringLiteral("Kimbel 1030"), 28},
        {QStringLiteral("Kimbel 1030 eco-t"), 28},     {QStringLiteral("Tansor 1030"), 28},
        {QStringLiteral("Tansor 1030-400 eco-t"), 28}, {QStringLiteral("Pelgra 1560 THz"), 22},
    };
    return table;
}

// Any name not in the table, including "Uninitialized" and the empty string, yields 0, meaning no
// optional parts.
int SorvanDuzizDeviceControlBuilder::flagsOf(const QString& model) { return modelTable().value(model, 0); }

SorvanDuzizDeviceControlBuilder::SorvanDuzizDeviceControlBuilder(mirel::ResourcePool* pool, QObject* parent)
    : BaseDeviceControlBuilder(pool, parent) {}

SorvanDuzizDeviceControlBuilder::~SorvanDuzizDeviceControlBuilder() = default;

int SorvanDuzizDeviceControlBuilder::userlevel() const {
    // Until setupHook has found the component, or after it is deleted, level 1 is assumed.
    return _userlevel_component ? _userlevel_component->userlevel() : 1;
}

bool SorvanDuzizDeviceControlBuilder::isConnected() const {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    // Also false when the pool holds no system at all.
    return system && system->isConnected();
}

bool SorvanDuzizDeviceControlBuilder::canSetup(bool report) {
    if (!BaseDeviceControlBuilder::canSetup(report)) return false;
    const QString name = componentName();
    // Each later check is written as "check && ok" so the check runs even after an earlier
    // failure, and every missing object gets reported when report is true.
    bool ok = pool()->checkVelicObject<mirel::VelicStringParameter>(0, QStringLiteral("serial-number"), name, report);
    ok = pool()->checkVelicObject<mirel::VirtualRealFromIntProxy>(
             0, QStringLiteral("VirtualReal.LaserCurrentPercentage"), name, report) &&
         ok;
    for (const char* command : {"counter-pos", "starts-pos", "errors-pos"})
        ok = pool()->checkVelicObject<mirel::VelicCommand>(0, QString::fromLatin1(command), name, report) && ok;
    ok = pool()->checkVelicObject<mirel::VelicIntParameter>(0, QStringLiteral("stepper:pos"), name, report) && ok;
    ok = pool()->checkResourceType<SorvanDuzizUserlevelComponent>(kUserlevelComponentResource, name, report) && ok;
    return ok;
}

void SorvanDuzizDeviceControlBuilder::setup() {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    // qobject_cast leaves a member null when the object is missing or of another type, so each
    // page must cope with null commands.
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
    // UniqueConnection keeps repeated setupHook calls from connecting the user-level slot more
    // than once.
    _userlevel_component = qobject_cast<SorvanDuzizUserlevelComponent*>(pool()->resource(kUserlevelComponentResource));
    if (_userlevel_component)
        connect(_userlevel_component, &SorvanDuzizUserlevelComponent::userlevelChanged, this,
                &SorvanDuzizDeviceControlBuilder::_userlevelChanged, Qt::UniqueConnection);
}

void SorvanDuzizDeviceControlBuilder::systemModelReadFailed(const QDateTime& time,
                                                            const mirel::VelicRequestError& error, const QString&) {
    // Old firmware has no "system-model": it is the old unit.
    if (error.code == -3) {
        if (auto* parameter = systemModelParameter()) parameter->stopQueryRetries();
        _systemModelSlot(QStringLiteral("Pelgra 1560 [old]"), time, mirel::VelicRequestError());
    }
}

// Decides in order. Level 3 unlocks without touching the unit. A missing connection, a missing
// parameter or a failed read all lock. An empty serial number unlocks. Otherwise the write-back
// probe decides, and any result of 0 or more counts as unlocked. Callers check a QPointer to the
// builder after this returns.
bool SorvanDuzizDeviceControlBuilder::computeUnlocked() {
    if (userlevel() == 3) return true;
    if (!isConnected()) return false;
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    auto* serial = qobject_cast<mirel::VelicStringParameter*>(system->findObject(QStringLiteral("serial-number")));
    if (!serial) return false;
    // The busy cursor covers the blocking read and the blocking write-back probe.
    mirel::BusyCursor busy;
    mirel::VelicRequestError error;
    const QVariant value = serial->readValue(&error);
    if (error.code < 0 || !value.isValid()) return false;
    if (value.toString().isEmpty()) return true;
    // Writing the same serial number back tells whether the unit grants write
    // access to its production data now.
    return serial->probeValueSync(value) >= 0;
}

void SorvanDuzizDeviceControlBuilder::dropPages() {
    // Deleting the page deletes its child widgets and controllers, and every QPointer to them
    // becomes null. The Ui struct holds only pointers into the deleted forms, so it is freed too.
    delete _interface_page.data(); // with it its tabs and their controllers
    _firmware_settings.reset();
}

QTableWidget* SorvanDuzizDeviceControlBuilder::microMoverTable() const {
    // These accessors give neutral values (null, -1, false) when the page that backs them was not
    // built for this model or level.
    return _micro_mover ? _micro_mover->table() : nullptr;
}

int SorvanDuzizDeviceControlBuilder::highlightedColumn() const {
    return _micro_mover ? _micro_mover->highlightedColumn() : -1;
}

bool SorvanDuzizDeviceControlBuilder::isSweeping() const { return _superuser && _superuser->isSweeping(); }

bool SorvanDuzizDeviceControlBuilder::isRefreshing() const { return _micro_mover && _micro_mover->isRefreshing(); }

void SorvanDuzizDeviceControlBuilder::setSweepInterval(int ms) {
    // Stored so that a Superuser page built later starts with it, and passed on to a current one
    // at once.
    _sweep_interval = ms;
    if (_superuser) _superuser->setSweepInterval(ms);
}

SystemInformationGroupBox* SorvanDuzizDeviceControlBuilder::newReport(QWidget* parent) const {
    // Each call makes a fresh box bound to the three position commands; the given parent owns it.
    auto* report = new SystemInformationGroupBox(_counter_pos, _starts_pos, _errors_pos, Positions, parent);
    report->setObjectName(QStringLiteral("_SystemInformationGroupBox"));
    return report;
}

QString SorvanDuzizDeviceControlBuilder::currentTab() const {
    return _interface ? _interface->currentPage() : QString();
}

// Returns false for an unknown model, a null area, or a builder deleted during the unlock probe or
// integration. A placeholder model ("" or "Uninitialized") still builds its pages with flags 0 but
// returns false.
bool SorvanDuzizDeviceControlBuilder::buildDeviceControl(QWidget* area, QString model) {
    const bool placeholder = model.isEmpty() || model == QLatin1String("Uninitialized");
    if (!placeholder && !modelTable().contains(model)) return false;
    if (!area) return false;
    QPointer<SorvanDuzizDeviceControlBuilder> self(this);
    // A pending answer from _connectionToggledInCleanContext is used once: std::exchange empties
    // it. Without one, the unit is probed now.
    _unlocked = _probed_unlocked ? *std::exchange(_probed_unlocked, std::nullopt) : computeUnlocked();
    if (!self) return false;

    // What the operator chose survives the rebuild: the tab (when the new
    // pages have it) and a collected service report.
    const QString chosen_tab = currentTab();
    // The collected report is detached before dropPages, so deleting the old page does not delete
    // it with it.
    QPointer<SystemInformationGroupBox> report =
        _interface_page ? _interface_page->findChild<SystemInformationGroupBox*>() : nullptr;
    if (report)
        report->setParent(nullptr);
    dropPages();
    // Hides only what stood in the area before; the new page is created after this loop and stays
    // visible.
    for (QWidget* child : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide(); // the placeholder of the empty window
    // The layout is created on the first build only and reused by every rebuild.
    if (!area->layout()) new QVBoxLayout(area);
    _interface_page = new QWidget(area);
    _interface = new InterfacePageController(pool(), _interface_page, _laser_i, _current_percentage);
    Ui::InterfacePage& ui = _interface->ui();
    area->layout()->addWidget(_interface_page);
    // If the pool holds a QLabel at that index, it shows the model name. Plain text format keeps a
    // name from being read as rich text.
    if (auto* label = qobject_cast<QLabel*>(pool()->resource(4))) {
        label->setTextFormat(Qt::PlainText); // the unit's text
        label->setText(placeholder ? QStringLiteral("<SysModel>") : model);
    }
    // UniqueConnection keeps the many rebuilds from stacking duplicate connections.
    if (mirel::VelicSystem* system = mirel::velicSystem(pool()))
        connect(system, &mirel::AbstractSystem::connectedToggled, this,
                &SorvanDuzizDeviceControlBuilder::_connectionToggledInCleanContext, Qt::UniqueConnection);

    _flags = placeholder ? 0 : flagsOf(model);

    auto* system_info_page = new QWidget;
    Ui::SystemInfoPage system_info;
    system_info.setupUi(system_info_page);
    _interface->addPage(system_info_page, QStringLiteral("System Info"));
    // Example: a flags value of 19 includes Tec2Group (1), so the group shows; the other table
    // entries hide it.
    system_info._Tec2GroupBox->setVisible(_flags & Tec2Group);

    // Example: the Kimbel and Tansor models (28) get the Micro Mover page; "Pelgra 1560" (18) does
    // not.
    if (_flags & MicroMoverPage) {
        auto* page = new QWidget;
        _micro_mover =
            new MicroMoverPageController(this, page, _stepper_pos, {_counter_pos, _starts_pos, _errors_pos}, _unlocked);
        _interface->addPage(page, QStringLiteral("Micro Mover"));
    }
    _interface->configurePowerSlider(_flags & TrimPotSlider, _flags & OldCurrentInterface);
    if (_unlocked) buildFirmwareSettingsPage();

    // Example: on a locked unit at level 1 with flags 18 the Iset group is hidden; at level 2 it
    // shows.
    const bool raised = _unlocked || userlevel() >= 2;
    ui._IsetGroupBox->setVisible(raised && (_flags & TrimPotSlider));
    // Among the table's models only "Pelgra 1560 [old]" (34) carries OldCurrentInterface, and a
    // placeholder never does.
    const bool old_iset = raised && (_flags & OldCurrentInterface);
    ui._IsetDepreciatedGroupBox->setVisible(old_iset);
    if (old_iset) _interface->bindOldIset();
    ui._PhotodiodeMonitorGroupBox->setVisible(raised);

    // The carried-over report is reused at most once. std::exchange nulls the local QPointer, so
    // the delete below skips a report that found a page.
    auto takeReport = [&](QWidget* page) -> SystemInformationGroupBox* {
        if (!report)
            return newReport(page);
        report->setParent(page);
        report->show(); // a widget that changed its parent is hidden
        return std::exchange(report, nullptr);
    };
    // Level 2 gets a Service page holding the report, and level 3 a Superuser page that takes it
    // into its own layout; other levels get neither.
    if (userlevel() == 2) {
        auto* service = new QWidget;
        (new QVBoxLayout(service))->addWidget(takeReport(service));
        _interface->addPage(service, QStringLiteral("Service"));
    } else if (userlevel() == 3) {
        auto* page = new QWidget;
        _superuser = new SuperuserPageController(pool(), page, _stepper_pos, _sweep_interval);
        page->layout()->addWidget(takeReport(page));
        _interface->addPage(page, QStringLiteral("Superuser"));
    }
    // At other levels the carried report has no page and is deleted; for a null QPointer this does
    // nothing.
    delete report.data(); // no page for it at this level
    _interface->choosePage(chosen_tab);

    // Integration may delete the builder or the interface controller, so both are checked before
    // they are used again.
    mirel::MirelObjectIntegrationHandler::integrateTree(pool(), area);
    if (!self || !_interface) return false;
    _interface->watchGatedParameters(qobject_cast<mirel::MirelObjectIntegrationHandler*>(pool()->integrationHandler()));
    _interface->applyHardwareDisableGate();
    return !placeholder;
}

void SorvanDuzizDeviceControlBuilder::buildFirmwareSettingsPage() {
    // Built only for an unlocked unit. The page widget goes to the interface controller, and the
    // Ui struct is owned here by the unique_ptr.
    _firmware_settings_page = new QWidget;
    _firmware_settings = std::make_unique<Ui::FirmwareSettingsPage>();
    _firmware_settings->setupUi(_firmware_settings_page);
    _interface->addPage(_firmware_settings_page, QStringLiteral("Firmware Settings"));
    Ui::FirmwareSettingsPage& page = *_firmware_settings;
    page._OvershootGroupBox->setVisible(_flags & OvershootGroup);
    page._UndershootGroupBox->setVisible(_flags & UndershootGroup);
    // Model names serve as both the item text and the item data, in the map's sorted order.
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
    for (QComboBox* box :
         {static_cast<QComboBox*>(page._DeviceModelComboBox), static_cast<QComboBox*>(page._StepperModelComboBox),
          static_cast<QComboBox*>(page._OperatingModeComboBox)})
        box->setCurrentIndex(-1);
    // The stepper model box is gated by write access, not by its state.
    page._StepperModelComboBox->setReadWriteActions(WidgetBasicActions::NO_ACTION);
    // With no automatic actions, applyWriteAccess alone decides whether the stepper box is
    // enabled.
    page._StepperModelComboBox->setReadOnlyActions(WidgetBasicActions::NO_ACTION);
    connect(page._WriteAccessEnableButton, &QPushButton::toggled, this,
            &SorvanDuzizDeviceControlBuilder::applyWriteAccess);
    // The button is the connection's context, so the connection ends when the button is deleted.
    // Re-applying on every connection change matters because the stepper box also depends on
    // isConnected.
    if (mirel::VelicSystem* system = mirel::velicSystem(pool()))
        connect(system, &mirel::AbstractSystem::connectedToggled, page._WriteAccessEnableButton,
                [button = QPointer<QPushButton>(page._WriteAccessEnableButton), this](bool) {
                    if (button) applyWriteAccess(button->isChecked());
                });
    // All write-access groups start disabled until the button is toggled on.
    applyWriteAccess(false);
}

void SorvanDuzizDeviceControlBuilder::applyWriteAccess(bool on) {
    // Does nothing when no Firmware Settings page was built, or after a rebuild has deleted it.
    if (!_firmware_settings || !_firmware_settings_page) return;
    Ui::FirmwareSettingsPage& page = *_firmware_settings;
    page._OvershootGroupBox->setEnabled(on);
    page._UndershootGroupBox->setEnabled(on);
    page._DeviceModelGroupBox->setEnabled(on);
    page._SerialNumberGroupBox->setEnabled(on);
    // The stepper box needs both write access and a live connection.
    page._StepperModelComboBox->setEnabled(on && isConnected());
}

// On disconnect a running sweep stops first. The unlock test is then re-run, and a rebuild happens
// only if the answer changed. That answer is handed over in _probed_unlocked so the rebuild does
// not probe the unit again. _interface may be a new controller after the rebuild.
void SorvanDuzizDeviceControlBuilder::_connectionToggledInCleanContext(bool connected) {
    if (!connected && _superuser) _superuser->stopSweep(); // nothing keeps moving a unit that is gone
    QPointer<SorvanDuzizDeviceControlBuilder> self(this);
    const bool unlocked = computeUnlocked();
    if (!self) return;
    if (unlocked != _unlocked) {
        _probed_unlocked = unlocked;
        rebuildDeviceControl();
    }
    if (_flags & OldCurrentInterface) _emissionButtonToggledInDepreciatedMode(false);
    if (_interface) _interface->applyHardwareDisableGate();
}

void SorvanDuzizDeviceControlBuilder::_userlevelChanged(int) {
    // A level change can unlock or lock by itself (level 3), so a stored probe answer no longer
    // applies and the rebuild computes afresh.
    _probed_unlocked.reset(); // the level decides first
    rebuildDeviceControl();
}

// The pages' slots, kept on the builder for its callers.
void SorvanDuzizDeviceControlBuilder::_hardwareDisabledButtonToggled(bool disabled) {
    // Each forwarder does nothing when its controller is absent: the micro-mover slots need a
    // model with MicroMoverPage, and the superuser slots need level 3.
    if (_interface) _interface->hardwareDisabledToggled(disabled);
}
void SorvanDuzizDeviceControlBuilder::_emissionButtonToggledInDepreciatedMode(bool on) {
    if (_interface) _interface->emissionToggledInOldMode(on);
}
void SorvanDuzizDeviceControlBuilder::_laserCurrentPercentageParamValueChanged(double value) {
    if (_interface) _interface->currentPercentageParamValueChanged(value);
}
void SorvanDuzizDeviceControlBuilder::_laserCurrentPercentageWidgetValueChanged(double value) {
    if (_interface) _interface->currentPercentageWidgetValueChanged(value);
}
void SorvanDuzizDeviceControlBuilder::_iSetDepreciatedSpinBoxValueChanged(int value) {
    if (_interface) _interface->oldIsetValueChanged(value);
}
void SorvanDuzizDeviceControlBuilder::_refreshMicroMoverData() {
    if (_micro_mover) _micro_mover->refresh();
}
void SorvanDuzizDeviceControlBuilder::_microMoverPositionChanged(int position) {
    if (_micro_mover) _micro_mover->positionChanged(position);
}
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoFirstSpot() {
    if (_superuser) _superuser->gotoFirst();
}
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoMiddleSpot() {
    if (_superuser) _superuser->gotoMiddle();
}
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoLastSpot() {
    if (_superuser) _superuser->gotoLast();
}
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverSweepToggles(bool on) {
    if (_superuser) _superuser->sweepToggled(on);
}
void SorvanDuzizDeviceControlBuilder::_motorSweepTimerTimedout() {
    // The sweep timer's timeout lands here, and the Superuser controller advances the sweep.
    if (_superuser) _superuser->sweepTimedOut();
}
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverGotoEnteredPosition() {
    if (_superuser) _superuser->gotoEnteredPosition();
}
void SorvanDuzizDeviceControlBuilder::_advancedMicromoverMakeFiveSteps() {
    if (_superuser) _superuser->makeFiveSteps();
}
