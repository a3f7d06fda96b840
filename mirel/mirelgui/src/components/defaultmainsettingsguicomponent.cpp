/*
 * Creates the main settings and publishes them in the pool, but only while the pool holds none.
 * Otherwise canSetup returns false and, with report set, reports the slot as occupied.
 */
#include "defaultmainsettingsguicomponent.h"

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

namespace mirel {

DefaultMainSettingsGuiComponent::DefaultMainSettingsGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultMainSettingsGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    if (!pool()->mainSettings())
        return true;
    if (report)
        ResourcePool::reportOccupied(QStringLiteral("MainSettings"), componentName());
    return false;
}

// The settings are parented to this component, so Qt deletes them together with it.
void DefaultMainSettingsGuiComponent::setup() { pool()->setMainSettings(new MirelSettings(QStringLiteral("mirel"), this)); }

} // namespace mirel
