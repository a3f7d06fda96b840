#pragma once

#include <mirelmain/guicomponent.h>

#include <velictypes.h>

#include <QPointer>
#include <QWidget>

namespace mirel {

class VelicStringParameter;

// Builds the device-specific controls into the device control area
// (resource 3) for the model the unit reports in "system-model". At start-up
// it builds for the model stored in "DeviceControlBuild/LastModel", so the
// window is populated before the unit answers; once connected it reads the
// unit's model and rebuilds when it differs. A rebuild asked for while one
// runs (a build can process events), or while rebuilds are held, runs after.
class BaseDeviceControlBuilder : public GuiComponent {
    Q_OBJECT
public:
    BaseDeviceControlBuilder(ResourcePool* pool, QObject* parent = nullptr);

    bool isJobExecutable(const char* job, bool report) override;
    bool executeJob(const char* job) override;

    // Builds the controls of `model` into `area`; false leaves them as they are.
    virtual bool buildDeviceControl(QWidget* area, QString model) = 0;
    // A model name the unit may report: printable text of at most
    // MaxModelNameLength characters (empty for none).
    static constexpr int MaxModelNameLength = 64;
    static bool isModelName(const QString& name);
    // Runs at the end of setup, for a product's own look-ups.
    virtual void setupHook();
    virtual bool canSetup(bool report);
    virtual void setup();
    // A read of "system-model" failed; the default logs an Error.
    virtual void systemModelReadFailed(const QDateTime& time, const mirel::VelicRequestError& error,
                                       const QString& model_string);

    // Builds again for the current model (later, when a build is running or
    // rebuilds are held).
    void rebuildDeviceControl();
    // While held (a page runs a loop of blocking calls that process events),
    // rebuilds wait; the last release runs the one asked for meanwhile and
    // says whether it did.
    void holdRebuilds() { ++_rebuild_holds; }
    bool releaseRebuilds();
    QString currentModel() const { return _current_model; }
    QWidget* deviceControlArea() const { return _device_control_area.data(); }
    bool isBuilding() const { return _building; }

public slots:
    void _velicSystemConnectionToggled(bool connection);
    void _systemModelSlot(QString model_string, QDateTime time, mirel::VelicRequestError error);

protected:
    VelicStringParameter* systemModelParameter() const;

private:
    QPointer<QWidget> _device_control_area;
    QPointer<QObject> _system_model_parameter;
    QString _current_model;
    bool _building = false;
    bool _rebuild_pending = false;
    int _rebuild_holds = 0;
};

} // namespace mirel
