// The device system against the virtual unit: the object tree built from a
// model, connection states and their signals, user levels, traffic.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <actualvelicparameter.h>
#include <veliccommand.h>
#include <veliccomplexparameternode.h>
#include <veliccontroller.h>
#include <velictypedparameters.h>

#include <velic.h>

#include <QMetaMethod>
#include <QPointer>
#include <QtTest>

using namespace mirel;

// Records the system's signals by name, in order.
class SignalJournal : public QObject {
public:
    // Each system signal appends its name, with arguments where it has any, to a single list. This
    // lets tests compare the order across different signals. The connections end with the journal.
    explicit SignalJournal(AbstractSystem* system) {
        connect(system, &AbstractSystem::connected, this, [this] { names << "connected"; });
        connect(system, &AbstractSystem::disconnecting, this, [this] { names << "disconnecting"; });
        connect(system, &AbstractSystem::disconnected, this, [this] { names << "disconnected"; });
        connect(system, &AbstractSystem::connectedToggled, this,
                [this](bool on) { names << QStringLiteral("connectedToggled(%1)").arg(on); });
        // The entry records the on flag and the error code, for example "connectionChanged(1,0)"
        // after a successful connect.
        connect(system, &AbstractSystem::connectionChanged, this, [this](bool on, VelicRequestError error) {
            names << QStringLiteral("connectionChanged(%1,%2)").arg(on).arg(error.code);
        });
        connect(system, &AbstractSystem::connectingError, this,
                [this](VelicRequestError error) { names << QStringLiteral("connectingError(%1)").arg(error.code); });
        connect(system, &AbstractSystem::connectionLost, this, [this] { names << "connectionLost"; });
        connect(system, &AbstractSystem::userLevelChanging, this,
                [this](bool begin) { names << QStringLiteral("userLevelChanging(%1)").arg(begin); });
        connect(system, &AbstractSystem::userLevelChanged, this,
                [this](int level) { names << QStringLiteral("userLevelChanged(%1)").arg(level); });
    }
    QStringList names;
};

// Each test builds its own systems and units. Only the log dispatcher and the controller singleton
// span a test function.
class TestVelicSystem : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void treeFromProductModel_data();
    void treeFromProductModel();
    void treeOfEveryKind();
    void parameterFactsFromTheModel_data();
    void parameterFactsFromTheModel();
    void rebuildAndClear();
    void brokenModel();
    void connectAndDisconnect();
    void droppedUnitIsLost();
    void vetoedDisconnect();
    void failedConnect();
    void userLevel();
    void traffic();
    void deleteWithRequestsInFlight();
    void refusedDisconnectStillReportsLaterLoss();
    void signatureTypesAreRegistered();

private:
    std::unique_ptr<RecordingDispatcher> _log;
};

void TestVelicSystem::init() {
    _log = std::make_unique<RecordingDispatcher>();
    // The controller singleton is started before every test function.
    VelicController::instance()->start();
}

void TestVelicSystem::cleanup() { _log.reset(); }

// An empty className means the lookup must return null, and the other columns are then unused.
void TestVelicSystem::treeFromProductModel_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<int>("kind");

    QTest::newRow("bool member") << "laser:en" << "mirel::VelicBoolParameter" << "laser:en" << "Bool Parameter" << 3;
    // Lookup ignores case, while fullName keeps the lower-case form of the model.
    QTest::newRow("upper case path") << "LASER:EN" << "mirel::VelicBoolParameter" << "laser:en" << "Bool Parameter"
                                     << 3;
    QTest::newRow("int member") << "tec1:temp-sp" << "mirel::VelicIntParameter" << "tec1:temp-sp"
                                << "Integer Parameter" << 4;
    QTest::newRow("string") << "uptime" << "mirel::VelicStringParameter" << "uptime" << "String Parameter" << 6;
    QTest::newRow("complex") << "laser" << "mirel::VelicComplexParameterNode" << "laser" << "Complex Parameter" << 0;
    QTest::newRow("command") << "counter-pos" << "mirel::VelicCommand" << "counter-pos" << "Command" << 2;
    QTest::newRow("member command") << "stepper:step" << "mirel::VelicCommand" << "stepper:step" << "Command" << 2;
    QTest::newRow("unknown") << "nope" << "" << "" << "" << -1;
    // A module name is not part of a path, so prefixing one finds nothing.
    QTest::newRow("module names are no objects") << "Laser:laser:en" << "" << "" << "" << -1;
    QTest::newRow("empty path") << "" << "" << "" << "" << -1;
    QTest::newRow("empty part") << "laser:" << "" << "" << "" << -1;
}

