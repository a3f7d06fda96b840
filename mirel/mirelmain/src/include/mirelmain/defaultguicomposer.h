#pragma once

#include "guicomposer.h"

namespace mirel {

// Creates the factory's components on construction and runs each job over
// them in the factory's order; a component that refuses does not stop the
// others. Each run ends with a Debug summary record.
class DefaultGuiComposer : public GuiComposer {
    Q_OBJECT
public:
    DefaultGuiComposer(GuiComponentFactory* factory, QObject* parent = nullptr);

    int runJob(const char* job) override;
};

} // namespace mirel
