#pragma once

#include "guicomponent.h"

namespace mirel {

// A component driven by the jobs "setup", "process" and "close" (names
// compared case-sensitively): each has a check (`can…`) and an action.
// A subclass may take part in only some of them; for the others the check
// passes and the job is not executed, exactly as for an unknown job name.
class DefaultGuiComponent : public GuiComponent {
    Q_OBJECT
public:
    enum Job { SetupJob = 0x1, ProcessJob = 0x2, CloseJob = 0x4, AllJobs = SetupJob | ProcessJob | CloseJob };
    Q_DECLARE_FLAGS(Jobs, Job)

    DefaultGuiComponent(ResourcePool* pool, QObject* parent = nullptr, Jobs jobs = AllJobs);

    bool isJobExecutable(const char* job, bool report) override;
    bool executeJob(const char* job) override;

    virtual bool canSetup(bool report);
    virtual bool canProcess(bool report);
    virtual bool canClose(bool report);
    virtual void setup();
    virtual void process();
    virtual void close();

    Jobs jobs() const { return _jobs; }

private:
    // The job of this name that the component takes part in, or 0.
    Job takenJob(const char* job) const;

    Jobs _jobs;
};

} // namespace mirel

Q_DECLARE_OPERATORS_FOR_FLAGS(mirel::DefaultGuiComponent::Jobs)
