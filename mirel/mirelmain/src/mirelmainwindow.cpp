/*
 * Main window that builds its GUI after construction: it creates a resource pool, registers
 * resources, makes a component factory and a composer, then runs the composer's "setup" and
 * "process" jobs. The three create and register steps are virtual hooks, so subclasses can supply
 * their own pool contents, factory or composer. On close it runs the "close" job and tears the
 * objects down in reverse order of creation.
 */
#include <mirelmain/mirelmainwindow.h>

#include <mirelmain/guicomponentfactory.h>
#include <mirelmain/guicomposer.h>
#include <mirelmain/resourcepool.h>

#include <QTimer>

namespace mirel {

MirelMainWindow::MirelMainWindow(QWidget* parent) : QMainWindow(parent) {
    // Composition runs inside the event loop, once the subclass is complete.
    QTimer::singleShot(0, this, &MirelMainWindow::_initialize);
}

MirelMainWindow::~MirelMainWindow() { _cleanup(); }

ResourcePool* MirelMainWindow::resourcePool() const { return _resource_pool.data(); }

GuiComponentFactory* MirelMainWindow::componentFactory() const { return _factory.data(); }

GuiComposer* MirelMainWindow::composer() const { return _composer.data(); }

void MirelMainWindow::_initialize() {
    // The pool comes first, because the factory receives it and the composer receives the factory.
    _resource_pool = new ResourcePool;
    registerResources(_resource_pool);
    _factory = createGuiComponentFactory(_resource_pool, nullptr);
    _composer = createGuiComposer(_factory, nullptr);
    // An overridden createGuiComposer may return null; then no job runs.
    if (_composer) {
        _composer->runJob("setup");
        _composer->runJob("process");
    }
}

void MirelMainWindow::_cleanup() {
    // Teardown runs in reverse of creation: the composer goes first because it uses the factory,
    // and the pool goes last because the factory uses it.
    delete _composer.data();
    if (_factory) {
        // The factory destroys the components it made before it is itself deleted.
        _factory->destroyComponents();
        delete _factory.data();
    }
    delete _resource_pool.data();
}

// The base pool only learns the main window.
void MirelMainWindow::registerResources(ResourcePool* pool) { pool->setMainWindow(this); }

GuiComponentFactory* MirelMainWindow::createGuiComponentFactory(ResourcePool* pool, QObject* parent) {
    return new GuiComponentFactory(pool, parent);
}

GuiComposer* MirelMainWindow::createGuiComposer(GuiComponentFactory* factory, QObject* parent) {
    return new GuiComposer(factory, parent);
}

void MirelMainWindow::closeEvent(QCloseEvent* event) {
    // The close job runs before teardown, while every component still exists.
    if (_composer)
        _composer->runJob("close");
    _cleanup();
    QMainWindow::closeEvent(event);
}

} // namespace mirel
