/*
 * Product unit whose user level is always the unit level USER.
 */
#include "sorvanduzizvelicsystem.h"

SorvanDuzizVelicSystem::SorvanDuzizVelicSystem(d_system* handle) : mirel::VelicSystem(handle) {}

int SorvanDuzizVelicSystem::userLevel() const { return mirel::USER; }
