// What the window says about the link to the unit, on a real X display with
// the product's style sheet: the no-link look of every widget kind (an
// emitting laser never looks off when the link is gone), the banner and its
// reasons, reconnecting with back-off after a drop, the question before
// leaving a link for new settings, and the questions while the laser emits.
// Screenshots are written beside the test program, or into
// $LINKSTATE_SCREENSHOT_DIR (scripts/screenshots: the README's pictures).
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <systemwindowfixture.h>
#include "ui_widgetgallery.h"

#include <mainwindow.h>

#include <binding/linkstatelook.h>
#include <components/defaultguicomponentfactory.h>
#include <components/defaultstatusbarguicomponent.h>
#include <components/linkbanner.h>
#include <components/linksupervisor.h>
#include <dialogs/connectionsettingsdialog.h>
#include <dialogs/storedconnectionsettings.h>
#include <integration/mirelobjectintegrationhandler.h>
#include <mirelmain/guicomponentfactory.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>
#include <resourcepoolvelic.h>
#include <velicsystem.h>
#include <widgets/mirellabel.h>

#include <QtTest>

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace mirel;

namespace {
// Waits 150 ms so pending paints land in the picture. A QVERIFY failure here returns only from
// this helper; the calling test goes on.
void screenshot(QWidget* widget, const QString& name) {
    QTest::qWait(150);
    QString dir = qEnvironmentVariable("LINKSTATE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    const QString file = dir + "/" + name + ".png";
    QVERIFY(widget->grab().save(file));
    qInfo("screenshot: %s", qPrintable(file));
}

// Gives the values the pages read on connecting time to arrive before a
// picture is taken (labels the level may not read stay empty: no failure).
void waitForValues(QWidget* window) {
    // Counts the visible MirelLabels still showing "---" or "-", the texts taken here for values
    // not yet read.
    auto empty = [window] {
        int count = 0;
        for (const MirelLabel* label : window->findChildren<MirelLabel*>())
            count += label->isVisible() && (label->text() == "---" || label->text() == "-");
        return count;
    };
    // At most 30 rounds of 100 ms, about 3 s, then goes on even if some labels stay empty.
    for (int i = 0; i < 30 && empty() > 0; ++i)
        QTest::qWait(100);
}

// The first main-menu action whose text equals `text` exactly; null when none has it.
QAction* entry(MainWindow& window, const QString& text) {
    for (QAction* action : window.mainMenuButton()->menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The same user-scope INI store the main window reads; storeSettingsFor and cleanupTestCase clear
// it.
QSettings mainSettings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel"); }

// The stored settings of a TCP link to `unit`, connecting at start-up.
void storeSettingsFor(const VirtualUnit& unit, bool auto_connect = true) {
    // Cleared first so no key from an earlier test leaks in. The serial keys are filled as well,
    // although IpNotSerial selects TCP.
    QSettings settings = mainSettings();
    settings.clear();
    settings.setValue("ConnectionSettings/AutoConnect", auto_connect);
    settings.setValue("ConnectionSettings/IpNotSerial", true);
    settings.setValue("ConnectionSettings/IpAddress", "127.0.0.1");
    settings.setValue("ConnectionSettings/CommandPort", unit.cmdPort());
    settings.setValue("ConnectionSettings/MonitoringPort", unit.monPort());
    settings.setValue("ConnectionSettings/SerialPort", "ttyS0");
    settings.setValue("ConnectionSettings/SerialBaudrate", 9600);
    settings.setValue("ConnectionSettings/SerialSettings", "8N1");
}

DefaultStatusBarGuiComponent* statusBar(MainWindow& window) {
    // qobject_cast gives null when the component is of another class.
    return qobject_cast<DefaultStatusBarGuiComponent*>(
        window.componentFactory()->component(DefaultGuiComponentFactory::StatusBarId));
}

// What a spin box shows: the no-link placeholder over its editor, or its text.
// Clicks "Connect" once the answerer has returned: the question it opens is
// the answerer's next dialog.
void clickConnectLater(QDialog* dialog) {
    // The QPointer turns a click on a button that is already destroyed into nothing. singleShot(0)
    // delays the click until the event loop runs again, after the current answerer step has
    // returned, so the box it opens is met by the next step.
    QPointer<QPushButton> button = dialog->findChild<QPushButton*>("_ConnectButton");
    QTimer::singleShot(0, [button] {
        if (button)
            button->click();
    });
}

// What a spin box shows: the text of the overlay label named LinkStateLook::OverlayName when that
// overlay exists and is visible, else the editor's own text. The box must have a QLineEdit child.
QString editorText(QAbstractSpinBox* box) {
    auto* editor = box->findChild<QLineEdit*>();
    auto* overlay = editor->findChild<QLabel*>(LinkStateLook::OverlayName);
    return overlay && overlay->isVisible() ? overlay->text() : editor->text();
}
} // namespace

class TestLinkState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWidgetKindShowsNoLink();
    void failureReasonsInWords_data();
    void failureReasonsInWords();
    void windowReconnectsWithBackoff();
    void failedConnectsShowTheirReason();
    void connectWhileConnectedAsksFirst();
    void questionsWhileEmitting();
    void firmwareUpdateAsksWhileEmitting();
};

void TestLinkState::initTestCase() {
    // The style sheet and the screenshots need a real X display; any other platform plugin fails
    // here, before any test.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    // A delay of 100 ms that doubles up to 400 ms: windowReconnectsWithBackoff expects 100, 200,
    // 400, 400, 400.
    LinkSupervisor::setBackoff(100, 400);
}

// Leaves no stored link behind for a later program run.
void TestLinkState::cleanupTestCase() { mainSettings().clear(); }

void TestLinkState::everyWidgetKindShowsNoLink() {
    RecordingDispatcher log;
    // Set for the whole application and emptied again at the end of this test.
    qApp->setStyleSheet(MirelSettings::buildStyleSheet(":/stylesheet/default_stylesheet.ini"));
    VirtualUnit unit;
    unit.control("pause");
    SystemWindowFixture fixture;
    // The handler is installed on the pool before integrateTree walks the form.
    fixture.pool.setIntegrationHandler(new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window));
    QWidget form(&fixture.window);
    Ui::WidgetGallery ui;
    ui.setupUi(&form);
    fixture.window.setCentralWidget(&form);
    fixture.window.resize(800, 460);
    MirelObjectIntegrationHandler::integrateTree(&fixture.pool, &form);
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    // The widgets expected to take the no-link look. _YellowLed and _SetpointSpinbox are checked
    // apart, as widgets that must not take it.
    const QList<QWidget*> bound = {ui._EmissionButton, ui._UseIsetButton,  ui._TecCheckBox,      ui._OperatingModeComboBox,
                                   ui._SaveIsetButton, ui._IsetSpinbox,    ui._IactLabel,
                                   ui._SerialNumberBox, ui._LaserWarnSign, ui._LaserOnLed,       ui._HwOnLed};
    // A failed QVERIFY2 returns only from the lambda; the message names the widget by its
    // objectName.
    const auto expectLook = [&](bool no_link) {
        for (QWidget* widget : bound)
            QVERIFY2(LinkStateLook::isNoLink(widget) == no_link, qPrintable(widget->objectName()));
    };
    // Never connected: the look, not a value; the unbound lamps keep theirs.
    expectLook(true);
    QVERIFY(!LinkStateLook::isNoLink(ui._YellowLed));
    QVERIFY(!LinkStateLook::isNoLink(ui._SetpointSpinbox)); // bound to nothing
    QCOMPARE(ui._IactLabel->text(), LinkStateLook::placeholder());
    QCOMPARE(ui._SerialNumberBox->text(), LinkStateLook::placeholder());
    QCOMPARE(editorText(ui._IsetSpinbox), LinkStateLook::placeholder());
    QVERIFY(ui._IactLabel->toolTip().startsWith("no connection since "));
    QCOMPARE(ui._LaserWarnSign->state(), MirelLaserSign::Unknown);
    QVERIFY(ui._LaserOnLed->isUnknown());
    screenshot(&form, "link-gallery-never-connected");

    // Set before connecting, so the first values read show them: i-act 1234 appears as "1234 mA".
    unit.control("set laser:i-act 1234");
    unit.control("set laser:en #t");
    QVERIFY(connectTo(fixture.system.get(), unit));
    QTRY_COMPARE_WITH_TIMEOUT(ui._IactLabel->text(), QString("1234 mA"), 5000);
    expectLook(false);
    // Connected, the contents rect is the whole rect: no margin is left for the dashed border.
    QCOMPARE(ui._IactLabel->contentsRect(), ui._IactLabel->rect()); // the look's border has gone with it
    QTRY_COMPARE_WITH_TIMEOUT(ui._LaserWarnSign->state(), MirelLaserSign::On, 5000);
    QVERIFY(!ui._LaserOnLed->isUnknown());
    QVERIFY(editorText(ui._IsetSpinbox) != LinkStateLook::placeholder());
    QVERIFY(!ui._IactLabel->toolTip().startsWith("no connection"));
    screenshot(&form, "link-gallery-connected");

    // The unit goes away while emitting: the sign must not say "off".
    unit.stop();
    // The link must be seen as lost before the look is checked.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.system->isConnected(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(LinkStateLook::isNoLink(ui._LaserWarnSign), 5000);
    expectLook(true);
    QCOMPARE(ui._LaserWarnSign->state(), MirelLaserSign::Unknown);
    QVERIFY(ui._LaserOnLed->isUnknown());
    QCOMPARE(ui._IactLabel->text(), LinkStateLook::placeholder());
    // The tooltip ends in the time of the loss as HH:MM:SS.
    QVERIFY(ui._IactLabel->toolTip().contains(QRegularExpression("^no connection since \\d\\d:\\d\\d:\\d\\d$")));
    QVERIFY(ui._IactLabel->contentsRect().left() >= 1); // the text keeps off the dashed border
    screenshot(&form, "link-gallery-link-lost");
    // What the look painted: the sign is neither the "on" nor the "off" picture.
    MirelLaserSign on, off;
    // Two reference signs of the same size: `on` set true, `off` kept at its default. The grabbed
    // Unknown picture must differ from both.
    on.resize(ui._LaserWarnSign->size());
    off.resize(ui._LaserWarnSign->size());
    on.setValue(true);
    const QImage unknown = ui._LaserWarnSign->grab().toImage();
    QVERIFY(unknown != on.grab().toImage());
    QVERIFY(unknown != off.grab().toImage());
    // Clears the application style sheet set at the start.
    qApp->setStyleSheet(QString());
}

// Columns: the request error's code and text, the target, whether the target is a serial port, the
// elapsed time and the expected sentence. A serial target loses "/dev/": "/dev/ttyUSB0" becomes
// "ttyUSB0". An elapsed 10020 reads "10 s". An empty target with code -2 points to the settings
// dialog.
void TestLinkState::failureReasonsInWords_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << -25 << "Connection refused" << "127.0.0.1:1998" << false << 3
                             << "Connection refused by 127.0.0.1:1998";
    QTest::newRow("monitor refused") << -25 << "Cannot open monitor line: Connection refused" << "127.0.0.1:1998"
                                     << false << 3 << "Connection refused by 127.0.0.1:1998";
    QTest::newRow("timed out") << -25 << "Communication timeout" << "127.0.0.1:1998" << false << 10020
                               << "No answer within 10 s";
    QTest::newRow("serial busy") << -25 << "Device or resource busy" << "/dev/ttyUSB0" << true << 1
                                 << "Serial port ttyUSB0 is in use by another program";
    QTest::newRow("serial missing") << -25 << "No such file or directory" << "/dev/ttyUSB7" << true << 1
                                    << "Serial port ttyUSB7 does not exist";
    QTest::newRow("no settings") << -2 << "Unknown host" << "" << false << 0
                                 << "No connection settings; use 'Connection Settings'";
    QTest::newRow("other") << -25 << "Network is unreachable" << "127.0.0.1:1998" << false << 0
                           << "Cannot connect to 127.0.0.1:1998: Network is unreachable";
}

