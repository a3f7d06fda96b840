#pragma once

#include <pendingrequests.h>
#include <velictypes.h>

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <memory>

class QPlainTextEdit;
struct d_req;

namespace Ui {
class EditorDialog;
}

namespace mirel {

class ResourcePool;
class VelicCommand;

// Edits a text that lives on the unit (a script) through four commands of
// system 0: one returns the text, one stores a new text (its one argument,
// string or binary), one starts and one stops the script. The text travels
// as Latin-1; the remembered copy of the unit's text lets "Apply" notice
// when someone else changed it meanwhile.
//
//   EditorDialog editor(pool, parent);
//   if (!editor.initialize("script:read", "script:store", "script:start", "script:stop", "Scripts (*.txt)"))
//       ...; // "Cannot open MirelEditor - initializing failed"
//   editor.exec(); // loads when shown
class EditorDialog : public QDialog {
    Q_OBJECT
public:
    static const QString ComponentName; // "MirelEditor", in diagnostics
    static const QString FontKey;       // "EditorDialog/Font" of the main settings

    explicit EditorDialog(ResourcePool* pool, QWidget* parent = nullptr);
    ~EditorDialog() override;

    // Finds the four commands in system 0 and reads the stored font. False
    // (each cause logged) when a command is missing or the write command does
    // not take exactly one string or binary argument. `file_filter` is the
    // filter of the import and export dialogs, e.g. "Scripts (*.txt)".
    bool initialize(const QString& read_command, const QString& write_command, const QString& start_command,
                    const QString& stop_command, const QString& file_filter);

    QPlainTextEdit* textEdit() const;
    // The unit's text as last loaded or stored.
    QByteArray unitText() const { return _unit_text; }
    // Whether a read, store, start or stop of this dialog is under way.
    bool isBusy() const;

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void _startSlot();
    void _stopSlot();
    void _importSlot();
    void _exportSlot();
    void _readResponseSlot(QVariant response, mirel::VelicRequestError error);
    void _readResponseSlotForDiff(QVariant response, mirel::VelicRequestError error);
    void _writeResponseSlot(QVariant response, mirel::VelicRequestError error);
    void _applyChanges(bool skip_diff_test);
    void _applyChanges();
    void _showTextEditContextMenu(QPoint position);
    void _chooseTextEditFont();
    // Hands each completion of this dialog's requests to its slot, by request.
    void _responseByRequest(QVariant response, mirel::VelicRequestError error, const d_req* request);

private:
    enum class Pending { None, Load, Diff, Write, Start, Stop };

    void load();
    // Whether the text can be edited, imported, exported and applied: only
    // once the unit's text has arrived (or could not be read).
    void setEditable(bool editable);
    bool isEditable() const;
    // Starts `command` for `purpose`; false (reported) when no request was made.
    bool run(VelicCommand* command, Pending purpose, const QVariantList& arguments = QVariantList());
    void write();
    // The editor's text as the unit stores it; false (reported) when it has
    // characters the unit cannot keep.
    bool encodedText(QByteArray* bytes, bool for_string);
    void showRequestError(const QString& what, const mirel::VelicRequestError& error);
    void endClosing();
    // The file chosen in the import or export file dialog; empty when none.
    QString askForFile(bool for_export);
    // Tabs as wide as four blanks of the editor's font.
    void setTabWidthOfFont();

    std::unique_ptr<Ui::EditorDialog> _ui;
    QPointer<ResourcePool> _pool;
    QPointer<VelicCommand> _read;
    QPointer<VelicCommand> _write;
    QPointer<VelicCommand> _start;
    QPointer<VelicCommand> _stop;
    bool _write_takes_binary = false;
    QString _file_filter;
    QByteArray _unit_text;
    QByteArray _text_in_flight;
    PendingRequests<Pending> _pending;
    bool _loaded_once = false;
    // A save asked for on closing: the dialog closes with this result once the unit has the text.
    int _close_result = -1;
};

} // namespace mirel
