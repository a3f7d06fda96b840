#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 3: starts the device controller on "setup" (SDK callbacks installed,
// polling from the GUI thread) and stops it on "close".
class DefaultVelicControllerGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultVelicControllerGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    void setup() override;
    void close() override;
};

} // namespace mirel
