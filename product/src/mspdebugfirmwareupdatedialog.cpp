/*
 * Runs an external flashing tool as a child process to write a firmware image to the unit over a
 * serial port, and shows the tool's output in a coloured log. Before a start, the code checks that
 * a file is chosen, that it is readable and that its first bytes are recognised. It also checks
 * that the tool can be found and that the release-port callback agrees; only then does the
 * QProcess start. The process's output, finished and error signals fill the log and switch the
 * Start and Abort buttons through setRunning. Aborting, closing or destroying the dialog kills a
 * running tool and waits up to a second for it.
 */
#include "mspdebugfirmwareupdatedialog.h"

#include "ui_mspdebugfirmwareupdatedialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMessageBox>
#include <QStandardPaths>

// The QProcess has the dialog as its parent, so Qt deletes it with the dialog; the generated form
// is owned by the unique_ptr.
MspDebugFirmwareUpdateDialog::MspDebugFirmwareUpdateDialog(const QString& serial_port_name, QWidget* parent)
    : QDialog(parent), _ui(new Ui::MspDebugFirmwareUpdateDialog), _serial_port_name(serial_port_name),
      _process(new QProcess(this)) {
    _ui->setupUi(this);
    // _startUpdate reads the port back from this label, not from the constructor argument.
    _ui->_SerialPortLabel->setText(serial_port_name);
    // The tool's output is shown on a dark console background.
    _ui->_LogEdit->setStyleSheet(QStringLiteral("QTextEdit { background-color: #1e1e1e; }"));
    connect(_ui->_ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_ui->_ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_ui->_SelectButton, &QPushButton::clicked, this, &MspDebugFirmwareUpdateDialog::_openSelectFirmwareFile);
    connect(_ui->_StartButton, &QPushButton::clicked, this, &MspDebugFirmwareUpdateDialog::_startUpdate);
    connect(_ui->_AbortButton, &QPushButton::clicked, this, &MspDebugFirmwareUpdateDialog::_abortUpdate);
    // Both output channels are read as soon as data arrives, so the log fills while the tool is
    // still running.
    connect(_process, &QProcess::readyReadStandardError, this,
            &MspDebugFirmwareUpdateDialog::_processReadyReadStandardErrorSlot);
    connect(_process, &QProcess::readyReadStandardOutput, this,
            &MspDebugFirmwareUpdateDialog::_processReadyReadStandardOutputSlot);
    // qOverload selects the (int, ExitStatus) signature of the finished signal for the
    // pointer-to-member connect.
    connect(_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &MspDebugFirmwareUpdateDialog::_processFinished);
    connect(_process, &QProcess::errorOccurred, this, &MspDebugFirmwareUpdateDialog::_processError);
}

MspDebugFirmwareUpdateDialog::~MspDebugFirmwareUpdateDialog() { endProcess(); }

// A name containing a slash counts as a path: "ttyUSB0" becomes "/dev/ttyUSB0", while "/dev/ttyS1"
// passes unchanged.
QString MspDebugFirmwareUpdateDialog::devicePath(const QString& serial_port_name) {
    return serial_port_name.contains(QLatin1Char('/')) ? serial_port_name : QStringLiteral("/dev/") + serial_port_name;
}

