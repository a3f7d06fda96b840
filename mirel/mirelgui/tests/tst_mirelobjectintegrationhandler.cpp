// Widget integration: binding records, monitoring that follows visibility,
// no writes from shown values, and the integrator component.
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <components/defaultwidgetintegratorguicomponent.h>
#include <binding/linkstatelook.h>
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

#include <QElapsedTimer>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace mirel;

// Qt Test calls init before and cleanup after each private slot, so every test function starts
// with a fresh dispatcher, virtual unit, window fixture and integration handler, connected and
// installed in that order.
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
    void freshValuesAfterReconnect_data();
    void freshValuesAfterReconnect();
    void silentUnitFreezesNothing();

private:
    // Collects the log records that bindingRecords, integratorComponent and
    // editorOpensOnlyWhenConnected read through handler->records and titles(); init creates it
    // first, so records made while connecting are caught and then cleared.
    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<SystemWindowFixture> _fixture;
    // Held as a raw pointer that cleanup never deletes; the tests that delete it themselves stop
    // using it afterwards, and monitoringFollowsVisibility also sets it to nullptr.
    MirelObjectIntegrationHandler* _handler = nullptr;
};

// The trace and the records are cleared last, so each test sees only what happens after the unit
// is connected and the handler is installed in the pool.
void TestMirelObjectIntegrationHandler::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _unit = std::make_unique<VirtualUnit>();
    _unit->control("pause");
    _fixture = std::make_unique<SystemWindowFixture>();
    _fixture->window.setObjectName("Main");
    // A failed QVERIFY here ends the test function before any of its checks run.
    QVERIFY(connectTo(_fixture->system.get(), *_unit));
    _handler = new MirelObjectIntegrationHandler(&_fixture->pool, &_fixture->window);
    _fixture->pool.setIntegrationHandler(_handler);
    _unit->clearTrace();
    _log->handler->records.clear();
}

// Releases in reverse order of creation: the window fixture first, then the unit it was connected
// to, then the log dispatcher.
void TestMirelObjectIntegrationHandler::cleanup() {
    _fixture.reset();
    _unit.reset();
    _log.reset();
}

// Each row names the parameter bound to a spin box, the single record expected (an empty title
// means none), its level, and whether a binding results.
void TestMirelObjectIntegrationHandler::bindingRecords_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title"); // empty: no record
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("bound");
    QTest::newRow("bound") << "laser:i-set" << "" << 0 << true;
    QTest::newRow("none") << "none" << "" << 0 << false;
    // Matching is case-insensitive: "None" behaves like "none", with no binding and no record.
    QTest::newRow("None in any case") << "None" << "" << 0 << false;
    // The expected title quotes the object path built from the names that bindingRecords sets:
    // window "Main", group box "box", spin box "spin".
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
    // Enabled explicitly so that a disabled spin box afterwards can only come from the handler's
    // handling of a failed binding.
    spin->setEnabled(true);
    MirelObjectIntegrationHandler::integrateTree(&_fixture->pool, &_fixture->window);
    QList<LogMessage> records;
    // Keeps only the handler's own records: titles with the SDK log prefix and anything at Debug
    // level or below are dropped.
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
    // A binding is judged by whether the handler reports any parameters for the widget.
    QCOMPARE(!_handler->parametersOf(spin).isEmpty(), bound);
    // Unbound widgets apply "IntegrationFailedActions" (reset, disable).
    QCOMPARE(spin->isEnabled(), bound);
}

// Subscriptions are added only for widgets actually visible on screen and removed when they become
// hidden, are deleted, or their handler is deleted.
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
    // The tree is integrated before the window is shown, so no add may appear yet.
    QVERIFY(_unit->trace().filter("(add").isEmpty()); // nothing visible yet

    _fixture->window.show();
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 150"));
    QVERIFY(_handler->isActive(on_first));
    // The negated wait with a 200 ms timeout asserts that the parameter of the page behind never
    // shows up in the trace during that time.
    QVERIFY(!_unit->waitForTrace("'tec1:temp-sp", 200)); // on a page behind

    // Switching pages hides the first label and shows the spin box, so one remove and one add are
    // expected.
    tabs->setCurrentIndex(1);
    QVERIFY(_unit->waitForTrace("mon (remove 'laser:i-act)"));
    QVERIFY(_unit->waitForTrace("mon (add 'tec1:temp-sp 250"));

    group->hide(); // a hidden group box hides its widgets
    QVERIFY(_unit->waitForTrace("mon (remove 'tec1:temp-sp)"));
    group->show();
    // Cleared so that the earlier add line cannot satisfy the next wait; only a fresh add after
    // show counts.
    _unit->clearTrace();
    QVERIFY(_unit->waitForTrace("mon (add 'tec1:temp-sp 250"));

    // A widget that is gone drops its subscription.
    delete on_second;
    QVERIFY(_unit->waitForTrace("mon (remove 'tec1:temp-sp)"));

    // So do the shown widgets of a handler that goes first, and the widgets
    // no longer tell it anything.
    tabs->setCurrentIndex(0);
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 150"));
    // Deleting the handler must remove the subscription of the label that is visible at that
    // moment.
    delete _handler;
    _handler = nullptr;
    QVERIFY(_unit->waitForTrace("mon (remove 'laser:i-act)"));
    _unit->clearTrace();
    // Switching pages and deleting the label after the handler is gone must send nothing about its
    // parameter within 300 ms.
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    delete on_first;
    QVERIFY(!_unit->waitForTrace("'laser:i-act", 300));
}

