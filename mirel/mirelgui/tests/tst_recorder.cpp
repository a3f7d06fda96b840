/*
 * Tests Recorder, which writes the values of chosen device parameters to one CSV file per UTC day,
 * and the GUI component that resumes it from stored settings, shows a status row and offers a
 * dialog from the main menu. Each test builds a system with a unit it can command, starts a
 * recorder and reads the files back through fileLines and records. An injected clock set with
 * setClock decides the file's day and stamps disconnect lines, while value lines carry the SDK's
 * arrival time. Refusals and failures are checked through the refused and failed signals,
 * lastError and the log records a RecordingDispatcher collects.
 */
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <components/defaultmainmenubuttonguicomponent.h>
#include <recorder/defaultrecorderguicomponent.h>
#include <recorder/recorder.h>
#include <recorder/recorderdialog.h>
#include <widgets/mirelbistateled.h>

#include <subscriptionhandlingvelicparameter.h>

#include <QtTest>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <unistd.h>

using namespace mirel;

namespace {

// 2026-12-13T23:59:59.900Z: a tenth of a second before a new UTC day.
const qint64 lateEvening = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 900), Qt::UTC).toMSecsSinceEpoch();
// Named by the UTC day of lateEvening and of the day after; moving the clock 200 ms on from
// lateEvening switches the recorder from the first to the second.
const QString eveningFile = QStringLiteral("velic-2026-12-13.csv");
const QString morningFile = QStringLiteral("velic-2026-12-14.csv");
// The first column must be a UTC time with exactly three millisecond digits and a trailing Z.
const QRegularExpression csvTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));

// A file that is missing or cannot be opened reads as an empty list, so polling checks simply
// retry until the recorder has written it; SkipEmptyParts drops the empty piece after the final
// newline.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The data lines of `path` without their times ("laser:en,false").
QStringList records(const QString& path) {
    QStringList out;
    for (const QString& line : fileLines(path).mid(1))
        out.append(line.section(QLatin1Char(','), 1));
    return out;
}

// The 50 ms default keeps the tests fast; active is left at its default, since these tests call
// start directly.
RecorderSettings settingsFor(const QString& directory, const QStringList& paths, int interval_ms = 50) {
    RecorderSettings settings;
    settings.directory = directory;
    settings.paths = paths;
    settings.interval_ms = interval_ms;
    return settings;
}

// qobject_cast yields null for an unknown path or another class, so callers must pass the path of
// a parameter of that class.
SubscriptionHandlingVelicParameter* parameter(VelicSystem* system, const QString& path) {
    return qobject_cast<SubscriptionHandlingVelicParameter*>(system->findObject(path));
}

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    void valueText_data();
    void valueText();
    void recordsEveryUpdate();
    void newFileAtMidnight();
    void disconnectLinesAndGoesOn();
    void writeFailureStopsLoudly_data();
    void writeFailureStopsLoudly();
    void invalidSettingsRefused_data();
    void invalidSettingsRefused();
    void sharesThePagesSubscription();
    void componentResumesOnStart();
    void componentRefusesInvalidSettingsOnStart();
    void menuEntryAndDialog();
};

// Booleans print in lower case, numbers in their shortest exact form (one third needs 16 digits,
// 1e20 becomes 1e+20, 250.0 becomes 250), strings in quotes even when they look like numbers, with
// inner quotes doubled and CR and LF written as \r and \n so the quoted value stays on one line,
// bytes as lower-case hex, and lists as one quoted, space-separated string in which a string item
// is itself quoted.
void TestRecorder::valueText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("true") << QVariant(true) << QByteArray("bool") << "true";
    QTest::newRow("false") << QVariant(false) << QByteArray("bool") << "false";
    QTest::newRow("int") << QVariant(-1500) << QByteArray("int") << "-1500";
    QTest::newRow("tenth") << QVariant(0.1) << QByteArray("double") << "0.1";
    QTest::newRow("third") << QVariant(1.0 / 3) << QByteArray("double") << "0.3333333333333333";
    QTest::newRow("large") << QVariant(1e20) << QByteArray("double") << "1e+20";
    QTest::newRow("whole") << QVariant(250.0) << QByteArray("double") << "250";
    QTest::newRow("string") << QVariant(QStringLiteral("Pelgra 1560")) << QByteArray("QString") << "\"Pelgra 1560\"";
    QTest::newRow("string looking like a number") << QVariant(QStringLiteral("12")) << QByteArray("QString")
                                                  << "\"12\"";
    QTest::newRow("quotes, comma, line end") << QVariant(QStringLiteral("say \"hi\",\r\n")) << QByteArray("QString")
                                             << "\"say \"\"hi\"\",\\r\\n\"";
    QTest::newRow("binary") << QVariant(QByteArray("\x01\xab", 2)) << QByteArray("QByteArray") << "01ab";
    QTest::newRow("list") << QVariant(QVariantList{7, QStringLiteral("a b"), 2.5}) << QByteArray("QVariantList")
                          << "\"7 \"\"a b\"\" 2.5\"";
}

