/*
 * Implements the script editor. `initialize` finds the four commands of system 0 and checks the
 * write command's argument type. The first show that the program asks for loads the unit's text,
 * and the editor stays read-only until the answer arrives. Every command goes through `run`, which
 * records the request and its purpose in `_pending`; `_responseByRequest` takes back only this
 * dialog's requests and queues the handler for each one. Applying first reads the unit's text
 * again (Diff) and compares it with `_unit_text` before storing. `accept` and `reject` set
 * `_close_result`, so the dialog closes only after a store has succeeded.
 */
#include "editordialog.h"

#include "plainmessagebox.h"

#include "ui_editordialog.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>


#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QTextCursor>

namespace mirel {

namespace {
// A binary answer is used as it is. Any other value goes through its string form back to Latin-1
// bytes, so loading and the diff comparison see the same bytes whichever type the command returns.
QByteArray bytesOf(const QVariant& value) {
    if (value.userType() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toLatin1(); // the SDK made the string from Latin-1
}

// Every byte, NUL included (QString::fromLatin1(QByteArray) ends at a NUL).
QString textOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.constData(), bytes.size()); }
} // namespace

const QString EditorDialog::ComponentName = QStringLiteral("MirelEditor");
const QString EditorDialog::FontKey = QStringLiteral("EditorDialog/Font");

// The Apply button uses the parameterless `_applyChanges`, which `qOverload<>` selects, so every
// Apply runs the diff test. The commands' answers are connected only in `initialize`.
EditorDialog::EditorDialog(ResourcePool* pool, QWidget* parent)
    : QDialog(parent), _ui(new Ui::EditorDialog), _pool(pool) {
    _ui->setupUi(this);
    connect(_ui->_ImportButton, &QPushButton::clicked, this, &EditorDialog::_importSlot);
    connect(_ui->_ExportButton, &QPushButton::clicked, this, &EditorDialog::_exportSlot);
    connect(_ui->_StartButton, &QPushButton::clicked, this, &EditorDialog::_startSlot);
    connect(_ui->_StopButton, &QPushButton::clicked, this, &EditorDialog::_stopSlot);
    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &EditorDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &EditorDialog::reject);
    connect(_ui->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            qOverload<>(&EditorDialog::_applyChanges));
    connect(_ui->textEdit, &QWidget::customContextMenuRequested, this, &EditorDialog::_showTextEditContextMenu);
}

EditorDialog::~EditorDialog() = default;

QPlainTextEdit* EditorDialog::textEdit() const { return _ui->textEdit; }

bool EditorDialog::isBusy() const { return !_pending.isEmpty(); }

bool EditorDialog::initialize(const QString& read_command, const QString& write_command,
                              const QString& start_command, const QString& stop_command,
                              const QString& file_filter) {
    // Fails when the pool is gone or the pool's check of system 0 fails.
    if (!_pool || !_pool->checkSystem(0, ComponentName, true))
        return false;
    bool found = true;
    for (const QString& name : {read_command, write_command, start_command, stop_command})
        found = _pool->checkVelicObject<VelicCommand>(0, name, ComponentName, true) && found;
    if (!found)
        return false;
    VelicSystem* system = velicSystem(_pool);
    _read = qobject_cast<VelicCommand*>(system->findObject(read_command));
    _write = qobject_cast<VelicCommand*>(system->findObject(write_command));
    _start = qobject_cast<VelicCommand*>(system->findObject(start_command));
    _stop = qobject_cast<VelicCommand*>(system->findObject(stop_command));

    // The one argument's type decides two things: whether a NUL byte may be stored (binary only),
    // and which QVariant `write()` builds.
    const VelicCommandArguments arguments = _write->getCommandArgumentsSpecification();
    if (arguments.size() != 1 ||
        (arguments.first().second != VelicValueType::String && arguments.first().second != VelicValueType::Binary)) {
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("Command '%1' cannot store a text").arg(write_command))
            .setMessage(QStringLiteral("It must take one string or binary argument. Component: '%1'").arg(ComponentName))
            .dispatch();
        return false;
    }
    _write_takes_binary = arguments.first().second == VelicValueType::Binary;
    _file_filter = file_filter;

    // `Qt::UniqueConnection` keeps a command named for two roles, or a repeated `initialize`, from
    // connecting twice. A double connection would deliver each answer twice, and the second
    // delivery would find no pending request.
    for (VelicCommand* command : {_read.data(), _write.data(), _start.data(), _stop.data()})
        connect(command, &VelicCommand::responseByReqId, this, &EditorDialog::_responseByRequest,
                Qt::UniqueConnection);

    // The stored font is applied only when the value converts to a QFont. The tab width then
    // follows whichever font is active.
    if (QSettings* settings = _pool->mainSettings()) {
        const QVariant font = settings->value(FontKey);
        if (font.canConvert<QFont>())
            _ui->textEdit->setFont(font.value<QFont>());
    }
    setTabWidthOfFont();
    return true;
}

void EditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show that the program triggers loads the text. A spontaneous show from the
    // window system, such as restoring a minimized window, does not. Later shows keep the edited
    // text.
    if (!event->spontaneous() && !_loaded_once) {
        _loaded_once = true;
        load();
    }
}

// Requests ---------------------------------------------------------------

bool EditorDialog::run(VelicCommand* command, Pending purpose, const QVariantList& arguments) {
    // A null command, for example one whose object was deleted (the fields are QPointers), makes
    // no request and is treated like a failed exec.
    const d_req* request = command ? command->exec(arguments, QByteArray(), this) : nullptr;
    if (request) {
        _pending.add(request, purpose);
        return true;
    }
    // The command logged why; the user learns it here.
    const VelicRequestError error(-10000, QStringLiteral("Error in command execution"));
    // The error code is negative, so each handler takes its error path. A failed Load leaves an
    // empty, editable editor; a failed Diff asks whether to store anyway; a failed Write cancels a
    // pending close.
    switch (purpose) {
    case Pending::Load: _readResponseSlot(QVariant(), error); break;
    case Pending::Diff: _readResponseSlotForDiff(QVariant(), error); break;
    case Pending::Write: _writeResponseSlot(QVariant(), error); break;
    case Pending::Start: showRequestError(QStringLiteral("start the script"), error); break;
    case Pending::Stop: showRequestError(QStringLiteral("stop the script"), error); break;
    case Pending::None: break;
    }
    return false;
}

void EditorDialog::_responseByRequest(QVariant response, mirel::VelicRequestError error, const d_req* request) {
    // Other users of the same commands (a second editor, a button) get their
    // own answers; only this dialog's requests are handled here.
    const std::optional<Pending> taken = _pending.take(request);
    if (!taken)
        return;
    // The purpose is taken out of `_pending` before the handler is queued. The lambda holds copies
    // of the response and the error, and the handler runs only after this slot has returned.
    const Pending purpose = *taken;
    // Out of the SDK's callback: the handling may open boxes, which run events.
    QMetaObject::invokeMethod(
        this,
        [this, purpose, response, error] {
            switch (purpose) {
            case Pending::Load: _readResponseSlot(response, error); break;
            case Pending::Diff: _readResponseSlotForDiff(response, error); break;
            case Pending::Write: _writeResponseSlot(response, error); break;
            case Pending::Start:
                if (error.code < 0)
                    showRequestError(QStringLiteral("start the script"), error);
                break;
            case Pending::Stop:
                if (error.code < 0)
                    showRequestError(QStringLiteral("stop the script"), error);
                break;
            case Pending::None: break;
            }
        },
        Qt::QueuedConnection);
}

void EditorDialog::showRequestError(const QString& what, const mirel::VelicRequestError& error) {
    plainMessageBox(this, QMessageBox::Critical, QStringLiteral("Request Error"),
                    QStringLiteral("A request error occured when trying to %1:\nNr:'%2'\nMsg:'%3'")
                        .arg(what)
                        .arg(error.code)
                        .arg(error.text));
}

// Loading ----------------------------------------------------------------

void EditorDialog::load() {
    VelicSystem* system = velicSystem(_pool);
    // Without a read command or a connected system, the placeholder text stays and editing stays
    // off, so "Not connected!" can never be stored.
    if (!_read || !system || !system->isConnected()) {
        _ui->textEdit->setPlainText(QStringLiteral("Not connected!"));
        setEditable(false);
        return;
    }
    _ui->textEdit->setPlainText(QStringLiteral("Loading..."));
    setEditable(false);
    run(_read, Pending::Load);
}

void EditorDialog::setEditable(bool editable) {
    // Until the unit's text is there, nothing typed or imported could survive
    // its arrival, and "Loading..." must never be stored or exported.
    _ui->textEdit->setReadOnly(!editable);
    _ui->_ImportButton->setEnabled(editable);
    _ui->_ExportButton->setEnabled(editable);
    _ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(editable);
}

bool EditorDialog::isEditable() const { return !_ui->textEdit->isReadOnly(); }

void EditorDialog::_readResponseSlot(QVariant response, mirel::VelicRequestError error) {
    // Editing is turned on even after a failed read, with an empty editor. `_unit_text` then keeps
    // its earlier value, which is empty at first, and a later diff compares against that.
    setEditable(true);
    if (error.code < 0) {
        _ui->textEdit->setPlainText(QString());
        showRequestError(QStringLiteral("read the data"), error);
        return;
    }
    _unit_text = bytesOf(response);
    _ui->textEdit->setPlainText(textOf(_unit_text));
    // The loaded text counts as unchanged. `accept`, `reject` and `_startSlot` rely on this to
    // skip their questions.
    _ui->textEdit->document()->setModified(false);
}

