/*
 * On each connected signal of system 0, reads the level to autoset and that level's saved password
 * from a UserlevelPasswordStore, asks the system to change to that level and logs the outcome.
 * setup only connects the signal; canSetup needs the pool and system 0.
 */
#include "defaultautosetuserlevelonconnectguicomponent.h"

#include "userlevelpasswordstore.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <abstractsystem.h>

namespace mirel {

DefaultAutosetUserlevelOnConnectGuiComponent::DefaultAutosetUserlevelOnConnectGuiComponent(ResourcePool* pool,
                                                                                           QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultAutosetUserlevelOnConnectGuiComponent::canSetup(bool report) {
    return checkPool(report) && pool()->checkSystem(0, componentName(), report);
}

void DefaultAutosetUserlevelOnConnectGuiComponent::setup() {
    auto* system = qobject_cast<AbstractSystem*>(pool()->systemOrFail(0));
    if (system)
        connect(system, &AbstractSystem::connected, this,
                &DefaultAutosetUserlevelOnConnectGuiComponent::_velicSystemConnected, Qt::UniqueConnection);
}

void DefaultAutosetUserlevelOnConnectGuiComponent::_velicSystemConnected() {
    // The sender is the system connected in setup; a call that does not come from an
    // AbstractSystem does nothing.
    auto* system = qobject_cast<AbstractSystem*>(sender());
    if (!system)
        return;
    int level = -1;
    QString password;
    {
        // The store is scoped to this block, so it is destroyed before the level change runs.
        UserlevelPasswordStore store;
        level = store.autosetLevel();
        // A level of -1 skips both the change and the log.
        if (level == -1)
            return;
        password = store.savedPassword(level);
    }
    const QString name = system->userLevelName(level);
    const VelicRequestError result = system->changeUserLevel(level, password);
    // A code of zero or above counts as success.
    if (result.code >= 0)
        LogMessage(LogMessage::Info).setTitle(QStringLiteral("Userlevel successfully autoset to '%1'").arg(name)).dispatch();
    else
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Failed to autoset userlevel '%1'").arg(name))
            .setMessage(QStringLiteral("Nr:'%1' Msg:'%2'").arg(result.code).arg(result.text))
            .dispatch();
}

} // namespace mirel