void TestRecorder::valueText() {
    QFETCH(QVariant, value);
    QFETCH(QByteArray, type);
    QFETCH(QString, text);
    // valueText is static and takes the type name separately from the value.
    QCOMPARE(Recorder::valueText(value, type), text);
}

// The fixed clock, a minute before lateEvening, puts the file on the evening's day; a path listed
// twice is recorded once in its first position, and start and stop each emit recordingChanged
// once.
void TestRecorder::recordsEveryUpdate() {
    QTemporaryDir dir;
    auto system = makeSystem<UserLevelSystem>();
    auto unit = connectedPausedUnit(system.get());
    QVERIFY(unit);
    Recorder recorder(system.get());
    recorder.setClock([] { return lateEvening - 60000; });
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    // A path named twice is recorded once.
    QVERIFY(recorder.start(settingsFor(dir.path(), {"laser:i-set", "laser:en", "system-model", "laser:en"})));
    QCOMPARE(recorder.settings().paths, QStringList({"laser:i-set", "laser:en", "system-model"}));
    QCOMPARE(changed.count(), 1);
    QVERIFY(recorder.isRecording());
    const QString file = dir.filePath(eveningFile);
    QCOMPARE(recorder.filePath(), file);

    // The flush timer brings the first values to the disk within a second.
    QTRY_COMPARE_WITH_TIMEOUT(records(file).size(), 3, 5000);
    QStringList lines = fileLines(file);
    QCOMPARE(lines.first(), QString("time,path,value"));
    QStringList got = records(file);
    // Sorted because the test does not rely on the order in which the three first values arrive.
    got.sort();
    QCOMPARE(got, QStringList({"laser:en,false", "laser:i-set,1500", "system-model,\"Pelgra 1560\""}));
    for (const QString& line : lines.mid(1)) {
        const QString time = line.section(QLatin1Char(','), 0, 0);
        QVERIFY2(csvTime.match(time).hasMatch(), qPrintable(line));
        // The SDK's own stamp: the time the value arrived, not the test's clock.
        const QDateTime stamp = QDateTime::fromString(time, Qt::ISODateWithMs);
        QVERIFY2(qAbs(stamp.msecsTo(QDateTime::currentDateTimeUtc())) < 60000, qPrintable(line));
    }

    // control asks the unit to change the value, which the subscription then reports to the
    // recorder.
    unit->control("set laser:i-set 1234");
    QTRY_VERIFY_WITH_TIMEOUT(records(file).contains("laser:i-set,1234"), 5000);
    recorder.stop();
    QCOMPARE(changed.count(), 2);
    QVERIFY(!recorder.isRecording());
    // Stopping adds nothing, so the changed value appears exactly once.
    QCOMPARE(records(file).count("laser:i-set,1234"), 1);
}

// The clock lambda captures now by reference, so moving now moves the recorder's day; the first
// update after the change goes to a new file with its own header, and the old file is left as it
// was.
void TestRecorder::newFileAtMidnight() {
    QTemporaryDir dir;
    auto system = makeSystem<UserLevelSystem>();
    auto unit = connectedPausedUnit(system.get());
    QVERIFY(unit);
    qint64 now = lateEvening;
    Recorder recorder(system.get());
    recorder.setClock([&now] { return now; });
    QVERIFY(recorder.start(settingsFor(dir.path(), {"laser:i-set"})));
    QTRY_COMPARE_WITH_TIMEOUT(records(dir.filePath(eveningFile)), QStringList({"laser:i-set,1500"}), 5000);

    // 23:59:59.900 plus 200 ms is 00:00:00.100 of the next UTC day.
    now += 200; // past midnight UTC
    unit->control("set laser:i-set 1300");
    QTRY_COMPARE_WITH_TIMEOUT(records(dir.filePath(morningFile)), QStringList({"laser:i-set,1300"}), 5000);
    QCOMPARE(fileLines(dir.filePath(morningFile)).first(), QString("time,path,value"));
    QCOMPARE(recorder.filePath(), dir.filePath(morningFile));
    QCOMPARE(records(dir.filePath(eveningFile)), QStringList({"laser:i-set,1500"}));
}

