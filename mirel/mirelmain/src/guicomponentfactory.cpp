/*
 * Builds the components once from the start-up sequence, with presets used before createComponent.
 * A job's order is the ids, then the inserts, reversed for "close". Deletion walks the same order
 * backwards.
 */
#include <mirelmain/guicomponentfactory.h>

#include <mirelmain/guicomponent.h>
#include <mirelmain/resourcepool.h>

#include <cstring>

namespace mirel {

GuiComponentFactory::GuiComponentFactory(ResourcePool* pool, QObject* parent) : QObject(parent), _pool(pool) {}

ResourcePool* GuiComponentFactory::pool() const { return _pool.data(); }

bool GuiComponentFactory::createComponents() {
    if (!_components.isEmpty())
        return false;
    // The empty job name gives the unreversed order, so creation runs in start-up order.
    const QList<int> ids = componentSequence("");
    for (int id : ids) {
        // A null preset is stored as a null entry, so component(id) returns null for it.
        if (_presets.contains(id))
            _components.insert(id, _presets.value(id));
        else
            _components.insert(id, createComponent(id));
    }
    return true;
}

GuiComponent* GuiComponentFactory::component(int id) { return _components.value(id).data(); }

QList<int> GuiComponentFactory::componentSequence(const char* job) {
    QList<int> sequence = componentIds();
    // Inserts apply in the order they were made, so later ones see earlier ones. A negative
    // position appends, and a position past the end is clamped, so position 9 in a three-id list
    // appends.
    for (const QPair<int, int>& insert : qAsConst(_inserts)) {
        if (insert.second < 0)
            sequence.append(insert.first);
        else
            sequence.insert(qMin(insert.second, sequence.size()), insert.first);
    }
    if (job && std::strcmp(job, "close") == 0)
        std::reverse(sequence.begin(), sequence.end());
    return sequence;
}

void GuiComponentFactory::destroyComponents() { destroyComponentsInReverse(); }

QList<int> GuiComponentFactory::componentIds() { return {}; }

GuiComponent* GuiComponentFactory::createComponent(int) { return nullptr; }

void GuiComponentFactory::setComponent(int id, GuiComponent* component) { _presets.insert(id, component); }

void GuiComponentFactory::insertIntoSequence(int id, int position) { _inserts.append(qMakePair(id, position)); }

void GuiComponentFactory::destroyComponentsInReverse() {
    QList<int> sequence = componentSequence("");
    while (!sequence.isEmpty()) {
        // component() returns null for anything already deleted, so a pointer that went stale is
        // skipped.
        GuiComponent* c = component(sequence.takeLast());
        // Presets parented elsewhere belong to whoever made them.
        if (c && c->parent() == this)
            delete c;
    }
}

} // namespace mirel
