#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 1: opens the read-only product settings (":/product.ini") and names the
// application after "ProductFullName", which the main settings file is
// named after.
class DefaultProductSettingsGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultProductSettingsGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    static QString productSettingsFile() { return QStringLiteral(":/product.ini"); }
};

} // namespace mirel
