/*
 * Sets up the widget integration handler. If the pool has none, it creates one, passes on the
 * report flag and publishes it, then binds the main window's widget tree through integrateTree.
 * Close deletes the pool's handler and clears the slot, and setup needs system 0 and the main
 * window in the pool.
 */
#include "defaultwidgetintegratorguicomponent.h"

#include <integration/mirelobjectintegrationhandler.h>

#include <mirelmain/resourcepool.h>

namespace mirel {

DefaultWidgetIntegratorGuiComponent::DefaultWidgetIntegratorGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

bool DefaultWidgetIntegratorGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    // An existing handler is only reported, not refused; setup then reuses it instead of creating
    // a second one.
    if (pool()->integrationHandler() && report)
        ResourcePool::reportOccupied(QStringLiteral("MirelObjectIntegrationHandler"), componentName());
    // Both checks run before their results are combined so that, with report on, each missing
    // resource is reported and not only the first.
    const bool system = pool()->checkSystem(0, componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    return system && window;
}

bool DefaultWidgetIntegratorGuiComponent::canClose(bool report) {
    return checkPool(report) && pool()->checkIntegrationHandler(componentName(), report);
}

void DefaultWidgetIntegratorGuiComponent::setup() {
    if (!pool()->integrationHandler()) {
        auto* handler = new MirelObjectIntegrationHandler(pool());
        handler->setReport(_report);
        pool()->setIntegrationHandler(handler);
    }
    MirelObjectIntegrationHandler::integrateTree(pool(), pool()->mainWindow());
}

void DefaultWidgetIntegratorGuiComponent::close() {
    // Deleting first and then clearing leaves the pool with no handler after close.
    delete pool()->integrationHandler();
    pool()->setIntegrationHandler(nullptr);
}

} // namespace mirel
