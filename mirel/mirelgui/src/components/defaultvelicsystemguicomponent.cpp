/*
 * Creates one VelicSystem on setup, publishes it as system 0 of the resource pool and, when a
 * model path is set, feeds that file's XML to the system's buildModel. On close it withdraws the
 * system from the pool and then deletes it. canSetup refuses while the pool already holds a system
 * 0, so two components cannot publish in the same slot. createVelicSystem is the virtual point
 * where a subclass supplies its own system class.
 */
#include "defaultvelicsystemguicomponent.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <velicsystem.h>

#include <QFile>

namespace mirel {

DefaultVelicSystemGuiComponent::DefaultVelicSystemGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

bool DefaultVelicSystemGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    // If slot 0 is already taken, whether by another component or by an earlier setup, setup is
    // blocked; with report set, the occupant is reported under this component's name.
    if (pool()->system(0)) {
        if (report)
            ResourcePool::reportOccupied(QStringLiteral("VelicSystem"), componentName());
        return false;
    }
    return true;
}

bool DefaultVelicSystemGuiComponent::canClose(bool report) { return checkPool(report); }

// _system is a QPointer, so this returns null once the system has been deleted, including by
// close.
VelicSystem* DefaultVelicSystemGuiComponent::system() const { return _system.data(); }

VelicSystem* DefaultVelicSystemGuiComponent::createVelicSystem() { return new VelicSystem(nullptr); }

void DefaultVelicSystemGuiComponent::setup() {
    _system = createVelicSystem();
    pool()->setSystem(_system, 0);
    if (!_model_file_path.isEmpty())
        loadModel();
}

void DefaultVelicSystemGuiComponent::loadModel() {
    QFile file(_model_file_path);
    const QString title = QStringLiteral("Cannot open XML file '%1'").arg(_model_file_path);
    // A missing or unopenable file is logged at Error and leaves the system without a model; setup
    // still counts as done.
    if (!file.exists()) {
        LogMessage(LogMessage::Error).setTitle(title).setMessage(QStringLiteral("File does not exist")).dispatch();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LogMessage(LogMessage::Error)
            .setTitle(title)
            .setMessage(QStringLiteral("Nr: '%1', Message: '%2'").arg(file.error()).arg(file.errorString()))
            .dispatch();
        return;
    }
    const QByteArray xml = file.readAll();
    _system->buildModel(xml.constData());
}

void DefaultVelicSystemGuiComponent::close() {
    // The system is withdrawn from the pool before deletion, so the pool never points at a deleted
    // system.
    pool()->setSystem(nullptr, 0);
    delete _system.data();
}

} // namespace mirel
