/*
 * Tests EditorDialog against a simulated script unit that is connected as system 0 of a window
 * pool. Before each test, init builds a fresh log recorder and fixture, connects to the unit and
 * clears its trace, so every trace check sees only the test's own commands. cleanup deletes the
 * dialog, then the fixture, then the log. makeDialog derives the four command names from a prefix,
 * and showLoaded waits until the read answer has made the editor editable. The tests then click
 * buttons, type text and answer modal boxes, and check the result through the unit's control
 * interface and its command trace.
 */
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <velicfixture.h>
#include <windowfixture.h>

#include <dialogs/editordialog.h>

#include <veliccommand.h>

#include <QtTest>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace mirel;

namespace {
// The script unit as system 0, connected.
struct ScriptUnitFixture : WindowFixture {
    // The unit and the client system are both built from the same model file; setSystem registers
    // the system under index 0 of the pool, which is where dialogs built on this pool look for
    // their commands.
    ScriptUnitFixture() : unit(QStringLiteral(SCRIPT_UNIT_MODEL_PATH)), system(makeSystem(SCRIPT_UNIT_MODEL_PATH)) {
        pool.setSystem(system.get(), 0);
    }

    // Declared before `system`, so the unit is constructed first and destroyed last, after the
    // client side that talks to it is gone.
    VirtualUnit unit;
    std::unique_ptr<VelicSystem> system;
};

// findChild returns nullptr when no button has that object name, so a renamed button makes this
// helper crash rather than fail a check.
void click(QWidget* dialog, const char* button) { dialog->findChild<QPushButton*>(button)->click(); }

void clickApply(EditorDialog* dialog) {
    // The Apply button has no object name of its own, so it is reached through the "buttonBox"
    // child and its standard-button role.
    dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Apply)->click();
}

// Chooses `path` in a file dialog as a user typing its name would (selectFile()
// leaves the name alone while the name field has the focus).
void chooseFile(QPointer<QFileDialog> files, const QString& path) {
    // QPointer becomes null once the file dialog is destroyed, which ends the retry chain below if
    // the dialog closed in the meantime.
    if (!files)
        return;
    files->setDirectory(QFileInfo(path).absolutePath());
    files->findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(path).fileName());
    // selectedFiles() only reports the full path once the dialog has resolved the typed name
    // against the directory listing; until then the helper retries every 20 ms.
    if (files->selectedFiles() == QStringList(path))
        QMetaObject::invokeMethod(files, "accept");
    else // the directory is still being read
        QTimer::singleShot(20, [files, path] { chooseFile(files, path); });
}

// Replaces the editor's text as typing would.
void type(EditorDialog* dialog, const QString& text) {
    // Selecting all and then inserting replaces the whole document in one edit and marks it
    // modified, as a user's typing would.
    dialog->textEdit()->selectAll();
    dialog->textEdit()->insertPlainText(text);
}
} // namespace

// Each private slot is one test case; init and cleanup run around every one of them.
class TestEditorDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void initializeNeedsTheFourCommands_data();
    void initializeNeedsTheFourCommands();
    void notConnectedShowsItAndSendsNothing();
    void loadsTheUnitsText();
    void loadErrorIsShown();
    void nothingIsStoredBeforeTheTextArrived();
    void applyStoresLatin1Text();
    void binaryScriptKeepsEveryByte();
    void changedOnUnitAsksBeforeOverwriting();
    void othersReadsLeaveTheEditorAlone();
    void textTheUnitCannotKeepIsRefused();
    void closingWithYesWaitsForTheStore();
    void startAsksAboutUnappliedChangesAndStop();
    void importAndExport();
    void fontIsStored();

private:
    // Returns nullptr when initialize fails, but _dialog still holds the dialog so that cleanup
    // deletes it.
    EditorDialog* makeDialog(const QString& prefix = "script");
    // Shows the dialog and waits for its text to arrive.
    void showLoaded(EditorDialog* dialog);

    RecordingDispatcher* _log = nullptr;
    ScriptUnitFixture* _fixture = nullptr;
    // A QPointer, so cleanup's delete turns into deleting null (a no-op) when a test has already
    // destroyed the dialog.
    QPointer<EditorDialog> _dialog;
};

void TestEditorDialog::init() {
    _log = new RecordingDispatcher;
    _fixture = new ScriptUnitFixture;
    QVERIFY(_fixture->unit.isReady());
    QVERIFY(connectTo(_fixture->system.get(), _fixture->unit));
    // Clears what the connection itself sent, so trace comparisons start at an empty list.
    _fixture->unit.clearTrace();
}

