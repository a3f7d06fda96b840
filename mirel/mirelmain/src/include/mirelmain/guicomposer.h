#pragma once

#include <QObject>
#include <QPointer>

namespace mirel {

class GuiComponentFactory;

// Runs jobs over a factory's components. This base runs nothing.
class GuiComposer : public QObject {
    Q_OBJECT
public:
    GuiComposer(GuiComponentFactory* factory, QObject* parent = nullptr);

    // Returns the number of components that executed `job`.
    virtual int runJob(const char* job);

    GuiComponentFactory* factory() const;

private:
    QPointer<GuiComponentFactory> _factory;
};

} // namespace mirel