void TestVelicSystem::treeFromProductModel() {
    QFETCH(QString, path);
    QFETCH(QString, className);
    QFETCH(QString, fullName);
    QFETCH(QString, typeName);
    QFETCH(int, kind);
    auto system = makeSystem();
    QVERIFY(system);
    // The root is named after the model's system and has an empty fullName.
    QCOMPARE(system->objectName(), QStringLiteral("Sorvan"));
    QCOMPARE(system->fullName(), QString());
    VelicObject* object = system->findObject(path);
    if (className.isEmpty()) {
        QVERIFY(!object);
        return;
    }
    QVERIFY(object);
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(object->fullName(), fullName);
    QCOMPARE(object->typeName(), typeName);
    QCOMPARE(object->objectKind(), kind);
    QCOMPARE(object->rootSystem(), system.get());
    // The SDK object's user data points back to its Qt wrapper, so each side can be reached from
    // the other.
    QCOMPARE(d_object_user_data(object->handle()), static_cast<void*>(object));
}

void TestVelicSystem::treeOfEveryKind() {
    auto system = makeSystem(QStringLiteral(TEST_UNIT_MODEL_PATH));
    QVERIFY(system);
    QCOMPARE(system->objectKind(), 1);
    QCOMPARE(system->typeName(), QStringLiteral("System"));
    QCOMPARE(system->findObject("level")->objectKind(), 5);
    QCOMPARE(system->findObject("blob")->objectKind(), 7);
    QCOMPARE(system->findObject("point")->objectKind(), 8);
    QCOMPARE(system->findObject("point")->typeName(), QStringLiteral("Atomic Parameter"));
    QCOMPARE(system->findObject("aux")->typeName(), QStringLiteral("Node"));
    QCOMPARE(system->findObject("aux:temp")->fullName(), QStringLiteral("aux:temp"));
    QVERIFY(qobject_cast<VelicCommand*>(system->findObject("stage:home")));
    // Depth-first by level: every SDK object has exactly one Qt object.
    QCOMPARE(system->findChildren<VelicObject*>().size(), 26);
}

void TestVelicSystem::parameterFactsFromTheModel_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("unit");
    // An invalid QVariant in either limit column means the facts must hold no value there.
    QTest::addColumn<QVariant>("minimum"); // invalid: none
    QTest::addColumn<QVariant>("maximum");
    QTest::newRow("member of a type") << "laser:i-set" << "mA" << QVariant(0.0) << QVariant(3000.0);
    QTest::newRow("unit only") << "laser:i-act" << "mA" << QVariant() << QVariant();
    // The limits stay in the model's raw units: 150 and 450 together with a unit of tenths, not
    // rescaled.
    QTest::newRow("tenths, in a shared type") << "tec2:temp-sp" << "0.1 degrees Celsius" << QVariant(150.0)
                                              << QVariant(450.0);
    QTest::newRow("top level, no unit") << "poti-pos" << "" << QVariant(0.0) << QVariant(1000.0);
    QTest::newRow("inner type of a module") << "laseron:time" << "s" << QVariant() << QVariant();
    QTest::newRow("nothing more") << "laser:en" << "" << QVariant() << QVariant();
    QTest::newRow("no such parameter") << "nope" << "" << QVariant() << QVariant();
}

void TestVelicSystem::parameterFactsFromTheModel() {
    QFETCH(QString, path);
    QFETCH(QString, unit);
    QFETCH(QVariant, minimum);
    QFETCH(QVariant, maximum);
    auto system = makeSystem();
    QVERIFY(system);
    const ParameterFacts facts = system->parameterFacts(path);
    QCOMPARE(facts.unit, unit);
    // Presence must match first, and only then are the values compared as doubles.
    QCOMPARE(facts.minimum.has_value(), minimum.isValid());
    QCOMPARE(facts.maximum.has_value(), maximum.isValid());
    if (minimum.isValid())
        QCOMPARE(*facts.minimum, minimum.toDouble());
    if (maximum.isValid())
        QCOMPARE(*facts.maximum, maximum.toDouble());
    // Facts of another description replace them.
    QVERIFY(system->buildModel(R"(<system name="S"><param name="x" type="INTEGER" min="-5" max="nonsense">)"
                               R"(<description>X [V]</description></param></system>)"));
    QCOMPARE(system->parameterFacts("x").unit, QString("V"));
    QCOMPARE(*system->parameterFacts("x").minimum, -5.0);
    QVERIFY(!system->parameterFacts("x").maximum);
    // Building another model drops the facts of the earlier one.
    QVERIFY(system->parameterFacts(path).unit.isEmpty());
}

