// The service report against the virtual unit: sections in order, red
// lines for what is missing or fails, the micro-mover positions, texts
// from the unit kept as they are, a responsive and guarded reload, value
// formatting, the proposed file name and saving.
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <velicfixture.h>
#include <windowfixture.h>

#include <systeminformationgroupbox.h>

#include <mirelmain/mirelsettings.h>
#include <veliccommand.h>

#include <QFileDialog>
#include <QDateTime>
#include <QStandardPaths>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

using namespace mirel;

namespace {

// The colour of the text `fragment` in the line of the area that starts with `line`.
QColor colorOf(QTextEdit* area, const QString& line, const QString& fragment) {
    // Walks every text block, and within each matching line the fragments, returning the
    // foreground colour of the first fragment containing the text.
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().startsWith(line))
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(fragment))
                return it.fragment().charFormat().foreground().color();
        }
    }
    // An invalid colour when no line or fragment matches, so a comparison with kRed then fails.
    return QColor();
}

const QColor kRed("#CC0000");

} // namespace

class TestSystemInformationGroupBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportOfTheUnit();
    void reloadStaysResponsiveAndRefusesReentry();
    void boxDeletedDuringReload();
    void systemDeletedDuringReload();
    void linkLostDuringReload();
    void formatting_data();
    void formatting();
    void proposedFileName_data();
    void proposedFileName();
    void saveToFile();
    void saveFailureIsShown();

private:
    // The three per-position commands are looked up in the system by name; positions is the number
    // of Pos lines, 53 giving Pos00 to Pos52.
    SystemInformationGroupBox* makeBox(int positions = 53) {
        auto command = [this](const char* name) { return qobject_cast<VelicCommand*>(_system->findObject(name)); };
        _box = new SystemInformationGroupBox(command("counter-pos"), command("starts-pos"), command("errors-pos"),
                                             positions);
        return _box;
    }
    // The report as lines, split on newlines of the area's plain text.
    QStringList lines() const { return _box->textArea()->toPlainText().split(QLatin1Char('\n')); }

    QTemporaryDir _models;
    QString _unit_model; // what the unit plays: no TEC2, no laser:us-len, no errors-pos, system-i real
    QString _gui_model;  // what the GUI knows: no TEC2, system-i real
    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<WindowFixture> _window;
    std::unique_ptr<VelicSystem> _system;
    // A guarded pointer, so it becomes null when the box is deleted by a parent, as
    // boxDeletedDuringReload expects, and cleanup's delete is then a no-op.
    QPointer<SystemInformationGroupBox> _box;
};

// Both models lack TEC2 and make system-i real; the unit's also lacks us-len and the errors-pos
// command, so the GUI asks for them and the unit answers with its own errors.
void TestSystemInformationGroupBox::initTestCase() {
    const QPair<QString, QString> noTec2(R"(<module name="TEC2">.*?</module>)", "");
    const QPair<QString, QString> realPower(R"(<param name="system-i" type="INTEGER")",
                                            R"(<param name="system-i" type="REAL")");
    _gui_model = writeProductModelVariant(_models, "gui.xml", {noTec2, realPower});
    _unit_model = writeProductModelVariant(_models, "unit.xml",
                             {noTec2, realPower, {R"(<param name="us-len".*?</param>)", ""},
                              {R"(<cmd name="errors-pos">.*?</cmd>)", ""}});
    QVERIFY(!_gui_model.isEmpty() && !_unit_model.isEmpty());
}

void TestSystemInformationGroupBox::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _window = std::make_unique<WindowFixture>();
    _system = makeSystem(_gui_model);
    QVERIFY(_system);
    _window->pool.setSystem(_system.get(), 0);
    // The fixture's pool must be the global ResourcePool instance for the tests below.
    QCOMPARE(ResourcePool::instance(), &_window->pool);
    _unit = connectedPausedUnit(_system.get(), _unit_model);
    QVERIFY(_unit);
    // A serial with < and & shows whether unit texts are kept literally instead of read as markup.
    QCOMPARE(_unit->control("set serial-number \"A<B&C\""), QStringLiteral("ok"));
    QCOMPARE(_unit->control("set system-i 25.5"), QStringLiteral("ok"));
    QCOMPARE(_unit->control("set stepper:pos 7"), QStringLiteral("ok"));
}

