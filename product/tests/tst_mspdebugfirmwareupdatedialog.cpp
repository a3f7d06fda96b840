// Firmware update through a stand-in flashing tool first on PATH, which
// records its arguments: exact arguments, the log, success and failure,
// abort, a tool that cannot start; and the menu entry's opening rules.
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <mspdebugfirmwareupdatedialog.h>
#include <sorvanduzizmainmenubuttonguicomponent.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirel;

// Test class. Each slot drives the dialog against a shell script named mspdebug in a temporary
// directory placed at the head of PATH. The script writes its arguments to a file, which
// recordedArguments reads back.
class TestMspDebugFirmwareUpdateDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void devicePathAndArguments();
    void runsTheToolWithExactArguments();
    void failureIsShown();
    void abortEndsTheTool();
    void toolThatCannotStart();
    void toolInWorkingDirectoryIsNeverRun();
    void menuEntryNeedsASerialPort();
    void firmwareFormats_data();
    void firmwareFormats();
    void checksBeforeDroppingTheLink();

private:
    QStringList recordedArguments() const;
    void setTool(int exit_code, int sleep_s = 0);

    // Holds the script, the file recording its arguments and the firmware images, for the whole
    // test case.
    QTemporaryDir _dir;
    // PATH as it was at start. Tests that replace PATH get it rebuilt from this value, with the
    // directory in front, in cleanup.
    QByteArray _path;
};

