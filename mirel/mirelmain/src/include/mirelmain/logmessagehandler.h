#pragma once

#include "logmessagefilterinterface.h"

#include <QList>

namespace mirel {

class LogMessage;
class LogMessageDispatcher;

// Receives records from dispatchers, filtered by its own chain.
// Deleting a handler detaches it from every dispatcher it is still attached to.
class LogMessageHandler : public LogMessageFilterInterface {
public:
    ~LogMessageHandler() override;
    virtual void handleMessage(LogMessage& message);
    virtual void processMessage(LogMessage& message) = 0;
    virtual void attachedTo(LogMessageDispatcher* dispatcher);
    virtual void detachedFrom(LogMessageDispatcher* dispatcher);

    QList<LogMessageDispatcher*> dispatchers() const { return _dispatchers; }

private:
    QList<LogMessageDispatcher*> _dispatchers;
};

} // namespace mirel