void TestSystemInformationGroupBox::cleanup() {
    delete _box.data();
    _system.reset();
    _window.reset();
    _unit.reset();
    _log.reset();
}

void TestSystemInformationGroupBox::reportOfTheUnit() {
    SystemInformationGroupBox* box = makeBox();
    QCOMPARE(box->title(), QString("System Information"));
    QCOMPARE(box->reloadButton()->text(), QString("Reload"));
    QCOMPARE(box->saveButton()->text(), QString("Save to file"));
    // The click returns only after the reload has finished: the box is no longer reloading and the
    // button is enabled again.
    box->reloadButton()->click();
    QVERIFY(!box->isReloading());
    QVERIFY(box->reloadButton()->isEnabled());
    const QStringList text = lines();

    // First when and by what it was made: UTC and local time, the program's
    // and the libraries' versions.
    QCOMPARE(text.first(), QString("--- Service Report ---"));
    // The time follows the first ": "; fromString gives a local time, so the spec is set to UTC
    // before comparing with the current UTC time within ten minutes.
    QDateTime utc = QDateTime::fromString(text.value(1).section(": ", 1), "yyyy-MM-dd hh:mm:ss 'UTC'");
    QVERIFY2(text.value(1).startsWith("'Created (UTC)': ") && utc.isValid(), qPrintable(text.value(1)));
    utc.setTimeSpec(Qt::UTC);
    QVERIFY(qAbs(utc.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    // Replacing the blank with 'T' turns the local stamp into ISO form; both stamps must name the
    // same second.
    const QDateTime local = QDateTime::fromString(text.value(2).section(": ", 1).replace(' ', 'T'), Qt::ISODate);
    QVERIFY2(text.value(2).startsWith("'Created (local time)': ") && local.isValid(), qPrintable(text.value(2)));
    QCOMPARE(local.toUTC().toSecsSinceEpoch(), utc.toSecsSinceEpoch());
    QCOMPARE(text.value(3), QString("'Program': MIREL <UNKNOWN-PRODUCT> <UNKNOWN-VERSION>"));
    QCOMPARE(text.value(4), QString("'Mirel': 6.0.0"));
    QCOMPARE(text.value(5), QString("'Velic-SDK': 2.0.0"));

    // Sections in order, each after an empty line.
    const QStringList sections = {"--- System ---", "--- Error Counters ---", "--- Laser ---", "--- TEC1 ---",
                                  "--- TEC2 ---",   "--- LaserOn ---",       "--- MicroMover ---",
                                  "[PosXX: Starts | Runtime | Errors]"};
    int previous = -1;
    for (const QString& section : sections) {
        // indexOf gives -1 for a missing section, which fails at > previous; at > 6 keeps every
        // section after the six header lines.
        const int at = text.indexOf(section);
        QVERIFY2(at > previous, qPrintable(section));
        QVERIFY(at > 6 && text.at(at - 1).isEmpty());
        previous = at;
    }

    // Values as the unit holds them; a text of the unit is neither lost nor markup.
    QVERIFY(text.contains("'serial-number': A<B&C"));
    // A real value without a precision is written with six decimals.
    QVERIFY(text.contains("'system-i': 25.500000"));
    QVERIFY(text.contains("'system-model': Pelgra 1560"));
    QVERIFY(text.contains("'tec1:en': true"));
    // The report shows the unit's raw stepper position, 7, as set in init.
    QVERIFY(text.contains("'stepper:pos (Stepper Position -1)': 7"));

    // A model without TEC2: every line of it red, and the report goes on.
    for (const char* name : {"tec2:en", "tec2:temp", "tec2:temp-sp", "tec2:i", "tec2:max-i"}) {
        // Parameters the GUI model does not know are reported as PARAMETER NOT FOUND, in red, and
        // the later sections still follow.
        const QString line = QStringLiteral("'%1': PARAMETER NOT FOUND").arg(name);
        QVERIFY2(text.contains(line), name);
        QCOMPARE(colorOf(box->textArea(), line, "PARAMETER NOT FOUND"), kRed);
    }
    // A parameter the unit does not know: its error, red.
    QVERIFY(text.contains("'laser:us-len': No such parameter"));
    QCOMPARE(colorOf(box->textArea(), "'laser:us-len'", "No such parameter"), kRed);
    // Only error texts are red; the unit's own serial text keeps the normal colour.
    QVERIFY(colorOf(box->textArea(), "'serial-number'", "A<B&C") != kRed);

    // One line per micro-mover position, Pos00 ... Pos52; a failing command red and quoted.
    const QStringList positions = text.filter(QRegularExpression("^Pos\\d\\d: "));
    QCOMPARE(positions.size(), 53);
    // Starts and runtime come from the unit; the errors column fails because the unit lacks
    // errors-pos, and that error is quoted.
    QCOMPARE(positions.first(), QString("Pos00: 12 | 100 | \"No such command\""));
    QCOMPARE(positions.last(), QString("Pos52: 168 | 464 | \"No such command\""));
    QCOMPARE(text.last(), positions.last());
    // One starts-pos request per position, 53 in all.
    QCOMPARE(_unit->traceMatching("(exec 'starts-pos").size(), 53);
    QCOMPARE(colorOf(box->textArea(), "Pos07:", "\"No such command\""), kRed);
    // On the same line the numbers stay uncoloured; only the quoted error is red.
    QVERIFY(colorOf(box->textArea(), "Pos07:", "33") != kRed);

    // How it looks with the product's style sheet (for a developer to open).
    qApp->setStyleSheet(MirelSettings::buildStyleSheet(":/stylesheet/default_stylesheet.ini"));
    // The box is grabbed at a fixed size, scrolled a third down, and saved beside the test binary;
    // the style sheet is cleared afterwards so later tests run unstyled.
    box->resize(640, 720);
    box->textArea()->verticalScrollBar()->setValue(box->textArea()->verticalScrollBar()->maximum() / 3);
    QVERIFY(box->grab().save(QCoreApplication::applicationDirPath() + "/system-information.png"));
    qApp->setStyleSheet(QString());

    // A second reload replaces the first (its time apart).
    box->reloadButton()->click();
    // The first three lines hold the title and the two time stamps, which may differ between
    // reloads; everything after must be identical.
    QCOMPARE(lines().mid(3), text.mid(3));
}

void TestSystemInformationGroupBox::reloadStaysResponsiveAndRefusesReentry() {
    SystemInformationGroupBox* box = makeBox();
    // A zero-interval timer ticks whenever the event loop runs, so ticks counts how often the
    // reload let events through.
    int ticks = 0;
    bool disabled = true;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        // The flag stays true only if every tick saw the reload running and both buttons disabled.
        disabled = disabled && box->isReloading() && !box->reloadButton()->isEnabled() && !box->saveButton()->isEnabled();
        // A second reload while one runs is refused; the running one goes on.
        QMetaObject::invokeMethod(box, "_reloadSystemInformation");
    });
    timer.start(0);
    box->reloadButton()->click();
    timer.stop();
    QVERIFY(ticks > 10); // the event loop ran during the reload
    QVERIFY(disabled);
    // The slot invoked on every tick must not start a second report: exactly one System section
    // and 53 positions.
    QCOMPARE(lines().count("--- System ---"), 1);
    QCOMPARE(lines().filter(QRegularExpression("^Pos\\d\\d: ")).size(), 53);
    QVERIFY(box->reloadButton()->isEnabled());
    QVERIFY(box->saveButton()->isEnabled());
}

