// Command buttons executed through the widget integration: confirmation,
// arguments from properties or a dialog, the wait dialog and result boxes.
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <dialogs/genericcommandargumentswidget.h>
#include <dialogs/genericcommandconfirmdialog.h>
#include <dialogs/lockdialog.h>
#include <integration/mirelobjectintegrationhandler.h>
#include <widgets/mirelcommandbutton.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <functional>

using namespace mirel;

namespace {
// Runs `act` on the modal dialog that the next event loop turn shows.
void onNextModal(std::function<void(QWidget*)> act) {
    // The zero-delay timer fires once the click has entered the dialog's own event loop;
    // QTRY_VERIFY then waits for the modal widget to appear.
    QTimer::singleShot(0, [act] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        act(QApplication::activeModalWidget());
    });
}

// Returns the first visible message box among the top-level windows, or nullptr if none is shown.
QMessageBox* visibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}
} // namespace

class TestMirelCommandButton : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void confirmationGuardsExecution();
    void waitDialogCannotBeClosed();
    void argumentsFromProperties();
    void argumentsFromDialog();
    void failuresAreShownAndLogged();
    void noRequestMeansNoWaitDialog();
    void argumentsWidgetRows();

private:
    MirelCommandButton* button(const QString& command);

    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<SystemWindowFixture> _fixture;
};

void TestMirelCommandButton::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _unit = std::make_unique<VirtualUnit>(QStringLiteral(TEST_UNIT_MODEL_PATH));
    _fixture = std::make_unique<SystemWindowFixture>(QStringLiteral(TEST_UNIT_MODEL_PATH));
    QVERIFY(connectTo(_fixture->system.get(), *_unit));
    _fixture->pool.setIntegrationHandler(new MirelObjectIntegrationHandler(&_fixture->pool, &_fixture->window));
    _fixture->window.show();
}

void TestMirelCommandButton::cleanup() {
    // Deletes leftover result boxes before the window goes, so that no box outlives the fixture.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(w))
            delete w;
    }
    // The client side is torn down before the simulated unit it is connected to.
    _fixture.reset();
    _unit.reset();
    _log.reset();
}

MirelCommandButton* TestMirelCommandButton::button(const QString& command) {
    auto* b = new MirelCommandButton(&_fixture->window);
    // The object name is quoted in the log messages, as in "from 'button'".
    b->setObjectName("button");
    b->setCommandName(command);
    return b;
}

void TestMirelCommandButton::confirmationGuardsExecution() {
    MirelCommandButton* b = button("add");
    b->setAskThisBeforeExec("Do you really want to add?");
    b->setArgumentsSource(GenericCommandExecutionArgumentsSource::SENDER_PROPERTIES);
    b->setProperty("CommandArgument0", 2);
    b->setProperty("CommandArgument1", 3);
    b->setResultMessageSuccess("Added.");
    b->setShowSuccessResultValue(true);
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, b);
    QVERIFY(b->isEnabled());

    QString title;
    onNextModal([&title](QWidget* dialog) {
        title = dialog->windowTitle();
        QCOMPARE(dialog->findChild<QLabel*>("_QuestionLabel")->text(), QString("Do you really want to add?"));
        // Rejecting the confirmation must keep the command from being sent.
        static_cast<QDialog*>(dialog)->reject();
    });
    b->click();
    QCOMPARE(title, QString("'add' execution"));
    // 200 ms without the command in the trace counts as "not sent".
    QVERIFY(!_unit->waitForTrace("(exec 'add", 200));

    onNextModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("_ExecuteButton")->click(); });
    b->click();
    // Properties CommandArgument0 and CommandArgument1 become the arguments in order.
    QVERIFY(_unit->waitForTrace("cmd (exec 'add 2 3)"));
    QTRY_VERIFY(visibleBox());
    QCOMPARE(visibleBox()->windowTitle(), QString("'add' command execution"));
    // setShowSuccessResultValue appends the result after the success text.
    QCOMPARE(visibleBox()->text(), QString("Added.\n\nResult: '5'"));
    auto* handler = qobject_cast<MirelObjectIntegrationHandler*>(_fixture->pool.integrationHandler());
    // Once the answer is in, nothing is pending and the wait dialog is gone.
    QCOMPARE(handler->pendingCommandCount(), 0);
    QVERIFY(!handler->lockDialog());
}

void TestMirelCommandButton::waitDialogCannotBeClosed() {
    MirelCommandButton* b = button("sleep");
    b->setArgumentsSource(GenericCommandExecutionArgumentsSource::SENDER_PROPERTIES);
    // The command's argument keeps it pending while the checks below run.
    b->setProperty("CommandArgument0", 600);
    b->setLockDialogText("Sleeping");
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, b);
    b->click();
    auto* handler = qobject_cast<MirelObjectIntegrationHandler*>(_fixture->pool.integrationHandler());
    QPointer<LockDialog> lock = handler->lockDialog();
    QVERIFY(lock && lock->isVisible());
    QCOMPARE(lock->text(), QString("Sleeping"));
    QVERIFY(lock->isModal());
    // Neither Escape nor close() hides the wait dialog; close() shows a warning box instead.
    QTest::keyClick(lock, Qt::Key_Escape);
    QVERIFY(lock->isVisible());
    lock->close();
    QVERIFY(lock->isVisible());
    QVERIFY(lock->warningBox());
    QCOMPARE(lock->warningBox()->text(), QString("Please wait until the process has finished"));
    // The answer closes it, and the explanation with it.
    QTRY_VERIFY_WITH_TIMEOUT(lock.isNull() || !lock->isVisible(), 5000);
    QCOMPARE(handler->pendingCommandCount(), 0);
}

