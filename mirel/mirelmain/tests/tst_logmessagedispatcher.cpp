/*
 * Tests the process-wide LogMessageDispatcher: creating and destroying its single instance,
 * registering handlers, filters that apply to all handlers or to one, handlers that vanish or are
 * removed mid-dispatch, and the three fatal-error actions. cleanup destroys the instance after
 * every test, so each test starts with no dispatcher. A test then either creates one itself or
 * uses a RecordingDispatcher, whose handler member collects the records. The terminate case runs
 * this same executable again as a child process, and main sends that child to runTerminateChild
 * instead of the test runner.
 */
#include <recordinghandler.h>

#include <mirelmain/consoleoutputlogmessagehandler.h>
#include <mirelmain/internalfatalerrorrepublisherfilter.h>
#include <mirelmain/loglevelfilter.h>
#include <mirelmain/logmessagedispatcher.h>

#include <QtTest>

using namespace mirel;

namespace {

// Passed on the child's command line and matched exactly against argv[1] in main.
const char* const terminateChildArgument = "--terminate-child";

// Removes (and deletes) another handler while a record is being dispatched.
class RemovingHandler : public LogMessageHandler {
public:
    explicit RemovingHandler(LogMessageHandler* victim) : _victim(victim) {}
    // Only the first record that finds the victim still registered removes and deletes it.
    // Clearing the pointer keeps later records from touching the deleted object, and a false
    // removeHandler leaves the victim alone.
    void processMessage(LogMessage&) override {
        if (_victim && LogMessageDispatcher::instance()->removeHandler(_victim)) {
            delete _victim;
            _victim = nullptr;
        }
    }

private:
    LogMessageHandler* _victim;
};

// The child's part of terminateProcessEndsAtOnce: the default action ends
// the process from inside dispatch, after the handlers have run.
int runTerminateChild() {
    // The child starts with its own dispatcher, still at the TerminateProcess default checked in
    // oneInstancePerProcess, and a console handler whose stdout the parent inspects.
    LogMessageDispatcher::createInstance();
    LogMessageDispatcher::instance()->addHandler(new ConsoleOutputLogMessageHandler);
    // Expected to end the process with exit code 255 after the console handler has printed the
    // record.
    LogMessage(LogMessage::FatalError).setTitle("Ending now").dispatch();
    return 0; // not reached
}

} // namespace

class TestLogMessageDispatcher : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void oneInstancePerProcess();
    void recordsWithoutDispatcherAreDropped();
    void registersHandlersOnce();
    void dispatcherFiltersRewriteForAllHandlers();
    void handlerFiltersOnlyAffectThatHandler();
    void deletedHandlerDetachesItself();
    void handlerRemovedDuringDispatchIsNotCalled();
    void doNothingOnFatalError();
    void exitEventLoopOnFatalError();
    void terminateProcessEndsAtOnce();
};

// Runs after every test function, so a dispatcher left by one test never leaks into the next.
void TestLogMessageDispatcher::cleanup() { LogMessageDispatcher::destroyInstance(); }

void TestLogMessageDispatcher::oneInstancePerProcess() {
    // No dispatcher exists until createInstance is called.
    QVERIFY(!LogMessageDispatcher::instance());
    QVERIFY(LogMessageDispatcher::createInstance());
    LogMessageDispatcher* first = LogMessageDispatcher::instance();
    // A fresh dispatcher ends the process on fatal errors by default.
    QCOMPARE(first->fatalErrorAction(), int(LogMessageDispatcher::TerminateProcess));
    // A second createInstance returns false and leaves the first instance in place.
    QVERIFY(!LogMessageDispatcher::createInstance());
    QCOMPARE(LogMessageDispatcher::instance(), first);
    LogMessageDispatcher::destroyInstance();
    QVERIFY(!LogMessageDispatcher::instance());
}

void TestLogMessageDispatcher::recordsWithoutDispatcherAreDropped() {
    // With no dispatcher the fatal record is simply dropped: the process survives and no instance
    // is created on demand.
    LogMessage(LogMessage::FatalError).setTitle("nobody listens").dispatch();
    QVERIFY(!LogMessageDispatcher::instance());
}

void TestLogMessageDispatcher::registersHandlersOnce() {
    LogMessageDispatcher::createInstance();
    LogMessageDispatcher* dispatcher = LogMessageDispatcher::instance();
    auto* handler = new RecordingHandler;
    // addHandler rejects nullptr and a handler already registered, returning false; the handler
    // itself keeps the list of dispatchers that hold it.
    QVERIFY(!dispatcher->addHandler(nullptr));
    QVERIFY(dispatcher->addHandler(handler));
    QVERIFY(!dispatcher->addHandler(handler));
    QCOMPARE(handler->dispatchers(), QList<LogMessageDispatcher*>{dispatcher});

    // removeHandler succeeds only once and empties the handler's dispatcher list, after which the
    // test deletes the handler itself.
    QVERIFY(dispatcher->removeHandler(handler));
    QVERIFY(!dispatcher->removeHandler(handler));
    QVERIFY(handler->dispatchers().isEmpty());
    delete handler;
}

