/*
 * Keeps the list of dispatchers this handler is attached to, so the destructor can detach it from
 * each one. Incoming records pass the handler's filters before processMessage sees them.
 */
#include <mirelmain/logmessagehandler.h>

#include <mirelmain/logmessagedispatcher.h>

namespace mirel {

LogMessageHandler::~LogMessageHandler() {
    // removeHandler calls detachedFrom, which shrinks the list.
    while (!_dispatchers.isEmpty()) {
        LogMessageDispatcher* dispatcher = _dispatchers.first();
        // If the dispatcher does not hold this handler, detachedFrom never runs, so the entry is
        // dropped here; otherwise the loop would never end.
        if (!dispatcher->removeHandler(this))
            _dispatchers.removeAll(dispatcher);
    }
    clearFilters();
}

void LogMessageHandler::handleMessage(LogMessage& message) {
    // A record that fails any filter is dropped silently and processMessage is not called.
    if (passesFilters(message))
        processMessage(message);
}

void LogMessageHandler::attachedTo(LogMessageDispatcher* dispatcher) { _dispatchers.append(dispatcher); }

void LogMessageHandler::detachedFrom(LogMessageDispatcher* dispatcher) { _dispatchers.removeAll(dispatcher); }

} // namespace mirel
