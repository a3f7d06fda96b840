/*
 * Keeps an ordered, owned list of filters and runs a record through them. The first filter that
 * rejects stops the chain, and the destructor deletes every filter.
 */
#include <mirelmain/logmessagefilterinterface.h>

#include <mirelmain/logmessagefilter.h>

namespace mirel {

LogMessageFilterInterface::~LogMessageFilterInterface() { clearFilters(); }

void LogMessageFilterInterface::addFilter(LogMessageFilter* filter) {
    if (filter)
        _filters.append(filter);
}

bool LogMessageFilterInterface::passesFilters(LogMessage& message) {
    for (LogMessageFilter* filter : qAsConst(_filters)) {
        if (!filter->accept(message))
            return false;
    }
    return true;
}

void LogMessageFilterInterface::clearFilters() {
    // Deletes each owned filter before the list is emptied, so no pointer outlives its filter.
    qDeleteAll(_filters);
    _filters.clear();
}

} // namespace mirel
