#pragma once

#include "logmessagefilterinterface.h"

#include <QList>

namespace mirel {

class LogMessage;
class LogMessageHandler;

// The process-wide hub every record passes through: its own filters first,
// then each handler; a Fatal Error then ends the application as configured.
// GUI thread only.
class LogMessageDispatcher : public LogMessageFilterInterface {
public:
    enum FatalErrorAction {
        DoNothing = 0,
        ExitEventLoop = 1,  // QCoreApplication::exit(-1), then quit() from a zero-delay timer
        TerminateProcess = 2 // end the process at once with status -1
    };

    ~LogMessageDispatcher() override;

    // The process-wide dispatcher, or null.
    static LogMessageDispatcher* instance();
    // Creates it with TerminateProcess; false when one exists already.
    static bool createInstance();
    static void destroyInstance();

    // Takes ownership. False for null or an already registered handler.
    bool addHandler(LogMessageHandler* handler);
    // Gives ownership back to the caller. False when not registered.
    bool removeHandler(LogMessageHandler* handler);
    // Detaches and deletes every handler.
    void removeAllHandlers();
    QList<LogMessageHandler*> handlers() const { return _handlers; }

    void setFatalErrorAction(int action) { _fatal_error_action = action; }
    int fatalErrorAction() const { return _fatal_error_action; }

    void dispatch(LogMessage& message);

private:
    LogMessageDispatcher() = default;

    QList<LogMessageHandler*> _handlers;
    int _fatal_error_action = TerminateProcess;
};

} // namespace mirel