void TestMirelCommandButton::argumentsFromProperties() {
    MirelCommandButton* b = button("add");
    b->setArgumentsSource(GenericCommandExecutionArgumentsSource::SENDER_PROPERTIES);
    b->setProperty("CommandArgument0", 4);
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, b);
    b->click();
    // add takes two arguments but only one property is set; the mismatch is logged, and the
    // command is still sent with the one value.
    QVERIFY(_log->handler->titles().contains(
        "Command 'add' will be executed with arguments from sender properties (from 'button'), but command count "
        "differs"));
    QVERIFY(_unit->waitForTrace("cmd (exec 'add 4)"));

    // Without a source the arguments are left out, with a note.
    MirelCommandButton* plain = button("echo");
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, plain);
    plain->click();
    // With no arguments source set, echo runs with no arguments and a note is logged.
    QVERIFY(_log->handler->titles().contains("Command 'echo' has arguments, but will be executed without"));
    QVERIFY(_unit->waitForTrace("cmd (exec 'echo)"));
}

void TestMirelCommandButton::argumentsFromDialog() {
    MirelCommandButton* b = button("add");
    b->setArgumentsSource(GenericCommandExecutionArgumentsSource::USER_DIALOG);
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, b);
    onNextModal([](QWidget* dialog) {
        auto* widget = dialog->findChild<GenericCommandArgumentsWidget*>();
        // Integer arguments get spin boxes, as argumentsWidgetRows checks.
        static_cast<QSpinBox*>(widget->inputAt(0))->setValue(40);
        static_cast<QSpinBox*>(widget->inputAt(1))->setValue(2);
        static_cast<QDialog*>(dialog)->accept();
    });
    b->click();
    QVERIFY(_unit->waitForTrace("cmd (exec 'add 40 2)"));
}

void TestMirelCommandButton::failuresAreShownAndLogged() {
    MirelCommandButton* b = button("fail");
    b->setResultMessageError("It failed.");
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, b);
    b->click();
    // A failure with an error text shows a critical box beginning with that text and the error
    // number.
    QTRY_VERIFY_WITH_TIMEOUT(visibleBox(), 5000);
    QCOMPARE(visibleBox()->icon(), QMessageBox::Critical);
    QVERIFY(visibleBox()->text().startsWith("It failed.\n\nError-Nr: -42\nError-Msg: "));
    visibleBox()->close();

    // A button without a text for failures shows nothing, but the log keeps it.
    _log->handler->records.clear();
    MirelCommandButton* silent = button("fail");
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, silent);
    silent->click();
    QTRY_VERIFY_WITH_TIMEOUT(_log->handler->titles().contains("'fail' command execution"), 5000);
    // The failure is logged exactly once even though no box is shown.
    QVERIFY(_log->handler->messages().filter("Error-Nr: -42").size() == 1);
    QVERIFY(!visibleBox());
}

void TestMirelCommandButton::noRequestMeansNoWaitDialog() {
    MirelCommandButton* b = button("echo");
    b->setArgumentsSource(GenericCommandExecutionArgumentsSource::SENDER_PROPERTIES);
    // A QDate argument cannot be sent, so no request is made and no wait dialog appears.
    b->setProperty("CommandArgument0", QDate(2020, 1, 1)); // cannot travel
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, b);
    b->click();
    auto* handler = qobject_cast<MirelObjectIntegrationHandler*>(_fixture->pool.integrationHandler());
    QVERIFY(!handler->lockDialog());
    QTRY_VERIFY(visibleBox());
    QCOMPARE(visibleBox()->windowTitle(), QString("Command execution error"));
    QCOMPARE(visibleBox()->text(), QString("Command 'echo' could not be executed\nError-Msg: Internal Error"));
}

void TestMirelCommandButton::argumentsWidgetRows() {
    // Five arguments but four default values; the Binary one gets no row.
    GenericCommandArgumentsWidget widget({{"n", VelicValueType::Integer},
                                          {"text", VelicValueType::String},
                                          {"flag", VelicValueType::Bool},
                                          {"x", VelicValueType::Real},
                                          {"blob", VelicValueType::Binary}},
                                         {5, "a", true, 1.5});
    QCOMPARE(widget.rowCount(), 4); // binary gets no row
    QVERIFY(qobject_cast<QSpinBox*>(widget.inputAt(0)));
    // The spin box accepts the full int range, negative values included.
    QCOMPARE(qobject_cast<QSpinBox*>(widget.inputAt(0))->minimum(), std::numeric_limits<int>::min());
    QVERIFY(qobject_cast<QLineEdit*>(widget.inputAt(1)));
    QVERIFY(qobject_cast<QCheckBox*>(widget.inputAt(2)));
    // values() lists the inputs in row order.
    QCOMPARE(widget.values(), (QVariantList{5, "a", true, 1.5}));
}

QTEST_MAIN(TestMirelCommandButton)
#include "tst_mirelcommandbutton.moc"
