// The controller: error texts, polling, routing of completions and log lines,
// discovery on loopback.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <veliccommand.h>
#include <velicparameter.h>

#include <velic.h>

#include <QPointer>
#include <QtTest>

using namespace mirel;

// init starts the controller singleton before each test, and cleanup never stops it, so a test
// that stops the controller must start it again.
class TestVelicController : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void errorTexts_data();
    void errorTexts();
    void stopAndStart();
    void discoveryOnLoopback();
    void cancelledParameterRequestIsLogged();
    void completionForDeletedObjectIsDropped();
    void sdkLogLines();

private:
    std::unique_ptr<RecordingDispatcher> _log;
};

void TestVelicController::init() {
    _log = std::make_unique<RecordingDispatcher>();
    VelicController::instance()->start();
}

void TestVelicController::cleanup() { _log.reset(); }

void TestVelicController::errorTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("emptyForSuccess");
    QTest::addColumn<QString>("text");
    QTest::newRow("success") << 0 << false << "success";
    // The flag blanks only the success text; the rows for other codes keep their text with it set.
    QTest::newRow("success, empty") << 0 << true << "";
    QTest::newRow("no such parameter") << -3 << true << "no such parameter";
    QTest::newRow("not connected") << -25 << true << "not connected";
    QTest::newRow("canceled") << -26 << true << "operation canceled";
    QTest::newRow("syntax") << -27 << true << "syntax error";
    QTest::newRow("clipped") << 2 << true << "parameter clipped to nearest limit";
    QTest::newRow("unknown warning") << 5 << true << "???";
    QTest::newRow("unknown error") << -42 << true << "???";
}

void TestVelicController::errorTexts() {
    QFETCH(int, code);
    QFETCH(bool, emptyForSuccess);
    QFETCH(QString, text);
    QCOMPARE(VelicController::errorCodeText(code, emptyForSuccess), text);
    // These two checks do not depend on the row and repeat for each row.
    QCOMPARE(VelicController::errorCodeDescription(-25), QStringLiteral("Error-Code:'-25' Error-Message:'not connected'"));
    QCOMPARE(VelicController::instance()->version(), QStringLiteral("2.0.0"));
}

void TestVelicController::stopAndStart() {
    VelicController* controller = VelicController::instance();
    controller->stop();
    QVERIFY(!controller->isRunning());
    controller->start();
    QVERIFY(controller->isRunning());
    QCOMPARE(controller->pollInterval(), 10);

    // The callbacks are back: a read completes and reaches its parameter.
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    auto* enable = qobject_cast<VelicParameter*>(system->findObject("laser:en"));
    QSignalSpy values(enable, qOverload<QVariant>(&VelicParameter::valueChanged));
    enable->query();
    QVERIFY(values.wait(5000));
}

void TestVelicController::discoveryOnLoopback() {
    VirtualUnit unit;
    VelicController* controller = VelicController::instance();
    QSignalSpy found(controller, &VelicController::systemDiscovered);
    // The search targets the virtual unit's discovery port on loopback, written as host:port.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(unit.discoveryPort());
    const uint first = controller->startSystemSearch(address);
    QVERIFY(found.wait(5000));
    auto* system = found.last().at(1).value<VelicSystem*>();
    // The test owns the discovered system, and unique_ptr deletes it at the end of the test.
    std::unique_ptr<VelicSystem> owned(system); // the receiver takes it
    QCOMPARE(found.last().at(0).toUInt(), first);
    QCOMPARE(system->serialNumber(), QStringLiteral("VU-0001"));
    QCOMPARE(system->systemType(), QStringLiteral("Sorvan smart"));
    QCOMPARE(system->ipAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(system->commandPort(), unit.cmdPort());
    QCOMPARE(system->monitoringPort(), unit.monPort());

    // The same unit again: a new search id, the same system object.
    const uint second = controller->startSystemSearch(address);
    // Search ids count up by one for each search.
    QCOMPARE(second, first + 1);
    found.clear();
    QVERIFY(found.wait(5000));
    QCOMPARE(found.last().at(0).toUInt(), second);
    QCOMPARE(found.last().at(1).value<VelicSystem*>(), system);
    controller->stopSystemSearch();
}

void TestVelicController::cancelledParameterRequestIsLogged() {
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    // With the unit's answers delayed, the first query is still pending while the two enable
    // queries are queued behind it.
    unit.control("delay 300");
    auto* enable = qobject_cast<VelicParameter*>(system->findObject("laser:en"));
    auto* other = qobject_cast<VelicParameter*>(system->findObject("laser:i-act"));
    QSignalSpy values(enable, qOverload<QVariant>(&VelicParameter::valueChanged));
    other->query(); // occupies the line
    enable->query(); // queued ...
    enable->query(); // ... and superseded by this one
    QVERIFY(values.wait(5000));
    // The superseded query is logged as cancelled, unlike the cancelled command execution in the
    // command test.
    QTRY_VERIFY_WITH_TIMEOUT(_log->handler->titles().contains("Request of type '0' for 'laser:en' canceled"), 5000);
}

void TestVelicController::completionForDeletedObjectIsDropped() {
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    unit.control("delay 100");
    QPointer<VelicObject> enable = system->findObject("laser:en");
    qobject_cast<VelicParameter*>(enable)->query();
    qobject_cast<VelicCommand*>(system->findObject("stepper:step"))->exec();
    // The command's parent object and the queried parameter are both deleted while their requests
    // are still pending. Completions that arrive later must be dropped without any warning or
    // error.
    delete system->findObject("stepper");
    delete enable.data();
    // The trace shows the command reached the unit, and the 300 ms wait leaves time for both
    // delayed completions to come back.
    QVERIFY(unit.waitForTrace("cmd (exec 'stepper:step)"));
    QTest::qWait(300);
    for (const LogMessage& record : _log->handler->records)
        QVERIFY2(record.level() < LogMessage::Warning, qPrintable(record.title()));
}

void TestVelicController::sdkLogLines() {
    VelicSystem system;
    system.buildModel("<system name='x'><param"); // the SDK logs its model error
    bool found = false;
    for (const LogMessage& record : _log->handler->records)
        found = found || record.title().startsWith("(SDK-Log) ");
    QVERIFY(found);
}

QTEST_MAIN(TestVelicController)
#include "tst_veliccontroller.moc"