void TestLinkState::failureReasonsInWords() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, target);
    QFETCH(bool, serial);
    QFETCH(int, elapsed);
    QFETCH(QString, reason);
    // A static function, checked without any window or link.
    QCOMPARE(LinkSupervisor::describeFailure(VelicRequestError(code, text), target, serial, elapsed), reason);
}

void TestLinkState::windowReconnectsWithBackoff() {
    RecordingDispatcher log;
    // Held by pointer so that it can be replaced later by a unit on the same ports.
    auto unit = std::make_unique<VirtualUnit>();
    QVERIFY(unit->isReady());
    // Kept before the stop: the replacement binds these ports so the stored settings fit it again.
    const int cmd_port = unit->cmdPort();
    const int mon_port = unit->monPort();
    storeSettingsFor(*unit);
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    window.resize(1366, 768);
    auto* system = velicSystem(window.resourcePool());
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    LinkSupervisor* supervisor = statusBar(window)->linkSupervisor();
    LinkBanner* banner = statusBar(window)->linkBanner();
    QVERIFY(supervisor && banner);
    QVERIFY(banner->isHidden());
    auto* sign = window.findChild<MirelLaserSign*>("_LaserWarnSign");
    auto* lamp = window.findChild<MirelBistateLED*>("_LaserOnLed");
    auto* power = window.findChild<MirelBistateLED*>("_PowerLed");
    // Emitting before the loss, so the sign has to turn Unknown, never Off.
    unit->control("set laser:en #t");
    QTRY_COMPARE_WITH_TIMEOUT(int(sign->state()), int(MirelLaserSign::On), 10000);
    QVERIFY(!lamp->isUnknown());
    waitForValues(&window);
    screenshot(&window, "window-connected");

    // The unit goes away: the banner, attempts with a doubling delay.
    // The delay before each attempt, by the number of attempts made before it.
    QMap<int, int> delays;
    // Records, keyed by the number of attempts made so far, the first positive delay announced;
    // expected {0: 100, 1: 200, 2: 400, 3: 400, 4: 400}.
    connect(supervisor, &LinkSupervisor::changed, supervisor, [&] {
        if (supervisor->nextDelayMs() > 0 && !delays.contains(supervisor->attempts()))
            delays.insert(supervisor->attempts(), supervisor->nextDelayMs());
    });
    // The ports close, so every attempt is refused.
    unit->stop();
    QTRY_VERIFY_WITH_TIMEOUT(supervisor->isLost(), 5000);
    QTRY_VERIFY(banner->isVisible());
    // Only the start is compared, because the failure reason is appended to the banner text later.
    QVERIFY2(banner->text().startsWith(
                 QString("Connection lost at %1 \u2014 the laser may still be emitting. Reconnecting\u2026")
                     .arg(supervisor->lostAt().toString("HH:mm:ss"))),
             qPrintable(banner->text()));
    QCOMPARE(sign->state(), MirelLaserSign::Unknown);
    QVERIFY(lamp->isUnknown());
    QVERIFY(!power->isUnknown()); // the power lamp tells the link itself
    QVERIFY(window.findChild<QWidget*>("_HeaderFrame")->property("noLink").toBool());
    // The first five delays add up to 100 + 200 + 400 × 3 = 1.7 s; 10 s also leaves time for the
    // attempts themselves.
    QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 5, 10000);
    QCOMPARE(delays.values().mid(0, 5), QList<int>({100, 200, 400, 400, 400}));
    QCOMPARE(delays.keys().mid(0, 5), QList<int>({0, 1, 2, 3, 4}));
    // Every attempt fails on the stopped command port, so the reason names that port.
    const QString refused = QString("Connection refused by 127.0.0.1:%1").arg(cmd_port);
    QCOMPARE(supervisor->failureReason(), refused);
    QTRY_VERIFY(banner->text().contains(refused));
    QVERIFY(statusBar(window)->linkLabel()->text().startsWith("Reconnecting, attempt "));
    screenshot(&window, "window-link-lost");

    // The unit comes back on the same ports: connected again, with fresh
    // values, and nothing written to the unit.
    unit = std::make_unique<VirtualUnit>(QString(), QStringList({"--cmd-port", QString::number(cmd_port), "--mon-port",
                                                                  QString::number(mon_port)}));
    // The new unit takes the old ports by the given options; comparing the command port proves the
    // bind.
    QVERIFY(unit->isReady());
    QCOMPARE(unit->cmdPort(), cmd_port);
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    QTRY_VERIFY(banner->isHidden());
    QVERIFY(!supervisor->isLost());
    // Off proves the values were read again, not kept from before the loss.
    QTRY_COMPARE_WITH_TIMEOUT(int(sign->state()), int(MirelLaserSign::Off), 10000); // the new unit is not emitting
    QVERIFY(!lamp->isUnknown());
    // Waits until the unit is asked for 'laser:en, then 500 ms more, so any write made after
    // connecting is in the trace.
    QVERIFY(unit->waitForTrace("'laser:en"));
    QTest::qWait(500);
    // The pages' probe whether the unit is unlocked writes its own serial
    // number back on every connect; nothing else is written.
    QStringList writes = unit->traceMatching("param-set!");
    // Drops the serial-number write-back; whatever remains is an unrequested write.
    writes.erase(std::remove_if(writes.begin(), writes.end(),
                                [](const QString& line) { return line.contains("param-set! 'serial-number"); }),
                 writes.end());
    QCOMPARE(writes, QStringList());
    // Lost and restored at Info, with the address and the duration.
    bool lost = false, restored = false;
    // Each matching record overwrites the flag, so the last "lost" or "restored" record decides.
    for (const LogMessage& record : log.handler->records) {
        if (record.level() == LogMessage::Info && record.title() == "Connection lost")
            lost = record.message().startsWith(QString("127.0.0.1:%1 after ").arg(cmd_port));
        if (record.level() == LogMessage::Info && record.title() == "Connection restored")
            restored = record.message().contains(QRegularExpression(" after \\d+ s without a link \\(\\d+ attempts\\)"));
    }
    QVERIFY(lost);
    QVERIFY(restored);
    // The failed attempts: one Error, then their count.
    QCOMPARE(log.handler->titles().count("Connection Error"), 1);
    QCOMPARE(log.handler->titles()
                 .filter(QRegularExpression(QString("^Request error for 'connection to 127.0.0.1:%1' repeated \\d+ times$")
                                                .arg(cmd_port)))
                 .size(),
             1);

    // The user's disconnect: no banner, no attempts.
    unit->control("set laser:en #f");
    // The laser was switched off just before, so no question about emitting comes up.
    entry(window, "Disconnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!system->isConnected(), 5000);
    // 600 ms is longer than the 400 ms maximum delay, so an attempt would have started by now.
    QTest::qWait(600);
    QVERIFY(!supervisor->isReconnecting());
    QVERIFY(!system->isConnected());
    QVERIFY(banner->isHidden());
    window.close();
}

