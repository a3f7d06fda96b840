#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 14: builds the application style sheet from the main instructions file
// and, when one is set, an additional ("integrated") one, and applies it.
class DefaultStyleSheetGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    enum StyleSheet { DefaultStyleSheet = 0, CompactStyleSheet = 1 };

    DefaultStyleSheetGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    // 0: the default look, 1: the compact look; other values change nothing.
    void selectStyleSheet(int styleSheet);
    QString mainInstructionsFile() const { return _main_instructions; }
    QString integratedInstructionsFile() const { return _integrated_instructions; }

public slots:
    void setIntegratedStyleSheet(const QString& stylesheet);

private:
    QString _main_instructions;
    QString _integrated_instructions;
};

} // namespace mirel
