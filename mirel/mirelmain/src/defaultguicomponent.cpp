/*
 * Turns a job name into one of the three jobs and calls the matching check or action. The base
 * checks pass and the base actions do nothing, so a subclass overrides only the jobs it needs.
 */
#include <mirelmain/defaultguicomponent.h>

#include <cstring>

namespace mirel {

DefaultGuiComponent::DefaultGuiComponent(ResourcePool* pool, QObject* parent, Jobs jobs)
    : GuiComponent(pool, parent), _jobs(jobs) {}

// Null, an unknown name, or a job left out of _jobs all give Job(0). For example, with jobs
// SetupJob|CloseJob, "process" gives 0.
DefaultGuiComponent::Job DefaultGuiComponent::takenJob(const char* job) const {
    if (!job)
        return Job(0);
    Job named = Job(0);
    if (std::strcmp(job, "setup") == 0)
        named = SetupJob;
    else if (std::strcmp(job, "process") == 0)
        named = ProcessJob;
    else if (std::strcmp(job, "close") == 0)
        named = CloseJob;
    return _jobs.testFlag(named) ? named : Job(0);
}

// Job(0) reaches default and passes, so GuiComponent::execute calls executeJob, which returns
// false without writing any record.
bool DefaultGuiComponent::isJobExecutable(const char* job, bool report) {
    switch (takenJob(job)) {
    case SetupJob: return canSetup(report);
    case ProcessJob: return canProcess(report);
    case CloseJob: return canClose(report);
    default: return true;
    }
}

bool DefaultGuiComponent::executeJob(const char* job) {
    switch (takenJob(job)) {
    case SetupJob: setup(); return true;
    case ProcessJob: process(); return true;
    case CloseJob: close(); return true;
    default: return false;
    }
}

bool DefaultGuiComponent::canSetup(bool) { return true; }
bool DefaultGuiComponent::canProcess(bool) { return true; }
bool DefaultGuiComponent::canClose(bool) { return true; }
void DefaultGuiComponent::setup() {}
void DefaultGuiComponent::process() {}
void DefaultGuiComponent::close() {}

} // namespace mirel
