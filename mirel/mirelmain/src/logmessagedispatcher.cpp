/*
 * Implements the process-wide dispatcher kept in s_instance. Each record first passes the
 * dispatcher's own filters, then each registered handler's handleMessage, and only after that is a
 * Fatal Error acted upon. Handlers are owned from addHandler until removeHandler, or until they
 * are deleted here.
 */
#include <mirelmain/logmessagedispatcher.h>

#include <mirelmain/logmessage.h>
#include <mirelmain/logmessagehandler.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace mirel {

namespace {
LogMessageDispatcher* s_instance = nullptr;
}

LogMessageDispatcher::~LogMessageDispatcher() {
    removeAllHandlers();
    // Clears the process-wide pointer so instance() never returns a deleted dispatcher.
    if (s_instance == this)
        s_instance = nullptr;
}

LogMessageDispatcher* LogMessageDispatcher::instance() { return s_instance; }

bool LogMessageDispatcher::createInstance() {
    if (s_instance)
        return false;
    s_instance = new LogMessageDispatcher;
    return true;
}

void LogMessageDispatcher::destroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

bool LogMessageDispatcher::addHandler(LogMessageHandler* handler) {
    if (!handler || _handlers.contains(handler))
        return false;
    _handlers.append(handler);
    handler->attachedTo(this);
    return true;
}

bool LogMessageDispatcher::removeHandler(LogMessageHandler* handler) {
    if (!_handlers.removeOne(handler))
        return false;
    handler->detachedFrom(this);
    return true;
}

void LogMessageDispatcher::removeAllHandlers() {
    while (!_handlers.isEmpty()) {
        // Taken off the list before it is told and deleted, so the list never holds a deleted
        // handler.
        LogMessageHandler* handler = _handlers.takeFirst();
        handler->detachedFrom(this);
        delete handler;
    }
}

void LogMessageDispatcher::dispatch(LogMessage& message) {
    if (!passesFilters(message))
        return;
    // A copy, so a handler may add or remove handlers while this record runs.
    const QList<LogMessageHandler*> handlers = _handlers;
    for (LogMessageHandler* handler : handlers) {
        // Skip one that was removed (and perhaps deleted) by an earlier handler.
        if (_handlers.contains(handler))
            handler->handleMessage(message);
    }
    if (message.level() != LogMessage::FatalError)
        return;
    // Runs after every handler, so a Fatal Error is shown or logged before the application ends.
    switch (_fatal_error_action) {
    case ExitEventLoop:
        QCoreApplication::exit(-1);
        // exit(-1) acts on event loops already running; the zero-delay quit also ends a loop that
        // is running once control gets back to events.
        if (QCoreApplication* app = QCoreApplication::instance())
            QTimer::singleShot(0, app, &QCoreApplication::quit);
        break;
    case TerminateProcess:
        std::fflush(nullptr);
        // Ends the process at once, after the C streams are flushed; no destructors or exit
        // handlers run.
        std::_Exit(-1);
    default: break;
    }
}

} // namespace mirel
