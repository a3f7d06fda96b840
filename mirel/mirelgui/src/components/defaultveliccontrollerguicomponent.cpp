/*
 * Starts the VelicController singleton at setup and stops it at close, the two jobs its
 * constructor registers.
 */
#include "defaultveliccontrollerguicomponent.h"

#include <veliccontroller.h>

namespace mirel {

DefaultVelicControllerGuiComponent::DefaultVelicControllerGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

void DefaultVelicControllerGuiComponent::setup() { VelicController::instance()->start(); }

void DefaultVelicControllerGuiComponent::close() { VelicController::instance()->stop(); }

} // namespace mirel