void TestEditorDialog::cleanup() {
    // The dialog goes first because it was built on the fixture's pool.
    delete _dialog.data();
    delete _fixture;
    delete _log;
}

EditorDialog* TestEditorDialog::makeDialog(const QString& prefix) {
    _dialog = new EditorDialog(&_fixture->pool);
    // The last argument is the file filter that import and export offer, followed by "All (*)" as
    // importAndExport checks.
    bool ok = _dialog->initialize(prefix + ":read", prefix + ":store", prefix + ":start", prefix + ":stop",
                                  "Scripts (*.txt)");
    return ok ? _dialog.data() : nullptr;
}

void TestEditorDialog::showLoaded(EditorDialog* dialog) {
    dialog->show();
    // Loading keeps the editor read-only, so this waits (QTRY's default timeout) until the read
    // answer has arrived and busy has cleared.
    QTRY_VERIFY(!dialog->isBusy() && !dialog->textEdit()->isReadOnly());
}

// An empty "logged" title means initialize must succeed; otherwise it must fail and log that
// title.
void TestEditorDialog::initializeNeedsTheFourCommands_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("logged");
    QTest::newRow("all there") << QStringList{"script:read", "script:store", "script:start", "script:stop"}
                               << "";
    // Command names are matched regardless of case.
    QTest::newRow("case does not matter") << QStringList{"SCRIPT:READ", "script:Store", "script:start", "script:stop"}
                                          << "";
    QTest::newRow("store missing") << QStringList{"script:read", "script:save", "script:start", "script:stop"}
                                   << "VelicObject not found (or cast failed)";
    QTest::newRow("a parameter is no command") << QStringList{"script:text", "script:store", "script:start",
                                                              "script:stop"}
                                               << "VelicObject not found (or cast failed)";
    // The store slot gets a command that exists but cannot take a text, so the store command's
    // argument type is checked too.
    QTest::newRow("store takes no text") << QStringList{"script:read", "script:start", "script:start", "script:stop"}
                                         << "Command 'script:start' cannot store a text";
}

void TestEditorDialog::initializeNeedsTheFourCommands() {
    QFETCH(QStringList, commands);
    QFETCH(QString, logged);
    EditorDialog dialog(&_fixture->pool);
    // Drops earlier records so that only messages from this initialize call are checked.
    _log->handler->records.clear();
    QCOMPARE(dialog.initialize(commands[0], commands[1], commands[2], commands[3], QString()), logged.isEmpty());
    if (!logged.isEmpty()) {
        QVERIFY2(_log->handler->titles().contains(logged), qPrintable(_log->handler->titles().join("; ")));
        // The logged message names "MirelEditor" as its source.
        QVERIFY(_log->handler->messages().join(" ").contains("MirelEditor"));
    }
    // The title is set whether or not initialize succeeds.
    QCOMPARE(dialog.windowTitle(), QString("Editor"));
}

void TestEditorDialog::notConnectedShowsItAndSendsNothing() {
    // Disconnects first, so the dialog sees a system that is not connected when it is shown.
    QVERIFY(_fixture->system->disconnectSync());
    EditorDialog* dialog = makeDialog();
    dialog->show();
    QCOMPARE(dialog->textEdit()->toPlainText(), QString("Not connected!"));
    QVERIFY(dialog->textEdit()->isReadOnly());
    QVERIFY(!dialog->isBusy());
    // No read is sent when there is no link.
    QCOMPARE(_fixture->unit.trace(), QStringList());
}

void TestEditorDialog::loadsTheUnitsText() {
    // The unit stores the raw byte \xE9; the escapes are those of the unit's control syntax.
    QCOMPARE(_fixture->unit.control("set script:text \"line 1\\n\\tcaf\\xE9 \\\"ok\\\"\""), QString("ok"));
    EditorDialog* dialog = makeDialog();
    dialog->show();
    // Placeholder text, read-only, while the read answer is outstanding.
    QCOMPARE(dialog->textEdit()->toPlainText(), QString("Loading..."));
    QVERIFY(dialog->textEdit()->isReadOnly());
    QTRY_COMPARE(dialog->textEdit()->toPlainText(), QString::fromUtf8("line 1\n\tcafé \"ok\""));
    QVERIFY(!dialog->textEdit()->isReadOnly());
    QVERIFY(!dialog->textEdit()->document()->isModified());
    // unitText keeps the bytes exactly as the unit sent them, while the editor shows them decoded
    // (\xE9 as é).
    QCOMPARE(dialog->unitText(), QByteArray("line 1\n\tcaf\xE9 \"ok\""));
    // Exactly one command, the read, went out while loading.
    QCOMPARE(_fixture->unit.trace(), QStringList({"cmd (exec 'script:read)"}));
}

