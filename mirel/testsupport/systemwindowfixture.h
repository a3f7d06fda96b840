#pragma once

// A pool holding a main window, empty main settings and, as system 0, a
// device system at user level 3 with the product model built (not connected).

#include "velicfixture.h"
#include "windowfixture.h"

struct SystemWindowFixture : WindowFixture {
    explicit SystemWindowFixture(const QString& model = QStringLiteral(PRODUCT_MODEL_PATH))
        : system(makeSystem<UserLevelSystem>(model)) {
        pool.setSystem(system.get(), 0);
    }

    std::unique_ptr<mirel::VelicSystem> system;
};
