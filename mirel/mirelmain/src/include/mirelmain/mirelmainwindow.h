#pragma once

#include <QMainWindow>
#include <QPointer>

namespace mirel {

class GuiComponentFactory;
class GuiComposer;
class ResourcePool;

// The frame's main window. It composes itself once the event loop runs:
// pool, resources, factory and composer, then the jobs "setup" and
// "process". Closing runs "close" and tears everything down in reverse.
// A product customises it through the three factory methods.
class MirelMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MirelMainWindow(QWidget* parent = nullptr);
    ~MirelMainWindow() override;

    ResourcePool* resourcePool() const;
    GuiComponentFactory* componentFactory() const;
    GuiComposer* composer() const;

protected slots:
    virtual void _initialize();
    virtual void _cleanup();

protected:
    // Base: makes this window the pool's main window. Products register
    // their widgets under resource ids as well.
    virtual void registerResources(ResourcePool* pool);
    // Base: a factory without components.
    virtual GuiComponentFactory* createGuiComponentFactory(ResourcePool* pool, QObject* parent);
    // Base: a composer that runs nothing.
    virtual GuiComposer* createGuiComposer(GuiComponentFactory* factory, QObject* parent);

    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<ResourcePool> _resource_pool;
    QPointer<GuiComponentFactory> _factory;
    QPointer<GuiComposer> _composer;
};

} // namespace mirel
