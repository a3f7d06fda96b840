#pragma once

#include <QObject>
#include <QPointer>

namespace mirel {

class ResourcePool;

// A numbered building block of the main window. The composer runs named jobs
// ("setup", "process", "close") on it; it finds what it needs only in the
// resource pool.
class GuiComponent : public QObject {
    Q_OBJECT
public:
    GuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    // Runs `job` when its resources are there: false when they are not (with
    // a log record unless quiet) or when the component takes no part in it.
    virtual bool execute(const char* job);
    // Whether the resources `job` needs are present; logs what is missing
    // when `report` is set.
    virtual bool isJobExecutable(const char* job, bool report);
    // A quiet component refuses a job just the same, but without records.
    virtual void setQuiet(bool quiet);
    // True when the component takes part in `job` (and has run it).
    virtual bool executeJob(const char* job) = 0;

    bool isQuiet() const { return _quiet; }
    ResourcePool* pool() const;
    // The Qt class name, used in every record about this component.
    QString componentName() const;

protected:
    // Whether the pool is alive, reported in this component's name.
    bool checkPool(bool report) const;

private:
    QPointer<ResourcePool> _pool;
    bool _quiet = false;
};

} // namespace mirel
