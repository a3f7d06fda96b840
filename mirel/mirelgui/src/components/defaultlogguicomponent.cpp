/*
 * Installs the process-wide log dispatcher at setup and tears it down when the component is
 * destroyed. In user mode the dispatcher itself gets three filters: Info and up, internal records
 * only when fatal, and a republisher for internal fatal errors. In developer mode the dispatcher
 * gets no filters; instead a console handler with its own Warning filter is added. Both modes then
 * add a message box handler for fatal errors and make a fatal error exit the event loop.
 */
#include "defaultlogguicomponent.h"

#include <mirelmain/consoleoutputlogmessagehandler.h>
#include <mirelmain/internalfatalerrorrepublisherfilter.h>
#include <mirelmain/loglevelfilter.h>
#include <mirelmain/loglevelinternalfilter.h>
#include <mirelmain/logmessage.h>
#include <mirelmain/logmessagedispatcher.h>
#include <mirelmain/messageboxlogmessagehandler.h>
#include <mirelmain/resourcepool.h>

namespace mirel {

DefaultLogGuiComponent::DefaultLogGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

DefaultLogGuiComponent::~DefaultLogGuiComponent() {
    // With no instance, for example when setup never ran, nothing is touched. Otherwise filters
    // and handlers are removed before the instance is destroyed.
    if (LogMessageDispatcher* dispatcher = LogMessageDispatcher::instance()) {
        dispatcher->clearFilters();
        dispatcher->removeAllHandlers();
        LogMessageDispatcher::destroyInstance();
    }
}

bool DefaultLogGuiComponent::canSetup(bool report) { return checkPool(report); }

void DefaultLogGuiComponent::setup() {
    // Created here and fetched back through instance(), the same accessor the destructor checks.
    LogMessageDispatcher::createInstance();
    LogMessageDispatcher* dispatcher = LogMessageDispatcher::instance();

    // A missing pool takes the else branch, so it counts as developer mode and the console handler
    // is installed.
    if (pool() && !pool()->developerMode()) {
        // For users: no Debug, no internal records except fatal ones, and
        // those in words meant for them.
        dispatcher->addFilter(new LogLevelFilter(LogMessage::Info));
        dispatcher->addFilter(new LogLevelInternalFilter(LogMessage::FatalError));
        dispatcher->addFilter(new InternalFatalErrorRepublisherFilter);
    } else {
        // Developer mode: the dispatcher keeps no filters, so Debug records reach its handlers.
        // The console handler filters on its own level instead.
        auto* console = new ConsoleOutputLogMessageHandler;
        console->addFilter(new LogLevelFilter(LogMessage::Warning));
        dispatcher->addHandler(console);
    }

    // Added in both modes; the level filter sits on the handler, not the dispatcher.
    auto* box = new MessageBoxLogMessageHandler;
    box->addFilter(new LogLevelFilter(LogMessage::FatalError));
    dispatcher->addHandler(box);

    // The event loop runs now, so a fatal error can end it orderly.
    dispatcher->setFatalErrorAction(LogMessageDispatcher::ExitEventLoop);
}

} // namespace mirel
