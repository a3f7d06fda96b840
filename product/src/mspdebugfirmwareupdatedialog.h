#pragma once

#include <QDialog>
#include <QProcess>

#include <functional>
#include <memory>

namespace Ui {
class MspDebugFirmwareUpdateDialog;
}

// Replaces the unit's firmware through its bootstrap loader with the
// flashing tool mspdebug, run as a child process on the serial port the
// unit was last set up on. The tool's output goes to a log (standard
// error in red); closing or aborting ends the tool within a second.
class MspDebugFirmwareUpdateDialog : public QDialog {
    Q_OBJECT
public:
    MspDebugFirmwareUpdateDialog(const QString& serial_port_name, QWidget* parent = nullptr);
    ~MspDebugFirmwareUpdateDialog() override;

    // The device the tool opens: "/dev/" + a bare port name, a path as given.
    static QString devicePath(const QString& serial_port_name);
    // The tool: "data/mspdebug/mspdebug" beside the executable, else in the
    // installed data folder, else "mspdebug" from PATH's absolute folders;
    // empty when there is none. Never looked up in the working directory.
    static QString toolProgram();
    // The tool's arguments for `device` and `file`.
    static QStringList toolArguments(const QString& device, const QString& file);

    // The format of a firmware image the tool takes, by its content: "ELF",
    // "Intel HEX" or "TI-TXT"; empty for anything else.
    static QString firmwareFormat(const QByteArray& head);
    // Called once everything has been checked, right before the tool starts:
    // frees the serial port (drops the unit's link); false stops the start.
    void setReleasePort(std::function<bool()> release) { _release_port = std::move(release); }

    QString logText() const;
    QProcess* process() const { return _process; }
    void setFirmwareFile(const QString& path);

public slots:
    void done(int r) override;

private slots:
    void _openSelectFirmwareFile();
    void _startUpdate();
    void _abortUpdate();
    void _processReadyReadStandardErrorSlot();
    void _processReadyReadStandardOutputSlot();
    void _processFinished(int exit_code, QProcess::ExitStatus exit_status);
    void _processError(QProcess::ProcessError process_error);

private:
    void appendLog(const QString& text, const QColor& colour);
    void endProcess();
    void setRunning(bool running);

    std::unique_ptr<Ui::MspDebugFirmwareUpdateDialog> _ui;
    QString _serial_port_name;
    QProcess* _process;
    std::function<bool()> _release_port;
};
