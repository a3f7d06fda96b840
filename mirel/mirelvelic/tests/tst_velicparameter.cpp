// Parameter objects against the virtual unit: reads, writes with read-back,
// refused conversions, request errors, the retry schedule, subscriptions and
// binding by signature string.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <actualvelicparameter.h>
#include <velictypedparameters.h>

#include <QTemporaryFile>
#include <QtTest>

using namespace mirel;

// A widget-like receiver offering the members the integration binds by name.
class BoolReceiver : public QObject {
    Q_OBJECT
public:
    // The three lists record, in order, what the bound slots below receive.
    QList<bool> values;
    QList<int> codes;
    QList<MirelObjectParameterStates::State> states;
public slots:
    // The signature matches the string "1setValue(bool,QDateTime,mirel::VelicRequestError)" used
    // for binding. The stamp is dropped and only the value and the error code are kept.
    void setValue(bool value, QDateTime, mirel::VelicRequestError error) {
        values << value;
        codes << error.code;
    }
    void parameterStateChanged(MirelObjectParameterStates::State state) { states << state; }
signals:
    // Bound through "2valueChanged(bool)", so emitting it makes the parameter write the value to
    // the unit.
    void valueChanged(bool value);
};

// init gives every test function its own system connected to its own virtual unit. cleanup undoes
// everything, so tests share no state.
class TestVelicParameter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readAndWrite();
    void stampsReachTypedReceiversAlone();
    void receiversJoiningLateGetEveryValue();
    void clippedSetReadsBack();
    void refusedConversionWritesNothing_data();
    void refusedConversionWritesNothing();
    void requestErrorReachesListeners();
    void retriesUntilTimeout();
    void retriesStopOnValue();
    void subscriptionAggregate();
    void subscriptionWithheldWhileLocked();
    void bindingBySignatureStrings();
    void bindingThatDoesNotFit();

private:
    // Looks a path up in the current system. qobject_cast yields null when the object found is no
    // VelicParameter.
    VelicParameter* param(const QString& name) { return qobject_cast<VelicParameter*>(_system->findObject(name)); }

    // Captures log records, so that tests can assert on titles and messages of reported errors.
    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<VelicSystem> _system;
};

// The dispatcher is created first, so it already exists while the system is built and connected.
void TestVelicParameter::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _system = makeSystem();
    // A null unit means connecting failed, which the QVERIFY reports before any test body runs.
    _unit = connectedPausedUnit(_system.get());
    QVERIFY(_unit);
}

// The system is reset before the unit it is connected to. setRetryPeriods is static, so the short
// periods set by retriesUntilTimeout would otherwise carry into later tests.
void TestVelicParameter::cleanup() {
    _system.reset();
    _unit.reset();
    _log.reset();
    ActualVelicParameter::setRetryPeriods(1500, 10000, 30000);
}

void TestVelicParameter::readAndWrite() {
    auto* sp = qobject_cast<VelicIntParameter*>(param("tec1:temp-sp"));
    QVERIFY(sp);
    QCOMPARE(_unit->control("set tec1:temp-sp 300"), QStringLiteral("ok"));
    // error is filled with a non-default value first, so the comparison proves readValue overwrote
    // it with the no-error value.
    VelicRequestError error(-1, "x");
    QCOMPARE(sp->readValue(&error), QVariant(300));
    QCOMPARE(error, VelicRequestError());
    QCOMPARE(sp->readTypedValue(), 300);

    // Typed signals come first, then the QVariant ones.
    QStringList order;
    // The three connections append tags in emission order, so the order assertion below can check
    // that typed signals precede the QVariant ones.
    connect(sp, qOverload<int>(&VelicIntParameter::valueChanged), this, [&](int) { order << "int"; });
    connect(sp, qOverload<int, QDateTime, VelicRequestError, VelicParameterRequestType>(&VelicIntParameter::valueChanged),
            this, [&](int, QDateTime, VelicRequestError, VelicParameterRequestType) { order << "int4"; });
    connect(sp, qOverload<QVariant>(&VelicParameter::valueChanged), this, [&](QVariant) { order << "variant"; });
    QSignalSpy values(sp, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                              &VelicParameter::valueChanged));
    // setValue returns before the unit answers. The spy wait is what awaits the resulting value.
    QVERIFY(sp->setValue(350));
    QVERIFY(values.wait(5000));
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'tec1:temp-sp 350)"));
    // A successful write is read back: the value arrives as a read.
    QCOMPARE(values.last().at(0), QVariant(350));
    // The value after a set is tagged PARAM_GET because it comes from the read-back and not from
    // the set request itself.
    QCOMPARE(values.last().at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_GET);
    QCOMPARE(order, QStringList({"int", "int4", "variant"}));
    // Read results carry no stamp of their own: they are as new as their arrival.
    const QDateTime stamp = values.last().at(1).toDateTime();
    // The 60-second bound only checks that the stamp is current, and it stays loose so that slow
    // runs do not fail.
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);

    // setValueSync blocks and returns 0 on success. The text "400" is converted for the integer
    // parameter, and the unit's own "get" confirms the write landed.
    QCOMPARE(sp->setValueSync(QVariant("400")), 0);
    QCOMPARE(_unit->control("get tec1:temp-sp"), QStringLiteral("400"));
}

