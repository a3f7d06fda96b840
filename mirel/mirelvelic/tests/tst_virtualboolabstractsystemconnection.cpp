// The connection state as a parameter: values on connect and disconnect,
// binding by the strings a LED offers, writes with and without connection
// control, the update timer of its subscribers and a missing system.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <virtualboolabstractsystemconnection.h>

#include <QtTest>

using namespace mirel;

class LedReceiver : public QObject {
    Q_OBJECT
public:
    QList<bool> values;
    QList<MirelObjectParameterStates::State> states;
public slots:
    void setValue(bool value, QDateTime, mirel::VelicRequestError) { values << value; }
    void parameterStateChanged(MirelObjectParameterStates::State state) { states << state; }
signals:
    void valueChanged(bool value);
};

class TestVirtualBoolAbstractSystemConnection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheConnection();
    void writesOnlyWithConnectionControl();
    void subscribersGetTimedUpdates();
    void withoutSystem();

private:
    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<VelicSystem> _system;
};

// The dispatcher is created first so that it records whatever the unit and the system log while
// they start. The unit must report ready before a system is made against it.
void TestVirtualBoolAbstractSystemConnection::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _unit = std::make_unique<VirtualUnit>();
    QVERIFY(_unit->isReady());
    _system = makeSystem();
    QVERIFY(_system);
}

// Members are released in reverse order of creation. The system goes before the unit it may be
// connected to, and the dispatcher is still there for anything logged while both shut down.
void TestVirtualBoolAbstractSystemConnection::cleanup() {
    _system.reset();
    _unit.reset();
    _log.reset();
}

void TestVirtualBoolAbstractSystemConnection::followsTheConnection() {
    // The system is passed as the Qt parent and the test never deletes the parameter. The
    // parameter is found again by the name it was given.
    auto* power = new VirtualBoolAbstractSystemConnection(_system.get(), "VirtualBool.SystemConnection");
    QCOMPARE(_system->findObject("VirtualBool.SystemConnection"), power);
    QCOMPARE(power->typeName(), QStringLiteral("mirel::VirtualBoolAbstractSystemConnection"));
    QCOMPARE(power->objectKind(), 9);
    LedReceiver led;
    // The exact strings a LED offers.
    QVERIFY(power->connectToObject(&led, "1setValue(bool,QDateTime,mirel::VelicRequestError)"));
    QVERIFY(power->connectToObject(&led, "1parameterStateChanged(MirelObjectParameterStates::State)"));
    QSignalSpy variant(power, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                  &VelicParameter::valueChanged));
    QSignalSpy plain(power, qOverload<bool>(&VirtualBoolAbstractSystemConnection::valueChanged));
    // Before any connection is made the value is false, and the query delivers it to the bound LED
    // at once.
    QVERIFY(power->query());
    QCOMPARE(led.values, QList<bool>{false});
    QCOMPARE(power->readValue(nullptr), QVariant(false));

    // Connecting the system changes the value. The LED receives true after its earlier false, and
    // both the plain and the four-argument signals carry it.
    QVERIFY(connectTo(_system.get(), *_unit));
    QCOMPARE(led.values, QList<bool>({false, true}));
    QCOMPARE(plain.last().at(0).toBool(), true);
    QCOMPARE(variant.last().at(0), QVariant(true));
    // A change that comes from the connection itself is not tied to any request, so it is reported
    // as PARAM_UNKNOWN.
    QCOMPARE(variant.last().at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_UNKNOWN);
    // Readable and writable at every level: the state only follows the connection.
    QCOMPARE(led.states.last(), MirelObjectParameterStates::READ_WRITE);
    // The error starts out non-empty, so the comparison below proves that a successful read resets
    // it.
    VelicRequestError error(-1, "x");
    QCOMPARE(power->readValue(&error), QVariant(true));
    QCOMPARE(error, VelicRequestError());

    QSignalSpy toggled(_system.get(), &AbstractSystem::connectedToggled);
    // Disconnecting is asynchronous. The test waits for connectedToggled before it checks the
    // value and state the LED last received.
    QVERIFY(_system->disconnectAsync());
    QVERIFY(toggled.wait(5000));
    QCOMPARE(led.values.last(), false);
    QCOMPARE(led.states.last(), MirelObjectParameterStates::DISCONNECTED);
}

