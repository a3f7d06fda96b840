// Widget integration: binding records, monitoring that follows visibility,
// no writes from shown values, and the integrator component.
#include "recordinghandler.h"
#include "systemwindowfixture.h"

#include <components/defaultwidgetintegratorguicomponent.h>
#include <integration/mirelobjectintegrationhandler.h>
#include <widgets/mirelbistateled.h>
#include <widgets/mirelboxlabel.h>
#include <widgets/mirelcheckbox.h>
#include <widgets/mirelcombobox.h>
#include <widgets/mireldoublegrouphsliderspinbox.h>
#include <widgets/mirellabel.h>
#include <widgets/mirelspinbox.h>
#include <widgets/mireltogglebutton.h>

#include <subscriptionhandlingvelicparameter.h>

#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace mirel;

class TestMirelObjectIntegrationHandler : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bindingRecords_data();
    void bindingRecords();
    void monitoringFollowsVisibility();
    void defaultMonitoring();
    void shownValuesAreNeverWritten();
    void integratorComponent();
    void editorOpensOnlyWhenConnected();

private:
    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<SystemWindowFixture> _fixture;
    MirelObjectIntegrationHandler* _handler = nullptr;
};

void TestMirelObjectIntegrationHandler::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _unit = std::make_unique<VirtualUnit>();
    _unit->control("pause");
    _fixture = std::make_unique<SystemWindowFixture>();
    _fixture->window.setObjectName("Main");
    QVERIFY(connectTo(_fixture->system.get(), *_unit));
    _handler = new MirelObjectIntegrationHandler(&_fixture->pool, &_fixture->window);
    _fixture->pool.setIntegrationHandler(_handler);
    _unit->clearTrace();
    _log->handler->records.clear();
}

void TestMirelObjectIntegrationHandler::cleanup() {
    _fixture.reset();
    _unit.reset();
    _log.reset();
}

void TestMirelObjectIntegrationHandler::bindingRecords_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title"); // empty: no record
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("bound");
    QTest::newRow("bound") << "laser:i-set" << "" << 0 << true;
    QTest::newRow("none") << "none" << "" << 0 << false;
    QTest::newRow("None in any case") << "None" << "" << 0 << false;
    QTest::newRow("empty") << "" << "No VelicObject specified in ''Main'>'box'>'spin'>'" << int(LogMessage::Warning)
                           << false;
    QTest::newRow("unknown") << "nope" << "Could not find parameter 'nope', specified in ''Main'>'box'>'spin'>'"
                             << int(LogMessage::Error) << false;
}

void TestMirelObjectIntegrationHandler::bindingRecords() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(int, level);
    QFETCH(bool, bound);
    auto* box = new QGroupBox(&_fixture->window);
    box->setObjectName("box");
    auto* spin = new MirelSpinBox(box);
    spin->setObjectName("spin");
    spin->setParameterName(name);
    spin->setEnabled(true);
    MirelObjectIntegrationHandler::integrateTree(&_fixture->pool, &_fixture->window);
    QList<LogMessage> records;
    for (const LogMessage& record : _log->handler->records) {
        if (!record.title().startsWith("(SDK-Log)") && record.level() > LogMessage::Debug)
            records.append(record);
    }
    if (title.isEmpty()) {
        QVERIFY(records.isEmpty());
    } else {
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().title(), title);
        QCOMPARE(records.first().level(), level);
        QVERIFY(records.first().isInternal());
    }
    QCOMPARE(!_handler->parametersOf(spin).isEmpty(), bound);
    // Unbound widgets apply "IntegrationFailedActions" (reset, disable).
    QCOMPARE(spin->isEnabled(), bound);
}

void TestMirelObjectIntegrationHandler::monitoringFollowsVisibility() {
    auto* tabs = new QTabWidget(&_fixture->window);
    _fixture->window.setCentralWidget(tabs);
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs->addTab(first, "first");
    tabs->addTab(second, "second");
    auto* on_first = new MirelLabel(first);
    on_first->setParameterName("laser:i-act");
    on_first->setMonitoringInterval(150);
    auto* group = new QGroupBox(second);
    (new QVBoxLayout(second))->addWidget(group);
    auto* on_second = new MirelSpinBox(group);
    on_second->setParameterName("tec1:temp-sp");
    on_second->setMonitoringInterval(250);
    MirelObjectIntegrationHandler::integrateTree(&_fixture->pool, &_fixture->window);
    QVERIFY(_unit->trace().filter("(add").isEmpty()); // nothing visible yet

    _fixture->window.show();
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 150"));
    QVERIFY(_handler->isActive(on_first));
    QVERIFY(!_unit->waitForTrace("'tec1:temp-sp", 200)); // on a page behind

    tabs->setCurrentIndex(1);
    QVERIFY(_unit->waitForTrace("mon (remove 'laser:i-act)"));
    QVERIFY(_unit->waitForTrace("mon (add 'tec1:temp-sp 250"));

    group->hide(); // a hidden group box hides its widgets
    QVERIFY(_unit->waitForTrace("mon (remove 'tec1:temp-sp)"));
    group->show();
    _unit->clearTrace();
    QVERIFY(_unit->waitForTrace("mon (add 'tec1:temp-sp 250"));

    // A widget that is gone drops its subscription.
    delete on_second;
    QVERIFY(_unit->waitForTrace("mon (remove 'tec1:temp-sp)"));
}

