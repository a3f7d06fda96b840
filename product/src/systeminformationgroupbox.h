#pragma once

#include <QGroupBox>
#include <QPointer>

class QPushButton;
class QTextEdit;

namespace mirel {
class VelicCommand;
class VelicObject;
} // namespace mirel

// "System Information": the service report of the unit. "Reload" reads a
// fixed list of parameters of system 0 and the per-position counters of
// the micro-mover, one line each, into a rich-text area that fills as the
// answers come; "Save to file" writes its plain text. Whatever is missing
// or fails is written in red and the report goes on. A reload keeps the
// window responsive; it ends early, marked, when the unit's system goes
// away, and stops silently when the box itself is deleted.
class SystemInformationGroupBox : public QGroupBox {
    Q_OBJECT
public:
    // The commands "counter-pos", "starts-pos" and "errors-pos" and the
    // number of micro-mover positions (0 to positions - 1).
    SystemInformationGroupBox(mirel::VelicCommand* counter_pos, mirel::VelicCommand* starts_pos,
                              mirel::VelicCommand* errors_pos, int positions, QWidget* parent = nullptr);

    QTextEdit* textArea() const { return _text; }
    QPushButton* reloadButton() const { return _reload; }
    QPushButton* saveButton() const { return _save; }
    bool isReloading() const { return _reloading; }

    // A value as the report shows it: "true"/"false", decimal integers,
    // reals with `precision` decimals (-1: 6), texts as they are,
    // "<Binary Data>", "No Return Value" for none, else "<Unknown Data-Type>".
    // `strip` drops trailing zeros (and then a trailing point) of a real.
    static QString formatValue(const QVariant& value, int precision = -1, bool strip = false);
    // "system_information_SN<serial>.txt"; the serial number keeps only
    // [A-Za-z0-9._-], so it cannot lead elsewhere than the file name;
    // "system_information.txt" when nothing is left.
    static QString proposedFileName(const QString& serial_number);
    // Writes the report's plain text (UTF-8) to `path`; a box tells when
    // that fails.
    bool saveToFile(const QString& path);

private slots:
    void _reloadSystemInformation();
    void _saveSystemInformationTextToFile();

private:
    enum class Step { Done, Aborted, Gone };
    Step appendReport();
    // Appends one line and lets the event loop run; Gone when this box was
    // deleted meanwhile, Aborted when the system it reports on was.
    Step appendLine(const QString& html);
    Step appendParameterLine(const QString& name, const QString& label = QString());
    Step appendPositionLine(int position);
    QString commandResult(mirel::VelicCommand* command, int position);
    Step state() const;

    QPointer<mirel::VelicCommand> _counter_pos;
    QPointer<mirel::VelicCommand> _starts_pos;
    QPointer<mirel::VelicCommand> _errors_pos;
    int _positions;
    QTextEdit* _text;
    QPushButton* _reload;
    QPushButton* _save;
    bool _reloading = false;
    // The system of the reload running; a reload that started with one
    // ends when it is deleted.
    QPointer<mirel::VelicObject> _system;
    bool _had_system = false;
    bool _was_connected = false;
};
