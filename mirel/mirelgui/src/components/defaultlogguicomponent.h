#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 0: installs the process-wide log dispatcher with its default filters
// and handlers; removes it all again when destroyed.
class DefaultLogGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultLogGuiComponent(ResourcePool* pool, QObject* parent = nullptr);
    ~DefaultLogGuiComponent() override;

    bool canSetup(bool report) override;
    void setup() override;
};

} // namespace mirel
