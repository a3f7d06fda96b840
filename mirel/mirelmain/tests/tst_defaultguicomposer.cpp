/*
 * Tests DefaultGuiComposer using fixture components that record "id:job" lines in a journal, and a
 * dispatcher that records every log record. runJob returns how many components executed the job
 * and ends with a Debug summary record of executed, not executed and null counts. The base
 * composer runs nothing, and a composer whose factory is gone runs nothing and logs nothing.
 */
#include <fixturecomponents.h>
#include <recordinghandler.h>

#include <mirelmain/defaultguicomposer.h>

#include <QtTest>

using mirel::DefaultGuiComposer;
using mirel::GuiComponentFactory;
using mirel::GuiComposer;

class TestDefaultGuiComposer : public QObject {
    Q_OBJECT
private slots:
    void runsJobsAndSummarises_data();
    void runsJobsAndSummarises();
    void quietComponentRefusesWithoutRecords();
    void baseComposerRunsNothing();
    void noFactoryNoRun();
};

void TestDefaultGuiComposer::runsJobsAndSummarises_data() {
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("executed");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QString>("summary");

    // Ids 0 to 3; 1 has no component; 2 refuses close.
    QTest::newRow("setup") << QByteArray("setup") << 3 << QStringList({"0:setup", "2:setup", "3:setup"})
                           << "Job:'setup' - Executed:'3' NotExecuted:'0' - ComponentSequenceSize:'4' "
                              "NullComponents:'1'";
    // Close runs in reverse: 3 executes, 2 refuses, 1 is null and skipped, and 0 executes, giving
    // two executed and one not executed.
    QTest::newRow("close in reverse") << QByteArray("close") << 2 << QStringList({"3:close", "0:close"})
                                      << "Job:'close' - Executed:'2' NotExecuted:'1' - ComponentSequenceSize:'4' "
                                         "NullComponents:'1'";
    // No component takes part in an unknown job, so all three non-null components count as not
    // executed; the null one is counted separately.
    QTest::newRow("unknown job") << QByteArray("reload") << 0 << QStringList()
                                 << "Job:'reload' - Executed:'0' NotExecuted:'3' - ComponentSequenceSize:'4' "
                                    "NullComponents:'1'";
}

void TestDefaultGuiComposer::runsJobsAndSummarises() {
    QFETCH(QByteArray, job);
    QFETCH(int, executed);
    QFETCH(QStringList, journal);
    QFETCH(QString, summary);

    RecordingDispatcher log;
    QStringList actual;
    FixtureFactory factory({0, 1, 2, 3}, &actual);
    factory.setComponent(1, nullptr);
    DefaultGuiComposer composer(&factory);
    // Building the composer creates the components, skipping id 1 because it was preset to null.
    QCOMPARE(factory.created, QList<int>({0, 2, 3}));
    // The refusal is set only after creation, because the component must exist first.
    qobject_cast<FixtureComponent*>(factory.component(2))->refused = QStringList{"close"};

    QCOMPARE(composer.runJob(job.constData()), executed);
    QCOMPARE(actual, journal);

    // The summary is always the last record the run dispatches.
    const mirel::LogMessage summary_record = log.handler->records.last();
    QCOMPARE(summary_record.level(), int(mirel::LogMessage::Debug));
    QCOMPARE(summary_record.title(), QString("GuiComposer job execution summery"));
    QCOMPARE(summary_record.message(), summary);
    // Only a refusal adds a record of its own.
    QCOMPARE(log.handler->records.size(), job == "close" ? 2 : 1);
}

void TestDefaultGuiComposer::quietComponentRefusesWithoutRecords() {
    RecordingDispatcher log;
    FixtureFactory factory({0}, nullptr);
    DefaultGuiComposer composer(&factory);
    auto* component = qobject_cast<FixtureComponent*>(factory.component(0));
    component->refused = QStringList{"setup"};
    // A quiet component refuses without a record of its own, so only the summary remains.
    component->setQuiet(true);
    QCOMPARE(composer.runJob("setup"), 0);
    QCOMPARE(log.handler->titles(), QStringList({"GuiComposer job execution summery"}));
}

void TestDefaultGuiComposer::baseComposerRunsNothing() {
    RecordingDispatcher log;
    // The base factory has no ids, so every count in the summary is zero.
    GuiComponentFactory factory(nullptr);
    DefaultGuiComposer composer(&factory);
    QCOMPARE(composer.runJob("setup"), 0);
    QCOMPARE(log.handler->messages(), QStringList({"Job:'setup' - Executed:'0' NotExecuted:'0' - "
                                                   "ComponentSequenceSize:'0' NullComponents:'0'"}));

    QStringList journal;
    FixtureFactory fixtures({0}, &journal);
    // The base GuiComposer neither runs jobs nor asks the factory to create components.
    GuiComposer base(&fixtures);
    QCOMPARE(base.runJob("setup"), 0);
    QVERIFY(fixtures.created.isEmpty());
}

void TestDefaultGuiComposer::noFactoryNoRun() {
    RecordingDispatcher log;
    auto* factory = new FixtureFactory({0}, nullptr);
    DefaultGuiComposer composer(factory);
    // The factory is deleted before the run; the composer then returns 0 without dispatching even
    // a summary.
    delete factory;
    QCOMPARE(composer.runJob("setup"), 0);
    QVERIFY(log.handler->records.isEmpty());
}

QTEST_GUILESS_MAIN(TestDefaultGuiComposer)
#include "tst_defaultguicomposer.moc"