void TestMspDebugFirmwareUpdateDialog::initTestCase() {
    QVERIFY(_dir.isValid());
    QFile tool(_dir.filePath("mspdebug"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    // The script empties the file named by MSP_RECORD and writes each argument to it on its own
    // line. It then prints one line to stdout and one to stderr, sleeps MSP_SLEEP seconds if that
    // is set, and exits with MSP_EXIT, or 0 when that is unset.
    tool.write("#!/bin/sh\n"
               ": > \"$MSP_RECORD\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$MSP_RECORD\"; done\n"
               "echo \"MSPDebug stand-in\"\n"
               "echo \"bsl: something to say\" >&2\n"
               "[ -n \"$MSP_SLEEP\" ] && sleep \"$MSP_SLEEP\"\n"
               "exit \"${MSP_EXIT:-0}\"\n");
    tool.close();
    // Without the owner execute bit the script could not be started as a program.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    _path = qgetenv("PATH");
    // With the directory first, a lookup of mspdebug on PATH finds this script before any
    // installed tool; devicePathAndArguments checks that toolProgram returns exactly this path.
    qputenv("PATH", _dir.path().toLocal8Bit() + ":" + _path);
    // The child process inherits this variable, so the script knows where to record.
    qputenv("MSP_RECORD", _dir.filePath("arguments").toLocal8Bit());
    // Images in the formats the tool takes, and one it does not.
    const QList<QPair<QString, QByteArray>> files = {
        {"new firmware  v2.hex", ":100000003140000A3C4000023D40FE0F0F93062485\n:00000001FF\n"},
        {"fw.hex", ":020000040000FA\n:00000001FF\n"},
        {"fw.txt", "@c000\n31 40 00 0a\nq\n"},
        {"fw.elf", QByteArray("\x7f" "ELF\x01\x01\x01", 7) + QByteArray(64, '\0')},
        {"notes.txt", "Release notes: this is no firmware\n"},
    };
    // The name with two spaces checks that the path reaches the tool as one argument, unsplit.
    for (const auto& file : files) {
        QFile out(_dir.filePath(file.first));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }
}

// Runs after every slot. It puts the directory back in front of PATH, which toolThatCannotStart
// and toolInWorkingDirectoryIsNeverRun replace. It also drops MSP_SLEEP and MSP_EXIT, so the next
// test starts with a script that exits 0 at once.
void TestMspDebugFirmwareUpdateDialog::cleanup() {
    qputenv("PATH", _dir.path().toLocal8Bit() + ":" + _path);
    qunsetenv("MSP_SLEEP");
    qunsetenv("MSP_EXIT");
}

// Gives one entry per recorded line, or an empty list while no record exists. An argument holding
// a newline would come back as two entries, and an empty argument is dropped by SkipEmptyParts.
QStringList TestMspDebugFirmwareUpdateDialog::recordedArguments() const {
    QFile file(_dir.filePath("arguments"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// For example, setTool(0, 30) keeps the script alive for 30 seconds and then exits 0. A zero sleep
// sets nothing, and cleanup has already removed any earlier value.
void TestMspDebugFirmwareUpdateDialog::setTool(int exit_code, int sleep_s) {
    qputenv("MSP_EXIT", QByteArray::number(exit_code));
    if (sleep_s > 0)
        qputenv("MSP_SLEEP", QByteArray::number(sleep_s));
}

void TestMspDebugFirmwareUpdateDialog::devicePathAndArguments() {
    // A bare port name gets /dev/ in front; a path that is already absolute is kept as it is.
    QCOMPARE(MspDebugFirmwareUpdateDialog::devicePath("ttyUSB0"), QString("/dev/ttyUSB0"));
    QCOMPARE(MspDebugFirmwareUpdateDialog::devicePath("/dev/pts/7"), QString("/dev/pts/7"));
    QCOMPARE(MspDebugFirmwareUpdateDialog::toolProgram(), _dir.filePath("mspdebug"));
}

void TestMspDebugFirmwareUpdateDialog::runsTheToolWithExactArguments() {
    setTool(0);
    MspDebugFirmwareUpdateDialog dialog("ttyUSB0");
    QCOMPARE(dialog.windowTitle(), QString("Firmware Update"));
    const QString file = _dir.filePath("new firmware  v2.hex");
    dialog.setFirmwareFile(file);
    auto* start = dialog.findChild<QPushButton*>("_StartButton");
    auto* abort = dialog.findChild<QPushButton*>("_AbortButton");
    start->click();
    // These button states are checked right after the click, while the script is still starting or
    // running.
    QVERIFY(!start->isEnabled());
    QVERIFY(abort->isEnabled());
    // Waits for the line that the dialog writes when the process finishes with exit code 0.
    QTRY_VERIFY(dialog.logText().contains("Update successfull"));
    // Exactly five arguments; the path with two spaces arrives inside the single "prog <path>"
    // argument.
    QCOMPARE(recordedArguments(), QStringList({"-q", "-d", "/dev/ttyUSB0", "flash-bsl", "prog " + file}));
    // The log's first line names the port as given, not its /dev path.
    QVERIFY(dialog.logText().startsWith("Starting update on serial port 'ttyUSB0'\n\n"));
    QVERIFY(dialog.logText().contains("MSPDebug stand-in"));
    // Both the stdout and the stderr line reach the log.
    QVERIFY(dialog.logText().contains("bsl: something to say"));
    QVERIFY(start->isEnabled());
    QVERIFY(!abort->isEnabled());
}

void TestMspDebugFirmwareUpdateDialog::failureIsShown() {
    // Exit code 1 must give the failure line and never the success line.
    setTool(1);
    MspDebugFirmwareUpdateDialog dialog("ttyS1");
    dialog.setFirmwareFile(_dir.filePath("fw.hex"));
    dialog.findChild<QPushButton*>("_StartButton")->click();
    QTRY_VERIFY(dialog.logText().contains("Update failed"));
    QVERIFY(!dialog.logText().contains("Update successfull"));

    // No file: nothing starts.
    dialog.setFirmwareFile(QString());
    // The refusing box is modal and blocks inside click(). A zero-delay timer runs in the box's
    // own event loop, checks the text and accepts the box, so click() returns.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Please select a firmware file first"));
        box->accept();
    });
    dialog.findChild<QPushButton*>("_StartButton")->click();
    // With no file selected, the process never left NotRunning.
    QCOMPARE(dialog.process()->state(), QProcess::NotRunning);
}

void TestMspDebugFirmwareUpdateDialog::abortEndsTheTool() {
    setTool(0, 30);
    auto dialog = std::make_unique<MspDebugFirmwareUpdateDialog>("ttyUSB0");
    dialog->setFirmwareFile(_dir.filePath("fw.hex"));
    dialog->findChild<QPushButton*>("_StartButton")->click();
    // Waits until the script is really Running; otherwise it would sleep for 30 seconds.
    QTRY_COMPARE(dialog->process()->state(), QProcess::Running);
    dialog->findChild<QPushButton*>("_AbortButton")->click();
    // Compared without waiting, so the abort must have ended the process before click() returned.
    QCOMPARE(dialog->process()->state(), QProcess::NotRunning);
    QVERIFY(dialog->findChild<QPushButton*>("_StartButton")->isEnabled());

    // Closing while it runs ends it too.
    dialog->findChild<QPushButton*>("_StartButton")->click();
    QTRY_COMPARE(dialog->process()->state(), QProcess::Running);
    // reject(), as when the dialog is closed, must end the running process before it returns.
    dialog->reject();
    QCOMPARE(dialog->process()->state(), QProcess::NotRunning);
}

void TestMspDebugFirmwareUpdateDialog::toolThatCannotStart() {
    // No mspdebug can be found on this PATH, so starting gives a process error; cleanup restores
    // PATH afterwards.
    qputenv("PATH", "/nonexistent");
    MspDebugFirmwareUpdateDialog dialog("ttyUSB0");
    dialog.setFirmwareFile(_dir.filePath("fw.hex"));
    auto* start = dialog.findChild<QPushButton*>("_StartButton");
    start->click();
    QTRY_VERIFY(dialog.logText().contains("Process error occured: "));
    QVERIFY(start->isEnabled()); // the user can try again
}

void TestMspDebugFirmwareUpdateDialog::toolInWorkingDirectoryIsNeverRun() {
    // A folder holding a program where an old layout put the tool, started
    // from: it must not run, also not through a relative PATH entry.
    QTemporaryDir planted;
    QVERIFY(QDir(planted.path()).mkpath("data/mspdebug"));
    const QString marker = planted.filePath("planted-ran");
    // Both copies create the marker file when run; the marker's absence at the end shows that
    // neither ran.
    for (const QString& name : {QString("data/mspdebug/mspdebug"), QString("mspdebug")}) {
        QFile tool(planted.filePath(name));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(QString("#!/bin/sh\n: > '%1'\nexit 0\n").arg(marker).toLocal8Bit());
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(planted.path()));
    // ".", the empty entry and "data/mspdebug" each point into the working directory; toolProgram
    // must skip all three and find nothing.
    qputenv("PATH", ".::data/mspdebug:/nonexistent");
    QCOMPARE(MspDebugFirmwareUpdateDialog::toolProgram(), QString());
    {
        MspDebugFirmwareUpdateDialog dialog("ttyUSB0");
        dialog.setFirmwareFile(_dir.filePath("fw.hex"));
        dialog.findChild<QPushButton*>("_StartButton")->click();
        QTRY_VERIFY(dialog.logText().contains("Process error occured: "));
        QVERIFY(!dialog.logText().contains("Update successfull"));
        QVERIFY(dialog.findChild<QPushButton*>("_StartButton")->isEnabled());
    }
    // With the stand-in on an absolute PATH entry, that one runs.
    qputenv("PATH", ".:" + _dir.path().toLocal8Bit());
    // The "." entry is skipped and the absolute entry is found.
    QCOMPARE(MspDebugFirmwareUpdateDialog::toolProgram(), _dir.filePath("mspdebug"));
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(!QFile::exists(marker));
}

void TestMspDebugFirmwareUpdateDialog::menuEntryNeedsASerialPort() {
    RecordingDispatcher log;
    VirtualUnit unit;
    SystemWindowFixture fixture;
    // The unit is reached through connectTo, so the system has no serial port name for the menu to
    // use.
    QVERIFY(connectTo(fixture.system.get(), unit));
    SorvanDuzizMainMenuButtonGuiComponent menu(&fixture.pool);
    QString title;
    // Captures title by reference; the timer fires inside the modal box that
    // _openFirmwareUpdateDialog shows.
    QTimer::singleShot(0, [&title] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        QCOMPARE(box->text(), QString("Please use the 'Connection Settings' dialog to specify a serial port first"));
        box->accept();
    });
    menu._openFirmwareUpdateDialog();
    // title is set only if the box appeared, and it is read after the menu call has returned.
    QCOMPARE(title, QString("Serial port config missing"));
    // A missing setting costs nothing: the connection stays.
    QVERIFY(fixture.system->isConnected());
}

// Each row gives the first bytes of a file and the format name expected, where an empty name means
// not recognised. Blank lines before an Intel HEX record are skipped. A leading ':' or '@' that is
// not followed by hex counts for nothing.
void TestMspDebugFirmwareUpdateDialog::firmwareFormats_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("format");
    QTest::newRow("ELF") << QByteArray("\x7f" "ELF\x01\x01", 6) << "ELF";
    QTest::newRow("Intel HEX") << QByteArray(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n") << "Intel HEX";
    QTest::newRow("Intel HEX after a blank line") << QByteArray("\n  \n:00000001FF\n") << "Intel HEX";
    QTest::newRow("TI-TXT") << QByteArray("@C000\n31 40\nq\n") << "TI-TXT";
    QTest::newRow("text") << QByteArray("hello\n") << "";
    QTest::newRow("colon and no hex") << QByteArray(":hello world\n") << "";
    QTest::newRow("at and no address") << QByteArray("@home\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("ELF lookalike") << QByteArray("ELF\n") << "";
}

void TestMspDebugFirmwareUpdateDialog::firmwareFormats() {
    QFETCH(QByteArray, head);
    QFETCH(QString, format);
    QCOMPARE(MspDebugFirmwareUpdateDialog::firmwareFormat(head), format);
}

void TestMspDebugFirmwareUpdateDialog::checksBeforeDroppingTheLink() {
    setTool(0);
    RecordingDispatcher log;
    // The option gives the unit a serial path, so the system holds a port name that the menu can
    // pass to the dialog.
    VirtualUnit unit(QString(), {"--serial"});
    QVERIFY(unit.isReady());
    SystemWindowFixture fixture;
    QVERIFY(fixture.system->connectSerialSync(unit.serialPath(), 9600, "8N1"));
    QCOMPARE(fixture.system->serialPortName(), unit.serialPath());
    SorvanDuzizMainMenuButtonGuiComponent menu(&fixture.pool);

    // Each start: the file, and the title of the box refusing it (empty: the tool runs).
    const QList<QPair<QString, QString>> attempts = {
        {_dir.filePath("missing.hex"), "Firmware file not readable"},
        {_dir.path(), "Firmware file not readable"},
        {_dir.filePath("notes.txt"), "Unknown firmware file format"},
        {_dir.filePath("fw.txt"), QString()},
    };
    QStringList seen;
    bool connected_at_open = false;
    QStringList connected_after;
    // Everything below runs inside the dialog's modal loop. The zero-delay timer was queued before
    // _openFirmwareUpdateDialog blocked.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<MspDebugFirmwareUpdateDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        connected_at_open = fixture.system->isConnected();
        for (const auto& attempt : attempts) {
            dialog->setFirmwareFile(attempt.first);
            // A watcher is armed before the click only for attempts that must be refused, because
            // the box blocks inside click().
            if (!attempt.second.isEmpty()) {
                whenModal<QMessageBox>([&seen](QMessageBox* box) {
                    seen << box->windowTitle();
                    box->accept();
                });
            }
            dialog->findChild<QPushButton*>("_StartButton")->click();
            // A missing file, a directory and an unrecognised text file leave the link up; only
            // the accepted TI-TXT file releases it for the tool.
            connected_after << (fixture.system->isConnected() ? "connected" : "released");
        }
        QTRY_VERIFY(dialog->logText().contains("Update successfull"));
        dialog->reject();
    });
    menu._openFirmwareUpdateDialog();
    QVERIFY(connected_at_open);
    QCOMPARE(seen, QStringList({"Firmware file not readable", "Firmware file not readable",
                                "Unknown firmware file format"}));
    QCOMPARE(connected_after, QStringList({"connected", "connected", "connected", "released"}));
    // value(4) is the "prog" argument, or an empty string if fewer than five arguments were
    // recorded.
    QCOMPARE(recordedArguments().value(4), "prog " + _dir.filePath("fw.txt"));
}

QTEST_MAIN(TestMspDebugFirmwareUpdateDialog)
#include "tst_mspdebugfirmwareupdatedialog.moc"
