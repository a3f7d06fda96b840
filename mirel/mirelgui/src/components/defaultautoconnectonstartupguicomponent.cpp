/*
 * Starts an asynchronous connection of system 0 at setup, when the stored auto-connect flag is
 * set, after applying the stored connection settings. canSetup checks the pool, system 0, the main
 * settings and the controller instance. setup gives up with an Error when the system's model is
 * not built or when the settings do not apply.
 */
#include "defaultautoconnectonstartupguicomponent.h"

#include <dialogs/storedconnectionsettings.h>

#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>

#include <resourcepoolvelic.h>
#include <veliccontroller.h>

namespace mirel {

DefaultAutoconnectOnStartupGuiComponent::DefaultAutoconnectOnStartupGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultAutoconnectOnStartupGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    bool ok = pool()->checkSystem(0, componentName(), report);
    if (ok && !velicSystem(pool())) {
        if (report)
            ResourcePool::reportNotAvailable(QStringLiteral("VelicSystem(0)"), componentName());
        ok = false;
    }
    // The settings check runs even when ok is already false, so each missing resource is reported.
    ok = pool()->checkMainSettings(componentName(), report) && ok;
    return ok && VelicController::instance();
}

void DefaultAutoconnectOnStartupGuiComponent::setup() {
    MirelSettings* settings = pool()->mainSettingsOrFail();
    // A missing key counts as off.
    if (!settings || !settings->value(StoredConnectionSettings::AutoConnectKey, false).toBool())
        return;
    VelicSystem* system = velicSystem(pool());
    if (!system->isModelBuilt()) {
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("Skipping autoconnect, because VelicSystem is not ready (Tree is not build)"))
            .dispatch();
        return;
    }
    if (!StoredConnectionSettings::apply(settings, system)) {
        LogMessage(LogMessage::Error).setTitle(QStringLiteral("Could not apply connection settings to auto-connect")).dispatch();
        return;
    }
    system->connectAsync();
}

} // namespace mirel