void TestSystemInformationGroupBox::boxDeletedDuringReload() {
    // The page holding the box is rebuilt while the report is read.
    auto* page = new QWidget;
    SystemInformationGroupBox* box = makeBox();
    box->setParent(page);
    QTimer timer;
    // The page is the connection's context, so once it is deleted the timer's lambda no longer
    // runs.
    connect(&timer, &QTimer::timeout, page, [&] {
        if (lines().size() > 20)
            delete page;
    });
    timer.start(0);
    // Invoking the slot directly runs the reload; it must return once the box is gone, leaving the
    // guarded pointer null.
    QMetaObject::invokeMethod(box, "_reloadSystemInformation");
    QVERIFY(!_box);
    // It stopped: the positions were never asked for.
    QVERIFY(_unit->traceMatching("(exec 'starts-pos").size() < 53);
}

void TestSystemInformationGroupBox::systemDeletedDuringReload() {
    SystemInformationGroupBox* box = makeBox();
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // The system is dropped once, after more than three positions are in the report.
        if (_system && lines().filter(QRegularExpression("^Pos\\d\\d: ")).size() > 3)
            _system.reset();
    });
    timer.start(0);
    box->reloadButton()->click();
    timer.stop();
    // The reload ends with a final line naming the lost system and re-enables the button.
    QCOMPARE(lines().last(), QString("Reload aborted: the connection to the device system is gone"));
    QVERIFY(lines().filter(QRegularExpression("^Pos\\d\\d: ")).size() < 53);
    QVERIFY(box->reloadButton()->isEnabled());

    // Without a system, every line says so.
    box->reloadButton()->click();
    // A reload with no system still writes every line, each parameter as PARAMETER NOT FOUND and
    // all 53 positions.
    QVERIFY(lines().contains("'serial-number': PARAMETER NOT FOUND"));
    QCOMPARE(lines().filter(QRegularExpression("^Pos\\d\\d: ")).size(), 53);
}