QString MspDebugFirmwareUpdateDialog::toolProgram() {
    // The tool shipped with the program: beside its executable, then in the
    // installed data folder. Never relative to the working directory, where
    // anyone may have put a program of that name.
    const QString name = QStringLiteral("mspdebug");
    // CONTROL_GUI_INSTALL_DATADIR is a build-time string literal, joined to "/mspdebug/" by
    // literal concatenation.
    const QStringList shipped = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/data/mspdebug/") + name,
        QString::fromUtf8(CONTROL_GUI_INSTALL_DATADIR "/mspdebug/") + name,
    };
    for (const QString& path : shipped) {
        const QFileInfo info(path);
        // A candidate that came out relative is skipped, so neither entry can resolve against the
        // working directory.
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    // Else one installed on the system: only the absolute folders of PATH
    // count (an empty or "." entry would be the working directory again).
    QStringList folders;
    // QDir::listSeparator is ':' on Unix and ';' on Windows, matching how PATH is split on each
    // platform.
    for (const QString& folder : QString::fromLocal8Bit(qgetenv("PATH")).split(QDir::listSeparator())) {
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
    // The call is skipped on an empty list because QStandardPaths::findExecutable searches the
    // system path when given no folders.
    return folders.isEmpty() ? QString() : QStandardPaths::findExecutable(name, folders);
}

// Example: device "/dev/ttyUSB0" and file "/tmp/my fw.hex" give the arguments -q, -d,
// /dev/ttyUSB0, flash-bsl and "prog /tmp/my fw.hex", the last one as a single argument.
QStringList MspDebugFirmwareUpdateDialog::toolArguments(const QString& device, const QString& file) {
    // The tool's "prog" command takes the rest of its text as the file name,
    // blanks included and quotes as characters: the path goes in unquoted.
    return {QStringLiteral("-q"), QStringLiteral("-d"), device, QStringLiteral("flash-bsl"),
            QStringLiteral("prog ") + file};
}

// Only the given head is inspected (_startUpdate passes at most the first 4096 bytes). ELF is
// recognised by its four magic bytes alone.
QString MspDebugFirmwareUpdateDialog::firmwareFormat(const QByteArray& head) {
    if (head.startsWith("\x7f" "ELF"))
        return QStringLiteral("ELF");
    // Text images: the first line that is not blank decides.
    for (const QByteArray& raw : head.split('\n')) {
        // trimmed() also drops the '\r' of CRLF line endings, so Windows-style text images match
        // the anchored patterns.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // The patterns are static, so each is compiled once and shared by all later calls. Intel
        // HEX needs a colon and at least five whole hex byte pairs, for example
        // ":10010000214601360121470136007EFE09D2190140". TI-TXT needs '@' plus one to eight hex
        // digits, for example "@C000".
        static const QRegularExpression intel_hex(QStringLiteral("^:([0-9A-Fa-f]{2}){5,}$"));
        static const QRegularExpression ti_txt(QStringLiteral("^@[0-9A-Fa-f]{1,8}$"));
        const QString text = QString::fromLatin1(line);
        if (intel_hex.match(text).hasMatch())
            return QStringLiteral("Intel HEX");
        if (ti_txt.match(text).hasMatch())
            return QStringLiteral("TI-TXT");
        // The first non-blank line that matches neither pattern ends the search; later lines are
        // never looked at.
        return QString();
    }
    // Reached only when the head is empty or holds nothing but blank lines.
    return QString();
}

QString MspDebugFirmwareUpdateDialog::logText() const { return _ui->_LogEdit->toPlainText(); }

void MspDebugFirmwareUpdateDialog::setFirmwareFile(const QString& path) { _ui->_FirmwareFileEdit->setText(path); }

// Moving the cursor to the end first puts new text after everything else, even if the user clicked
// elsewhere in the log. The colour is set only for the text inserted from there.
void MspDebugFirmwareUpdateDialog::appendLog(const QString& text, const QColor& colour) {
    QTextCursor cursor = _ui->_LogEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    _ui->_LogEdit->setTextCursor(cursor);
    _ui->_LogEdit->setTextColor(colour);
    _ui->_LogEdit->insertPlainText(text);
}

// Start and Abort are always in opposite enabled states.
void MspDebugFirmwareUpdateDialog::setRunning(bool running) {
    _ui->_StartButton->setEnabled(!running);
    _ui->_AbortButton->setEnabled(running);
}

void MspDebugFirmwareUpdateDialog::_openSelectFirmwareFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Choose firmware files to upload"), QString(), QString());
    if (!path.isEmpty())
        _ui->_FirmwareFileEdit->setText(path);
}

