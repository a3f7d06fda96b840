#include "recordinghandler.h"
#include "windowfixture.h"

#include <components/defaultdockwidgetsguicomponent.h>

#include <mirelmain/logdisplaywidgetlogmessagehandler.h>

#include <QtTest>

#include <QComboBox>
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
    WindowFixture fixture;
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
    WindowFixture fixture;
    fixture.pool.setDeveloperMode(true);
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    component.execute("setup");
    auto* view = qobject_cast<LogDisplayWidgetLogMessageHandler*>(component.logDock()->widget());
    QCOMPARE(view->levelChooser()->currentText(), QString("Debug"));
}

void TestDefaultDockWidgetsGuiComponent::noDispatcherNoLogDock() {
    WindowFixture fixture;
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QVERIFY(!component.logDock());
    QVERIFY(fixture.window.findChildren<QDockWidget*>().isEmpty());
}

void TestDefaultDockWidgetsGuiComponent::closeStoresVisibility() {
    RecordingDispatcher log;
    WindowFixture fixture;
    DefaultDockWidgetsGuiComponent component(&fixture.pool);
    component.execute("setup");
    component.logDock()->show();
    QVERIFY(component.execute("close"));
    QCOMPARE(fixture.settings->value("MainWindow/LogDockWidgetShown").toBool(), true);
    component.logDock()->hide();
    component.execute("close");
    QCOMPARE(fixture.settings->value("MainWindow/LogDockWidgetShown").toBool(), false);
}

void TestDefaultDockWidgetsGuiComponent::refusesWithoutSettingsOrWindow() {
    RecordingDispatcher log;
    ResourcePool pool;
    DefaultDockWidgetsGuiComponent component(&pool);
    QVERIFY(!component.execute("setup"));
    QCOMPARE(log.handler->messages(),
             QStringList({"Resource: MainSettings, Component: 'mirel::DefaultDockWidgetsGuiComponent'",
                          "Resource: MainWindow, Component: 'mirel::DefaultDockWidgetsGuiComponent'"}));
    QVERIFY(!component.execute("close"));
}

QTEST_MAIN(TestDefaultDockWidgetsGuiComponent)
#include "tst_defaultdockwidgetsguicomponent.moc"