// Starting an hour before lateEvening, a dropped command link and later a stopped unit each add
// one disconnected line per path, and reconnecting only resumes ordinary value lines.
void TestRecorder::disconnectLinesAndGoesOn() {
    QTemporaryDir dir;
    auto system = makeSystem<UserLevelSystem>();
    auto unit = connectedPausedUnit(system.get());
    QVERIFY(unit);
    qint64 now = lateEvening - 3600000;
    Recorder recorder(system.get());
    recorder.setClock([&now] { return now; });
    QVERIFY(recorder.start(settingsFor(dir.path(), {"laser:i-set", "laser:en"})));
    const QString file = dir.filePath(eveningFile);
    QTRY_COMPARE_WITH_TIMEOUT(records(file).size(), 2, 5000);

    // The link drops: one line per path, stamped by the clock.
    QSignalSpy toggled(system.get(), &AbstractSystem::connectedToggled);
    unit->control("drop cmd");
    QTRY_COMPARE_WITH_TIMEOUT(records(file).count("laser:i-set,disconnected"), 1, 5000);
    QCOMPARE(records(file).count("laser:en,disconnected"), 1);
    const QString dropLine = fileLines(file).filter("laser:i-set,disconnected").first();
    // Disconnect lines take the injected clock: lateEvening minus 3600000 ms reads 22:59:59.900Z.
    QCOMPARE(dropLine, QString("2026-12-13T22:59:59.900Z,laser:i-set,disconnected"));
    QVERIFY(recorder.isRecording());

    // Back again: the recording goes on with fresh values.
    QVERIFY(connectTo(system.get(), *unit));
    unit->control("set laser:i-set 1111");
    QTRY_VERIFY_WITH_TIMEOUT(records(file).contains("laser:i-set,1111"), 5000);
    // Returning adds no disconnected line of its own.
    QCOMPARE(records(file).count("laser:i-set,disconnected"), 1);

    // The unit stops: each path is marked once more.
    unit->stop();
    QTRY_COMPARE_WITH_TIMEOUT(records(file).count("laser:i-set,disconnected"), 2, 10000);
    QCOMPARE(records(file).count("laser:en,disconnected"), 2);
    // A further 300 ms must not add a third mark for the same stop.
    QTest::qWait(300);
    QCOMPARE(records(file).count("laser:en,disconnected"), 2);
}

// Two ways to make the next day's file unwritable: a symbolic link to /dev/full, where writes fail
// for lack of space, or a directory under the file's name; reason is the system's message for
// each.
void TestRecorder::writeFailureStopsLoudly_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << "full" << "No space left on device";
    QTest::newRow("directory in the way") << "directory" << "Is a directory";
}

// The evening file is written first; moving the clock past midnight and changing the value then
// makes the recorder open the blocked file, which must stop it with a single failed signal naming
// the reason and the file.
void TestRecorder::writeFailureStopsLoudly() {
    QFETCH(QString, blocker);
    QFETCH(QString, reason);
    RecordingDispatcher log;
    QTemporaryDir dir;
    auto system = makeSystem<UserLevelSystem>();
    auto unit = connectedPausedUnit(system.get());
    QVERIFY(unit);
    qint64 now = lateEvening;
    Recorder recorder(system.get());
    recorder.setClock([&now] { return now; });
    QVERIFY(recorder.start(settingsFor(dir.path(), {"laser:i-set"})));
    QTRY_COMPARE_WITH_TIMEOUT(records(dir.filePath(eveningFile)).size(), 1, 5000);

    // Tomorrow's file cannot take anything (ways that hold for root too).
    if (blocker == "full")
        QVERIFY(QFile::link("/dev/full", dir.filePath(morningFile)));
    else
        QVERIFY(QDir(dir.path()).mkdir(morningFile));
    QSignalSpy failed(&recorder, &Recorder::failed);
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    now += 200;
    unit->control("set laser:i-set 1400");
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    QVERIFY2(failed.first().first().toString().contains(reason), qPrintable(failed.first().first().toString()));
    QVERIFY(failed.first().first().toString().contains(morningFile));
    QVERIFY(!recorder.isRecording());
    // The spy was attached after start, so its only emission is the stop, carrying false.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), false);
    QCOMPARE(recorder.lastError(), failed.first().first().toString());
    // Said in the log, and the unit is no longer asked for the recorder.
    bool logged = false;
    for (const LogMessage& record : log.handler->records)
        logged |= record.level() == LogMessage::Error && record.title() == "Recording stopped" &&
                  record.message().contains(reason);
    QVERIFY(logged);
    QVERIFY(!parameter(system.get(), "laser:i-set")->hasSubscription(&recorder, Recorder::SubscriberId));
}

