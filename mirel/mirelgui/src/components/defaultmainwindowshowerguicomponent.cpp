/*
 * Shows the pooled main window at setup; canSetup only checks that the pool and a main window are
 * present.
 */
#include "defaultmainwindowshowerguicomponent.h"

#include <mirelmain/resourcepool.h>

namespace mirel {

DefaultMainWindowShowerGuiComponent::DefaultMainWindowShowerGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultMainWindowShowerGuiComponent::canSetup(bool report) {
    return checkPool(report) && pool()->checkMainWindow(componentName(), report);
}

void DefaultMainWindowShowerGuiComponent::setup() { pool()->mainWindowOrFail()->show(); }

} // namespace mirel
