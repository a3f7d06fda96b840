#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 9: the help button (resource 2) opens the product's manual,
// "data/manual/<HelpFileName>" below the current directory.
class DefaultHelpFileButtonGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultHelpFileButtonGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    QString helpFilePath() const;

protected slots:
    void _showHelpFile();
};

} // namespace mirel
