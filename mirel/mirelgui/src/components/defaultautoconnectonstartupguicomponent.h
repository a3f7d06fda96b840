#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 16: when "ConnectionSettings/AutoConnect" is set, applies the stored
// connection settings to system 0 and starts connecting, without blocking.
class DefaultAutoconnectOnStartupGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultAutoconnectOnStartupGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;
};

} // namespace mirel