void TestLogMessageDispatcher::dispatcherFiltersRewriteForAllHandlers() {
    RecordingDispatcher log;
    auto* second = new RecordingHandler;
    LogMessageDispatcher::instance()->addHandler(second);
    // Dispatcher filters act before the handlers: the Info level filter drops the Debug record,
    // and the republisher rewrites the internal fatal record, so every handler receives the
    // rewritten text.
    LogMessageDispatcher::instance()->addFilter(new LogLevelFilter(LogMessage::Info));
    LogMessageDispatcher::instance()->addFilter(new InternalFatalErrorRepublisherFilter);

    LogMessage(LogMessage::Debug).setTitle("dropped").dispatch();
    // Under the RecordingDispatcher setup this fatal record does not end the process, so the
    // checks below run.
    LogMessage(LogMessage::FatalError).setInternal(true).setTitle("AssertCondition='p'").dispatch();

    for (RecordingHandler* handler : {log.handler, second}) {
        QCOMPARE(handler->records.size(), 1);
        QVERIFY(handler->records.first().message().startsWith("Internal Error Details:\nAssertCondition='p'"));
    }
}

void TestLogMessageDispatcher::handlerFiltersOnlyAffectThatHandler() {
    RecordingDispatcher log;
    auto* warnings = new RecordingHandler;
    // This Warning-level filter belongs to this handler alone: the Info record still reaches the
    // dispatcher's own handler but not this one.
    warnings->addFilter(new LogLevelFilter(LogMessage::Warning));
    LogMessageDispatcher::instance()->addHandler(warnings);

    LogMessage(LogMessage::Info).setTitle("info").dispatch();
    LogMessage(LogMessage::Error).setTitle("error").dispatch();

    QCOMPARE(log.handler->titles(), QStringList({"info", "error"}));
    QCOMPARE(warnings->titles(), QStringList({"error"}));
}

void TestLogMessageDispatcher::deletedHandlerDetachesItself() {
    RecordingDispatcher log;
    auto* extra = new RecordingHandler;
    LogMessageDispatcher::instance()->addHandler(extra);
    // Deleting a registered handler detaches it, leaving only the RecordingDispatcher's handler,
    // and later dispatches don't reach the freed object.
    delete extra;
    QCOMPARE(LogMessageDispatcher::instance()->handlers().size(), 1);
    LogMessage(LogMessage::Info).setTitle("still works").dispatch();
    QCOMPARE(log.handler->records.size(), 1);
}

void TestLogMessageDispatcher::handlerRemovedDuringDispatchIsNotCalled() {
    LogMessageDispatcher::createInstance();
    LogMessageDispatcher* dispatcher = LogMessageDispatcher::instance();
    auto* victim = new RecordingHandler;
    // Registration order matters: the RemovingHandler runs first and removes and deletes the
    // victim before the dispatcher reaches it, so dispatch must cope with the handler list
    // shrinking while it walks it.
    dispatcher->addHandler(new RemovingHandler(victim));
    dispatcher->addHandler(victim);

    LogMessage(LogMessage::Info).setTitle("first").dispatch();
    // Only the RemovingHandler remains registered; the victim was freed inside dispatch.
    QCOMPARE(dispatcher->handlers().size(), 1);
}

void TestLogMessageDispatcher::doNothingOnFatalError() {
    RecordingDispatcher log;
    // Reaching the comparison shows the fatal record did not end the process, and the handler
    // still received it.
    LogMessage(LogMessage::FatalError).setTitle("survived").dispatch();
    QCOMPARE(log.handler->titles(), QStringList({"survived"}));
}

void TestLogMessageDispatcher::exitEventLoopOnFatalError() {
    RecordingDispatcher log;
    // ExitEventLoop makes a fatal record quit the running event loop with return code -1 instead
    // of ending the process.
    LogMessageDispatcher::instance()->setFatalErrorAction(LogMessageDispatcher::ExitEventLoop);
    // A zero-delay timer, so the fatal record is dispatched from inside exec rather than before it
    // starts.
    QTimer::singleShot(0, [] { LogMessage(LogMessage::FatalError).setTitle("stop").dispatch(); });
    QCOMPARE(QCoreApplication::exec(), -1);
    // The queued quit() ends the next loop as well.
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(log.handler->titles(), QStringList({"stop"}));
}

void TestLogMessageDispatcher::terminateProcessEndsAtOnce() {
    QProcess child;
    // Runs this executable again with the child argument; main routes it to runTerminateChild.
    child.start(QCoreApplication::applicationFilePath(), {terminateChildArgument});
    // Allows the child 20 seconds to start, print and end.
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // NormalExit with code 255 means the child ended through an exit with that code rather than by
    // crashing.
    QCOMPARE(child.exitCode(), 255);
    // The handlers ran before the end.
    QVERIFY(child.readAllStandardOutput().contains("Fatal Error Ending now\n"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Child mode is checked before the test runner is created, so the child never runs the tests.
    if (argc > 1 && qstrcmp(argv[1], terminateChildArgument) == 0)
        return runTerminateChild();
    TestLogMessageDispatcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logmessagedispatcher.moc"