void TestVelicParameter::stampsReachTypedReceiversAlone() {
    // Stamps are made only for receivers of a four-argument signal; one on
    // the typed signal alone must get them too, for reads and for pushes.
    auto* sp = qobject_cast<VelicIntParameter*>(param("tec1:temp-sp"));
    QList<QDateTime> stamps;
    connect(sp, qOverload<int, QDateTime, VelicRequestError, VelicParameterRequestType>(&VelicIntParameter::valueChanged),
            this, [&](int, QDateTime stamp, VelicRequestError, VelicParameterRequestType) { stamps << stamp; });
    // The query gives the first stamped value. The subscription and the set on the unit must add
    // at least two more, hence the bound of at least 3.
    QVERIFY(sp->query());
    QTRY_COMPARE_WITH_TIMEOUT(stamps.size(), 1, 5000);
    QVERIFY(sp->subscribe(this, nullptr, 100));
    QCOMPARE(_unit->control("set tec1:temp-sp 330"), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() >= 3, 5000);
    for (const QDateTime& stamp : stamps) {
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    }
    // The test object stays the subscriber until here, so it unsubscribes before the fixture tears
    // the system down.
    QVERIFY(sp->unsubscribe(this));
}

void TestVelicParameter::receiversJoiningLateGetEveryValue() {
    // Values flow before anyone listens to the typed or stamped signals; each
    // receiver that joins later, or replaces one that went away, gets every
    // value from then on, with its stamp.
    auto* sp = qobject_cast<VelicIntParameter*>(param("tec1:temp-sp"));
    QSignalSpy variants(sp, qOverload<QVariant>(&VelicParameter::valueChanged));
    // read sets the value directly on the unit, queries it and waits until a new QVariant emission
    // arrives. It returns false if any step fails, so QVERIFY reports the failing value.
    const auto read = [&](int value) {
        const int before = variants.size();
        if (_unit->control(QStringLiteral("set tec1:temp-sp %1").arg(value)) != "ok" || !sp->query())
            return false;
        return QTest::qWaitFor([&] { return variants.size() > before; }, 5000);
    };
    // 310 flows while nothing listens to the typed or stamped signals.
    QVERIFY(read(310));

    QList<int> typed;
    QList<QDateTime> stamps;
    auto receiver = std::make_unique<QObject>();
    connect(sp, qOverload<int>(&VelicIntParameter::valueChanged), receiver.get(), [&](int v) { typed << v; });
    connect(sp, qOverload<int, QDateTime, VelicRequestError, VelicParameterRequestType>(&VelicIntParameter::valueChanged),
            receiver.get(), [&](int, QDateTime stamp, VelicRequestError, VelicParameterRequestType) { stamps << stamp; });
    // Only 320 reaches the late receiver, not the earlier 310, and it comes with exactly one valid
    // stamp.
    QVERIFY(read(320));
    QCOMPARE(typed, QList<int>({320}));
    QCOMPARE(stamps.size(), 1);
    QVERIFY(stamps.first().isValid());

    // 330 must not reach typed, because the destroyed receiver took both lambdas with it.
    receiver.reset(); // its connections go with it
    QVERIFY(read(330));
    QCOMPARE(typed.size(), 1);

    // This spy joins before 340 and sees 340, 350 and 360, hence the size of 3 at the end.
    QSignalSpy stamped(sp, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                               &VelicParameter::valueChanged));
    QVERIFY(read(340));
    QCOMPARE(stamped.size(), 1);
    QCOMPARE(stamped.first().at(0), QVariant(340));
    QVERIFY(stamped.first().at(1).toDateTime().isValid());

    // A new typed receiver replaces the vanished one and gets 350. After disconnecting it, 360
    // leaves typed at two entries.
    const auto connection = connect(sp, qOverload<int>(&VelicIntParameter::valueChanged), this, [&](int v) { typed << v; });
    QVERIFY(read(350));
    QCOMPARE(typed, QList<int>({320, 350}));
    QVERIFY(disconnect(connection));
    QVERIFY(read(360));
    QCOMPARE(typed.size(), 2);
    QCOMPARE(stamped.size(), 3);
}