void TestVelicSystem::rebuildAndClear() {
    auto system = makeSystem();
    // QPointer becomes null when the rebuild deletes the old wrapper.
    QPointer<VelicObject> old = system->findObject("laser:en");
    auto* stray = new QObject(system.get());
    stray->setObjectName("stray");
    QSignalSpy tree(system.get(), &AbstractSystem::treeChangeProcess);

    QVERIFY(system->buildModel(readModel(QStringLiteral(PRODUCT_MODEL_PATH)).constData()));
    QVERIFY(old.isNull());
    QVERIFY(system->findObject("laser:en"));
    // treeChangeProcess fires with true when the rebuild starts and with false when it ends.
    QCOMPARE(tree.size(), 2);
    QCOMPARE(tree.at(0).at(0).toBool(), true);
    QCOMPARE(tree.at(1).at(0).toBool(), false);
    // A child that is no device object is kept, and reported.
    QCOMPARE(stray->parent(), system.get());
    QVERIFY(_log->handler->titles().contains("Non-Velic object in VelicObject tree"));
    QVERIFY(_log->handler->messages().contains("ObjectName='stray' ObjectType='QObject'"));
}

void TestVelicSystem::brokenModel() {
    VelicSystem system;
    QSignalSpy tree(&system, &AbstractSystem::treeChangeProcess);
    // The XML is truncated, so the build fails before any object is created.
    QVERIFY(!system.buildModel("<system name='x'><param"));
    QVERIFY(!system.isModelBuilt());
    QVERIFY(system.children().isEmpty());
    QCOMPARE(tree.size(), 1); // only the start of the change
    QVERIFY(_log->handler->titles().contains("Cannot interpret device XML specification"));
    // The SDK's error code is part of the logged message.
    QVERIFY(_log->handler->messages().contains("Error Code:-2"));
}

void TestVelicSystem::connectAndDisconnect() {
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    auto system = makeSystem();
    SignalJournal journal(system.get());
    auto* enable = qobject_cast<VelicParameter*>(system->findObject("laser:en"));
    QSignalSpy states(enable, &VelicParameter::stateChanged);
    QCOMPARE(system->connectionString(), QStringLiteral("Disconnected"));
    // Before any connection the system reports "Disconnected", and parameters report DISCONNECTED.
    QCOMPARE(enable->currentState(), MirelObjectParameterStates::DISCONNECTED);

    QVERIFY(connectTo(system.get(), unit));
    QCOMPARE(journal.names, QStringList({"connectionChanged(1,0)", "connected", "connectedToggled(1)"}));
    QVERIFY(system->connectionString().startsWith("tcp://"));
    // The single state change after connecting is to READ_ONLY at the unit's default user level.
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.last().at(0).value<MirelObjectParameterStates::State>(), MirelObjectParameterStates::READ_ONLY);

    journal.names.clear();
    QSignalSpy toggled(system.get(), &AbstractSystem::connectedToggled);
    QVERIFY(system->disconnectAsync());
    QVERIFY(toggled.wait(5000));
    // A requested disconnect announces "disconnecting" first, and its connectionChanged carries
    // code 0.
    QCOMPARE(journal.names,
             QStringList({"disconnecting", "connectionChanged(0,0)", "disconnected", "connectedToggled(0)"}));
    QCOMPARE(states.last().at(0).value<MirelObjectParameterStates::State>(), MirelObjectParameterStates::DISCONNECTED);

    // The blocking forms announce the same way.
    journal.names.clear();
    // connectSync takes no address here and connects to the same unit again.
    QVERIFY(system->connectSync());
    // The journal is read only after the toggle, which closes each sequence.
    QVERIFY(toggled.wait(5000));
    QCOMPARE(journal.names, QStringList({"connectionChanged(1,0)", "connected", "connectedToggled(1)"}));
    journal.names.clear();
    QVERIFY(system->disconnectSync());
    QVERIFY(toggled.wait(5000));
    QCOMPARE(journal.names,
             QStringList({"disconnecting", "connectionChanged(0,0)", "disconnected", "connectedToggled(0)"}));
}