void TestMirelObjectIntegrationHandler::defaultMonitoring() {
    auto* led = new MirelBistateLED(&_fixture->window);
    led->setParameterName("laser:en");
    auto* quiet = new MirelLabel(&_fixture->window);
    quiet->setParameterName("laser:i-act");
    quiet->setMonitoringRequired(false);
    _fixture->window.show();
    MirelObjectIntegrationHandler::integrateTree(&_fixture->pool, &_fixture->window);
    QVERIFY(_unit->waitForTrace("mon (add 'laser:en 300)"));
    auto* enable = qobject_cast<SubscriptionHandlingVelicParameter*>(_fixture->system->findObject("laser:en"));
    QCOMPARE(enable->subscriptionInterval(), 300u);
    QCOMPARE(enable->subscriptionThreshold(), 0.0);
    QVERIFY(!_unit->waitForTrace("'laser:i-act", 300));
}

void TestMirelObjectIntegrationHandler::shownValuesAreNeverWritten() {
    // Every widget that writes, bound to a parameter the unit changes.
    auto* toggle = new MirelToggleButton(&_fixture->window);
    toggle->setParameterName("laser:en");
    auto* check = new MirelCheckBox(&_fixture->window);
    check->setParameterName("tec1:en");
    auto* combo = new MirelComboBox(&_fixture->window);
    combo->setParameterName("operating-mode");
    combo->addItem("Normal", 0);
    combo->addItem("Service 1", 1);
    combo->addItem("Service 2", 2);
    auto* spin = new MirelSpinBox(&_fixture->window);
    spin->setParameterName("laser:i-set");
    auto* box = new MirelBoxLabel(&_fixture->window);
    box->setParameterName("serial-number");
    auto* slider = new MirelDoubleGroupHSliderSpinbox(&_fixture->window);
    slider->setParameterName("VirtualReal.none");
    auto* layout = new QVBoxLayout(new QWidget(&_fixture->window));
    for (QWidget* w : QList<QWidget*>{toggle, check, combo, spin, box, slider})
        layout->addWidget(w);
    _fixture->window.setCentralWidget(layout->parentWidget());
    _fixture->window.show();
    MirelObjectIntegrationHandler::integrateTree(&_fixture->pool, &_fixture->window);
    QVERIFY(_unit->waitForTrace("mon (add 'serial-number"));

    _unit->control("set laser:en #t");
    _unit->control("set tec1:en #t");
    _unit->control("set operating-mode 2");
    _unit->control("set laser:i-set 321");
    _unit->control("set serial-number \"SN-42\"");
    QTRY_COMPARE_WITH_TIMEOUT(spin->value(), 321, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(toggle->isChecked() && check->isChecked(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), QString("Service 2"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(box->text(), QString("SN-42"), 5000);
    QTest::qWait(300);
    QCOMPARE(_unit->traceMatching("param-set!"), QStringList());

    // What the user does is written.
    toggle->click();
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:en #f)"));
}

void TestMirelObjectIntegrationHandler::integratorComponent() {
    auto* label = new MirelLabel(&_fixture->window);
    label->setParameterName("uptime");
    _fixture->pool.setIntegrationHandler(nullptr);
    delete _handler;
    DefaultWidgetIntegratorGuiComponent component(&_fixture->pool);
    QVERIFY(component.execute("setup"));
    auto* handler = qobject_cast<MirelObjectIntegrationHandler*>(_fixture->pool.integrationHandler());
    QVERIFY(handler);
    QCOMPARE(handler->parametersOf(label).size(), 1);
    QPointer<QObject> guard(handler);
    QVERIFY(component.execute("close"));
    QVERIFY(guard.isNull());
    QVERIFY(!_fixture->pool.integrationHandler());

    // Setup again with a handler already there: reported, and kept.
    auto* existing = new MirelObjectIntegrationHandler(&_fixture->pool, &_fixture->window);
    _fixture->pool.setIntegrationHandler(existing);
    _log->handler->records.clear();
    QVERIFY(component.execute("setup"));
    QCOMPARE(_log->handler->titles(), QStringList({"Resource is already occupied"}));
    QCOMPARE(_fixture->pool.integrationHandler(), existing);
}

void TestMirelObjectIntegrationHandler::editorOpensOnlyWhenConnected() {
    VirtualUnit unit(QStringLiteral(SCRIPT_UNIT_MODEL_PATH));
    SystemWindowFixture fixture(QStringLiteral(SCRIPT_UNIT_MODEL_PATH));
    auto* handler = new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window);
    MirelEditorConnectionSpecification spec;
    spec.readCommand = "script:read";
    spec.writeCommand = "script:store";
    spec.startCommand = "script:start";
    spec.stopCommand = "script:stop";
    spec.fileFilter = "Scripts (*.txt)";

    QStringList shown;
    auto closeNextModal = [&shown] {
        QTimer::singleShot(0, [&shown] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            shown << modal->windowTitle();
            modal->close();
        });
    };
    closeNextModal();
    handler->openMirelEditor(&spec);
    QCOMPARE(shown, QStringList({"Not connected"}));
    QVERIFY(unit.trace().isEmpty());

    QVERIFY(connectTo(fixture.system.get(), unit));
    closeNextModal();
    handler->openMirelEditor(&spec);
    QCOMPARE(shown.last(), QString("Editor"));
    QVERIFY(unit.waitForTrace("cmd (exec 'script:read)"));

    spec.readCommand = "nope";
    closeNextModal();
    handler->openMirelEditor(&spec);
    QVERIFY(_log->handler->titles().contains("Cannot open MirelEditor - initializing failed"));
}

QTEST_MAIN(TestMirelObjectIntegrationHandler)
#include "tst_mirelobjectintegrationhandler.moc"
