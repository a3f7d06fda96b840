#pragma once

#include <mirelmain/defaultguicomponent.h>

// Id 5 of the product: adds the product's virtual parameters to system 0,
// so that pages bind widgets to them by name — temperatures in degrees,
// run times as text, error lamps from the status word, the connection
// state, the trim-pot position, the micro-mover position counted from 1
// and the hardware-input switch that refuses while hardware emission is on.
class SorvanDuzizVirtualVelicObjectsComponent : public mirel::DefaultGuiComponent {
    Q_OBJECT
public:
    SorvanDuzizVirtualVelicObjectsComponent(mirel::ResourcePool* pool, QObject* parent = nullptr);

    // System 0 holds the parameters the proxies rest on, with their types.
    bool canSetup(bool report) override;
    void setup() override;
};
