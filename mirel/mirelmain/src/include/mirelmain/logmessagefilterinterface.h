#pragma once

#include <QList>

namespace mirel {

class LogMessage;
class LogMessageFilter;

// An ordered chain of owned filters.
class LogMessageFilterInterface {
public:
    LogMessageFilterInterface() = default;
    LogMessageFilterInterface(const LogMessageFilterInterface&) = delete;
    LogMessageFilterInterface& operator=(const LogMessageFilterInterface&) = delete;
    virtual ~LogMessageFilterInterface();

    // Takes ownership; a null filter is ignored.
    void addFilter(LogMessageFilter* filter);
    // Runs the filters in insertion order and stops at the first that rejects,
    // so filters after it never see (or rewrite) the record.
    bool passesFilters(LogMessage& message);
    void clearFilters();
    QList<LogMessageFilter*> filters() const { return _filters; }

private:
    QList<LogMessageFilter*> _filters;
};

} // namespace mirel
