// One operator's session with the product window, as the program builds it,
// against the traced virtual unit on a real X display: auto-connect from the
// stored settings, emission on and off, a new I-set typed in, the unit lost
// and found again, a raised GUI user level, the service report, a firmware
// update through a stand-in flashing tool, disconnect and close. Each step
// checks what the unit received and what the widgets show, and leaves a
// screenshot beside the test program.

#include <modaldialogs.h>
#include <recordinghandler.h>
#include <virtualunit.h>

#include <mainwindow.h>
#include <mspdebugfirmwareupdatedialog.h>
#include <sorvanduzizdevicecontrolbuilder.h>
#include <sorvanduzizuserlevelcomponent.h>
#include <systeminformationgroupbox.h>

#include <components/defaultguicomponentfactory.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>
#include <resourcepoolvelic.h>
#include <widgets/mirelledtogglebutton.h>
#include <widgets/mirelspinbox.h>

#include <QtTest>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace mirel;

namespace {
QString configFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel").fileName();
}
} // namespace

class TestWalkthrough : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void operatorSession();

private:
    template <class T> T* find(const QString& name) const {
        return _window ? _window->findChild<T*>(name) : nullptr;
    }
    QAction* menuEntry(const QString& text) const;
    QStringList writes(const QString& path);
    void step(const QString& name);
    void showTab(const QString& title);

    QTemporaryDir _dir;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<MainWindow> _window;
    QPointer<SorvanDuzizDeviceControlBuilder> _builder;
    int _step = 0;
};

