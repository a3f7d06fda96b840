// The product's virtual objects against the virtual unit: the check, the
// fourteen objects in order, their values following the unit, writes, and
// the guarded hardware-input switch with its boxes.
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <velicfixture.h>
#include <windowfixture.h>

#include <sorvanduzizvelicsystem.h>
#include <sorvanduzizvirtualvelicobjectscomponent.h>

#include <velictypedparameters.h>
#include <virtualgenericparameterproxy.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace mirel;

namespace {

// The fourteen names in the order the component is expected to create them;
// createsTheObjectsInOrder compares against this exact order, so a reorder here or in the
// component fails that test.
const QStringList kNames = {"VirtualReal.Tec1.Temperature",      "VirtualReal.Tec2.Temperature",
                            "VirtualReal.Tec2.TemperatureSetpoint", "VirtualReal.Info.BoardATemp",
                            "VirtualTimeString.LaserOnTime",     "VirtualTimeString.Uptime",
                            "VirtualBool.ClipError",             "VirtualBool.Tec1NoError",
                            "VirtualBool.ModuleError",           "VirtualBool.SystemConnection",
                            "VirtualReal.LaserCurrentPercentage", "VirtualReal.PotiPosition",
                            "VirtualReal.MicroMoverPosIncByOne", "VirtualBool.HardwareInputDisable"};

// Box texts for the two directions of the hardware-input switch; the rows in
// guardedHardwareInputWrite_data pick one by the value written, true for "to" and false for "off".
const QString kEmissionTo =
    "Please deactivate hardware-controlled laser emission before switching to software remote control!";
const QString kEmissionOff =
    "Please deactivate hardware-controlled laser emission before switching off software remote control!";

// Non-greedy pattern covering the whole hw-laser-on parameter element, so replacing it with an
// empty string removes that parameter from a model variant.
const char* const kHwLaserOn = R"(<param name="hw-laser-on".*?</param>)";

} // namespace

class TestSorvanDuzizVirtualVelicObjectsComponent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createsTheObjectsInOrder();
    void refusesWithoutItsParameters();
    void followsTheUnit_data();
    void followsTheUnit();
    void followsSubscribedUpdates();
    void writesConverted();
    void guardedHardwareInputWrite_data();
    void guardedHardwareInputWrite();

private:
    // Builds the fixture against a unit playing `unit_model` (the product's
    // when empty); false when something of it fails.
    bool start(const QString& unit_model = QString());
    // Looks an object up by name in the system; the result is null when the name is absent or the
    // object is not a VelicParameter.
    VelicParameter* virtualObject(const QString& name) {
        return qobject_cast<VelicParameter*>(_system->findObject(name));
    }

    // Each test's recorder is created in init and dropped in cleanup, so the titles and messages
    // checked by a test are recorded during that test.
    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<WindowFixture> _window;
    std::unique_ptr<SorvanDuzizVelicSystem> _system;
    std::unique_ptr<SorvanDuzizVirtualVelicObjectsComponent> _component;
};

// Only the recorder is made here; each test calls start itself, so refusesWithoutItsParameters can
// build its own system from a changed model instead.
void TestSorvanDuzizVirtualVelicObjectsComponent::init() { _log = std::make_unique<RecordingDispatcher>(); }

// The order matters: the system is put into the pool at index 0 before the component is built on
// that pool, and setup runs before any unit is connected. A false return leaves the fields made so
// far for cleanup to release.
bool TestSorvanDuzizVirtualVelicObjectsComponent::start(const QString& unit_model) {
    _window = std::make_unique<WindowFixture>();
    _system = makeSystem<SorvanDuzizVelicSystem>();
    if (!_system)
        return false;
    _window->pool.setSystem(_system.get(), 0);
    _component = std::make_unique<SorvanDuzizVirtualVelicObjectsComponent>(&_window->pool);
    if (!_component->execute("setup"))
        return false;
    // A non-empty unit_model makes the unit play that model variant while the GUI side keeps the
    // product's model.
    _unit = connectedPausedUnit(_system.get(), unit_model);
    return _unit != nullptr;
}

// The component goes first and the unit last, so nothing built on the pool or the system outlives
// them during teardown.
void TestSorvanDuzizVirtualVelicObjectsComponent::cleanup() {
    _component.reset();
    _system.reset();
    _window.reset();
    _unit.reset();
    _log.reset();
}

