/*
 * Wraps a job in a resource check, so the action runs only after isJobExecutable agrees. Each
 * record names the component by its Qt class.
 */
#include <mirelmain/guicomponent.h>

#include <mirelmain/resourcepool.h>

namespace mirel {

GuiComponent::GuiComponent(ResourcePool* pool, QObject* parent) : QObject(parent), _pool(pool) {}

bool GuiComponent::execute(const char* job) {
    // Reporting follows the quiet flag: a quiet component refuses without records.
    if (!isJobExecutable(job, !_quiet))
        return false;
    return executeJob(job);
}

bool GuiComponent::isJobExecutable(const char*, bool) { return true; }

void GuiComponent::setQuiet(bool quiet) { _quiet = quiet; }

// This is null once the pool has been destroyed, because of the QPointer.
ResourcePool* GuiComponent::pool() const { return _pool.data(); }

bool GuiComponent::checkPool(bool report) const { return ResourcePool::checkPool(pool(), componentName(), report); }

QString GuiComponent::componentName() const { return QString::fromLatin1(metaObject()->className()); }

} // namespace mirel
