/*
 * Exercises the dock-widget component and the communication display it hosts. Most tests build a
 * SystemWindowFixture, whose pool supplies the system, settings and window, run the component's
 * "setup" command, and inspect the log, communication, trend and alarm docks it adds. The "close"
 * command writes each dock's visibility back under MainWindow in the settings. With a
 * RecordingDispatcher in scope, setup adds a log dock; without one it still succeeds with the
 * other three. The CommunicationDisplay tests feed traffic straight into the system, parse typed
 * telegrams with the static readTelegram, and send them to a VirtualUnit only once custom commands
 * are allowed.
 */
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <components/defaultdockwidgetsguicomponent.h>
#include <alarms/alarmmonitor.h>
#include <dialogs/communicationdisplay.h>
#include <trend/trendwidget.h>

#include <mirelmain/logdisplaywidgetlogmessagehandler.h>

#include <velicparameter.h>

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

using namespace mirel;

class TestDefaultDockWidgetsGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void logDockJoinsDispatcher_data();
    void logDockJoinsDispatcher();
    void developerModeOffersDebug();
    void noDispatcherNoLogDock();
    void closeStoresVisibility();
    void refusesWithoutSettingsOrWindow();
    void communicationDockShowsTraffic();
    void trendAndAlarmDocks();
    void communicationDisplayKeepsRecentLines();
    void readsTypedTelegrams_data();
    void readsTypedTelegrams();
    void sendsTypedTelegrams();
};

// The stored LogDockWidgetShown flag is absent on a first run, which leaves the dock hidden, or
// true or false from the last close.
void TestDefaultDockWidgetsGuiComponent::logDockJoinsDispatcher_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("visible");
    QTest::newRow("first run") << QVariant() << false;
    QTest::newRow("shown last time") << QVariant(true) << true;
    QTest::newRow("hidden last time") << QVariant(false) << false;
}

void TestDefaultDockWidgetsGuiComponent::logDockJoinsDispatcher() {
    QFETCH(QVariant, stored);
    QFETCH(bool, visible);

    RecordingDispatcher log;
    SystemWindowFixture fixture;
    // An invalid QVariant means the key is never written.
    if (stored.isValid())
        fixture.settings->setValue("MainWindow/LogDockWidgetShown", stored);
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));

    QDockWidget* dock = component.logDock();
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QString("Log"));
    // Below the pages, or beside them; it opens below.
    QCOMPARE(dock->allowedAreas(), Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    QCOMPARE(fixture.window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    // This uses isHidden rather than isVisible because the window is never shown here, so
    // isVisible would be false even for a dock that is meant to show.
    QCOMPARE(!dock->isHidden(), visible);

    auto* view = qobject_cast<LogDisplayWidgetLogMessageHandler*>(dock->widget());
    QVERIFY(view);
    // The view is registered with the dispatcher singleton, so the warning dispatched below
    // reaches its text view straight away.
    QVERIFY(LogMessageDispatcher::instance()->handlers().contains(view));
    QCOMPARE(view->levelChooser()->count(), 3);
    LogMessage(LogMessage::Warning).setTitle("in the dock").dispatch();
    QVERIFY(view->textView()->toPlainText().endsWith("Warning in the dock"));
}

void TestDefaultDockWidgetsGuiComponent::developerModeOffersDebug() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    fixture.pool.setDeveloperMode(true);
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    component.execute("setup");
    auto* view = qobject_cast<LogDisplayWidgetLogMessageHandler*>(component.logDock()->widget());
    // Developer mode adds Debug to the chooser but does not select it.
    QCOMPARE(view->levelChooser()->currentText(), QString("Info"));
    QVERIFY(view->levelChooser()->findText("Debug") >= 0);
}

void TestDefaultDockWidgetsGuiComponent::noDispatcherNoLogDock() {
    SystemWindowFixture fixture;
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QVERIFY(!component.logDock());
    // The window holds exactly these three docks, in this order, so no hidden log dock was created
    // either.
    QCOMPARE(fixture.window.findChildren<QDockWidget*>(),
             (QList<QDockWidget*>{component.communicationDock(), component.alarmsDock(), component.trendDock()}));
}