void TestSystemInformationGroupBox::linkLostDuringReload() {
    // A unit that stops answering ends in a time-out that closes the link;
    // the rest of the report would only be error lines, each a request.
    SystemInformationGroupBox* box = makeBox();
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // The link is dropped only while still connected, so the unit is told once per connection.
        if (lines().filter(QRegularExpression("^Pos\\d\\d: ")).size() > 3 && _system->isConnected()) {
            _unit->control("drop cmd");
            _unit->control("drop mon");
        }
    });
    timer.start(0);
    box->reloadButton()->click();
    timer.stop();
    // The time-out that closes the link ends the reload with a final line, leaving both buttons
    // usable.
    QCOMPARE(lines().last(), QString("Reload aborted: the connection to the device was lost"));
    QVERIFY(lines().filter(QRegularExpression("^Pos\\d\\d: ")).size() < 53);
    QVERIFY(box->reloadButton()->isEnabled());
    QVERIFY(box->saveButton()->isEnabled());
}

// A precision of -1 means the default six decimals; strip removes trailing zeros and then a
// trailing point, so 25.0 becomes "25".
void TestSystemInformationGroupBox::formatting_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QString>("text");
    QTest::newRow("true") << QVariant(true) << -1 << false << "true";
    QTest::newRow("false") << QVariant(false) << -1 << false << "false";
    QTest::newRow("integer") << QVariant(-42) << -1 << false << "-42";
    QTest::newRow("real") << QVariant(25.5) << -1 << false << "25.500000";
    QTest::newRow("real, 2 decimals") << QVariant(25.5) << 2 << false << "25.50";
    QTest::newRow("real, stripped") << QVariant(25.5) << -1 << true << "25.5";
    QTest::newRow("whole real, stripped") << QVariant(25.0) << -1 << true << "25";
    QTest::newRow("text") << QVariant("Pelgra 1560") << -1 << false << "Pelgra 1560";
    QTest::newRow("binary") << QVariant(QByteArray("\x01\x02", 2)) << -1 << false << "<Binary Data>";
    QTest::newRow("none") << QVariant() << -1 << false << "No Return Value";
    QTest::newRow("other") << QVariant(QPoint(1, 2)) << -1 << false << "<Unknown Data-Type>";
}

void TestSystemInformationGroupBox::formatting() {
    QFETCH(QVariant, value);
    QFETCH(int, precision);
    QFETCH(bool, strip);
    QFETCH(QString, text);
    QCOMPARE(SystemInformationGroupBox::formatValue(value, precision, strip), text);
}