// Applying ---------------------------------------------------------------

bool EditorDialog::encodedText(QByteArray* bytes, bool for_string) {
    const QString text = _ui->textEdit->toPlainText();
    QString refused;
    // The first character the unit cannot keep is reported. For example, "é" (U+00E9) passes and
    // "€" (U+20AC) is refused. NUL is refused only when `for_string` is set.
    for (QChar c : text) {
        // A string value ends at its first NUL byte.
        if (c.unicode() > 0xff || (for_string && c.unicode() == 0)) {
            refused = c;
            break;
        }
    }
    if (!refused.isNull()) {
        QMessageBox::warning(this, QStringLiteral("Unsupported characters"),
                             QStringLiteral("The text contains characters the device cannot store (only Latin-1 "
                                            "characters are possible), for example '%1'.\nPlease replace them.")
                                 .arg(refused));
        return false;
    }
    *bytes = text.toLatin1();
    return true;
}

void EditorDialog::_applyChanges() { _applyChanges(false); }

void EditorDialog::_applyChanges(bool skip_diff_test) {
    // Only a pending Diff or Write blocks a save. A pending Load leaves the editor read-only
    // anyway, and Start or Stop do not interfere.
    if (!_write || !isEditable() || _pending.any([](Pending p) { return p == Pending::Diff || p == Pending::Write; }))
        return; // one save at a time
    QByteArray bytes;
    // The encoding is checked before the diff read, so bad characters are reported at once. A
    // failure also drops a close that was waiting for the store, which keeps the dialog open.
    if (!encodedText(&bytes, !_write_takes_binary)) {
        endClosing();
        return;
    }
    // With `skip_diff_test` the store starts at once. Otherwise the unit's current text is read
    // first and compared in `_readResponseSlotForDiff`.
    if (skip_diff_test)
        write();
    else
        run(_read, Pending::Diff);
}

void EditorDialog::_readResponseSlotForDiff(QVariant response, mirel::VelicRequestError error) {
    // When the read fails, the user decides whether to store anyway. Declining ends a pending
    // close, and the text stays in the editor.
    if (error.code < 0) {
        const auto answer = plainMessageBox(
            this, QMessageBox::Question, QStringLiteral("Request Error"),
            QStringLiteral("A request error occured when trying to read the old data:\nNr:'%1'\nMsg:'%2'\n\nDo you "
                           "want to save your changes anyway")
                .arg(error.code)
                .arg(error.text),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            endClosing();
            return;
        }
    } else if (bytesOf(response) != _unit_text) {
        // A difference means the unit's text changed since it was last loaded or stored by this
        // dialog.
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Original script has changed"),
            QStringLiteral("The original script has changed meanwhile. Do you want want to save your modifications "
                           "anyway?"));
        if (answer != QMessageBox::Yes) {
            endClosing();
            return;
        }
    }
    write();
}

void EditorDialog::write() {
    QByteArray bytes;
    if (!encodedText(&bytes, !_write_takes_binary)) { // the text may have changed during a question
        endClosing();
        return;
    }
    // The exact bytes sent are kept, so that on success `_unit_text` becomes what the unit now
    // holds, not whatever the editor shows by then.
    _text_in_flight = bytes;
    // A string command gets the bytes as a Latin-1 QString, NUL bytes included; a binary command
    // gets the bytes themselves.
    const QVariant argument = _write_takes_binary ? QVariant(bytes) : QVariant(textOf(bytes));
    run(_write, Pending::Write, QVariantList{argument});
}

void EditorDialog::_writeResponseSlot(QVariant, mirel::VelicRequestError error) {
    if (error.code < 0) {
        // The text stays in the editor and the dialog stays open: nothing is lost.
        endClosing();
        showRequestError(QStringLiteral("write the data"), error);
        return;
    }
    // The store has succeeded, so `_unit_text` now holds the bytes that were sent.
    _unit_text = _text_in_flight;
    // Typing during the store leaves the document modified.
    if (_ui->textEdit->toPlainText() == textOf(_unit_text))
        _ui->textEdit->document()->setModified(false);
    // A pending close goes ahead only when nothing was typed during the store. Otherwise
    // `endClosing` below drops it and the dialog stays open with the newer text. `_close_result`
    // is cleared before `done`, so the close runs once.
    if (_close_result >= 0 && !_ui->textEdit->document()->isModified()) {
        const int result = _close_result;
        _close_result = -1;
        QDialog::done(result);
    }
    endClosing();
}

void EditorDialog::endClosing() { _close_result = -1; }

