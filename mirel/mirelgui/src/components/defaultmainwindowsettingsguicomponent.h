#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 6: restores the main window's geometry at setup and saves it at close
// ("MainWindow/Geometry").
class DefaultMainWindowSettingsGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultMainWindowSettingsGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    bool canClose(bool report) override;
    void setup() override;
    void close() override;

private:
    bool resourcesPresent(bool report) const;
};

} // namespace mirel