void TestSystemInformationGroupBox::proposedFileName_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    // The serial is appended after "SN"; slashes, backslashes, colons, blanks and markup signs are
    // dropped while letters, digits, dots, dashes and underscores stay, and nothing left gives the
    // plain name.
    QTest::newRow("plain") << "1234" << "system_information_SN1234.txt";
    QTest::newRow("empty") << "" << "system_information.txt";
    QTest::newRow("dots and dashes") << "VU-0001.b_2" << "system_information_SNVU-0001.b_2.txt";
    QTest::newRow("a path") << "../../etc/passwd" << "system_information_SN....etcpasswd.txt";
    QTest::newRow("markup and blanks") << "A<B& C" << "system_information_SNABC.txt";
    QTest::newRow("nothing usable") << "/\\: " << "system_information.txt";
}

void TestSystemInformationGroupBox::proposedFileName() {
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QCOMPARE(SystemInformationGroupBox::proposedFileName(serial), name);
}

void TestSystemInformationGroupBox::saveToFile() {
    // A serial with a blank and a slash tests the cleaning of the proposed name: "SN 42/7" gives
    // "SNSN427".
    QCOMPARE(_unit->control("set serial-number \"SN 42/7\""), QStringLiteral("ok"));
    QCOMPARE(_unit->control("set system-model \"Pelgra <1560> & co\""), QStringLiteral("ok"));
    // Three positions keep the report short: Pos00 to Pos02.
    SystemInformationGroupBox* box = makeBox(3);
    box->reloadButton()->click();

    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    // The user's documents folder, as the desktop names it.
    QTemporaryDir documents;
    // The test environment must set XDG_CONFIG_HOME; writing user-dirs.dirs there points the
    // documents location at a temporary folder.
    const QString user_dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
    QVERIFY(!qgetenv("XDG_CONFIG_HOME").isEmpty() && QDir().mkpath(QFileInfo(user_dirs).path()));
    {
        // The inner scope closes the file so it is complete before QStandardPaths reads it.
        QFile dirs(user_dirs);
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QString("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(documents.path()).toLocal8Bit());
    }
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents.path());
    QString proposed;
    QString folder;
    ModalAnswerer answerer;
    // The dialog is found by its name field; the proposed name and starting folder are recorded
    // before the full path is typed over them and the dialog accepted.
    answerer.then([&](QDialog* dialog) {
        // Types the path over the proposed name, as a user would, and saves.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(qobject_cast<QFileDialog*>(dialog) && name);
        proposed = name->text();
        folder = qobject_cast<QFileDialog*>(dialog)->directory().absolutePath();
        name->setText(path);
        dialog->accept();
    });
    box->saveButton()->click();
    QCOMPARE(answerer.titles(), QStringList{"Please choose a filename to save the service report text"});
    QCOMPARE(answerer.unexpected, 0);
    // The documents setting is removed again so it does not reach later tests.
    QFile::remove(user_dirs);
    QCOMPARE(proposed, QString("system_information_SNSN427.txt"));
    QCOMPARE(folder, documents.path());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    // The file holds exactly the area's plain text, read as UTF-8, with markup signs kept
    // literally.
    QCOMPARE(saved, box->textArea()->toPlainText());
    QVERIFY(saved.contains("'system-model': Pelgra <1560> & co\n"));
    QVERIFY(saved.contains("Pos02: 18 | 114 | \"No such command\""));
}

void TestSystemInformationGroupBox::saveFailureIsShown() {
    SystemInformationGroupBox* box = makeBox(1);
    ModalAnswerer answerer;
    answerer.then(ModalAnswerer::press(QMessageBox::Ok));
    QTemporaryDir dir;
    // The parent folder does not exist, so opening for writing fails.
    const QString path = dir.filePath("missing/report.txt");
    // saveToFile returns false after showing the failure box, and no file is left behind.
    QVERIFY(!box->saveToFile(path));
    QCOMPARE(answerer.titles(), QStringList{"File open fail"});
    QCOMPARE(answerer.texts(), QStringList{QString("Cannot open file '%1' for writing").arg(path)});
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestSystemInformationGroupBox)
#include "tst_systeminformationgroupbox.moc"
