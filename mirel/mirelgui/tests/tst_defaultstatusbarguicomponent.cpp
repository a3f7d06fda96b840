/*
 * Tests the status bar component. "setup" adds a connection row to the window's status bar:
 * labels, an activity LED and a hidden indeterminate busy bar. The state label shows the system's
 * connection string while connected and "Disconnected" otherwise. Each burst of traffic lights the
 * LED, which goes dark again a short time after the traffic stops. showBusy shows and hides the
 * busy bar.
 */
#include <systemwindowfixture.h>

#include <components/defaultstatusbarguicomponent.h>

#include <velicparameter.h>

#include <QtTest>

#include <QStatusBar>

using namespace mirel;

class TestDefaultStatusBarGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void addsConnectionRow();
    void followsTheConnection();
    void activityLampLightsBriefly();
    void busyBarOnDemand();
};

void TestDefaultStatusBarGuiComponent::addsConnectionRow() {
    SystemWindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QStringList texts;
    // Only visible labels are kept, in child order. The link label and banner are hidden right
    // after setup, so they do not appear among the expected texts.
    for (QLabel* label : fixture.window.statusBar()->findChildren<QLabel*>()) {
        if (!label->isHidden()) // the link's state, shown once there is something to say
            texts.append(label->text());
    }
    QCOMPARE(texts, QStringList({"Connection:", "Disconnected", "Device Communication"}));
    QVERIFY(component.linkLabel()->isHidden());
    QVERIFY(component.linkBanner()->isHidden());
    QCOMPARE(component.activityLed()->size(), QSize(14, 14));
    QCOMPARE(component.stateLabel()->minimumWidth(), 200);
    // A maximum of 0 makes the progress bar show a busy animation instead of a percentage.
    QCOMPARE(component.busyBar()->maximum(), 0);
    QCOMPARE(component.busyBar()->maximumHeight(), 20);
}

void TestDefaultStatusBarGuiComponent::followsTheConnection() {
    SystemWindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    VirtualUnit unit;
    QVERIFY(connectTo(fixture.system.get(), unit));
    QCOMPARE(component.stateLabel()->text(), fixture.system->connectionString());
    QVERIFY(component.stateLabel()->text().startsWith("tcp://127.0.0.1"));

    // Traffic lights the lamp.
    QTRY_COMPARE_WITH_TIMEOUT(component.activityLed()->ledStyle(), MirelLED::GreenOff, 1000);
    // Querying the "laser:en" parameter sends a request to the unit, which is the traffic that
    // lights the lamp.
    qobject_cast<VelicParameter*>(fixture.system->findObject("laser:en"))->query();
    QTRY_COMPARE_WITH_TIMEOUT(component.activityLed()->ledStyle(), MirelLED::GreenOn, 5000);

    QSignalSpy toggled(fixture.system.get(), &AbstractSystem::connectedToggled);
    // disconnectAsync returns before the link is down, so the test waits for the toggle before
    // reading the label.
    QVERIFY(fixture.system->disconnectAsync());
    QVERIFY(toggled.wait(5000));
    QCOMPARE(component.stateLabel()->text(), QString("Disconnected"));
}

void TestDefaultStatusBarGuiComponent::activityLampLightsBriefly() {
    SystemWindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    component.execute("setup");
    QCOMPARE(component.activityLed()->ledStyle(), MirelLED::GreenOff);
    // The slot is called directly, with no traffic needed. The lamp lights at once and must go
    // dark within 1 s.
    component._connectionActivityOn();
    QCOMPARE(component.activityLed()->ledStyle(), MirelLED::GreenOn);
    QTRY_COMPARE_WITH_TIMEOUT(component.activityLed()->ledStyle(), MirelLED::GreenOff, 1000);

    // Steady traffic keeps it lit (checked where the last line came less
    // than an interval ago: a stalled machine may rightly let it go out);
    // it goes out once the traffic stops.
    QElapsedTimer since_line;
    component._connectionActivityOn();
    since_line.start();
    for (int i = 0; i < 12; ++i) {
        QTest::qWait(40);
        // Pulses come every 40 ms, well under the 140 ms limit. A check is skipped only when the
        // wait overran, which the comment above allows.
        if (since_line.elapsed() < 140)
            QCOMPARE(component.activityLed()->ledStyle(), MirelLED::GreenOn);
        component._connectionActivityOn();
        // The timer restarts at each pulse, so the elapsed time always counts from the most recent
        // one.
        since_line.restart();
    }
    // Once the pulses stop, the lamp must go out within 1 s.
    QTRY_COMPARE_WITH_TIMEOUT(component.activityLed()->ledStyle(), MirelLED::GreenOff, 1000);
}

void TestDefaultStatusBarGuiComponent::busyBarOnDemand() {
    SystemWindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    component.execute("setup");
    // The bar stays hidden after setup until showBusy(true) is called.
    QVERIFY(component.busyBar()->isHidden());
    component.showBusy(true);
    QVERIFY(!component.busyBar()->isHidden());
    component.showBusy(false);
    QVERIFY(component.busyBar()->isHidden());
}

QTEST_MAIN(TestDefaultStatusBarGuiComponent)
#include "tst_defaultstatusbarguicomponent.moc"
