// Command objects against the virtual unit: executions from several senders,
// output collection, cancellation, blocking execution, binding.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <veliccommand.h>

#include <velic.h>

#include <QtTest>

using namespace mirel;

// A minimal sender with one parameterless signal, used to trigger command executions through
// connectToObject.
class Button : public QObject {
    Q_OBJECT
signals:
    void clicked();
};

// Each test gets a fresh recording log, virtual unit and connected system from init. The log is
// reset last, so anything logged while the system and the unit are destroyed still reaches it.
class TestVelicCommand : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void executionsFromTwoSenders();
    void outputIsCollected();
    void cancelledExecutionReachesCommand();
    void argumentsThatCannotTravel();
    void blockingExecution();
    void specificationAndState();
    void bindingThatDoesNotFit();

private:
    // Null when the object found under that name is not a command.
    VelicCommand* command(const QString& name) { return qobject_cast<VelicCommand*>(_system->findObject(name)); }

    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<VelicSystem> _system;
};

void TestVelicCommand::init() {
    _log = std::make_unique<RecordingDispatcher>();
    // The unit and the system load the same model file, so the system knows the commands the unit
    // serves.
    _unit = std::make_unique<VirtualUnit>(QStringLiteral(TEST_UNIT_MODEL_PATH));
    QVERIFY(_unit->isReady());
    _system = makeSystem(QStringLiteral(TEST_UNIT_MODEL_PATH));
    QVERIFY(connectTo(_system.get(), *_unit));
}

void TestVelicCommand::cleanup() {
    _system.reset();
    _unit.reset();
    _log.reset();
}

void TestVelicCommand::executionsFromTwoSenders() {
    VelicCommand* noop = command("noop");
    Button first, second;
    // A parameterless signal binds, and each emission executes noop once.
    QVERIFY(noop->connectToObject(&first, "2clicked()"));
    QVERIFY(noop->connectToObject(&second, "2clicked()"));
    QSignalSpy all(noop, &VelicCommand::responseReceived);
    QSignalSpy toSender(noop, &VelicCommand::responseToSender);
    emit first.clicked();
    emit second.clicked();
    // responseToSender carries the sender as its third argument, so each response is matched to
    // its click in emission order.
    QTRY_COMPARE_WITH_TIMEOUT(toSender.size(), 2, 5000);
    QCOMPARE(all.size(), 2);
    QCOMPARE(toSender.at(0).at(2).value<const QObject*>(), &first);
    QCOMPARE(toSender.at(1).at(2).value<const QObject*>(), &second);
    // A command without a result ("()") succeeds, with no value.
    QCOMPARE(all.at(0).at(1).value<VelicRequestError>().code, 0);
    QVERIFY(!all.at(0).at(0).isValid());
    // The unit's trace shows that the execution request actually reached the unit.
    QVERIFY(_unit->waitForTrace("cmd (exec 'noop)"));
}

void TestVelicCommand::outputIsCollected() {
    VelicCommand* stream = command("stream");
    QSignalSpy byReq(stream, &VelicCommand::responseByReqId);
    QByteArray seen;
    // The output is read inside the responseReceived handler because it is cleared once the
    // success has been delivered, as the last check shows.
    connect(stream, &VelicCommand::responseReceived, this, [&] { seen = stream->outputData(); });
    // exec returns the request handle, and responseByReqId echoes it as its third argument; the
    // argument 3 comes back as the result with three output lines.
    const d_req* request = stream->exec(QVariant(3));
    QVERIFY(request);
    QVERIFY(byReq.wait(5000));
    QCOMPARE(byReq.last().at(2).value<const d_req*>(), request);
    QCOMPARE(byReq.last().at(0), QVariant(3));
    QCOMPARE(seen.count('\n'), 3);
    QVERIFY(stream->outputData().isEmpty()); // cleared after a success
}

void TestVelicCommand::cancelledExecutionReachesCommand() {
    VelicCommand* sleep = command("sleep");
    QSignalSpy all(sleep, &VelicCommand::responseReceived);
    // exec returns a const request, so a cast is needed to pass it to d_request_cancel.
    d_req* request = const_cast<d_req*>(sleep->exec(QVariant(3000)));
    QVERIFY(request);
    d_request_cancel(request);
    QVERIFY(all.wait(5000));
    // The cancellation arrives as an error response with code -26, yet no log title mentions it.
    QCOMPARE(all.last().at(1).value<VelicRequestError>().code, -26);
    QVERIFY(_log->handler->titles().filter("canceled").isEmpty());
}

void TestVelicCommand::argumentsThatCannotTravel() {
    VelicCommand* echo = command("echo");
    QSignalSpy toSender(echo, &VelicCommand::responseToSender);
    // A QDate argument cannot be sent. exec returns null at once but still answers the sender
    // synchronously, before any event loop runs.
    QVERIFY(!echo->exec(QVariantList{QDate(2020, 1, 1)}, QByteArray(), this));
    QCOMPARE(toSender.size(), 1);
    QCOMPARE(toSender.last().at(1).value<VelicRequestError>(),
             VelicRequestError(-10000, "Cannot handle arguments for command execution"));
    QCOMPARE(toSender.last().at(2).value<const QObject*>(), this);
    QVERIFY(_log->handler->titles().contains("Cannot handle arguments for command execution for 'echo'"));
}

void TestVelicCommand::blockingExecution() {
    // The error starts out non-empty, which shows that execSync resets it on success.
    VelicRequestError error(-1, "x");
    QCOMPARE(command("add")->execSync(QVariantList{2, 3}, &error), QVariant(5));
    QCOMPARE(error, VelicRequestError());
    // A string containing a space travels as one argument and comes back unchanged.
    QCOMPARE(command("echo")->execSync(QVariant("a b"), &error), QVariant("a b"));

    // A failing command gives an invalid result, sets the error code and logs a request error.
    QVERIFY(!command("fail")->execSync(QVariantList(), &error).isValid());
    QCOMPARE(error.code, -42);
    QVERIFY(_log->handler->titles().contains("Request error for 'fail'"));
}

void TestVelicCommand::specificationAndState() {
    const VelicCommandArguments spec = command("add")->getCommandArgumentsSpecification();
    QCOMPARE(spec, (VelicCommandArguments{{"a", VelicValueType::Integer}, {"b", VelicValueType::Integer}}));
    QVERIFY(command("noop")->getCommandArgumentsSpecification().isEmpty());
    QCOMPARE(command("noop")->currentState(), MirelObjectCommandStates::EXECUTABLE);
    QVERIFY(command("noop")->isLockedForUserLevel(4)); // read-only users execute nothing
    QVERIFY(!command("noop")->isLockedForUserLevel(3));
    // A nested command's full name joins its path with a colon.
    QCOMPARE(command("stage:home")->fullName(), QStringLiteral("stage:home"));
}

void TestVelicCommand::bindingThatDoesNotFit() {
    Button button;
    button.setObjectName("b");
    // The slot signature fits no member of the command, so binding fails and the log names the
    // object, the member string and the command.
    QVERIFY(!command("noop")->connectToObject(&button, "1nothing(int,int,int,int)"));
    QVERIFY(_log->handler->titles().contains("Cannot connect signal/slot to VelicCommand"));
    QVERIFY(_log->handler->messages().contains("Object: 'b' Signal/Slot: '1nothing(int,int,int,int)' VelicCommand: 'noop'"));
}

QTEST_MAIN(TestVelicCommand)
#include "tst_veliccommand.moc"
