/*
 * Makes the default device-system component create a SorvanDuzizVelicSystem, with no handle, as
 * its device system.
 */
#include "sorvanduzizvelicsystemguicomponent.h"

#include "sorvanduzizvelicsystem.h"

SorvanDuzizVelicSystemGuiComponent::SorvanDuzizVelicSystemGuiComponent(mirel::ResourcePool* pool, QObject* parent)
    : DefaultVelicSystemGuiComponent(pool, parent) {}

mirel::VelicSystem* SorvanDuzizVelicSystemGuiComponent::createVelicSystem() { return new SorvanDuzizVelicSystem(nullptr); }
