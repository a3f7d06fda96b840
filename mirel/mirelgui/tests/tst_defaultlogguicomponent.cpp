/*
 * Tests that the log component's "setup" installs the global LogMessageDispatcher, with filters
 * and handlers chosen by developer mode. In normal mode the dispatcher carries three filters and a
 * single message-box handler. In developer mode it has no filters of its own and puts a console
 * handler in front. Further checks show that normal mode lets a warning through while holding back
 * internal errors and debug messages, and that destroying the component removes the dispatcher
 * instance.
 */
#include <recordinghandler.h>

#include <components/defaultlogguicomponent.h>

#include <mirelmain/consoleoutputlogmessagehandler.h>
#include <mirelmain/logmessagefilter.h>
#include <mirelmain/messageboxlogmessagehandler.h>
#include <mirelmain/resourcepool.h>

#include <QtTest>

using namespace mirel;

namespace {
// Names are collected in chain order, so the comparisons also check the order in which filters are
// applied.
QStringList filterNames(const LogMessageFilterInterface& chain) {
    QStringList names;
    for (LogMessageFilter* filter : chain.filters())
        names.append(filter->name());
    return names;
}
} // namespace

class TestDefaultLogGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void installsDispatcher_data();
    void installsDispatcher();
    void normalModeKeepsInternalNoiseFromUsers();
    void destructionRemovesDispatcher();
};

void TestDefaultLogGuiComponent::installsDispatcher_data() {
    QTest::addColumn<bool>("developerMode");
    QTest::addColumn<QStringList>("dispatcherFilters");
    QTest::addColumn<bool>("console");
    // Normal mode expects exactly these three dispatcher filters, in this order. Developer mode
    // expects none on the dispatcher and a console handler instead.
    QTest::newRow("normal") << false
                            << QStringList({"LogLevelFilter(1)", "LogLevelInternalFilter(4)",
                                            "InternalFatalErrorRepublisherFilter"})
                            << false;
    QTest::newRow("developer") << true << QStringList() << true;
}

void TestDefaultLogGuiComponent::installsDispatcher() {
    QFETCH(bool, developerMode);
    QFETCH(QStringList, dispatcherFilters);
    QFETCH(bool, console);

    ResourcePool pool;
    pool.setDeveloperMode(developerMode);
    DefaultLogGuiComponent component(&pool);
    QVERIFY(component.execute("setup"));

    LogMessageDispatcher* dispatcher = LogMessageDispatcher::instance();
    QVERIFY(dispatcher);
    // Fatal errors are set to exit the event loop in both modes.
    QCOMPARE(dispatcher->fatalErrorAction(), int(LogMessageDispatcher::ExitEventLoop));
    QCOMPARE(filterNames(*dispatcher), dispatcherFilters);

    const QList<LogMessageHandler*> handlers = dispatcher->handlers();
    // The console handler exists only in developer mode and comes first. The message-box handler
    // is always the last entry.
    QCOMPARE(handlers.size(), console ? 2 : 1);
    if (console) {
        QVERIFY(dynamic_cast<ConsoleOutputLogMessageHandler*>(handlers.first()));
        QCOMPARE(filterNames(*handlers.first()), QStringList({"LogLevelFilter(2)"}));
    }
    QVERIFY(dynamic_cast<MessageBoxLogMessageHandler*>(handlers.last()));
    QCOMPARE(filterNames(*handlers.last()), QStringList({"LogLevelFilter(4)"}));
}

void TestDefaultLogGuiComponent::normalModeKeepsInternalNoiseFromUsers() {
    ResourcePool pool;
    DefaultLogGuiComponent component(&pool);
    component.execute("setup");
    // The recording handler is added after setup, so it receives only what passes the dispatcher's
    // own filters.
    auto* view = new RecordingHandler;
    LogMessageDispatcher::instance()->addHandler(view);

    LogMessage(LogMessage::Warning).setTitle("warning").dispatch();
    LogMessage(LogMessage::Error).setInternal(true).setTitle("internal error").dispatch();
    LogMessage(LogMessage::Debug).setTitle("debug").dispatch();
    // Of the three messages only the warning arrives. The internal error and the debug message are
    // both stopped by the normal-mode dispatcher filters.
    QCOMPARE(view->titles(), QStringList({"warning"}));
}

void TestDefaultLogGuiComponent::destructionRemovesDispatcher() {
    ResourcePool pool;
    {
        DefaultLogGuiComponent component(&pool);
        component.execute("setup");
        QVERIFY(LogMessageDispatcher::instance());
    }
    QVERIFY(!LogMessageDispatcher::instance());
}

QTEST_MAIN(TestDefaultLogGuiComponent)
#include "tst_defaultlogguicomponent.moc"