void TestSorvanDuzizVirtualVelicObjectsComponent::createsTheObjectsInOrder() {
    QVERIFY(start());
    QStringList created;
    for (QObject* child : _system->children()) {
        auto* object = qobject_cast<VelicObject*>(child);
        // Only children whose objectKind() is 9 are collected, in the system's child order, which
        // is the creation order checked against kNames.
        if (object && object->objectKind() == 9)
            created.append(object->objectName());
    }
    QCOMPARE(created, kNames);
    const QStringList classes = {"VirtualRealFromIntProxy", "VirtualRealFromIntProxy", "VirtualRealFromIntProxy",
                                 "VirtualRealFromIntProxy", "VirtualTimeStringFromSecondsProxy",
                                 "VirtualTimeStringFromSecondsProxy", "VirtualBoolFromIntFlagsProxy",
                                 "VirtualBoolFromIntFlagsProxy", "VirtualBoolFromIntFlagsProxy",
                                 "VirtualBoolAbstractSystemConnection", "VirtualRealFromIntProxy",
                                 "VirtualRealFromIntProxy", "VirtualGenericParameterProxy",
                                 "VirtualGenericParameterProxy"};
    // Each object's type name carries the namespace prefix, hence the "mirel::" added to every
    // expected class name.
    for (int i = 0; i < kNames.size(); ++i)
        QCOMPARE(virtualObject(kNames[i])->typeName(), "mirel::" + classes[i]);
    // Process and close take part, doing nothing.
    QVERIFY(_component->execute("process"));
    QVERIFY(_component->execute("close"));
    // The objects survive "close": the first name can still be found afterwards.
    QVERIFY(virtualObject(kNames.first()));
}

// The uptime parameter is stripped from the model, so the component's setup check must fail on it.
void TestSorvanDuzizVirtualVelicObjectsComponent::refusesWithoutItsParameters() {
    QTemporaryDir dir;
    const QString model = writeProductModelVariant(dir, "no-uptime.xml", {{R"(<param name="uptime".*?</param>)", ""}});
    auto system = makeSystem<SorvanDuzizVelicSystem>(model);
    QVERIFY(system);
    WindowFixture window;
    window.pool.setSystem(system.get(), 0);
    SorvanDuzizVirtualVelicObjectsComponent component(&window.pool);
    // A failed setup returns false and logs the object name, system index, expected type and
    // component name.
    QVERIFY(!component.execute("setup"));
    QVERIFY(_log->handler->titles().contains(
        "ResourcePool checking VelicObject(uptime) for component(SorvanDuzizVirtualVelicObjectsComponent)"));
    QVERIFY(_log->handler->titles().contains("VelicObject not found (or cast failed)"));
    QVERIFY(_log->handler->messages().contains(
        "Object-Name: 'uptime', VelicSystemIndex: '0', Expected-Type: 'mirel::VelicStringParameter', "
        "Component: 'SorvanDuzizVirtualVelicObjectsComponent'"));
    // The first failure ends the check.
    QVERIFY(!_log->handler->titles().contains(
        "ResourcePool checking VelicObject(tec1:temp) for component(SorvanDuzizVirtualVelicObjectsComponent)"));
    // Because the check fails before anything is built, none of the virtual objects exists in the
    // system.
    QVERIFY(!system->findObject("VirtualBool.ClipError"));
}

// Each row gives control commands for the unit, the objects to read afterwards and the value each
// must report, in the same order.
void TestSorvanDuzizVirtualVelicObjectsComponent::followsTheUnit_data() {
    QTest::addColumn<QStringList>("settings"); // control commands
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVariantList>("values");
    // The expected flags for each status value are taken as they stand; 12 and 0 give opposite
    // results for all three objects.
    QTest::newRow("status 12") << QStringList{"set status 12"}
                               << QStringList{"VirtualBool.ClipError", "VirtualBool.Tec1NoError",
                                              "VirtualBool.ModuleError"}
                               << QVariantList{true, false, true};
    QTest::newRow("status 0") << QStringList{"set status 0"}
                              << QStringList{"VirtualBool.ClipError", "VirtualBool.Tec1NoError",
                                             "VirtualBool.ModuleError"}
                              << QVariantList{false, true, false};
    // Unit values are in tenths of a degree, so -35 reads as -3.5 and 253 as 25.3.
    QTest::newRow("temperatures in tenths")
        << QStringList{"set tec1:temp -35", "set tec2:temp 253", "set tec2:temp-sp 300", "set info:board_a_temp 412"}
        << QStringList{"VirtualReal.Tec1.Temperature", "VirtualReal.Tec2.Temperature",
                       "VirtualReal.Tec2.TemperatureSetpoint", "VirtualReal.Info.BoardATemp"}
        << QVariantList{-3.5, 25.3, 30.0, 41.2};
    // Seconds become a text of hours, minutes and seconds: 90061 is 25 h (90000 s) plus 61 s,
    // giving "25h 01m 01s"; 3725 gives "1h 02m 05s".
    QTest::newRow("run times") << QStringList{"set laseron:time \"90061\"", "set uptime \"3725\""}
                               << QStringList{"VirtualTimeString.LaserOnTime", "VirtualTimeString.Uptime"}
                               << QVariantList{"25h 01m 01s", "1h 02m 05s"};
    // Each object converts its raw value: a current of 900 reads as 100.0, a trim-pot position of
    // 29 as 0.29, and a micro-mover position of 4 as 5.
    QTest::newRow("current, trim pot, micro-mover")
        << QStringList{"set laser:i 900", "set poti-pos 29", "set stepper:pos 4"}
        << QStringList{"VirtualReal.LaserCurrentPercentage", "VirtualReal.PotiPosition",
                       "VirtualReal.MicroMoverPosIncByOne"}
        << QVariantList{100.0, 0.29, 5};
    // The connection object reads true only because start leaves a connected unit; no command sets
    // it.
    QTest::newRow("connection and hardware inputs")
        << QStringList{"set hw-input-dis #t"}
        << QStringList{"VirtualBool.SystemConnection", "VirtualBool.HardwareInputDisable"}
        << QVariantList{true, true};
}