// directory is resolved inside the temporary directory, "gone" not existing and "." being that
// directory itself; interval is a QVariant so a non-numeric setting can be stored.
void TestRecorder::invalidSettingsRefused_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory missing") << "gone" << QStringList{"laser:en"} << QVariant(1000) << "does not exist";
    QTest::newRow("no directory") << "" << QStringList{"laser:en"} << QVariant(1000) << "No directory";
    QTest::newRow("path not in the model") << "." << QStringList{"laser:en", "laser:nope"} << QVariant(1000)
                                           << "'laser:nope' is not in the device model";
    QTest::newRow("a command") << "." << QStringList{"laser:save-i-set"} << QVariant(1000)
                               << "'laser:save-i-set' is not a parameter";
    QTest::newRow("a module") << "." << QStringList{"laser"} << QVariant(1000) << "'laser' is not a parameter";
    QTest::newRow("negative interval") << "." << QStringList{"laser:en"} << QVariant(-5) << "cannot be negative";
    QTest::newRow("interval not a number") << "." << QStringList{"laser:en"} << QVariant("fast")
                                           << "not a number";
    QTest::newRow("no paths") << "." << QStringList{} << QVariant(1000) << "No parameter";
}

void TestRecorder::invalidSettingsRefused() {
    QFETCH(QString, directory);
    QFETCH(QStringList, paths);
    QFETCH(QVariant, interval);
    QFETCH(QString, reason);
    RecordingDispatcher log;
    QTemporaryDir dir;
    SystemWindowFixture fixture;
    fixture.settings->setValue("Recorder/Active", true);
    // An empty row value stays an empty setting instead of being joined to the temporary
    // directory's path.
    fixture.settings->setValue("Recorder/Directory", directory.isEmpty() ? QString() : dir.filePath(directory));
    fixture.settings->setValue("Recorder/Paths", paths);
    fixture.settings->setValue("Recorder/IntervalMs", interval);
    // The settings go through QSettings and RecorderSettings::read, so the refusal covers what
    // reading yields, such as a non-numeric interval.
    const RecorderSettings settings = RecorderSettings::read(fixture.settings);

    Recorder recorder(fixture.system.get());
    QSignalSpy refused(&recorder, &Recorder::refused);
    // A refusal is complete: start returns false, refused fires once, and lastError and a single
    // warning log carry the same text.
    QVERIFY(!recorder.start(settings));
    QVERIFY(!recorder.isRecording());
    QCOMPARE(refused.count(), 1);
    QVERIFY2(refused.first().first().toString().contains(reason), qPrintable(refused.first().first().toString()));
    QCOMPARE(recorder.lastError(), refused.first().first().toString());
    QCOMPARE(log.handler->records.size(), 1);
    QCOMPARE(log.handler->records.first().level(), int(LogMessage::Warning));
    QCOMPARE(log.handler->records.first().title(), QString("Recorder settings refused"));
    QCOMPARE(log.handler->records.first().message(), recorder.lastError());
    // Nothing written, nothing subscribed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    // In the "path not in the model" row laser:en is valid, so its zero count shows the list is
    // rejected before any path is subscribed.
    QCOMPARE(parameter(fixture.system.get(), "laser:en")->subscriptionCount(), 0);
}

