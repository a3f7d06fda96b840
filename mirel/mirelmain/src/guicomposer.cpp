/*
 * A base composer whose runJob runs nothing and returns 0; factory() turns null once the factory
 * is deleted.
 */
#include <mirelmain/guicomposer.h>

#include <mirelmain/guicomponentfactory.h>

namespace mirel {

GuiComposer::GuiComposer(GuiComponentFactory* factory, QObject* parent) : QObject(parent), _factory(factory) {}

GuiComponentFactory* GuiComposer::factory() const { return _factory.data(); }

int GuiComposer::runJob(const char*) { return 0; }

} // namespace mirel