void TestVelicParameter::clippedSetReadsBack() {
    auto* iset = qobject_cast<VelicIntParameter*>(param("laser:i-set"));
    // Limits the parameter to 0 to 500 on the unit, so the write of 900 below is clipped.
    QCOMPARE(_unit->control("limit laser:i-set 0 500"), QStringLiteral("ok"));
    QSignalSpy values(iset, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                &VelicParameter::valueChanged));
    QSignalSpy plain(iset, qOverload<int>(&VelicIntParameter::valueChanged));
    QVERIFY(iset->setValue(900));
    // Exactly two emissions are expected: the set result, then the read-back.
    QTRY_COMPARE_WITH_TIMEOUT(values.size(), 2, 5000);
    // First the warning, with no value of its own, then what the unit holds.
    QCOMPARE(values.at(0).at(2).value<VelicRequestError>().code, 2);
    // The warning belongs to the set request, and the request type says so.
    QCOMPARE(values.at(0).at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_SET);
    QVERIFY(!values.at(0).at(0).isValid());
    QCOMPARE(values.at(1).at(0), QVariant(500));
    QCOMPARE(values.at(1).at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_GET);
    // The one-argument signal only ever carries real values.
    QCOMPARE(plain.size(), 1);
    QCOMPARE(plain.at(0).at(0), QVariant(500));
}

// Each row gives a value that conversion refuses for that parameter's kind, the same cases as in
// the conversion tests.
void TestVelicParameter::refusedConversionWritesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text that is no number") << "tec1:temp-sp" << QVariant("abc");
    QTest::newRow("off is no boolean") << "laser:en" << QVariant("off");
    QTest::newRow("invalid") << "laser:en" << QVariant();
    QTest::newRow("beyond latin-1") << "serial-number" << QVariant(QString::fromUtf8("SN\xe2\x82\xac"));
}

void TestVelicParameter::refusedConversionWritesNothing() {
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    VelicParameter* p = param(name);
    // Both the asynchronous and the blocking set refuse the value, and the blocking form reports
    // -1.
    QVERIFY(!p->setValue(value));
    QCOMPARE(p->setValueSync(value), -1);
    QVERIFY(_log->handler->titles().contains(
        QStringLiteral("Cannot convert given value to set parameter value for '%1'").arg(name)));
    // A later read proves the line is idle and nothing was written before it.
    p->readValue(nullptr);
    QVERIFY(_unit->traceMatching("param-set!").isEmpty());
}

void TestVelicParameter::requestErrorReachesListeners() {
    // Writing a read-only parameter makes the unit answer with an error, here code -11.
    VelicParameter* current = param("laser:i-act"); // read-only on the unit
    QSignalSpy values(current, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                   &VelicParameter::valueChanged));
    QSignalSpy plain(current, qOverload<QVariant>(&VelicParameter::valueChanged));
    QVERIFY(current->setValue(5));
    QVERIFY(values.wait(5000));
    QCOMPARE(values.last().at(2).value<VelicRequestError>().code, -11);
    // An error emission carries no value and an invalid stamp, and it never reaches the
    // one-argument signal.
    QVERIFY(!values.last().at(0).isValid());
    QVERIFY(!values.last().at(1).toDateTime().isValid());
    QVERIFY(plain.isEmpty());
    QVERIFY(_log->handler->titles().contains("Request error for 'laser:i-act'"));

    // Widgets that show errors themselves switch the record off.
    _log->handler->records.clear();
    // Level 0 turns the log record off for this parameter only. values.wait shows that the error
    // signal itself still arrives.
    current->setRequestErrorLogging(0);
    QVERIFY(current->setValue(6));
    QVERIFY(values.wait(5000));
    QVERIFY(!_log->handler->titles().contains("Request error for 'laser:i-act'"));
}