void TestVelicSystem::droppedUnitIsLost() {
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    SignalJournal journal(system.get());
    QSignalSpy lost(system.get(), &AbstractSystem::connectionLost);

    // A unit that goes away closes both lines.
    QCOMPARE(unit.control("drop mon"), QStringLiteral("ok"));
    QCOMPARE(unit.control("drop cmd"), QStringLiteral("ok"));
    QVERIFY(lost.wait(5000));
    // An unrequested loss emits no "disconnecting", and it adds connectionLost between
    // disconnected and the toggle.
    QCOMPARE(journal.names, QStringList({"connectionChanged(0,0)", "disconnected", "connectionLost",
                                         "connectedToggled(0)"}));

    // The unit is still there: connecting again works, and a later requested
    // disconnect is no loss.
    QVERIFY(connectTo(system.get(), unit));
    QSignalSpy toggled(system.get(), &AbstractSystem::connectedToggled);
    QVERIFY(system->disconnectAsync());
    QVERIFY(toggled.wait(5000));
    // Still one loss: the later requested disconnect does not count as a loss.
    QCOMPARE(lost.size(), 1);
}

void TestVelicSystem::vetoedDisconnect() {
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    SignalJournal journal(system.get());
    // Every disconnect is vetoed through the out flag.
    connect(system.get(), &AbstractSystem::aboutToDisconnect, this, [](bool* prevent) { *prevent = true; });

    QVERIFY(!system->disconnectAsync());
    QVERIFY(!system->disconnectSync());
    // After 100 ms not even "disconnecting" has been emitted, so the veto acts before any
    // announcement.
    QTest::qWait(100);
    QVERIFY(journal.names.isEmpty());
    QVERIFY(system->isConnected());
}

void TestVelicSystem::failedConnect() {
    int closed_port;
    {
        VirtualUnit gone;
        closed_port = gone.cmdPort();
    }
    auto system = makeSystem();
    SignalJournal journal(system.get());
    QSignalSpy error(system.get(), &AbstractSystem::connectingError);
    // The request is accepted at once. The failure arrives later as connectingError with a
    // negative code.
    QVERIFY(system->connectTcpAsync("127.0.0.1", closed_port, closed_port));
    QVERIFY(error.wait(5000));
    QVERIFY(error.last().at(0).value<VelicRequestError>().code < 0);
    // The journal's first entry reports the attempt as connectionChanged with on = 1 and that same
    // error code.
    QCOMPARE(journal.names.first(), QStringLiteral("connectionChanged(1,%1)").arg(error.last().at(0).value<VelicRequestError>().code));
    QVERIFY(_log->handler->titles().contains("Connection Error"));

    QVERIFY(!system->connectSync());
    // Exactly one such record is expected, the one from the blocking attempt.
    QVERIFY(_log->handler->titles().filter("Error while connecting - Error-Code:'").size() == 1);
    QVERIFY(!system->isConnected());
}

void TestVelicSystem::userLevel() {
    VirtualUnit unit(QStringLiteral(TEST_UNIT_MODEL_PATH));
    auto system = makeSystem(QStringLiteral(TEST_UNIT_MODEL_PATH));
    QVERIFY(connectTo(system.get(), unit));
    // The test model starts at level 3, and level 7 has no name.
    QCOMPARE(system->userLevel(), 3);
    QCOMPARE(system->userLevelName(3), QStringLiteral("USER"));
    QCOMPARE(system->userLevelName(4), QStringLiteral("READ ONLY"));
    QCOMPARE(system->userLevelName(7), QStringLiteral("<NOT AVAILABLE>"));
    auto* secret = qobject_cast<VelicParameter*>(system->findObject("secret"));
    QCOMPARE(secret->currentState(), MirelObjectParameterStates::READ_ONLY);

    SignalJournal journal(system.get());
    VelicRequestError result = system->changeUserLevel(1, "wrong");
    QVERIFY(result.code < 0);
    // A refused password still emits the begin and end of the change, and userLevelChanged then
    // reports the unchanged level 3.
    QCOMPARE(journal.names, QStringList({"userLevelChanging(1)", "userLevelChanging(0)", "userLevelChanged(3)"}));

    QSignalSpy states(secret, &VelicParameter::stateChanged);
    journal.names.clear();
    result = system->changeUserLevel(1, "velic");
    QCOMPARE(result.code, 0);
    QCOMPARE(result.text, QString());
    QCOMPARE(journal.names, QStringList({"userLevelChanging(1)", "userLevelChanging(0)", "userLevelChanged(1)"}));
    QCOMPARE(states.size(), 1);
    // The accepted change raises secret from READ_ONLY to READ_WRITE in exactly one state change.
    QCOMPARE(states.last().at(0).value<MirelObjectParameterStates::State>(), MirelObjectParameterStates::READ_WRITE);
}

