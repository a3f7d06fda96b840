#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>

namespace mirel {

class GuiComponent;
class ResourcePool;

// Creates the numbered components once and tells in which order they run.
// A product adjusts a factory before the composer asks it to create:
// `setComponent` replaces (or, with null, suppresses) the component of an id,
// `insertIntoSequence` adds ids of its own.
class GuiComponentFactory : public QObject {
    Q_OBJECT
public:
    GuiComponentFactory(ResourcePool* pool, QObject* parent = nullptr);

    // Creates every component of the start-up sequence, presets first.
    // False (and nothing created) when that has happened already.
    virtual bool createComponents();
    // The created component of `id`; null when none or deleted meanwhile.
    virtual GuiComponent* component(int id);
    // The ids a job visits: the ids, then the inserts in the order they were
    // made; "close" visits them in reverse.
    virtual QList<int> componentSequence(const char* job);
    // Deletes the components this factory created, in reverse creation order.
    virtual void destroyComponents();
    virtual QList<int> componentIds();
    virtual GuiComponent* createComponent(int id);

    // A component for `id` used instead of createComponent(id); null means none.
    void setComponent(int id, GuiComponent* component);
    // Adds `id` at index `position` of the sequence (-1: at the end).
    void insertIntoSequence(int id, int position);

    ResourcePool* pool() const;

private:
    virtual void destroyComponentsInReverse();

    QPointer<ResourcePool> _pool;
    QMap<int, QPointer<GuiComponent>> _components;
    QMap<int, QPointer<GuiComponent>> _presets;
    QList<QPair<int, int>> _inserts;
};

} // namespace mirel