void TestDefaultDockWidgetsGuiComponent::closeStoresVisibility() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    component.execute("setup");
    component.logDock()->show();
    QVERIFY(component.execute("close"));
    // The first close stores the shown log dock and the never-shown communication dock. The
    // second, after the two are swapped, stores the opposite, so each close rewrites both keys.
    QCOMPARE(fixture.settings->value("MainWindow/LogDockWidgetShown").toBool(), true);
    QCOMPARE(fixture.settings->value("MainWindow/CommunicationDockWidgetShown").toBool(), false);
    component.logDock()->hide();
    component.communicationDock()->show();
    component.execute("close");
    QCOMPARE(fixture.settings->value("MainWindow/LogDockWidgetShown").toBool(), false);
    QCOMPARE(fixture.settings->value("MainWindow/CommunicationDockWidgetShown").toBool(), true);
}

void TestDefaultDockWidgetsGuiComponent::refusesWithoutSettingsOrWindow() {
    RecordingDispatcher log;
    ResourcePool pool;
    DefaultDockWidgetsGuiComponent component(&pool);
    QVERIFY(!component.execute("setup"));
    // The empty pool lacks all three resources, and each is logged in this fixed order before
    // setup fails; close fails as well.
    QCOMPARE(log.handler->messages(),
             QStringList({"Resource: VelicSystem(0), Component: 'mirel::DefaultDockWidgetsGuiComponent'",
                          "Resource: MainSettings, Component: 'mirel::DefaultDockWidgetsGuiComponent'",
                          "Resource: MainWindow, Component: 'mirel::DefaultDockWidgetsGuiComponent'"}));
    QVERIFY(!component.execute("close"));
}