void TestVelicParameter::retriesUntilTimeout() {
    // A unit that does not know the parameter answers every read with -3.
    VirtualUnit other(QStringLiteral(TEST_UNIT_MODEL_PATH));
    // The fixture's system is moved to a unit built from another model, which lacks laser:en.
    QVERIFY(_system->disconnectSync());
    QVERIFY(connectTo(_system.get(), other));
    // Periods of 5 ms make the whole retry schedule end well inside the 10-second wait below.
    ActualVelicParameter::setRetryPeriods(5, 5, 5);
    auto* enable = qobject_cast<ActualVelicParameter*>(param("laser:en"));
    // The call returns true once retrying has started, and isRetrying is already true right after
    // it.
    QVERIFY(enable->queryUntilSuccessOrTimeout());
    QVERIFY(enable->isRetrying());
    QTRY_VERIFY_WITH_TIMEOUT(!enable->isRetrying(), 10000);
    // The expected number of attempts depends on the three periods set above.
    QCOMPARE(enable->retryAttempts(), 40);
    // The timeout is logged exactly once, not once per failed attempt.
    QCOMPARE(_log->handler->titles().filter("queryUntilSuccessOrTimeout for parameter 'laser:en' timed out").size(), 1);
    // More than ten reads on the unit prove that the requests really repeated on the line.
    QVERIFY(other.traceMatching("(param-ref 'laser:en)").size() > 10);
}

void TestVelicParameter::retriesStopOnValue() {
    auto* enable = qobject_cast<ActualVelicParameter*>(param("laser:en"));
    QSignalSpy values(enable, qOverload<QVariant>(&VelicParameter::valueChanged));
    QVERIFY(enable->queryUntilSuccessOrTimeout());
    // The first value ends the retries.
    QVERIFY(values.wait(5000));
    QVERIFY(!enable->isRetrying());

    // A disconnect ends the retries too.
    QVERIFY(enable->queryUntilSuccessOrTimeout());
    // The spy is created before disconnectAsync, so that the toggle cannot be emitted before
    // anyone listens.
    QSignalSpy toggled(_system.get(), &AbstractSystem::connectedToggled);
    QVERIFY(_system->disconnectAsync());
    QVERIFY(toggled.wait(5000));
    QVERIFY(!enable->isRetrying());
}

// Subscriptions are keyed by object plus identifier. The unit is asked to monitor at the smallest
// interval among all of them.
void TestVelicParameter::subscriptionAggregate() {
    auto* current = qobject_cast<ActualVelicParameter*>(param("laser:i-act"));
    QObject a, b;
    auto* c = new QObject;
    QVERIFY(current->subscribe(&a, nullptr, 500, 0.0));
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 500"));
    // The same object with a null identifier is already a key, so this subscription is refused
    // despite its other interval.
    QVERIFY(!current->subscribe(&a, nullptr, 100, 0.0)); // the same key again
    QVERIFY(current->subscribe(&a, "second", 800, 0.0)); // same object, other identifier
    // 200 is below the aggregate of 500, so the monitor is added again at 200, and three
    // subscriptions exist.
    QVERIFY(current->subscribe(c, nullptr, 200, 0.0));
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 200"));
    QCOMPARE(current->subscriptionInterval(), 200u);
    QCOMPARE(current->subscriptionCount(), 3);

    // Nothing smaller: no new subscription, but a value for the newcomer now.
    _unit->clearTrace();
    // 1000 does not lower the aggregate of 200, so only a single read serves b. Its threshold of
    // 5.0 also leaves the aggregate threshold at 0.0.
    QVERIFY(current->subscribe(&b, nullptr, 1000, 5.0));
    QVERIFY(_unit->waitForTrace("cmd (param-ref 'laser:i-act)"));
    QVERIFY(_unit->traceMatching("(add").isEmpty());
    QCOMPARE(current->subscriptionThreshold(), 0.0);

    // Updates pushed by the unit arrive as such.
    QSignalSpy values(current, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                   &VelicParameter::valueChanged));
    _unit->control("set laser:i-act 1234");
    QTRY_VERIFY_WITH_TIMEOUT(!values.isEmpty() && values.last().at(0) == QVariant(1234), 5000);
    QCOMPARE(values.last().at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_UPDATE);

    // Without c's 200, the smallest remaining interval is a's 500, and the monitor is re-added at
    // that interval.
    delete c; // a destroyed subscriber drops out
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 500"));
    QVERIFY(current->unsubscribe(&a, nullptr));
    // A second unsubscribe of the same key finds nothing and returns false.
    QVERIFY(!current->unsubscribe(&a, nullptr));
    QVERIFY(current->unsubscribe(&a, "second"));
    QVERIFY(current->unsubscribe(&b, nullptr));
    // When the last subscriber leaves, the monitor is removed and the threshold reads -1.0.
    QVERIFY(_unit->waitForTrace("mon (remove 'laser:i-act)"));
    QCOMPARE(current->subscriptionCount(), 0);
    QCOMPARE(current->subscriptionThreshold(), -1.0);
}

