// The device components: controller (3), system (4) and auto-connect (16).
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <components/defaultautoconnectonstartupguicomponent.h>
#include <components/defaultveliccontrollerguicomponent.h>
#include <components/defaultvelicsystemguicomponent.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace mirel;

class TestDefaultVelicSystemGuiComponent : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh recording dispatcher, destroyed in cleanup, so it only sees messages
    // logged during its own run.
    void init() { _log = std::make_unique<RecordingDispatcher>(); }
    void cleanup() { _log.reset(); }
    void controllerFollowsJobs();
    void systemFromModelFile();
    void modelFileProblems();
    void refusesOccupiedSystem();
    void autoconnect_data();
    void autoconnect();

private:
    std::unique_ptr<RecordingDispatcher> _log;
};

void TestDefaultVelicSystemGuiComponent::controllerFollowsJobs() {
    ResourcePool pool;
    DefaultVelicControllerGuiComponent component(&pool);
    // The controller is a shared instance. It is stopped first so that setup's start can be
    // observed, and restarted at the end for the tests that follow.
    VelicController::instance()->stop();
    QVERIFY(component.execute("setup"));
    QVERIFY(VelicController::instance()->isRunning());
    QVERIFY(component.execute("close"));
    QVERIFY(!VelicController::instance()->isRunning());
    VelicController::instance()->start();
}

void TestDefaultVelicSystemGuiComponent::systemFromModelFile() {
    ResourcePool pool;
    DefaultVelicSystemGuiComponent component(&pool);
    // The default model path is the resource ":/device.xml". The next line points the component at
    // a model file the test can read.
    QCOMPARE(component.modelFilePath(), QString(":/device.xml"));
    component.setModelFilePath(PRODUCT_MODEL_PATH);
    QVERIFY(component.execute("setup"));
    // Setup registers the new system in pool slot 0, and the component keeps the same pointer.
    auto* system = qobject_cast<VelicSystem*>(pool.system(0));
    QVERIFY(system);
    QCOMPARE(system, component.system());
    QVERIFY(system->isModelBuilt());
    QVERIFY(system->findObject("laser:en"));

    // The QPointer turns null when the system is deleted. This shows that "close" both empties the
    // pool slot and destroys the system.
    QPointer<VelicSystem> guard(system);
    QVERIFY(component.execute("close"));
    QVERIFY(!pool.system(0));
    QVERIFY(guard.isNull());
}

void TestDefaultVelicSystemGuiComponent::modelFileProblems() {
    {
        ResourcePool pool;
        DefaultVelicSystemGuiComponent component(&pool); // this test has no ":/device.xml"
        QVERIFY(component.execute("setup"));
        // Setup still succeeds without a model file. The system exists but has no model, and the
        // failure is logged with the path in the title and the reason in the message.
        QVERIFY(!component.system()->isModelBuilt());
        QCOMPARE(_log->handler->titles(), QStringList({"Cannot open XML file ':/device.xml'"}));
        QCOMPARE(_log->handler->messages(), QStringList({"File does not exist"}));
        QVERIFY(component.execute("close")); // the component's system goes with "close"
    }
    _log->handler->records.clear();
    QTemporaryDir dir; // a folder exists but cannot be read as a file
    ResourcePool pool;
    DefaultVelicSystemGuiComponent component(&pool);
    component.setModelFilePath(dir.path());
    QVERIFY(component.execute("setup"));
    QCOMPARE(_log->handler->titles(), QStringList({QString("Cannot open XML file '%1'").arg(dir.path())}));
    // For a directory, the message starts with "Nr: '" instead of "File does not exist".
    QVERIFY(_log->handler->messages().first().startsWith("Nr: '"));
    QVERIFY(component.execute("close"));
}

void TestDefaultVelicSystemGuiComponent::refusesOccupiedSystem() {
    // The fixture has already registered a system in slot 0, so setup refuses and leaves that
    // system in place.
    SystemWindowFixture fixture;
    DefaultVelicSystemGuiComponent component(&fixture.pool);
    QVERIFY(!component.execute("setup"));
    QCOMPARE(_log->handler->titles(), QStringList({"Resource is already occupied"}));
    QCOMPARE(_log->handler->messages(),
             QStringList({"Resource: VelicSystem, Component: 'mirel::DefaultVelicSystemGuiComponent'"}));
    QCOMPARE(fixture.pool.system(0), fixture.system.get());
}

void TestDefaultVelicSystemGuiComponent::autoconnect_data() {
    QTest::addColumn<bool>("autoConnect");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("modelBuilt");
    QTest::addColumn<QString>("record");  // the Error logged, if any
    QTest::addColumn<bool>("connects");
    QTest::newRow("not asked") << false << true << true << "" << false;
    QTest::newRow("asked") << true << true << true << "" << true;
    // In this row only MonitoringPort is left unstored, which makes the connection settings
    // incomplete.
    QTest::newRow("invalid settings") << true << false << true << "Could not apply connection settings to auto-connect"
                                      << false;
    QTest::newRow("no tree") << true << true << false
                             << "Skipping autoconnect, because VelicSystem is not ready (Tree is not build)" << false;
}

void TestDefaultVelicSystemGuiComponent::autoconnect() {
    QFETCH(bool, autoConnect);
    QFETCH(bool, valid);
    QFETCH(bool, modelBuilt);
    QFETCH(QString, record);
    QFETCH(bool, connects);
    VirtualUnit unit;
    SystemWindowFixture fixture;
    if (!modelBuilt) {
        // Assigning to the unique_ptr deletes the fixture's system. The pool is pointed at the
        // replacement, which has no model built, on the next line.
        fixture.system = std::make_unique<VelicSystem>();
        fixture.pool.setSystem(fixture.system.get(), 0);
    }
    fixture.settings->setValue("ConnectionSettings/AutoConnect", autoConnect);
    fixture.settings->setValue("ConnectionSettings/IpNotSerial", true);
    fixture.settings->setValue("ConnectionSettings/IpAddress", "127.0.0.1");
    fixture.settings->setValue("ConnectionSettings/CommandPort", unit.cmdPort());
    if (valid)
        fixture.settings->setValue("ConnectionSettings/MonitoringPort", unit.monPort());
    // Messages logged while the fixture was being built are cleared, so only setup's messages are
    // compared.
    _log->handler->records.clear();

    DefaultAutoconnectOnStartupGuiComponent component(&fixture.pool);
    // The spy is created before setup, so a connection started during setup is caught.
    QSignalSpy toggled(fixture.system.get(), &AbstractSystem::connectedToggled);
    QVERIFY(component.execute("setup"));
    // The wait is long when a connection is expected and only 300 ms otherwise. Its result must
    // equal connects, so an unexpected connection fails the "not asked" and error rows.
    QCOMPARE(toggled.wait(connects ? 5000 : 300), connects);
    // The negative lookahead drops titles that begin with "(SDK-Log)", leaving only the
    // component's own messages for comparison.
    QCOMPARE(_log->handler->titles().filter(QRegularExpression("^(?!\\(SDK-Log\\))")),
             record.isEmpty() ? QStringList() : QStringList({record}));
}

QTEST_MAIN(TestDefaultVelicSystemGuiComponent)
#include "tst_defaultvelicsystemguicomponent.moc"
