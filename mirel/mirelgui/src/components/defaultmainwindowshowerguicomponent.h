#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 15: shows the main window once everything before it is set up.
class DefaultMainWindowShowerGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultMainWindowShowerGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;
};

} // namespace mirel
