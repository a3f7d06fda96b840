#pragma once

#include <components/basedevicecontrolbuilder.h>

#include "micromoverpagecontroller.h"

#include <QMap>
#include <QPointer>

#include <memory>
#include <optional>

class InterfacePageController;
class QTableWidget;
class SorvanDuzizUserlevelComponent;
class SystemInformationGroupBox;

namespace Ui {
class FirmwareSettingsPage;
} // namespace Ui

namespace mirel {
class VelicCommand;
class VelicIntParameter;
class VirtualRealFromIntProxy;
} // namespace mirel

// Id 13 of the product: the device pages for the unit's model (Interface
// with the pages System Info, Micro Mover, Firmware Settings, Service and
// Superuser below it), built into the device control area and rebuilt when
// the model, the GUI user level or the unit's write access for production
// data changes.
class SorvanDuzizDeviceControlBuilder : public mirel::BaseDeviceControlBuilder {
    Q_OBJECT
public:
    // What a model has.
    enum Flag {
        Tec2Group = 1,
        OvershootGroup = 2,
        UndershootGroup = 4,
        MicroMoverPage = 8,
        TrimPotSlider = 16,
        OldCurrentInterface = 32
    };
    // Model name ("system-model") -> flags, in name order.
    static const QMap<QString, int>& modelTable();
    // The flags of `model`; 0 for "Uninitialized" or empty.
    static int flagsOf(const QString& model);
    // Micro-mover positions 0..52.
    static constexpr int Positions = MicroMoverPageController::Positions;

    SorvanDuzizDeviceControlBuilder(mirel::ResourcePool* pool, QObject* parent = nullptr);
    ~SorvanDuzizDeviceControlBuilder() override;

    bool buildDeviceControl(QWidget* area, QString model) override;
    void setupHook() override;
    bool canSetup(bool report) override;
    void setup() override;
    void systemModelReadFailed(const QDateTime& time, const mirel::VelicRequestError& error,
                               const QString& model_string) override;

    // Whether production data may be written: the GUI user level is 3, or
    // the unit accepts its serial number written back unchanged.
    bool computeUnlocked();
    bool isUnlocked() const { return _unlocked; }
    int modelFlags() const { return _flags; }
    int userlevel() const;

    QWidget* interfacePage() const { return _interface_page.data(); }
    // The title of the chosen tab below the Interface page, or empty.
    QString currentTab() const;
    QTableWidget* microMoverTable() const;
    int highlightedColumn() const;
    bool isSweeping() const;
    bool isRefreshing() const;
    // The sweep period (5000 ms); tests may shorten it.
    void setSweepInterval(int ms);

public slots:
    void _connectionToggledInCleanContext(bool connected);
    void _hardwareDisabledButtonToggled(bool disabled);
    void _emissionButtonToggledInDepreciatedMode(bool on);
    void _laserCurrentPercentageWidgetValueChanged(double value);
    void _laserCurrentPercentageParamValueChanged(double value);
    void _refreshMicroMoverData();
    void _microMoverPositionChanged(int position);
    void _userlevelChanged(int userlevel);
    void _iSetDepreciatedSpinBoxValueChanged(int value);
    void _advancedMicromoverGotoFirstSpot();
    void _advancedMicromoverGotoMiddleSpot();
    void _advancedMicromoverGotoLastSpot();
    void _advancedMicromoverSweepToggles(bool on);
    void _motorSweepTimerTimedout();
    void _advancedMicromoverGotoEnteredPosition();
    void _advancedMicromoverMakeFiveSteps();

private:
    void dropPages();
    void buildFirmwareSettingsPage();
    void applyWriteAccess(bool on);
    SystemInformationGroupBox* newReport(QWidget* parent) const;
    bool isConnected() const;

    // The pages' controllers are children of their pages: a rebuild deletes
    // them with the forms.
    QPointer<QWidget> _interface_page;
    QPointer<InterfacePageController> _interface;
    QPointer<MicroMoverPageController> _micro_mover;
    QPointer<SuperuserPageController> _superuser;
    std::unique_ptr<Ui::FirmwareSettingsPage> _firmware_settings;
    QPointer<QWidget> _firmware_settings_page;

    int _flags = 0;
    bool _unlocked = false;
    // The unlocked test's answer that asked for a rebuild, taken by that
    // rebuild instead of probing the unit once more.
    std::optional<bool> _probed_unlocked;
    int _sweep_interval = 5000;

    QPointer<mirel::VelicIntParameter> _laser_i;
    QPointer<mirel::VirtualRealFromIntProxy> _current_percentage;
    QPointer<mirel::VelicIntParameter> _stepper_pos;
    QPointer<mirel::VelicCommand> _counter_pos;
    QPointer<mirel::VelicCommand> _starts_pos;
    QPointer<mirel::VelicCommand> _errors_pos;
    QPointer<SorvanDuzizUserlevelComponent> _userlevel_component;
};
