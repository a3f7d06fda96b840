#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 2: creates the per-user main settings ("mirel") and publishes them.
class DefaultMainSettingsGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultMainSettingsGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;
};

} // namespace mirel
