#pragma once

#include <velicsystem.h>

// The product's unit: its GUI works at the unit's user level "USER" (3)
// always; the unit is never asked for its level.
class SorvanDuzizVelicSystem : public mirel::VelicSystem {
    Q_OBJECT
public:
    explicit SorvanDuzizVelicSystem(d_system* handle = nullptr);

    int userLevel() const override;
};