void TestEditorDialog::loadErrorIsShown() {
    // Built directly because the read command is named "fail", which no prefix produces; that
    // command answers with error -42.
    _dialog = new EditorDialog(&_fixture->pool);
    QVERIFY(_dialog->initialize("fail", "script:store", "script:start", "script:stop", QString()));
    QStringList shown;
    // Records the title and text of the next message box and closes it.
    answerNextBox(&shown);
    _dialog->show();
    QTRY_COMPARE(shown, QStringList({"Request Error", "A request error occured when trying to read the "
                                                      "data:\nNr:'-42'\nMsg:'Command failed on purpose'"}));
    // After a failed read the editor is empty but editable.
    QCOMPARE(_dialog->textEdit()->toPlainText(), QString());
    QVERIFY(!_dialog->textEdit()->isReadOnly());
}

void TestEditorDialog::nothingIsStoredBeforeTheTextArrived() {
    // Keeps the read answer outstanding while the checks below run.
    QCOMPARE(_fixture->unit.control("late-next 300"), QString("ok"));
    EditorDialog* dialog = makeDialog();
    dialog->show();
    QCOMPARE(dialog->textEdit()->toPlainText(), QString("Loading..."));
    QVERIFY(!dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Apply)->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton*>("_ImportButton")->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton*>("_ExportButton")->isEnabled());
    // Calls the slots directly, past the disabled buttons, to show that the slots themselves
    // refuse to act before the text has arrived.
    QVERIFY(QMetaObject::invokeMethod(dialog, "_applyChanges", Q_ARG(bool, true)));
    QVERIFY(QMetaObject::invokeMethod(dialog, "_importSlot")); // opens no file dialog
    QTRY_VERIFY(!dialog->textEdit()->isReadOnly());
    QVERIFY(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Apply)->isEnabled());
    // Even after loading finished, the earlier apply never sent a store.
    QCOMPARE(_fixture->unit.traceMatching("script:store"), QStringList());
}

void TestEditorDialog::applyStoresLatin1Text() {
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    // ü and ß exist in Latin-1, so this text can be stored.
    type(dialog, QString::fromUtf8("set x 1\nsay \"Grüße\"\n"));
    QVERIFY(dialog->textEdit()->document()->isModified());
    clickApply(dialog);
    QTRY_VERIFY(!dialog->textEdit()->document()->isModified());
    // The unit holds the Latin-1 bytes FC and DF for ü and ß.
    QCOMPARE(_fixture->unit.control("get script:text"), QString("\"set x 1\\nsay \\\"Gr\\xFC\\xDFe\\\"\\n\""));
    QCOMPARE(dialog->unitText(), QByteArray("set x 1\nsay \"Gr\xFC\xDF" "e\"\n"));
    // The unchanged text was checked before it was overwritten.
    QCOMPARE(_fixture->unit.traceMatching("script:").size(), 3);
    // Apply stores the text but leaves the dialog open.
    QVERIFY(dialog->isVisible());
}

void TestEditorDialog::binaryScriptKeepsEveryByte() {
    // The macro command set holds bytes that are not printable text.
    QCOMPARE(_fixture->unit.control("set macro:text &AGH/"), QString("ok"));
    EditorDialog* dialog = makeDialog("macro");
    showLoaded(dialog);
    // Every byte becomes one character, NUL and 0xFF included.
    QCOMPARE(dialog->textEdit()->toPlainText(), QString::fromLatin1("\0a\xFF", 3));
    dialog->textEdit()->moveCursor(QTextCursor::End);
    // Appends a NUL so that the store has to carry it as well.
    dialog->textEdit()->insertPlainText(QString::fromLatin1("\0", 1));
    clickApply(dialog);
    QTRY_VERIFY(!dialog->textEdit()->document()->isModified());
    // The unit's own report of its stored bytes after the store.
    QCOMPARE(_fixture->unit.control("get macro:text"), QString("&AGH/AA=="));
}