void TestLinkState::failedConnectsShowTheirReason() {
    RecordingDispatcher log;
    int port = 0;
    {
        // The unit is gone at the end of the block and its port stays closed. auto_connect false
        // keeps the window from trying at start-up.
        VirtualUnit gone;
        port = gone.cmdPort();
        storeSettingsFor(gone, false);
    }
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    window.resize(1366, 768);
    auto* system = velicSystem(window.resourcePool());
    LinkBanner* banner = statusBar(window)->linkBanner();
    entry(window, "Connect")->trigger();
    const QString refused = QString("Connection refused by 127.0.0.1:%1").arg(port);
    QTRY_COMPARE_WITH_TIMEOUT(banner->text(), QString("Not connected \u2014 %1").arg(refused), 5000);
    QVERIFY(banner->isVisible());
    // The status bar label shows the reason alone; the banner puts "Not connected —" before it.
    QCOMPARE(statusBar(window)->linkLabel()->text(), refused);
    // The power slider no unit has configured shows no number as if live.
    auto* power = window.findChild<QWidget*>("_PumpPowerSlider");
    QVERIFY(power && LinkStateLook::isNoLink(power));
    screenshot(&window, "window-connect-refused");

    // A serial port another program holds.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString path = QString::fromLatin1(ptsname(master));
    const int holder = ::open(path.toLatin1().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(holder >= 0);
    QVERIFY(ioctl(holder, TIOCEXCL) == 0);
    QVERIFY(system->setSerialConnection(path, 9600, "8N1"));
    QVERIFY(system->connectAsync());
    // mid(5) drops the five characters of "/dev/", as the reason does.
    const QString busy = QString("Serial port %1 is in use by another program").arg(path.mid(5));
    QTRY_COMPARE_WITH_TIMEOUT(banner->text(), QString("Not connected \u2014 %1").arg(busy), 5000);
    ::close(holder);
    ::close(master);

    // "Reconnect now" tries at once.
    VirtualUnit unit;
    // Switches the stored link to the new unit; "Reconnect now" then tries at once, without
    // waiting for a delay.
    QVERIFY(system->setTcpConnection("127.0.0.1", unit.cmdPort(), unit.monPort()));
    banner->reconnectButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    QTRY_VERIFY(banner->isHidden());
    power = window.findChild<QWidget*>("_PumpPowerSlider");
    QTRY_VERIFY(power && !LinkStateLook::isNoLink(power));
    window.close();
}

void TestLinkState::connectWhileConnectedAsksFirst() {
    RecordingDispatcher log;
    VirtualUnit unit;
    storeSettingsFor(unit);
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    auto* system = velicSystem(window.resourcePool());
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    // Announced to the window too (the header left the no-link look).
    QTRY_VERIFY_WITH_TIMEOUT(!LinkStateLook::isNoLink(window.findChild<QWidget*>("_LaserWarnSign")), 5000);
    // With No, the spy must stay empty; with Yes, it must see the disconnect first.
    QSignalSpy toggled(system, &AbstractSystem::connectedToggled);

    // No: the dialog stays, the link stays.
    {
        ModalAnswerer answers;
        // In order: the settings dialog gets its Connect click scheduled, the question is answered
        // No, and the settings dialog, still open, is rejected. Dialogs without a message give an
        // empty text.
        answers.then(clickConnectLater)
            .then(ModalAnswerer::press(QMessageBox::No))
            .then([](QDialog* dialog) { dialog->reject(); });
        entry(window, "Connection Settings")->trigger();
        QCOMPARE(answers.texts(), QStringList({QString(), "Disconnect and connect with the new settings?", QString()}));
        QVERIFY(system->isConnected());
        // Gives a late disconnect time to show up in the spy.
        QTest::qWait(200);
        QCOMPARE(toggled.count(), 0);
    }

    // Yes: disconnected, then connected with the stored settings.
    ModalAnswerer again;
    again.then(clickConnectLater)
        .then(ModalAnswerer::press(QMessageBox::Yes));
    entry(window, "Connection Settings")->trigger();
    QCOMPARE(again.texts(), QStringList({QString(), "Disconnect and connect with the new settings?"}));
    // At least two toggles: first false (disconnected), last true (connected again).
    QTRY_VERIFY_WITH_TIMEOUT(toggled.count() >= 2 && toggled.last().at(0).toBool(), 5000);
    QCOMPARE(toggled.first().at(0).toBool(), false);
    QVERIFY(system->isConnected());
    // Asked for, so no banner and no reconnect attempts.
    QVERIFY(statusBar(window)->linkBanner()->isHidden());
    window.close();
}

void TestLinkState::questionsWhileEmitting() {
    RecordingDispatcher log;
    VirtualUnit unit;
    storeSettingsFor(unit);
    auto window = std::make_unique<MainWindow>();
    QTRY_VERIFY(window->isVisible());
    auto* system = velicSystem(window->resourcePool());
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    auto* sign = window->findChild<MirelLaserSign*>("_LaserWarnSign");
    // Not emitting: no question.
    QTRY_COMPARE_WITH_TIMEOUT(int(sign->state()), int(MirelLaserSign::Off), 10000);
    {
        ModalAnswerer none;
        entry(*window, "Disconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!system->isConnected(), 5000);
        // An empty list: no modal was shown at all.
        QCOMPARE(none.texts(), QStringList());
    }
    QVERIFY(system->connectAsync());
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    unit.control("set laser:en #t");
    QTRY_COMPARE_WITH_TIMEOUT(int(sign->state()), int(MirelLaserSign::On), 10000);

    // Answering No to either entry must leave both the link and the window.
    struct Case {
        const char* entry;
        const char* question;
    } cases[] = {
        {"Disconnect", "The laser is emitting. Disconnect anyway? The laser keeps emitting."},
        {"Exit", "The laser is emitting. Exit anyway? The laser keeps emitting."},
    };
    for (const Case& c : cases) {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::No));
        entry(*window, c.entry)->trigger();
        QCOMPARE(answers.texts(), QStringList({c.question}));
        QVERIFY(system->isConnected());
        QVERIFY(window->isVisible());
    }
    // Yes on Exit closes the window; the laser is left as it is.
    unit.clearTrace();
    ModalAnswerer yes;
    yes.then(ModalAnswerer::press(QMessageBox::Yes));
    entry(*window, "Exit")->trigger();
    QCOMPARE(yes.texts(), QStringList({"The laser is emitting. Exit anyway? The laser keeps emitting."}));
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(unit.traceMatching("laser:en #f"), QStringList());
    QCOMPARE(unit.control("get laser:en"), QString("#t"));
}

