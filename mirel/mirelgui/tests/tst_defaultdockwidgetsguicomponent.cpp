#include "recordinghandler.h"
#include "systemwindowfixture.h"

#include <components/defaultdockwidgetsguicomponent.h>
#include <dialogs/communicationdisplay.h>

#include <mirelmain/logdisplaywidgetlogmessagehandler.h>

#include <velicparameter.h>

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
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
    void communicationDisplayKeepsRecentLines();
};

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
    if (stored.isValid())
        fixture.settings->setValue("MainWindow/LogDockWidgetShown", stored);
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));

    QDockWidget* dock = component.logDock();
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QString("Log"));
    QCOMPARE(dock->allowedAreas(), Qt::BottomDockWidgetArea);
    QCOMPARE(fixture.window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    QCOMPARE(!dock->isHidden(), visible);

    auto* view = qobject_cast<LogDisplayWidgetLogMessageHandler*>(dock->widget());
    QVERIFY(view);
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
    QCOMPARE(view->levelChooser()->currentText(), QString("Debug"));
}

void TestDefaultDockWidgetsGuiComponent::noDispatcherNoLogDock() {
    SystemWindowFixture fixture;
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QVERIFY(!component.logDock());
    QCOMPARE(fixture.window.findChildren<QDockWidget*>(), QList<QDockWidget*>{component.communicationDock()});
}

void TestDefaultDockWidgetsGuiComponent::closeStoresVisibility() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    component.execute("setup");
    component.logDock()->show();
    QVERIFY(component.execute("close"));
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
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    VirtualUnit unit;
    QVERIFY(connectTo(fixture.system.get(), unit));
    auto* enable = qobject_cast<VelicParameter*>(fixture.system->findObject("laser:en"));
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
    fixture.system->_handleCommunication(1, true, "held\n", 5);
    hold->setChecked(false);
    fixture.system->_handleCommunication(1, true, "later\n", 6);
    QCOMPARE(display.monitoringLineText(), QString("later\n"));

    QVERIFY(!display.showsMonitoringLine());
    display.findChild<QPushButton*>("_ShowMonitoringLineButton")->click();
    QVERIFY(display.showsMonitoringLine());
    display.findChild<QPushButton*>("_ShowCommandLineButton")->click();
    QVERIFY(!display.showsMonitoringLine());
}

QTEST_MAIN(TestDefaultDockWidgetsGuiComponent)
#include "tst_defaultdockwidgetsguicomponent.moc"