void EditorDialog::accept() {
    // An unmodified text closes at once. Otherwise the close waits for the store. A refusal in
    // between (bad characters, a declined question, a failed store) clears `_close_result` and
    // leaves the dialog open.
    if (!_ui->textEdit->document()->isModified()) {
        QDialog::accept();
        return;
    }
    _close_result = QDialog::Accepted;
    _applyChanges(false);
}

void EditorDialog::reject() {
    if (!_ui->textEdit->document()->isModified()) {
        QDialog::reject();
        return;
    }
    const auto answer = QMessageBox::question(this, QStringLiteral("Save changes?"),
                                              QStringLiteral("Do you want to save the changes before closing?"),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel leaves the dialog open and the text unchanged.
    if (answer == QMessageBox::No) {
        QDialog::reject();
    } else if (answer == QMessageBox::Yes) {
        // Closes once the unit has the text; a failed store keeps the dialog open.
        _close_result = QDialog::Rejected;
        _applyChanges(false);
    }
}

// Start, stop ------------------------------------------------------------

void EditorDialog::_startSlot() {
    // Start runs the script stored on the unit, not the editor's text, so unsaved edits get a
    // warning. Stop asks no question.
    if (_ui->textEdit->document()->isModified()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Changes not yet applied"),
            QStringLiteral("The document was modified, but changes have not been saved to the device yet. Do you "
                           "really want to execute the old script now?"));
        if (answer != QMessageBox::Yes)
            return;
    }
    run(_start, Pending::Start);
}

void EditorDialog::_stopSlot() { run(_stop, Pending::Stop); }

// Files and font -----------------------------------------------------------

QString EditorDialog::askForFile(bool for_export) {
    // For example, "Scripts (*.txt)" becomes "Scripts (*.txt);;All (*)", and an empty filter gives
    // "All (*)".
    const QString filter =
        _file_filter.isEmpty() ? QStringLiteral("All (*)") : QStringLiteral("%1;;All (*)").arg(_file_filter);
    return for_export ? QFileDialog::getSaveFileName(this, QStringLiteral("Export file"), QString(), filter)
                      : QFileDialog::getOpenFileName(this, QStringLiteral("Import file"), QString(), filter);
}

void EditorDialog::_importSlot() {
    // Import is blocked while loading, so the unit's arriving text cannot overwrite an import.
    if (!isEditable())
        return;
    const QString path = askForFile(false);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, QStringLiteral("Cannot open file"),
                             QStringLiteral("Cannot open file '%1'' for reading").arg(path));
        return;
    }
    // Replaced through the cursor, so that the import can be undone and the document counts as modified.
    QTextCursor cursor(_ui->textEdit->document());
    cursor.select(QTextCursor::Document);
    // Every byte of the file becomes one character, NUL included. A NUL is refused only later,
    // when applying to a command that takes a string.
    cursor.insertText(textOf(file.readAll()));
}

void EditorDialog::_exportSlot() {
    if (!isEditable())
        return;
    const QString path = askForFile(true);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    // `for_string` is false here, so NUL bytes can be exported, while characters above 0xff still
    // block the export.
    if (!encodedText(&bytes, false))
        return;
    // QSaveFile writes to a temporary file and replaces the target only on `commit`, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        QMessageBox::warning(this, QStringLiteral("Cannot open file"),
                             QStringLiteral("Cannot open file '%1'' for writing").arg(path));
}

void EditorDialog::setTabWidthOfFont() {
    // For example, if a blank is 7.5 pixels wide, tab stops fall every 30 pixels.
    _ui->textEdit->setTabStopDistance(4 * QFontMetricsF(_ui->textEdit->font()).horizontalAdvance(QLatin1Char(' ')));
}

void EditorDialog::_showTextEditContextMenu(QPoint position) {
    // `createStandardContextMenu` leaves the menu to the caller. The unique_ptr deletes it after
    // the blocking `exec` returns.
    std::unique_ptr<QMenu> menu(_ui->textEdit->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Font Config"), this, &EditorDialog::_chooseTextEditFont);
    menu->exec(_ui->textEdit->viewport()->mapToGlobal(position));
}

void EditorDialog::_chooseTextEditFont() {
    bool chosen = false;
    const QFont font = QFontDialog::getFont(&chosen, _ui->textEdit->font(), this, QStringLiteral("Font Config"));
    // A cancelled font dialog leaves both the font and the stored setting unchanged.
    if (!chosen)
        return;
    _ui->textEdit->setFont(font);
    setTabWidthOfFont();
    // The font is stored only when the pool and its main settings exist; `initialize` reads it
    // back on the next open.
    if (QSettings* settings = _pool ? _pool->mainSettings() : nullptr)
        settings->setValue(FontKey, font);
}

} // namespace mirel