void TestDefaultDockWidgetsGuiComponent::communicationDockShowsTraffic() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    fixture.settings->setValue("MainWindow/CommunicationDockWidgetShown", true);
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QDockWidget* dock = component.communicationDock();
    QCOMPARE(dock->windowTitle(), QString("Communication"));
    QCOMPARE(fixture.window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    auto* display = qobject_cast<CommunicationDisplay*>(dock->widget());
    QVERIFY(display);
    // The window is shown and exposed so the dock is really visible; the hide step below checks
    // that a hidden display takes in no traffic.
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    VirtualUnit unit;
    QVERIFY(connectTo(fixture.system.get(), unit));
    auto* enable = qobject_cast<VelicParameter*>(fixture.system->findObject("laser:en"));
    // The subscription appears on the monitoring line as an add telegram, followed by value
    // updates. The query goes over the command line, shown with its reply #f and the prompt.
    enable->subscribe(this, nullptr, 100, 0.0);
    enable->query();
    QTRY_VERIFY_WITH_TIMEOUT(display->commandLineText().contains("(param-ref 'laser:en)\n#f\n> "), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(display->monitoringLineText().contains("(add 'laser:en 100)"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(display->monitoringLineText().contains("'laser:en #f)"), 5000);

    // Hidden, it listens to nothing: that traffic is not shown later.
    dock->hide();
    const QString before = display->commandLineText();
    enable->readValue(nullptr);
    dock->show();
    // The text is unchanged after showing again, so the hidden display neither showed nor buffered
    // the read.
    QCOMPARE(display->commandLineText(), before);
    enable->unsubscribe(this, nullptr);
}

void TestDefaultDockWidgetsGuiComponent::communicationDisplayKeepsRecentLines() {
    SystemWindowFixture fixture;
    CommunicationDisplay display(fixture.system.get());
    display.show();
    for (int i = 1; i <= 200; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\n";
        fixture.system->_handleCommunication(0, i % 2, line.constData(), line.size());
    }
    QVERIFY(display.commandLineText().startsWith("line 1\n"));
    fixture.system->_handleCommunication(0, true, "line 201\n", 9);
    QVERIFY(display.commandLineText().startsWith("line 2\n"));
    QVERIFY(display.commandLineText().endsWith("line 201\n"));

    // Held, lines are lost rather than queued.
    auto* hold = display.findChild<QCheckBox*>("_MonitoringLineHold");
    hold->setChecked(true);
    // This goes to channel 1, the monitoring line, while hold is checked. It is dropped, so only
    // "later" appears.
    fixture.system->_handleCommunication(1, true, "held\n", 5);
    hold->setChecked(false);
    fixture.system->_handleCommunication(1, true, "later\n", 6);
    QCOMPARE(display.monitoringLineText(), QString("later\n"));

    // The display starts on the command line, and the two buttons switch between the pages.
    QVERIFY(!display.showsMonitoringLine());
    display.findChild<QPushButton*>("_ShowMonitoringLineButton")->click();
    QVERIFY(display.showsMonitoringLine());
    display.findChild<QPushButton*>("_ShowCommandLineButton")->click();
    QVERIFY(!display.showsMonitoringLine());
}

// Accepted rows give a verb, a quoted path and typed values. Every refused row must leave a reason
// in why, whether the cause is a second line, control characters, an unknown verb, the wrong
// number of values, trailing text or excessive length.
void TestDefaultDockWidgetsGuiComponent::readsTypedTelegrams_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("verb"); // empty: refused
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("read") << "(param-ref 'laser:en)" << "param-ref" << "laser:en" << QVariantList();
    // Spaces around the telegram are accepted.
    QTest::newRow("set value") << " (param-gsv 'tec1:temp-sp) " << "param-gsv" << "tec1:temp-sp" << QVariantList();
    QTest::newRow("write integer") << "(param-set! 'laser:i-set 250)" << "param-set!" << "laser:i-set"
                                   << QVariantList({250});
    // Without the C++ escaping, the typed value is "A \"B\"", and it is read back as A "B" with
    // the backslashes removed.
    QTest::newRow("write text") << "(param-set! 'serial-number \"A \\\"B\\\"\")" << "param-set!" << "serial-number"
                                << QVariantList({QString("A \"B\"")});
    // Values keep their types: 7 as an int, #t as a bool, 2.5 as a double.
    QTest::newRow("command") << "(exec 'counter-pos 7 #t 2.5)" << "exec" << "counter-pos"
                             << QVariantList({7, true, 2.5});
    QTest::newRow("two lines") << "(param-ref 'laser:en)\n(param-set! 'laser:en #t)" << "" << "" << QVariantList();
    QTest::newRow("control character") << "(param-ref 'laser:en)\x1b[2J" << "" << "" << QVariantList();
    QTest::newRow("carriage return") << "(param-ref 'laser:en)\r" << "" << "" << QVariantList();
    QTest::newRow("not a telegram") << "hello" << "" << "" << QVariantList();
    // A well-formed telegram is still refused when its verb is not one of the accepted ones.
    QTest::newRow("other verb") << "(change-ul 0 \"x\")" << "" << "" << QVariantList();
    QTest::newRow("unterminated text") << "(param-set! 'serial-number \"A)" << "" << "" << QVariantList();
    // A write takes exactly one value, and the next row shows that a read takes none.
    QTest::newRow("two values for a write") << "(param-set! 'laser:en #t #f)" << "" << "" << QVariantList();
    QTest::newRow("value for a read") << "(param-ref 'laser:en 1)" << "" << "" << QVariantList();
    QTest::newRow("trailing text") << "(param-ref 'laser:en) x" << "" << "" << QVariantList();
    QTest::newRow("too long") << "(param-set! 'serial-number \"" + QString(5000, 'x') + "\")" << "" << ""
                              << QVariantList();
}

void TestDefaultDockWidgetsGuiComponent::readsTypedTelegrams() {
    QFETCH(QString, typed);
    QFETCH(QString, verb);
    QFETCH(QString, path);
    QFETCH(QVariantList, values);
    CommunicationDisplay::Telegram telegram;
    QString why;
    // The result must match whether the row expects a verb. On refusal, only why is checked and
    // the telegram fields are ignored.
    QCOMPARE(CommunicationDisplay::readTelegram(typed, &telegram, &why), !verb.isEmpty());
    if (verb.isEmpty()) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(telegram.verb, verb);
    QCOMPARE(telegram.path, path);
    QCOMPARE(telegram.values, values);
}

void TestDefaultDockWidgetsGuiComponent::sendsTypedTelegrams() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    CommunicationDisplay display(fixture.system.get());
    display.show();
    auto* send = display.findChild<QPushButton*>("_SendButton");
    auto* line = display.findChild<QLineEdit*>("_CustomCommand");
    // Not allowed until the product says so: disabled, and the tip says why.
    QVERIFY(!send->isEnabled());
    QCOMPARE(send->toolTip(), CommunicationDisplay::CustomCommandsNeedServiceText);

    // Only the custom traffic: the typed telegram and its reply.
    display.findChild<QCheckBox*>("_OnlyCustom")->setChecked(true);
    VirtualUnit unit;
    QVERIFY(connectTo(fixture.system.get(), unit));
    display.setCustomCommandsAllowed(true);
    QVERIFY(send->isEnabled());
    QVERIFY(send->toolTip().isEmpty());

    line->setText("(param-set! 'tec1:temp-sp 310)");
    send->click();
    QTRY_COMPARE(unit.control("get tec1:temp-sp"), QString("310"));
    line->setText("(param-ref 'tec1:temp-sp)");
    // Return in the line edit sends just as the button does.
    QTest::keyClick(line, Qt::Key_Return);
    line->setText("(exec 'starts-pos 7)");
    send->click();
    line->setText("(param-ref 'no-such-thing)");
    QStringList shown;
    // shown receives the texts of the next message box, which here is the device's refusal.
    answerNextBox(&shown);
    send->click();
    QTRY_COMPARE(shown, QStringList({"Telegram refused", "The device has no parameter 'no-such-thing'"}));
    // The refused read leaves no line on the command line, and each reply follows its telegram: 0
    // for the write, 310 for the read, 33 for the exec.
    QCOMPARE(display.commandLineText(), QString("(param-set! 'tec1:temp-sp 310)\n0\n"
                                                "(param-ref 'tec1:temp-sp)\n310\n"
                                                "(exec 'starts-pos 7)\n33\n"));
    QVERIFY(!unit.traceMatching("(exec 'starts-pos 7)").isEmpty());

    // What is not one line of printable text never leaves.
    const int telegrams = unit.trace().size();
    line->setText("(param-set! 'tec1:temp-sp 400)\n(param-set! 'laser:en #t)");
    shown.clear();
    answerNextBox(&shown);
    send->click();
    // (However the line edit keeps the line end, the telegram goes nowhere.)
    QTRY_COMPARE(shown.value(0), QString("Telegram refused"));
    // A short wait gives any stray send time to arrive before the trace is counted again.
    QTest::qWait(100);
    QCOMPARE(unit.trace().size(), telegrams);
    QCOMPARE(unit.control("get tec1:temp-sp"), QString("310"));

    // Lowered again: nothing is sent.
    display.setCustomCommandsAllowed(false);
    line->setText("(param-set! 'tec1:temp-sp 400)");
    // The slot is invoked directly, bypassing the disabled button, to check that it refuses by
    // itself once custom commands are disallowed.
    QMetaObject::invokeMethod(&display, "_sendCustomCommand");
    QTest::qWait(100);
    QCOMPARE(unit.control("get tec1:temp-sp"), QString("310"));
}

void TestDefaultDockWidgetsGuiComponent::trendAndAlarmDocks() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    // The limits are stored as the text "100;200", which the monitor must report back unchanged.
    fixture.settings->setValue("Alarms/laser:i-act", "100;200");
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QCOMPARE(component.trendDock()->windowTitle(), QString("Trend"));
    QCOMPARE(component.alarmsDock()->windowTitle(), QString("Alarms"));
    // Both docks start hidden, even though the alarm monitor is already running.
    QVERIFY(component.trendDock()->isHidden());
    QVERIFY(component.alarmsDock()->isHidden());
    QVERIFY(qobject_cast<TrendWidget*>(component.trendDock()->widget()));
    // The stored limits are watched from the start.
    auto* monitor = fixture.window.findChild<AlarmMonitor*>();
    QVERIFY(monitor);
    QCOMPARE(monitor->limits("laser:i-act").toText(), QString("100;200"));

    // A second component on the same pool, with trend docks switched off before setup, creates
    // neither a trend dock nor an alarm dock.
    DefaultDockWidgetsGuiComponent without(&fixture.pool);
    without.setShowTrendDocks(false);
    QVERIFY(without.execute("setup"));
    QVERIFY(!without.trendDock() && !without.alarmsDock());
}

QTEST_MAIN(TestDefaultDockWidgetsGuiComponent)
#include "tst_defaultdockwidgetsguicomponent.moc"