// The page subscribes at 200 ms; the recorder joins the same parameter at 1000 ms, which raises
// the count to two but leaves the unit's interval at the page's 200.
void TestRecorder::sharesThePagesSubscription() {
    QTemporaryDir dir;
    auto system = makeSystem<UserLevelSystem>();
    auto unit = connectedPausedUnit(system.get());
    QVERIFY(unit);
    auto* current = parameter(system.get(), "laser:i-set");
    QObject page;
    QVERIFY(current->subscribe(&page, "page", 200));
    QCOMPARE(current->subscriptionInterval(), 200u);

    Recorder recorder(system.get());
    QVERIFY(recorder.start(settingsFor(dir.path(), {"laser:i-set"}, 1000)));
    QCOMPARE(current->subscriptionCount(), 2);
    QCOMPARE(current->subscriptionInterval(), 200u); // the page's pace, one subscription
    QTRY_VERIFY_WITH_TIMEOUT(records(recorder.filePath()).contains("laser:i-set,1500"), 5000);

    // Clearing the trace first means any unsubscribe traffic found afterwards comes from stop.
    unit->clearTrace();
    recorder.stop();
    QVERIFY(current->hasSubscription(&page, "page"));
    QCOMPARE(current->subscriptionCount(), 1);
    QCOMPARE(current->subscriptionInterval(), 200u);
    QTest::qWait(200);
    // No unsubscribe reaches the unit for i-set, since the page still holds its subscription.
    QCOMPARE(unit->traceMatching("i-set").filter("unsub", Qt::CaseInsensitive), QStringList());
    // Still monitored for the page.
    unit->control("set laser:i-set 1010");
    // QOverload picks the valueChanged overload that carries a QVariant.
    QSignalSpy values(current, QOverload<QVariant>::of(&VelicParameter::valueChanged));
    QTRY_VERIFY_WITH_TIMEOUT(!values.isEmpty() && values.last().first().toInt() == 1010, 5000);
}

// Settings stored with active set make setup start recording at once, with the status row in the
// window's status bar and the lamp RedOn.
void TestRecorder::componentResumesOnStart() {
    QTemporaryDir dir;
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    RecorderSettings stored = settingsFor(dir.path(), {"laser:i-set", "laser:en"}, 500);
    stored.active = true;
    stored.write(fixture.settings);
    auto unit = connectedPausedUnit(fixture.system.get());
    QVERIFY(unit);
    {
        DefaultRecorderGuiComponent component(&fixture.pool);
        QVERIFY(component.execute("setup"));
        QVERIFY(component.recorder()->isRecording());
        QVERIFY(component.statusRow()->isVisibleTo(&fixture.window));
        QVERIFY(fixture.window.statusBar()->findChildren<QWidget*>().contains(component.statusRow()));
        QCOMPARE(component.lamp()->ledStyle(), MirelLED::RedOn);
        QVERIFY(!component.messageBox());
        QTRY_COMPARE_WITH_TIMEOUT(records(component.recorder()->filePath()).size(), 2, 5000);

        // Closing while recording: it resumes at the next start.
        QVERIFY(component.execute("close"));
        QCOMPARE(fixture.settings->value("Recorder/Active").toBool(), true);
        // Closing stops the recorder and drops its subscription, leaving laser:en with no
        // subscriber.
        QVERIFY(!component.recorder()->isRecording());
        QCOMPARE(parameter(fixture.system.get(), "laser:en")->subscriptionCount(), 0);
    }
    DefaultRecorderGuiComponent again(&fixture.pool);
    QVERIFY(again.execute("setup"));
    QVERIFY(again.recorder()->isRecording());
    QCOMPARE(again.recorder()->settings().paths, QStringList({"laser:i-set", "laser:en"}));
    QCOMPARE(again.recorder()->settings().interval_ms, 500);
    // Four records and a single header mean the resumed recording appended to the same day's file.
    QTRY_COMPARE_WITH_TIMEOUT(records(again.recorder()->filePath()).size(), 4, 5000);
    QCOMPARE(fileLines(again.recorder()->filePath()).count("time,path,value"), 1); // appended
}

// Stored settings naming a missing directory: setup still succeeds but does not record, shows a
// non-modal message box with the reason and clears Recorder/Active, so the next start does not try
// again.
void TestRecorder::componentRefusesInvalidSettingsOnStart() {
    QTemporaryDir dir;
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    RecorderSettings stored = settingsFor(dir.filePath("gone"), {"laser:en"});
    stored.active = true;
    stored.write(fixture.settings);
    DefaultRecorderGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    QVERIFY(!component.recorder()->isRecording());
    QVERIFY(component.statusRow()->isHidden());
    QVERIFY(component.messageBox() && component.messageBox()->isVisible());
    QVERIFY(!component.messageBox()->isModal());
    QCOMPARE(component.messageBox()->windowTitle(), QString("Recording not resumed"));
    QVERIFY(component.messageBox()->text().contains("does not exist"));
    QVERIFY(log.handler->titles().contains("Recorder settings refused"));
    QCOMPARE(fixture.settings->value("Recorder/Active").toBool(), false);
    QCOMPARE(fixture.settings->value("Recorder/Directory").toString(), dir.filePath("gone")); // kept for the dialog
}

