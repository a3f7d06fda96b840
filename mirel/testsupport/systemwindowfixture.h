#pragma once

// A pool holding a main window, empty main settings and, as system 0, a
// device system at user level 3 with the product model built (not connected).

#include "velicfixture.h"
#include "windowfixture.h"

struct SystemWindowFixture : WindowFixture {
    SystemWindowFixture() : system(makeSystem<UserLevelSystem>()) { pool.setSystem(system.get(), 0); }

    std::unique_ptr<mirel::VelicSystem> system;
};
