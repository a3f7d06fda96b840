#pragma once

#include <QString>

namespace mirel {

class LogMessage;

// Decides whether a record goes on; may rewrite it on the way.
class LogMessageFilter {
public:
    virtual QString name() const = 0;
    virtual bool accept(LogMessage& message) = 0;
    virtual ~LogMessageFilter() = default;
};

} // namespace mirel