void TestSorvanDuzizVirtualVelicObjectsComponent::followsTheUnit() {
    QFETCH(QStringList, settings);
    QFETCH(QStringList, names);
    QFETCH(QVariantList, values);
    QVERIFY(start());
    // Every command must be accepted by the unit before the objects are read, or the reads would
    // test stale values.
    for (const QString& command : settings)
        QCOMPARE(_unit->control(command), QStringLiteral("ok"));
    for (int i = 0; i < names.size(); ++i) {
        VelicParameter* object = virtualObject(names[i]);
        QVERIFY2(object, qPrintable(names[i]));
        VelicRequestError error;
        const QVariant value = object->readValue(&error);
        // An error equal to a default-constructed VelicRequestError means the read succeeded.
        QCOMPARE(error, VelicRequestError());
        QCOMPARE(value, values[i]);
        // The same through the value signals.
        QSignalSpy answered(object, qOverload<QVariant>(&VelicParameter::valueChanged));
        QVERIFY(object->query());
        // The answer may already have been emitted during query, so the spy is checked before
        // waiting up to five seconds.
        QVERIFY(!answered.isEmpty() || answered.wait(5000));
        QCOMPARE(answered.last().at(0), values[i]);
    }
}

void TestSorvanDuzizVirtualVelicObjectsComponent::followsSubscribedUpdates() {
    QVERIFY(start());
    // The cast gives access to the double-valued signal and to subscribe, which the VelicParameter
    // interface does not offer.
    auto* temperature = qobject_cast<VirtualGenericProxyBase*>(virtualObject("VirtualReal.Tec1.Temperature"));
    QSignalSpy shown(temperature, qOverload<double>(&VirtualGenericProxyBase::valueChanged));
    QObject widget;
    // The 100 passed here reappears in the unit's monitor request, as the trace below shows.
    QVERIFY(temperature->subscribe(&widget, nullptr, 100, 0.0));
    QVERIFY(_unit->waitForTrace("mon (add 'tec1:temp 100"));
    _unit->control("set tec1:temp 287");
    // 287 tenths must arrive as 28.7 through the subscription alone, without any query from the
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toDouble() == 28.7, 5000);
}

void TestSorvanDuzizVirtualVelicObjectsComponent::writesConverted() {
    QVERIFY(start());
    // Writes go through the inverse conversion: 0.29 becomes 29, 100.0 becomes 900, and 31.5
    // becomes 315 tenths.
    QVERIFY(virtualObject("VirtualReal.PotiPosition")->setValue(QVariant(0.29)));
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'poti-pos 29)"));
    QVERIFY(virtualObject("VirtualReal.LaserCurrentPercentage")->setValue(QVariant(100.0)));
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:i 900)"));
    QVERIFY(virtualObject("VirtualReal.Tec2.TemperatureSetpoint")->setValue(QVariant(31.5)));
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'tec2:temp-sp 315)"));
    // Read-only objects write nothing.
    for (const char* name : {"VirtualTimeString.Uptime", "VirtualBool.ClipError",
                             "VirtualReal.MicroMoverPosIncByOne", "VirtualBool.SystemConnection"})
        QVERIFY2(!virtualObject(name)->setValue(QVariant(1.0)), name);
}

