#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 17: after every connection of system 0, raises the unit's user level
// to the level saved as the one to take automatically ("autoset-ul" of the
// user level store), with that level's saved password.
class DefaultAutosetUserlevelOnConnectGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultAutosetUserlevelOnConnectGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

private slots:
    void _velicSystemConnected();
};

} // namespace mirel