void TestWalkthrough::initTestCase() {
    QVERIFY(_dir.isValid());
    QFile::remove(configFile());
    // A stand-in for the flashing tool, first on PATH: records its arguments.
    QFile tool(_dir.filePath("mspdebug"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$MSP_RECORD\"; done\n"
               "echo \"Programming...\"\n"
               "exit 0\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", _dir.path().toLocal8Bit() + ":" + qgetenv("PATH"));
    qputenv("MSP_RECORD", _dir.filePath("arguments").toLocal8Bit());
}

QAction* TestWalkthrough::menuEntry(const QString& text) const {
    for (QAction* action : _window->mainMenuButton()->menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList TestWalkthrough::writes(const QString& path) {
    return _unit->traceMatching(QStringLiteral("cmd (param-set! '%1 ").arg(path));
}

// Saves the window once it has settled.
void TestWalkthrough::step(const QString& name) {
    QTest::qWait(400);
    const QString file = QStringLiteral("walkthrough-%1-%2.png").arg(++_step, 2, 10, QLatin1Char('0')).arg(name);
    QVERIFY(_window->grab().save(file));
}

void TestWalkthrough::showTab(const QString& title) {
    auto* tabs = find<QTabWidget>("_BottomTabWidget");
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
    }
}

void TestWalkthrough::operatorSession() {
    RecordingDispatcher log;
    // A factory-unlocked unit: its I-set group is there at operator level.
    _unit = std::make_unique<VirtualUnit>(QString(), QStringList{"--unlocked"});
    QVERIFY(_unit->isReady());
    _unit->control("pause");
    _unit->control("set system-model \"Kimbel 1030\"");
    _unit->control("set tec1:temp 310"); // tenths of a degree: 31.0 degrees Celsius
    {
        QSettings seed(configFile(), QSettings::IniFormat);
        seed.setValue("ConnectionSettings/AutoConnect", true);
        seed.setValue("ConnectionSettings/IpNotSerial", true);
        seed.setValue("ConnectionSettings/IpAddress", "127.0.0.1");
        seed.setValue("ConnectionSettings/CommandPort", _unit->cmdPort());
        seed.setValue("ConnectionSettings/MonitoringPort", _unit->monPort());
    }

    qInfo("walkthrough step 1");
    // 1. Start: connected by itself, the pages of the unit's model.
    _window = std::make_unique<MainWindow>();
    QTRY_VERIFY_WITH_TIMEOUT(_window->isVisible(), 10000);
    VelicSystem* system = velicSystem(_window->resourcePool());
    QTRY_VERIFY_WITH_TIMEOUT(system && system->isConnected(), 10000);
    _builder = qobject_cast<SorvanDuzizDeviceControlBuilder*>(
        _window->componentFactory()->component(DefaultGuiComponentFactory::DeviceControlBuilderId));
    QTRY_COMPARE_WITH_TIMEOUT(_window->systemModelLabel()->text(), QString("Kimbel 1030"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("_SerialNumberLabel")->text(), QString("VU-0001"), 5000);
    QCOMPARE(find<QLabel>("_ConnectionStateLabel")->text(),
             QString("tcp://127.0.0.1:%1&%2").arg(_unit->cmdPort()).arg(_unit->monPort()));
    QTRY_COMPARE_WITH_TIMEOUT(find<MirelSpinBox>("_IsetSpinbox")->value(), 1500, 5000);
    QTRY_COMPARE(find<QLabel>("_PumpDiodeLabel")->text().section(' ', 0, 0).toDouble(), 31.0);
    QVERIFY(find<QWidget>("_IsetGroupBox")->isVisible());
    QVERIFY(_unit->waitForTrace("mon (add 'laser:en "));
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-set "));
    step("connected");

    qInfo("walkthrough step 2");
    // 2. Emission: only once the hardware inputs are disabled.
    auto* emission = find<MirelLedToggleButton>("_EmissionButton");
    QVERIFY(!emission->isEnabled());
    find<MirelLedToggleButton>("_HardwareDisableButton")->click();
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'hw-input-dis #t)"));
    QTRY_VERIFY_WITH_TIMEOUT(find<MirelLedToggleButton>("_EmissionButton")->isEnabled(), 5000);
    find<MirelLedToggleButton>("_EmissionButton")->click();
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:en #t)"));
    QCOMPARE(_unit->control("get laser:en"), QString("#t"));
    QTRY_VERIFY_WITH_TIMEOUT(find<MirelLedToggleButton>("_EmissionButton")->isChecked(), 5000);
    step("emission-on");
    find<MirelLedToggleButton>("_EmissionButton")->click();
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:en #f)"));
    QCOMPARE(writes("laser:en").size(), 2);
    step("emission-off");

    qInfo("walkthrough step 3");
    // 3. I-set typed into its spin box.
    auto* iset = find<MirelSpinBox>("_IsetSpinbox");
    iset->setFocus();
    QTest::keyClick(iset, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(iset, "1800");
    QTest::keyClick(iset, Qt::Key_Return);
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:i-set 1800)"));
    QCOMPARE(writes("laser:i-set").size(), 1);
    QTRY_COMPARE(_unit->control("get laser:i-set"), QString("1800"));
    QTRY_COMPARE_WITH_TIMEOUT(find<MirelSpinBox>("_IsetSpinbox")->value(), 1800, 5000);
    step("iset");

    qInfo("walkthrough step 4");
    // 4. The unit drops; values change meanwhile; "Connect" brings it back.
    _unit->control("drop cmd");
    _unit->control("drop mon");
    QTRY_VERIFY_WITH_TIMEOUT(!system->isConnected(), 5000);
    QTRY_COMPARE(find<QLabel>("_ConnectionStateLabel")->text(), QString("Disconnected"));
    QTRY_VERIFY(!find<MirelSpinBox>("_IsetSpinbox")->isEnabled());
    step("dropped");
    _unit->control("set laser:i-set 1700");
    menuEntry("Connect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(find<MirelSpinBox>("_IsetSpinbox")->value(), 1700, 5000);
    QVERIFY(find<MirelSpinBox>("_IsetSpinbox")->isEnabled());
    step("reconnected");

    qInfo("walkthrough step 5");
    // 5. The GUI user level "Service", with its password, by the key sequence.
    _window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    ModalAnswerer answerer;
    answerer
        .then([](QDialog* dialog) {
            auto* levels = qobject_cast<SorvanDuzizUserlevelDialog*>(dialog);
            QVERIFY(levels);
            // Clicked from the event loop: the click opens the password prompt.
            QTimer::singleShot(0, levels->activateButton(2), &QPushButton::click);
        })
        .then(ModalAnswerer::type("lantern"))
        .then(ModalAnswerer::cancel()); // the level dialog, done with
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(_window.get(), Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(_window.get(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(find<QTabWidget>("_BottomTabWidget") &&
                                 [&] {
                                     auto* tabs = find<QTabWidget>("_BottomTabWidget");
                                     for (int i = 0; i < tabs->count(); ++i)
                                         if (tabs->tabText(i) == "Service")
                                             return true;
                                     return false;
                                 }(),
                             5000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(answerer.titles(), QStringList({"Userlevel", "Password needed", "Userlevel"}));
    QCOMPARE(answerer.unexpected, 0);
    QVERIFY(find<QWidget>("_PhotodiodeMonitorGroupBox")->isVisible());

    qInfo("walkthrough step 6");
    // 6. The service report: reloaded, then saved to a file.
    showTab("Service");
    auto* report = find<SystemInformationGroupBox>("_SystemInformationGroupBox");
    QVERIFY(report);
    report->reloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!report->isReloading(), 30000);
    QVERIFY(report->textArea()->toPlainText().contains("VU-0001"));
    QVERIFY(_unit->waitForTrace("cmd (exec 'counter-pos 52)"));
    step("service-report");
    const QString report_path = _dir.filePath("service report.txt");
    answerer.then([&](QDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(qobject_cast<QFileDialog*>(dialog) && name);
        name->setText(report_path);
        dialog->accept();
    });
    report->saveButton()->click();
    QFile saved(report_path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), report->textArea()->toPlainText());

    qInfo("walkthrough step 7");
    // 7. Firmware update over the serial line of a second unit: the program
    // lets go of the line first, the tool gets the port and the file.
    VirtualUnit serial_unit(QString(), {"--serial"});
    QVERIFY(serial_unit.isReady());
    MirelSettings* settings = _window->resourcePool()->mainSettings();
    settings->setValue("ConnectionSettings/IpNotSerial", false);
    settings->setValue("ConnectionSettings/SerialPort", serial_unit.serialPath());
    settings->setValue("ConnectionSettings/SerialBaudrate", 9600);
    settings->setValue("ConnectionSettings/SerialSettings", "8N1");
    menuEntry("Disconnect")->trigger();
    QTRY_VERIFY(!system->isConnected() && !system->isConnecting());
    menuEntry("Connect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 10000);
    QCOMPARE(system->serialPortName(), serial_unit.serialPath());
    const QString firmware = _dir.filePath("firmware 2.5.0.txt");
    {
        QFile image(firmware); // a TI-TXT image
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write("@c000\n31 40 00 0a 3c 40 00 02\nq\n");
    }
    QString log_text;
    answerer.then([&](QDialog* dialog) {
        auto* update = qobject_cast<MspDebugFirmwareUpdateDialog*>(dialog);
        QVERIFY(update);
        // The link stays until the file has been checked and the tool starts.
        QVERIFY(system->isConnected());
        update->setFirmwareFile(firmware);
        update->findChild<QPushButton*>("_StartButton")->click();
        QVERIFY(!system->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(update->logText().contains("Update successfull"), 10000);
        log_text = update->logText();
        update->grab().save(QStringLiteral("walkthrough-%1-firmware-update.png").arg(++_step, 2, 10, QLatin1Char('0')));
        dialog->reject();
    });
    menuEntry("Firmware Update")->trigger();
    QVERIFY(log_text.contains("Programming..."));
    QFile arguments(_dir.filePath("arguments"));
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(arguments.readAll()).split('\n', Qt::SkipEmptyParts),
             QStringList({"-q", "-d", serial_unit.serialPath(), "flash-bsl", "prog " + firmware}));
    QCOMPARE(answerer.unexpected, 0);

    qInfo("walkthrough step 8");
    // 8. Disconnect and close: settings saved, nothing else written.
    QVERIFY(!system->isConnected());
    QCOMPARE(find<QLabel>("_ConnectionStateLabel")->text(), QString("Disconnected"));
    step("disconnected");
    QStringList unasked;
    for (const QString& line : _unit->traceMatching("param-set!")) {
        bool asked = line.contains("(param-set! 'serial-number \"VU-0001\")"); // the unlocked test, unchanged
        for (const char* path : {"hw-input-dis", "laser:en", "laser:i-set"})
            asked = asked || line.contains(QStringLiteral("(param-set! '%1 ").arg(QLatin1String(path)));
        if (!asked)
            unasked.append(line);
    }
    QCOMPARE(unasked, QStringList());
    _window->close();
    _window.reset();
    QSettings stored(configFile(), QSettings::IniFormat);
    // The model of the unit last connected: the one on the serial line.
    QCOMPARE(stored.value("DeviceControlBuild/LastModel").toString(), QString("Pelgra 1560"));
    QVERIFY(!stored.value("MainWindow/Geometry").toByteArray().isEmpty());
}

QTEST_MAIN(TestWalkthrough)
#include "tst_walkthrough.moc"