void TestLinkState::firmwareUpdateAsksWhileEmitting() {
    RecordingDispatcher log;
    VirtualUnit unit;
    storeSettingsFor(unit, false);
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    auto* system = velicSystem(window.resourcePool());
    // A serial port named before (the update's port), the link over TCP.
    QVERIFY(system->setSerialConnection("ttyUSB9", 9600, "8N1"));
    QVERIFY(system->connectTcpAsync("127.0.0.1", unit.cmdPort(), unit.monPort()));
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    auto* sign = window.findChild<MirelLaserSign*>("_LaserWarnSign");
    unit.control("set laser:en #t");
    QTRY_COMPARE_WITH_TIMEOUT(int(sign->state()), int(MirelLaserSign::On), 10000);
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::No));
        entry(window, "Firmware Update")->trigger();
        // No: no update dialog, the link stays.
        QCOMPARE(answers.texts(),
                 QStringList({"The laser is emitting. Update the firmware anyway? The laser keeps emitting."}));
        // No dialog beyond the expected question came up, so the update dialog did not open.
        QCOMPARE(answers.unexpected, 0);
        QVERIFY(system->isConnected());
    }
    // Closing asks too: Yes.
    ModalAnswerer yes;
    yes.then(ModalAnswerer::press(QMessageBox::Yes));
    // Closing the window asks the same question as the Exit entry.
    window.close();
    QCOMPARE(yes.texts(), QStringList({"The laser is emitting. Exit anyway? The laser keeps emitting."}));
}

QTEST_MAIN(TestLinkState)
#include "tst_linkstate.moc"