void MspDebugFirmwareUpdateDialog::_startUpdate() {
    const QString file = _ui->_FirmwareFileEdit->text();
    if (file.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("No firmware file selected"),
                                 QStringLiteral("Please select a firmware file first"), QMessageBox::Ok);
        return;
    }
    // A click while the tool is running is ignored, so only one run exists at a time.
    if (_process->state() != QProcess::NotRunning)
        return;
    // Everything that can be checked is checked before the unit's link is
    // dropped: a refused start leaves the connection as it was.
    QFile image(file);
    // The isFile test rejects directories and other non-regular paths before any open is tried.
    if (!QFileInfo(file).isFile() || !image.open(QIODevice::ReadOnly)) {
        QMessageBox::information(this, QStringLiteral("Firmware file not readable"),
                                 QStringLiteral("Cannot read the firmware file '%1': %2")
                                     .arg(file, QFileInfo::exists(file) ? image.errorString()
                                                                        : QStringLiteral("No such file")),
                                 QMessageBox::Ok);
        return;
    }
    // Only the head is classified, so a recognised format does not prove the rest of the file is
    // valid.
    if (firmwareFormat(image.read(4096)).isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Unknown firmware file format"),
                                 QStringLiteral("The file '%1' is no firmware image the flashing tool takes "
                                                "(Intel HEX, TI-TXT or ELF)")
                                     .arg(file),
                                 QMessageBox::Ok);
        return;
    }
    image.close();
    const QString port = _ui->_SerialPortLabel->text();
    const QString program = toolProgram();
    // A missing tool is reported in the log rather than a message box, and the buttons stay
    // unchanged.
    if (program.isEmpty()) {
        appendLog(QStringLiteral("Process error occured: %1\n")
                      .arg(QStringLiteral("the flashing tool 'mspdebug' was found neither beside the program nor on "
                                          "the system")),
                  Qt::red);
        return;
    }
    // With no callback set, the start goes ahead without releasing the port. A false result stops
    // the start silently, with no log entry and no button change.
    if (_release_port && !_release_port())
        return;
    appendLog(QStringLiteral("Starting update on serial port '%1'\n\n").arg(port), Qt::white);
    // The buttons switch before the start. _processError switches them back on a failed start, and
    // _processFinished does so after a run.
    setRunning(true);
    _process->start(program, toolArguments(devicePath(port), file), QIODevice::ReadWrite);
}

void MspDebugFirmwareUpdateDialog::_abortUpdate() { endProcess(); }

// Returns at once when no tool is running. Otherwise it kills the tool and waits at most 1000 ms,
// then returns whether or not the finished state was reached.
void MspDebugFirmwareUpdateDialog::endProcess() {
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(1000);
    }
}

void MspDebugFirmwareUpdateDialog::_processReadyReadStandardOutputSlot() {
    appendLog(QString::fromLocal8Bit(_process->readAllStandardOutput()), Qt::white);
}

void MspDebugFirmwareUpdateDialog::_processReadyReadStandardErrorSlot() {
    appendLog(QString::fromLocal8Bit(_process->readAllStandardError()), Qt::red);
}

void MspDebugFirmwareUpdateDialog::_processFinished(int exit_code, QProcess::ExitStatus exit_status) {
    // Success needs both a normal exit and exit code 0; a crash, a kill from Abort or any nonzero
    // code logs "Update failed".
    if (exit_status != QProcess::CrashExit && exit_code == 0)
        appendLog(QStringLiteral("\n\nUpdate successfull"), Qt::green);
    else
        appendLog(QStringLiteral("\n\nUpdate failed"), Qt::red);
    setRunning(false);
}

void MspDebugFirmwareUpdateDialog::_processError(QProcess::ProcessError process_error) {
    if (process_error == QProcess::Crashed)
        return; // the finished signal reports it
    // Errors other than a failed start (timeouts, read or write errors) are logged but leave the
    // buttons as they are.
    appendLog(QStringLiteral("Process error occured: %1\n").arg(_process->errorString()), Qt::red);
    // No finished signal follows a failed start: the user may try again.
    if (process_error == QProcess::FailedToStart)
        setRunning(false);
}

// accept, reject and close all pass through done, so each ends a running tool before the dialog
// closes.
void MspDebugFirmwareUpdateDialog::done(int r) {
    endProcess();
    QDialog::done(r);
}