void TestEditorDialog::changedOnUnitAsksBeforeOverwriting() {
    QCOMPARE(_fixture->unit.control("set script:text \"original\""), QString("ok"));
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    type(dialog, "mine");
    // Changes the unit's text behind the dialog's back after loading.
    QCOMPARE(_fixture->unit.control("set script:text \"theirs\""), QString("ok"));

    QStringList shown;
    answerNextBox(&shown, QMessageBox::No);
    // Apply reads the unit's text again, finds it differs from what was loaded, and asks before
    // overwriting.
    clickApply(dialog);
    QTRY_COMPARE(shown, QStringList({"Original script has changed",
                                     "The original script has changed meanwhile. Do you want want to save your "
                                     "modifications anyway?"}));
    // The No answer ends the apply without a store.
    QTRY_VERIFY(!dialog->isBusy());
    // Neither side lost its text.
    QCOMPARE(_fixture->unit.control("get script:text"), QString("\"theirs\""));
    QCOMPARE(dialog->textEdit()->toPlainText(), QString("mine"));
    // The edit still counts as unsaved, so the user can apply again.
    QVERIFY(dialog->textEdit()->document()->isModified());

    shown.clear();
    answerNextBox(&shown, QMessageBox::Yes);
    clickApply(dialog);
    QTRY_VERIFY(!dialog->textEdit()->document()->isModified());
    // The unit still differs from the loaded text, so the same question is asked again; Yes
    // stores.
    QCOMPARE(shown.value(0), QString("Original script has changed"));
    QCOMPARE(_fixture->unit.control("get script:text"), QString("\"mine\""));
    QCOMPARE(dialog->textEdit()->toPlainText(), QString("mine"));
}

void TestEditorDialog::othersReadsLeaveTheEditorAlone() {
    QCOMPARE(_fixture->unit.control("set script:text \"on unit\""), QString("ok"));
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    type(dialog, "edited");
    // A button elsewhere runs the same read command.
    auto* read = qobject_cast<VelicCommand*>(_fixture->system->findObject("script:read"));
    QSignalSpy answered(read, &VelicCommand::responseReceived);
    QVERIFY(read->exec());
    QVERIFY(answered.wait(5000));
    // Gives queued handlers time to react to the answer.
    QTest::qWait(50);
    // The dialog ignores answers to reads it did not send: neither the edited text nor the unit
    // text it remembers changes.
    QCOMPARE(dialog->textEdit()->toPlainText(), QString("edited"));
    QCOMPARE(dialog->unitText(), QByteArray("on unit"));
}

void TestEditorDialog::textTheUnitCannotKeepIsRefused() {
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    // Clears the trace so the check below covers only the apply.
    _fixture->unit.clearTrace();
    // € has no Latin-1 byte, so the unit cannot keep this text.
    type(dialog, QString::fromUtf8("price 5 €"));
    QStringList shown;
    answerNextBox(&shown);
    clickApply(dialog);
    QTRY_COMPARE(shown.value(0), QString("Unsupported characters"));
    QVERIFY(shown.value(1).contains(QString::fromUtf8("'€'")));
    QVERIFY(!dialog->isBusy());
    // Refused before any command, including the compare read.
    QCOMPARE(_fixture->unit.trace(), QStringList());
    QCOMPARE(dialog->textEdit()->toPlainText(), QString::fromUtf8("price 5 €"));
}

void TestEditorDialog::closingWithYesWaitsForTheStore() {
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    // The unit's store error below gives 4096 bytes as its limit.
    type(dialog, QString(5000, QChar('x'))); // more than the unit keeps

    QStringList shown;
    answerNextBox(&shown, QMessageBox::Yes);
    // Closing a modified editor asks whether to save; Yes starts a store.
    dialog->reject();
    // The recorder appends title and text, so a size of two means the box was answered.
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown, QStringList({"Save changes?", "Do you want to save the changes before closing?"}));
    shown.clear();
    answerNextBox(&shown);
    // The store fails, and its error is shown in a second box.
    QTRY_COMPARE(shown, QStringList({"Request Error", "A request error occured when trying to write the "
                                                      "data:\nNr:'-1'\nMsg:'Script too long (at most 4096 bytes)'"}));
    // Still open, with the text.
    QVERIFY(dialog->isVisible());
    // The failed store keeps the dialog open with the full text.
    QCOMPARE(dialog->textEdit()->toPlainText().size(), 5000);

    type(dialog, "short");
    // This time the store succeeds and the dialog hides after its answer.
    answerNextBox(&shown, QMessageBox::Yes);
    dialog->reject();
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(_fixture->unit.control("get script:text"), QString("\"short\""));

    // Closing without changes asks nothing.
    dialog->show();
    // Nothing is modified now, so reject closes at once and the check on the next line holds
    // without waiting.
    dialog->reject();
    QVERIFY(!dialog->isVisible());
}