// Each row chooses a model variant for the unit, commands to run, the value written to the switch,
// the expected box, and what setValue must return.
void TestSorvanDuzizVirtualVelicObjectsComponent::guardedHardwareInputWrite_data() {
    QTest::addColumn<QString>("unitModel"); // how the unit's model differs: "", "no hw-laser-on", ...
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("boxTitle"); // empty: no box
    QTest::addColumn<QString>("boxText");
    // setValue's return value: true when the write goes to the unit, false when a box refused it.
    QTest::addColumn<bool>("written_ok");
    QTest::newRow("hardware emission on, switching to")
        << "" << QStringList{"set laser:hw-laser-on #t"} << true << "Laser emission still active" << kEmissionTo
        << false;
    QTest::newRow("hardware emission on, switching off")
        << "" << QStringList{"set laser:hw-laser-on #t"} << false << "Laser emission still active" << kEmissionOff
        << false;
    // With hardware emission off nothing blocks the write and no box appears.
    QTest::newRow("hardware emission off") << "" << QStringList{"set laser:hw-laser-on #f"} << true << "" << ""
                                           << true;
    // Without the hw-laser-on parameter, laser:en decides instead; switching back (writing false)
    // is not checked against it, so no box appears even with emission on.
    QTest::newRow("no hardware signal, emission on")
        << "no hw-laser-on" << QStringList{"set laser:en #t"} << true << "Laser emission still active" << kEmissionTo
        << false;
    QTest::newRow("no hardware signal, emission off")
        << "no hw-laser-on" << QStringList{"set laser:en #f"} << true << "" << "" << true;
    QTest::newRow("no hardware signal, switching back")
        << "no hw-laser-on" << QStringList{"set laser:en #t"} << false << "" << "" << true;
    // When neither parameter exists, or hw-laser-on cannot be read, the refusal is a request-error
    // box carrying the unit's error number and message.
    QTest::newRow("no hardware signal, no emission flag")
        << "no hw-laser-on, no en" << QStringList{} << true << "Request Error"
        << "Could not get value of 'laser:en' parameter (to check if hardware-controlled laser emission is "
           "enabled)\n\nErrorNr.: -3 - ErrorMsg.: No such parameter"
        << false;
    QTest::newRow("hardware signal unreadable")
        << "hw-laser-on locked" << QStringList{} << true << "Request Error"
        << "Could not get value of 'laser:hw-laser-on' parameter (to check if hardware-controlled laser emission "
           "is enabled)\n\nErrorNr.: -22 - ErrorMsg.: Access denied"
        << false;
}

void TestSorvanDuzizVirtualVelicObjectsComponent::guardedHardwareInputWrite() {
    QFETCH(QString, unitModel);
    QFETCH(QStringList, settings);
    QFETCH(bool, written);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QFETCH(bool, written_ok);
    QTemporaryDir dir;
    QString model;
    // Each known variant name maps to a regex replacement on the product's model; an empty name
    // leaves model empty, so start uses the product's own.
    if (unitModel == "no hw-laser-on")
        model = writeProductModelVariant(dir, "unit.xml", {{kHwLaserOn, ""}});
    else if (unitModel == "no hw-laser-on, no en")
        model = writeProductModelVariant(
            dir, "unit.xml", {{QString(kHwLaserOn) + R"(|<param name="en" type="BOOLEAN".*?</param>)", ""}});
    else if (unitModel == "hw-laser-on locked")
        model = writeProductModelVariant(
            dir, "unit.xml",
            {{R"(<param name="hw-laser-on" type="BOOLEAN" mode="readonly">)",
              R"(<param name="hw-laser-on" type="BOOLEAN" mode="readonly" readlevel="service">)"}});
    QVERIFY(start(model));
    for (const QString& command : settings)
        QCOMPARE(_unit->control(command), QStringLiteral("ok"));

    VelicParameter* inputs = virtualObject("VirtualBool.HardwareInputDisable");
    ModalAnswerer answerer;
    // Any box that appears is answered with Ok so setValue can return.
    answerer.then(ModalAnswerer::press(QMessageBox::Ok));
    QCOMPARE(inputs->setValue(QVariant(written)), written_ok);
    const QString set = QStringLiteral("cmd (param-set! 'hw-input-dis %1)").arg(written ? "#t" : "#f");
    // No box expected: the write must reach the unit as a param-set! with the written value.
    if (boxTitle.isEmpty()) {
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(_unit->waitForTrace(set));
        return;
    }
    QCOMPARE(answerer.titles(), QStringList{boxTitle});
    QCOMPARE(answerer.texts(), QStringList{boxText});
    // A dialog other than the expected box would be counted here, so zero means only that box
    // appeared.
    QCOMPARE(answerer.unexpected, 0);
    // Refused: nothing written, and the unit's value read again for the widgets.
    QVERIFY(_unit->waitForTrace("cmd (param-ref 'hw-input-dis)"));
    QVERIFY(_unit->traceMatching("param-set!").isEmpty());
}

QTEST_MAIN(TestSorvanDuzizVirtualVelicObjectsComponent)
#include "tst_sorvanduzizvirtualvelicobjectscomponent.moc"