void TestVelicParameter::subscriptionWithheldWhileLocked() {
    QTemporaryFile model;
    QVERIFY(model.open());
    // The model has one parameter readable only at service level, a read-only user level, and a
    // command taking a level and a password.
    model.write(R"(<system name="Locked" version="1.0"><description>d</description>
      <module name="M">
        <param name="hidden" type="integer" readlevel="service"><description>d</description></param>
        <param name="ul" type="integer" mode="readonly"><description>d</description></param>
        <cmd name="change-ul"><description>d</description><ret type="integer"/>
          <arg name="level" type="integer"/><arg name="password" type="string"/></cmd>
      </module></system>)");
    model.close();
    VirtualUnit unit(model.fileName());
    auto system = makeSystem(model.fileName());
    QVERIFY(connectTo(system.get(), unit));
    auto* hidden = qobject_cast<SubscriptionHandlingVelicParameter*>(system->findObject("hidden"));
    QCOMPARE(hidden->currentState(), MirelObjectParameterStates::LOCKED);
    // Subscribing while LOCKED succeeds but is deferred. The unit sees no add within 300 ms.
    QVERIFY(hidden->subscribe(this, nullptr, 100, 0.0));
    QVERIFY(hidden->isSubscriptionDeferred());
    QVERIFY(!unit.waitForTrace("(add 'hidden", 300));

    // Raising the level unlocks the parameter, and the deferred subscription is then sent with the
    // 100 it asked for.
    QCOMPARE(system->changeUserLevel(1, "velic").code, 0);
    QVERIFY(unit.waitForTrace("mon (add 'hidden 100"));
    QVERIFY(!hidden->isSubscriptionDeferred());
}

void TestVelicParameter::bindingBySignatureStrings() {
    auto* enable = param("laser:en");
    BoolReceiver widget;
    // The exact strings the widgets offer.
    QVERIFY(enable->connectToObject(&widget, "1setValue(bool,QDateTime,mirel::VelicRequestError)"));
    QVERIFY(enable->connectToObject(&widget, "1parameterStateChanged(MirelObjectParameterStates::State)"));
    QVERIFY(enable->connectToObject(&widget, "2valueChanged(bool)"));
    // pushStateTo hands over the current state at once, without waiting for a state change.
    QVERIFY(enable->pushStateTo(&widget, "1parameterStateChanged(MirelObjectParameterStates::State)"));
    QCOMPARE(widget.states, QList<MirelObjectParameterStates::State>{MirelObjectParameterStates::READ_ONLY});

    _unit->control("set laser:en #t");
    QVERIFY(enable->query());
    QTRY_COMPARE_WITH_TIMEOUT(widget.values, QList<bool>{true}, 5000);

    // The widget's own signal drives a write. The read-back then updates widget.values to false.
    emit widget.valueChanged(false);
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:en #f)"));
    QTRY_COMPARE_WITH_TIMEOUT(widget.values.last(), false, 5000);

    // Once the signal binding is removed, emitting true writes nothing. readValue makes the line
    // idle before the trace is checked.
    QVERIFY(enable->disconnectFromObject(&widget, "2valueChanged(bool)"));
    _unit->clearTrace();
    emit widget.valueChanged(true);
    enable->readValue(nullptr);
    QVERIFY(_unit->traceMatching("param-set!").isEmpty());
}

void TestVelicParameter::bindingThatDoesNotFit() {
    auto* level = param("tec1:temp"); // an integer parameter
    BoolReceiver widget;
    widget.setObjectName("w");
    // A bool slot cannot take an integer parameter's value. The logged message names the object,
    // the slot and the parameter with its type name.
    QVERIFY(!level->connectToObject(&widget, "1setValue(bool,QDateTime,mirel::VelicRequestError)"));
    QVERIFY(_log->handler->titles().contains("Cannot connect slot to VelicParameter"));
    QVERIFY(_log->handler->messages().contains("Object: 'w' Slot: '1setValue(bool,QDateTime,mirel::VelicRequestError)' "
                                                "VelicParameter: 'tec1:temp' (Integer Parameter)"));
    QVERIFY(!level->connectToObject(&widget, "2valueChanged(bool)"));
    QVERIFY(_log->handler->titles().contains("Cannot connect signal to VelicParameter"));
    // Without the leading 1 or 2 the string is no valid signature at all, and it gets its own log
    // title.
    QVERIFY(!level->connectToObject(&widget, "valueChanged(bool)"));
    QVERIFY(_log->handler->titles().contains("Cannot connect bad signal/slot signature to VelicParameter"));
}

QTEST_MAIN(TestVelicParameter)
#include "tst_velicparameter.moc"