// The LED has no interval set and gets 300 ms with threshold 0, while the label with monitoring
// not required is never subscribed; here the window is shown before integration.
void TestMirelObjectIntegrationHandler::defaultMonitoring() {
    auto* led = new MirelBistateLED(&_fixture->window);
    led->setParameterName("laser:en");
    auto* quiet = new MirelLabel(&_fixture->window);
    quiet->setParameterName("laser:i-act");
    quiet->setMonitoringRequired(false);
    _fixture->window.show();
    MirelObjectIntegrationHandler::integrateTree(&_fixture->pool, &_fixture->window);
    QVERIFY(_unit->waitForTrace("mon (add 'laser:en 300)"));
    // The interval and threshold are read back from the parameter object itself, not from the
    // trace.
    auto* enable = qobject_cast<SubscriptionHandlingVelicParameter*>(_fixture->system->findObject("laser:en"));
    QCOMPARE(enable->subscriptionInterval(), 300u);
    QCOMPARE(enable->subscriptionThreshold(), 0.0);
    QVERIFY(!_unit->waitForTrace("'laser:i-act", 300));
}

// Values the unit changes must reach each widget without any widget writing them back; only a user
// action may write.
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
    // Waiting for the serial number subscription means integration of the visible widgets is under
    // way before the unit starts changing values.
    QVERIFY(_unit->waitForTrace("mon (add 'serial-number"));

    // Each set is made on the unit side, so any param-set! in the trace would have to come from
    // the GUI.
    _unit->control("set laser:en #t");
    _unit->control("set tec1:en #t");
    _unit->control("set operating-mode 2");
    _unit->control("set laser:i-set 321");
    _unit->control("set serial-number \"SN-42\"");
    QTRY_COMPARE_WITH_TIMEOUT(spin->value(), 321, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(toggle->isChecked() && check->isChecked(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), QString("Service 2"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(box->text(), QString("SN-42"), 5000);
    // A 300 ms grace period lets any late write caused by the updates reach the trace before it is
    // checked.
    QTest::qWait(300);
    QCOMPARE(_unit->traceMatching("param-set!"), QStringList());

    // What the user does is written.
    toggle->click();
    // The unit had set laser:en to #t, so the click unchecks the toggle and writes #f.
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:en #f)"));
}

// The component's setup installs a handler and its close deletes and uninstalls it; a setup that
// finds a handler already installed reports that and keeps it.
void TestMirelObjectIntegrationHandler::integratorComponent() {
    auto* label = new MirelLabel(&_fixture->window);
    label->setParameterName("uptime");
    // The handler from init is uninstalled and deleted first, so setup finds the pool empty.
    _fixture->pool.setIntegrationHandler(nullptr);
    delete _handler;
    DefaultWidgetIntegratorGuiComponent component(&_fixture->pool);
    QVERIFY(component.execute("setup"));
    auto* handler = qobject_cast<MirelObjectIntegrationHandler*>(_fixture->pool.integrationHandler());
    QVERIFY(handler);
    // The label existed before setup, so setup also integrates widgets that are already in the
    // window.
    QCOMPARE(handler->parametersOf(label).size(), 1);
    // A QPointer turns null when its object is destroyed, which proves that close deleted the
    // handler.
    QPointer<QObject> guard(handler);
    QVERIFY(component.execute("close"));
    QVERIFY(guard.isNull());
    QVERIFY(!_fixture->pool.integrationHandler());

    // Setup again with a handler already there: reported, and kept.
    auto* existing = new MirelObjectIntegrationHandler(&_fixture->pool, &_fixture->window);
    _fixture->pool.setIntegrationHandler(existing);
    // Cleared so that titles() holds only what the second setup records.
    _log->handler->records.clear();
    QVERIFY(component.execute("setup"));
    QCOMPARE(_log->handler->titles(), QStringList({"Resource is already occupied"}));
    QCOMPARE(_fixture->pool.integrationHandler(), existing);
}

// Uses its own script model unit and fixture, left unconnected at first; the handler is never
// installed in the pool.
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
    // The zero timer fires from inside the event loop of the modal dialog that openMirelEditor
    // runs, records its title and closes it; if no modal widget is active it does nothing.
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
    // While not connected only a notice is shown and nothing at all is sent to the unit.
    QVERIFY(unit.trace().isEmpty());

    QVERIFY(connectTo(fixture.system.get(), unit));
    closeNextModal();
    handler->openMirelEditor(&spec);
    QCOMPARE(shown.last(), QString("Editor"));
    // Opening the editor runs the configured read command on the unit.
    QVERIFY(unit.waitForTrace("cmd (exec 'script:read)"));

    // An unknown read command makes initialization fail; the failure is reported to the dispatcher
    // created in init.
    spec.readCommand = "nope";
    closeNextModal();
    handler->openMirelEditor(&spec);
    QVERIFY(_log->handler->titles().contains("Cannot open MirelEditor - initializing failed"));
}

namespace {

// Labels bound to integer parameters of the product model, laid out in the
// window, showing "-" before they are bound.
QList<MirelLabel*> boundLabels(SystemWindowFixture& fixture, const QStringList& names, int interval_ms) {
    // The page replaces the central widget, and the window is shown before integration so
    // monitoring can start at once; "-" lets callers tell when a first value has arrived.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QList<MirelLabel*> labels;
    for (const QString& name : names) {
        auto* label = new MirelLabel;
        label->setText("-");
        label->setParameterName(name);
        label->setMonitoringInterval(interval_ms);
        layout->addWidget(label);
        labels.append(label);
    }
    fixture.window.setCentralWidget(page);
    fixture.window.show();
    MirelObjectIntegrationHandler::integrateTree(&fixture.pool, &fixture.window);
    return labels;
}

// How late a 10 ms timer comes, at most, while it runs.
class LagProbe : public QObject {
public:
    // A precise timer keeps timer coarseness out of the measurement, so lag comes from a blocked
    // event loop.
    LagProbe() {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
        _clock.start();
        _last = 0;
        _timer.start(10);
    }
    // The final tick counts the gap since the last timeout; without it a loop blocked until the
    // end would report no lag.
    qint64 maxLagMs() {
        tick(); // a probe that never came back was blocked the whole time
        return _max;
    }

private:
    void tick() {
        const qint64 now = _clock.elapsed();
        // Lag is the gap beyond the 10 ms period: ticks at 0 and 250 ms give 250 - 0 - 10 = 240;
        // an early tick gives a negative value, which the max ignores.
        _max = std::max(_max, now - _last - 10);
        _last = now;
    }
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _max = 0;
};

} // namespace

// Runs the reconnect check once on the fixture's usual connection and once after reconnecting to
// the unit's command port only.
void TestMirelObjectIntegrationHandler::freshValuesAfterReconnect_data() {
    QTest::addColumn<bool>("monitoring_line");
    QTest::newRow("pushed") << true;
    QTest::newRow("polled") << false;
}

void TestMirelObjectIntegrationHandler::freshValuesAfterReconnect() {
    QFETCH(bool, monitoring_line);
    const int interval_ms = 1000;
    VelicSystem* system = _fixture->system.get();
    // For the polled row the system is reconnected to the unit's command port on localhost,
    // waiting until connectedToggled reports true.
    if (!monitoring_line) {
        QVERIFY(system->disconnectSync());
        QVERIFY(system->setTcpConnection("127.0.0.1", _unit->cmdPort(), 0));
        QSignalSpy up(system, &AbstractSystem::connectedToggled);
        QVERIFY(system->connectAsync());
        QTRY_VERIFY_WITH_TIMEOUT(!up.isEmpty() && up.last().at(0).toBool(), 5000);
    }
    const QStringList names = {"laser:i-set", "tec1:temp-sp", "tec2:temp-sp", "laser:os-pc", "laser:us-len"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(_unit->control(QString("set %1 %2").arg(names[i]).arg(100 + i)), QString("ok"));
    const QList<MirelLabel*> labels = boundLabels(*_fixture, names, interval_ms);
    for (int i = 0; i < labels.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(labels[i]->text(), QString::number(100 + i), 5000);

    // The unit drops the link: every widget shows that, none a value.
    QSignalSpy toggled(system, &AbstractSystem::connectedToggled);
    _unit->control("drop cmd");
    _unit->control("drop mon");
    QTRY_VERIFY_WITH_TIMEOUT(!toggled.isEmpty() && !toggled.last().at(0).toBool(), 5000);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(_unit->control(QString("set %1 %2").arg(names[i]).arg(200 + i)), QString("ok"));
    QTest::qWait(300); // nothing arrives that could look live
    for (MirelLabel* label : labels) {
        // Each label shows the placeholder, carries the no-link look and is disabled.
        QCOMPARE(label->text(), LinkStateLook::placeholder());
        QVERIFY(LinkStateLook::isNoLink(label));
        QVERIFY(!label->isEnabled());
    }

    // Back again: values read after the reconnect, within one interval.
    toggled.clear();
    QVERIFY(system->connectAsync());
    QTRY_VERIFY_WITH_TIMEOUT(!toggled.isEmpty() && toggled.last().at(0).toBool(), 5000);
    QElapsedTimer since;
    since.start();
    // The wait is bounded by one monitoring interval, and indexOf maps each label back to its
    // expected 200 + i.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(labels.begin(), labels.end(),
                                         [&](MirelLabel* l) {
                                             return l->isEnabled() &&
                                                    l->text() == QString::number(200 + labels.indexOf(l));
                                         }),
                             interval_ms);
    // The polling macro may pass on a check made just after its timeout, so the elapsed time is
    // checked again against the interval.
    QVERIFY2(since.elapsed() <= interval_ms, qPrintable(QString("%1 ms").arg(since.elapsed())));
}

// A unit that stops answering must neither block the GUI thread nor leave a blocking read waiting
// forever.
void TestMirelObjectIntegrationHandler::silentUnitFreezesNothing() {
    // Asks for control port 0 and then checks that the unit reports a real port, which the dropper
    // thread connects to.
    VirtualUnit unit(QString(), {"--control-port", "0"});
    QVERIFY(unit.isReady() && unit.controlPort() > 0);
    unit.control("pause");
    SystemWindowFixture fixture;
    QVERIFY(connectTo(fixture.system.get(), unit));
    auto* handler = new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window);
    fixture.pool.setIntegrationHandler(handler);
    const QStringList names = {"laser:i-set", "laser:i-act", "tec1:temp", "tec1:temp-sp", "uptime"};
    const QList<MirelLabel*> labels = boundLabels(fixture, names, 50);
    // The last label leaving "-" shows that values are arriving before the unit goes silent.
    QTRY_VERIFY_WITH_TIMEOUT(labels.last()->text() != "-", 5000);

    // Silent: the widgets keep subscribing and reading, pages come and go.
    QCOMPARE(unit.control("silent on"), QString("ok"));
    {
        LagProbe probe;
        QElapsedTimer running;
        running.start();
        // For 1.5 s the page is toggled and every parameter queried each 100 ms, so subscribe,
        // unsubscribe and read requests all meet a silent unit; no event loop gap may reach a
        // second.
        while (running.elapsed() < 1500) {
            fixture.window.centralWidget()->setVisible(!fixture.window.centralWidget()->isVisible());
            for (const QString& name : names)
                qobject_cast<VelicParameter*>(fixture.system->findObject(name))->query();
            QTest::qWait(100);
        }
        QVERIFY2(probe.maxLagMs() < 1000, qPrintable(QString("GUI thread blocked %1 ms").arg(probe.maxLagMs())));
    }

    // A blocking read ends when the unit's link goes, with the link's error,
    // instead of waiting on.
    std::thread dropper([port = unit.controlPort()] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            QThread::msleep(300); // the read below is under way by then
            const char command[] = "drop cmd\n";
            char answer[64];
            // sizeof command - 1 leaves out the terminating NUL, so only the text and newline are
            // sent.
            if (::write(fd, command, sizeof command - 1) > 0 && ::read(fd, answer, sizeof answer) <= 0)
                qWarning("the unit did not answer on its control port");
        }
        if (fd >= 0)
            ::close(fd);
    });
    VelicRequestError error;
    QElapsedTimer blocked;
    blocked.start();
    // The blocking read must return an invalid value with error code -25 well under 5 s, ended by
    // the link drop rather than by waiting on.
    const QVariant value =
        qobject_cast<VelicParameter*>(fixture.system->findObject("laser:i-set"))->readValue(&error);
    const qint64 blocked_ms = blocked.elapsed();
    // Joined before asserting so that a failed check cannot leave the thread running past the
    // unit's lifetime.
    dropper.join();
    QVERIFY(!value.isValid());
    QCOMPARE(error.code, -25);
    QVERIFY2(blocked_ms < 5000, qPrintable(QString("%1 ms").arg(blocked_ms)));
    // Losing the link also disconnects the system, and every label falls back to the placeholder
    // and is disabled.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.system->isConnected(), 5000);
    for (MirelLabel* label : labels)
        QTRY_VERIFY_WITH_TIMEOUT(label->text() == LinkStateLook::placeholder() && !label->isEnabled(), 5000);
}

// Expands to the main function that creates the application object and runs every private slot of
// the test class.
QTEST_MAIN(TestMirelObjectIntegrationHandler)
#include "tst_mirelobjectintegrationhandler.moc"
