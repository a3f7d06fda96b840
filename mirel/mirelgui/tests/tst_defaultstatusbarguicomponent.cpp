#include "windowfixture.h"

#include <components/defaultstatusbarguicomponent.h>

#include <QtTest>

#include <QStatusBar>

using namespace mirel;

class TestDefaultStatusBarGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void addsConnectionRow();
    void activityLampLightsBriefly();
    void busyBarOnDemand();
};

void TestDefaultStatusBarGuiComponent::addsConnectionRow() {
    WindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QStringList texts;
    for (QLabel* label : fixture.window.statusBar()->findChildren<QLabel*>())
        texts.append(label->text());
    QCOMPARE(texts, QStringList({"Connection:", "Disconnected", "Device Communication", ""}));
    QCOMPARE(component.stateLabel()->minimumWidth(), 200);
    QCOMPARE(component.busyBar()->maximum(), 0);
    QCOMPARE(component.busyBar()->maximumHeight(), 20);
}

void TestDefaultStatusBarGuiComponent::activityLampLightsBriefly() {
    WindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    component.execute("setup");
    QCOMPARE(component.activityLed()->property("LedStyle").toString(), QString("GreenOff"));
    component._connectionActivityOn();
    QCOMPARE(component.activityLed()->property("LedStyle").toString(), QString("GreenOn"));
    QTRY_COMPARE_WITH_TIMEOUT(component.activityLed()->property("LedStyle").toString(), QString("GreenOff"), 1000);
}

void TestDefaultStatusBarGuiComponent::busyBarOnDemand() {
    WindowFixture fixture;
    DefaultStatusBarGuiComponent component(&fixture.pool);
    component.execute("setup");
    QVERIFY(component.busyBar()->isHidden());
    component.showBusy(true);
    QVERIFY(!component.busyBar()->isHidden());
    component.showBusy(false);
    QVERIFY(component.busyBar()->isHidden());
}

QTEST_MAIN(TestDefaultStatusBarGuiComponent)
#include "tst_defaultstatusbarguicomponent.moc"