void TestVirtualBoolAbstractSystemConnection::writesOnlyWithConnectionControl() {
    // Only the parameter built with the third argument set to true may drive the connection. The
    // other one just watches it.
    auto* watching = new VirtualBoolAbstractSystemConnection(_system.get(), "Watching");
    auto* control = new VirtualBoolAbstractSystemConnection(_system.get(), "Control", true);
    QVERIFY(_system->setTcpConnection("127.0.0.1", _unit->cmdPort(), _unit->monPort()));
    QVERIFY(!watching->setValue(true));
    QVERIFY(!control->setValue(QVariant(1))); // only a bool is taken
    QVERIFY(!_system->isConnecting() && !_system->isConnected());

    LedReceiver button;
    // Binding the button's signal makes the emit below write true through the parameter, and that
    // write opens the connection.
    QVERIFY(control->connectToObject(&button, "2valueChanged(bool)"));
    QSignalSpy toggled(_system.get(), &AbstractSystem::connectedToggled);
    emit button.valueChanged(true);
    QVERIFY(toggled.wait(5000));
    QVERIFY(_system->isConnected());
    // A write through the watching parameter is refused and leaves the connection up. Writing
    // false through the controlling one closes it.
    QVERIFY(!watching->setValue(false));
    QVERIFY(_system->isConnected());
    QVERIFY(control->setValue(QVariant(false)));
    QVERIFY(toggled.wait(5000));
    QVERIFY(!_system->isConnected());
}

void TestVirtualBoolAbstractSystemConnection::subscribersGetTimedUpdates() {
    auto* power = new VirtualBoolAbstractSystemConnection(_system.get(), "VirtualBool.SystemConnection");
    QSignalSpy plain(power, qOverload<bool>(&VirtualBoolAbstractSystemConnection::valueChanged));
    QObject widget;
    // The first value is emitted synchronously inside subscribe.
    QVERIFY(power->subscribe(&widget, nullptr, 0, 0.0)); // 0 ms: as often as allowed, not a busy loop
    QCOMPARE(plain.size(), 1); // the first value at once
    QVERIFY(power->isUpdating());
    // Waiting for a further emission proves that the timer really runs.
    QVERIFY(plain.wait(1000));
    const int before = plain.size();
    QTest::qWait(200);
    // With an interval of 0 ms the timer is held to kMinimumUpdateIntervalMs. In 200 ms there can
    // be at most 200 divided by that minimum ticks, and the +1 allows one tick at the edge of the
    // window.
    QVERIFY(plain.size() - before <= 200 / VirtualBoolAbstractSystemConnection::kMinimumUpdateIntervalMs + 1);

    // Removing the only subscriber stops the timer, and a new subscription under a key starts it
    // again.
    QVERIFY(power->unsubscribe(&widget, nullptr));
    QVERIFY(!power->isUpdating());
    QVERIFY(power->subscribe(&widget, "again", 100, 0.0));
    QVERIFY(power->isUpdating());
    QObject* gone = new QObject;
    QVERIFY(power->subscribe(gone, nullptr, 100, 0.0));
    QVERIFY(power->unsubscribe(&widget, "again"));
    QVERIFY(power->isUpdating());
    // Deleting a subscriber drops its entry. Since the "again" entry was already removed, no
    // subscriber is left and the timer stops.
    delete gone;
    QVERIFY(!power->isUpdating());

    // A listener that lets go on the first value leaves no timer behind.
    QObject once;
    // The lambda unsubscribes during the synchronous first emission inside subscribe, so subscribe
    // returns with nothing to time.
    connect(power, qOverload<bool>(&VirtualBoolAbstractSystemConnection::valueChanged), &once,
            [&] { power->unsubscribe(&once, nullptr); });
    QVERIFY(power->subscribe(&once, nullptr, 100, 0.0));
    QVERIFY(!power->isUpdating());
}

void TestVirtualBoolAbstractSystemConnection::withoutSystem() {
    QObject parent;
    // The parent is a plain QObject with no VelicSystem above it. The parameter logs that it found
    // none, and afterwards queries, writes and reads all fail.
    auto* orphan = new VirtualBoolAbstractSystemConnection(&parent, "Orphan", true);
    QVERIFY(_log->handler->titles().contains("mirel::VirtualBoolAbstractSystemConnection cannot find root VelicSystem"));
    QVERIFY(!orphan->query());
    QVERIFY(!orphan->setValue(true));
    VelicRequestError error;
    QVERIFY(!orphan->readValue(&error).isValid());
    // The failed read fills the error with code -10000 and the text "No VelicSystem", and the
    // state reports NO_SYSTEM.
    QCOMPARE(error, VelicRequestError(-10000, "No VelicSystem"));
    QCOMPARE(orphan->currentState(), MirelObjectParameterStates::NO_SYSTEM);

    // A system given explicitly need not be above the parameter.
    auto* explicitly = new VirtualBoolAbstractSystemConnection(&parent, "Explicit", false, _system.get());
    // The system passed as the fourth argument is used even though it is not an ancestor. It is
    // not connected in this test, so the read gives false.
    QCOMPARE(explicitly->readValue(nullptr), QVariant(false));
}

QTEST_MAIN(TestVirtualBoolAbstractSystemConnection)
#include "tst_virtualboolabstractsystemconnection.moc"