void TestVelicSystem::traffic() {
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    QSignalSpy command(system.get(), &VelicSystem::plainDeviceCommunicationCommandLine);
    QSignalSpy activity(system.get(), &AbstractSystem::connectionActivity);
    auto* enable = qobject_cast<VelicParameter*>(system->findObject("laser:en"));
    QSignalSpy values(enable, qOverload<QVariant>(&VelicParameter::valueChanged));
    QVERIFY(enable->query());
    QVERIFY(values.wait(5000));
    QVERIFY(activity.size() >= 2);
    bool sent = false, received = false;
    // The first argument marks the direction: false for a line sent, true for one received. The
    // received answer for the read is matched verbatim, prompt included.
    for (const QList<QVariant>& args : command) {
        if (!args.at(0).toBool() && args.at(1).toString().contains("(param-ref 'laser:en)"))
            sent = true;
        if (args.at(0).toBool() && args.at(1).toString() == QStringLiteral("#f\n> "))
            received = true;
    }
    QVERIFY(sent);
    QVERIFY(received);
}

void TestVelicSystem::deleteWithRequestsInFlight() {
    VirtualUnit unit;
    auto system = makeSystem();
    QVERIFY(connectTo(system.get(), unit));
    // Delays the unit's answers, so that the requests below are still pending when the system is
    // destroyed.
    unit.control("delay 200");
    auto* current = qobject_cast<VelicParameter*>(system->findObject("laser:i-act"));
    for (int i = 0; i < 20; ++i)
        current->query();
    // A subscription and a command add pending requests of other kinds alongside the 20 queries.
    current->subscribe(this, "x", 50, 0.0);
    qobject_cast<VelicCommand*>(system->findObject("stepper:step"))->exec();
    system.reset();
    // The cancelled requests complete now and find no Qt object.
    QTest::qWait(500);
    QVERIFY(_log->handler->titles().filter("Fatal").isEmpty());
}

void TestVelicSystem::refusedDisconnectStillReportsLaterLoss() {
    VirtualUnit unit;
    auto system = makeSystem();
    // A disconnect asked for while there is no connection is cancelled ...
    QVERIFY(system->disconnectAsync());
    QTRY_VERIFY_WITH_TIMEOUT(_log->handler->titles().contains("Request of type '5' for '' canceled"), 5000);
    // ... and must not hide a later real loss.
    QVERIFY(connectTo(system.get(), unit));
    QSignalSpy lost(system.get(), &AbstractSystem::connectionLost);
    unit.control("drop mon");
    unit.control("drop cmd");
    QVERIFY(lost.wait(5000));
}

void TestVelicSystem::signatureTypesAreRegistered() {
    // Every type a device signal or slot spells must be known to the meta-type
    // system under that very name, or bindings by string fail silently.
    const QSet<QByteArray> unregisterable = {"bool*", "const char*", "d_req*", "mirel::VelicRequestError*",
                                             "mirel::VelicRequestType*", "d_object*"};
    for (const QMetaObject* meta :
         {&VelicSystem::staticMetaObject, &VelicBoolParameter::staticMetaObject, &VelicIntParameter::staticMetaObject,
          &VelicRealParameter::staticMetaObject, &VelicStringParameter::staticMetaObject,
          &VelicBinaryParameter::staticMetaObject, &VelicAtomicParameter::staticMetaObject,
          &VelicCommand::staticMetaObject, &VelicController::staticMetaObject}) {
        // Starting at methodOffset checks only the methods each class declares itself, not those
        // inherited from QObject.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            for (const QByteArray& type : method.parameterTypes()) {
                if (unregisterable.contains(type))
                    continue;
                // QMetaType::type returns UnknownType for a name that was never registered. The
                // message names the class, the method and the type.
                QVERIFY2(QMetaType::type(type.constData()) != QMetaType::UnknownType,
                         qPrintable(QString("%1::%2 uses %3").arg(meta->className(), method.methodSignature(), type)));
            }
        }
    }
}

QTEST_MAIN(TestVelicSystem)
#include "tst_velicsystem.moc"
