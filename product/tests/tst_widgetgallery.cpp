// Every kind of device widget in one Designer form, bound by name to the
// product model under the product style sheet: it follows the virtual unit
// live and writes back what the user does. Screenshots of its states are
// written beside the test program.
#include <recordinghandler.h>
#include <systemwindowfixture.h>
#include "ui_widgetgallery.h"

#include <binding/linkstatelook.h>
#include <integration/mirelobjectintegrationhandler.h>
#include <mirelmain/mirelsettings.h>

#include <QtTest>

using namespace mirel;

class TestWidgetGallery : public QObject {
    Q_OBJECT
private slots:
    void followsTheUnitAndWritesBack();

private:
    void screenshot(QWidget* form, const QString& name);
};

void TestWidgetGallery::screenshot(QWidget* form, const QString& name) {
    QTest::qWait(100);
    const QString file = QCoreApplication::applicationDirPath() + "/widget-gallery-" + name + ".png";
    QVERIFY(form->grab().save(file));
    qInfo("screenshot: %s", qPrintable(file));
}

void TestWidgetGallery::followsTheUnitAndWritesBack() {
    RecordingDispatcher log;
    qApp->setStyleSheet(MirelSettings::buildStyleSheet(":/stylesheet/default_stylesheet.ini"));
    VirtualUnit unit;
    unit.control("pause");
    SystemWindowFixture fixture;
    fixture.pool.setIntegrationHandler(new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window));

    QWidget form(&fixture.window);
    Ui::WidgetGallery ui;
    ui.setupUi(&form);
    ui._OperatingModeComboBox->addItem("Normal", 0);
    ui._OperatingModeComboBox->addItem("Service 1", 1);
    ui._OperatingModeComboBox->addItem("Service 2", 2);
    fixture.window.setCentralWidget(&form);
    fixture.window.resize(800, 460);
    MirelObjectIntegrationHandler::integrateTree(&fixture.pool, &form);
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Not connected: every bound widget is disabled and shows no device value
    // (the no-link look's placeholder).
    QVERIFY(!ui._EmissionButton->isEnabled());
    QCOMPARE(ui._IactLabel->text(), LinkStateLook::placeholder());
    screenshot(&form, "disconnected");

    unit.control("set laser:i-set 350");
    unit.control("set laser:i-act 1234");
    unit.control("set serial-number \"VU-0001\"");
    unit.control("set operating-mode 1");
    QVERIFY(connectTo(fixture.system.get(), unit));
    QTRY_COMPARE_WITH_TIMEOUT(ui._IactLabel->text(), QString("1234 mA"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ui._IsetSpinbox->value(), 350, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ui._SerialNumberBox->text(), QString("VU-0001"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ui._OperatingModeComboBox->currentText(), QString("Service 1"), 5000);
    QVERIFY(ui._EmissionButton->isEnabled());
    QVERIFY(ui._IactLabel->isEnabled()); // read-only values stay readable
    QVERIFY(ui._IsetSpinbox->isEnabled() && !ui._IsetSpinbox->isReadOnly());

    // The unit changes: the widgets follow, and nothing is written back.
    unit.control("set laser:en #t");
    unit.control("set laser:hw-laser-on #t");
    QTRY_VERIFY_WITH_TIMEOUT(ui._EmissionButton->isChecked(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ui._LaserOnLed->ledStyle(), MirelLED::GreenOn, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(ui._LaserWarnSign->value(), 5000);
    QCOMPARE(unit.traceMatching("param-set!"), QStringList());
    screenshot(&form, "connected");

    // The user: a click and an entered number go to the unit.
    ui._EmissionButton->click();
    QVERIFY(unit.waitForTrace("cmd (param-set! 'laser:en #f)"));
    ui._IsetSpinbox->setFocus();
    QTest::keyClick(ui._IsetSpinbox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(ui._IsetSpinbox, "420");
    screenshot(&form, "editing");
    QTest::keyClick(ui._IsetSpinbox, Qt::Key_Return);
    QVERIFY(unit.waitForTrace("cmd (param-set! 'laser:i-set 420)"));
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("get laser:i-set"), QString("420"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ui._IsetSpinbox->property("ParameterState").toString(), QString("Idle"), 5000);
    QCOMPARE(ui._IsetSpinbox->value(), 420);
}

QTEST_MAIN(TestWidgetGallery)
#include "tst_widgetgallery.moc"
