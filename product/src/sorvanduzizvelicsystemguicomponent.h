#pragma once

#include <components/defaultvelicsystemguicomponent.h>

// Id 4 of the product: the device system is a SorvanDuzizVelicSystem.
class SorvanDuzizVelicSystemGuiComponent : public mirel::DefaultVelicSystemGuiComponent {
    Q_OBJECT
public:
    SorvanDuzizVelicSystemGuiComponent(mirel::ResourcePool* pool, QObject* parent = nullptr);

protected:
    mirel::VelicSystem* createVelicSystem() override;
};
