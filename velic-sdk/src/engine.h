// Per-system request queue (filled in by the request engine).
#pragma once

#include "model.h"

namespace velic {

class engine {
public:
    explicit engine(d_system* sys) : sys_(sys) {}
    void drop_subscriptions() {}
    void shutdown() {}

private:
    d_system* sys_;
};

} // namespace velic
