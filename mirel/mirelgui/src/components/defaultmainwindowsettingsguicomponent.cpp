#include "components/defaultmainwindowsettingsguicomponent.h"

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

namespace mirel {

namespace {
const QString geometryKey = QStringLiteral("MainWindow/Geometry");
}

DefaultMainWindowSettingsGuiComponent::DefaultMainWindowSettingsGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

bool DefaultMainWindowSettingsGuiComponent::resourcesPresent(bool report) const {
    if (!checkPool(report))
        return false;
    const bool settings = pool()->checkMainSettings(componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    return settings && window;
}

bool DefaultMainWindowSettingsGuiComponent::canSetup(bool report) { return resourcesPresent(report); }

bool DefaultMainWindowSettingsGuiComponent::canClose(bool report) { return resourcesPresent(report); }

void DefaultMainWindowSettingsGuiComponent::setup() {
    pool()->mainWindowOrFail()->restoreGeometry(pool()->mainSettingsOrFail()->value(geometryKey).toByteArray());
}

void DefaultMainWindowSettingsGuiComponent::close() {
    pool()->mainSettingsOrFail()->setValue(geometryKey, pool()->mainWindowOrFail()->saveGeometry());
}

} // namespace mirel