void TestEditorDialog::startAsksAboutUnappliedChangesAndStop() {
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    type(dialog, "new");
    QStringList shown;
    answerNextBox(&shown, QMessageBox::No);
    // Start with unapplied edits asks first; No sends nothing, and the running flag stays #f.
    click(dialog, "_StartButton");
    QCOMPARE(shown, QStringList({"Changes not yet applied",
                                 "The document was modified, but changes have not been saved to the device yet. Do "
                                 "you really want to execute the old script now?"}));
    QVERIFY(!dialog->isBusy());
    QCOMPARE(_fixture->unit.control("get script:running"), QString("#f"));

    answerNextBox(&shown, QMessageBox::Yes);
    // Yes runs the script already on the unit and waits for the answer.
    click(dialog, "_StartButton");
    QTRY_VERIFY(!dialog->isBusy());
    QCOMPARE(_fixture->unit.control("get script:running"), QString("#t"));
    click(dialog, "_StopButton");
    QTRY_VERIFY(!dialog->isBusy());
    QCOMPARE(_fixture->unit.control("get script:running"), QString("#f"));
}

void TestEditorDialog::importAndExport() {
    // The directory and its files are removed when the test returns.
    QTemporaryDir dir;
    const QString imported = dir.filePath("in.txt");
    {
        QFile file(imported);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes Latin-1 bytes, which import decodes as Latin-1.
        file.write("loop\n  caf\xE9\n");
    }
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);

    QStringList titles, filters;
    // The handler is queued before the click, because the click blocks inside the file dialog's
    // exec.
    auto choose = [&](const QString& path) {
        whenModal<QFileDialog>([&, path](QFileDialog* files) {
            titles << files->windowTitle();
            filters = files->nameFilters();
            chooseFile(files, path);
        });
    };
    choose(imported);
    click(dialog, "_ImportButton");
    QCOMPARE(titles, QStringList({"Import file"}));
    // The filter given to initialize, followed by "All (*)".
    QCOMPARE(filters, QStringList({"Scripts (*.txt)", "All (*)"}));
    QCOMPARE(dialog->textEdit()->toPlainText(), QString::fromUtf8("loop\n  café\n"));
    QVERIFY(dialog->textEdit()->document()->isModified());
    // The loaded text was empty, so one undo ends in an empty document.
    dialog->textEdit()->undo(); // an import is one editing step
    QCOMPARE(dialog->textEdit()->toPlainText(), QString());

    type(dialog, QString::fromUtf8("stop\nö"));
    const QString exported = dir.filePath("out.txt");
    choose(exported);
    click(dialog, "_ExportButton");
    QCOMPARE(titles.last(), QString("Export file"));
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Export writes Latin-1, so ö becomes the single byte F6.
    QCOMPARE(file.readAll(), QByteArray("stop\n\xF6"));
}

void TestEditorDialog::fontIsStored() {
    EditorDialog* dialog = makeDialog();
    showLoaded(dialog);
    QFont chosen("DejaVu Sans Mono", 15);
    whenModal<QFontDialog>([&](QFontDialog* fonts) {
        fonts->setCurrentFont(chosen);
        fonts->accept();
    });
    // The slot is invoked directly; whenModal picks the font and accepts the font dialog.
    QVERIFY(QMetaObject::invokeMethod(dialog, "_chooseTextEditFont"));
    QCOMPARE(dialog->textEdit()->font().pointSize(), 15);
    // The choice is persisted under the key "EditorDialog/Font".
    QCOMPARE(_fixture->settings->value("EditorDialog/Font").value<QFont>().pointSize(), 15);

    // makeDialog overwrites _dialog, so cleanup only deletes this second dialog and the first one
    // is deleted explicitly below.
    EditorDialog* again = makeDialog();
    QCOMPARE(again->textEdit()->font().family(), dialog->textEdit()->font().family());
    QCOMPARE(again->textEdit()->font().pointSize(), 15);
    delete dialog;
}

// Creates the application object and runs every private slot.
QTEST_MAIN(TestEditorDialog)
#include "tst_editordialog.moc"