// The button is registered in the pool before either component's setup, and the recorder component
// adds its "Record" entry to the menu built on it.
void TestRecorder::menuEntryAndDialog() {
    QTemporaryDir dir;
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    QPushButton button;
    fixture.pool.setResource(&button, ResourcePool::MainMenuButtonId);
    DefaultMainMenuButtonGuiComponent menu(&fixture.pool);
    QVERIFY(menu.execute("setup"));
    DefaultRecorderGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));

    // "Record" comes after the view entries, before "System Information".
    QStringList texts;
    // Separators are listed as "-", so the entry must be followed by a separator and then "System
    // Information".
    for (QAction* action : button.menu()->actions())
        texts.append(action->isSeparator() ? QString("-") : action->text());
    const int record = texts.indexOf("Record");
    // A positive index means at least one entry precedes "Record".
    QVERIFY(record > 0);
    QCOMPARE(texts.mid(record + 1, 2), QStringList({"-", "System Information"}));

    component.menuAction()->trigger();
    RecorderDialog* dialog = component.dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Record"));
    // A fresh dialog offers 1000 ms and a Start button, and lists parameters such as tec1:temp but
    // not commands.
    QCOMPARE(dialog->intervalBox()->value(), 1000);
    QCOMPARE(dialog->startStopButton()->text(), QString("Start"));
    QVERIFY(dialog->pathList()->findItems("tec1:temp", Qt::MatchExactly).size() == 1);
    QVERIFY(dialog->pathList()->findItems("laser:save-i-set", Qt::MatchExactly).isEmpty()); // a command

    // The search narrows the list.
    dialog->filterEdit()->setText("TEC1");
    // The upper-case filter still matches the lower-case names, so the search ignores case; items
    // without "tec1" are hidden.
    for (int row = 0; row < dialog->pathList()->count(); ++row) {
        QListWidgetItem* item = dialog->pathList()->item(row);
        QCOMPARE(item->isHidden(), !item->text().contains("tec1"));
    }

    // A directory that is not there: refused in the dialog.
    dialog->pathList()->findItems("tec1:temp", Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    dialog->directoryEdit()->setText(dir.filePath("gone"));
    // Start with a missing directory is refused inside the dialog: nothing records and
    // Recorder/Active stays false.
    QTest::mouseClick(dialog->startStopButton(), Qt::LeftButton);
    QVERIFY(!component.recorder()->isRecording());
    QVERIFY(dialog->statusLabel()->text().contains("does not exist"));
    QCOMPARE(fixture.settings->value("Recorder/Active").toBool(), false);

    dialog->directoryEdit()->setText(dir.path());
    dialog->intervalBox()->setValue(300);
    // A valid start locks the directory field, turns the button into Stop, shows the status row
    // and stores the paths, interval and directory with Active true.
    QTest::mouseClick(dialog->startStopButton(), Qt::LeftButton);
    QVERIFY(component.recorder()->isRecording());
    QCOMPARE(dialog->startStopButton()->text(), QString("Stop"));
    QVERIFY(!dialog->directoryEdit()->isEnabled());
    QVERIFY(dialog->statusLabel()->text().contains(dir.path()));
    QVERIFY(!component.statusRow()->isHidden());
    QCOMPARE(fixture.settings->value("Recorder/Active").toBool(), true);
    QCOMPARE(fixture.settings->value("Recorder/Paths").toStringList(), QStringList({"tec1:temp"}));
    QCOMPARE(fixture.settings->value("Recorder/IntervalMs").toInt(), 300);
    QCOMPARE(fixture.settings->value("Recorder/Directory").toString(), dir.path());

    // Stopping clears only Recorder/Active; the chosen paths stay stored for the next start.
    QTest::mouseClick(dialog->startStopButton(), Qt::LeftButton);
    QVERIFY(!component.recorder()->isRecording());
    QCOMPARE(dialog->startStopButton()->text(), QString("Start"));
    QVERIFY(component.statusRow()->isHidden());
    QCOMPARE(fixture.settings->value("Recorder/Active").toBool(), false);
    QCOMPARE(fixture.settings->value("Recorder/Paths").toStringList(), QStringList({"tec1:temp"}));
}

QTEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
