/*
 * Shows a service report of device system 0 in a read-only text box, with buttons to reload it and
 * to save it as a text file. A reload appends one HTML line at a time: creation data, parameter
 * sections, micro-mover values, and one line per position built from three commands. After every
 * blocking read and every appended line, the box checks whether it still exists and whether system
 * 0 or its link went away, and stops with Gone or Aborted. Saving proposes a file name built from
 * the unit's serial number and writes the box's plain text.
 */
#include "systeminformationgroupbox.h"

#include <mirelmain/resourcepool.h>

#include <dialogs/aboutdialog.h>

#include <abstractsystem.h>
#include <velic.h>
#include <veliccommand.h>
#include <velicparameter.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

using mirel::VelicCommand;
using mirel::VelicObject;
using mirel::VelicParameter;
using mirel::VelicRequestError;

namespace {

// Wraps already escaped HTML in a red font tag.
QString red(const QString& html) { return QStringLiteral("<font color='#CC0000'>%1</font>").arg(html); }

QString header(const QString& section, bool first) {
    // Every section except the first gets a line break before its title.
    return QStringLiteral("%1<b>--- %2 ---</b>").arg(first ? QString() : QStringLiteral("<br>"), section);
}

VelicObject* system0() {
    mirel::ResourcePool* pool = mirel::ResourcePool::instance();
    // Null when there is no pool or when system 0 is not a VelicObject.
    return pool ? qobject_cast<VelicObject*>(pool->system(0)) : nullptr;
}

// One report section: its title and the unit parameters read for it, in order.
struct Section {
    const char* name;
    QStringList parameters;
};

} // namespace

// Any of the three commands may be null, in which case their results show "COMMAND NOT FOUND".
// positions sets how many Pos lines are appended.
SystemInformationGroupBox::SystemInformationGroupBox(VelicCommand* counter_pos, VelicCommand* starts_pos,
                                                     VelicCommand* errors_pos, int positions, QWidget* parent)
    : QGroupBox(QStringLiteral("System Information"), parent),
      _counter_pos(counter_pos),
      _starts_pos(starts_pos),
      _errors_pos(errors_pos),
      _positions(positions),
      _text(new QTextEdit(this)),
      _reload(new QPushButton(QStringLiteral("Reload"), this)),
      _save(new QPushButton(QStringLiteral("Save to file"), this)) {
    setObjectName(QStringLiteral("_SystemInformationGroupBox"));
    _text->setObjectName(QStringLiteral("_SystemInformationTextEdit"));
    _text->setReadOnly(true);
    _reload->setObjectName(QStringLiteral("_SystemInformationReloadButton"));
    _save->setObjectName(QStringLiteral("_SystemInformationSaveButton"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(_text, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(_reload);
    row->addWidget(_save);
    column->addLayout(row);

    connect(_reload, &QPushButton::clicked, this, &SystemInformationGroupBox::_reloadSystemInformation);
    connect(_save, &QPushButton::clicked, this, &SystemInformationGroupBox::_saveSystemInformationTextToFile);
}

QString SystemInformationGroupBox::formatValue(const QVariant& value, int precision, bool strip) {
    if (!value.isValid())
        return QStringLiteral("No Return Value");
    switch (value.userType()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toString();
    case QMetaType::Double: {
        // A negative precision means 6 digits. With strip, trailing zeros and a bare point are
        // removed, so 12.500000 becomes 12.5 and 3.000000 becomes 3.
        QString text = QString::number(value.toDouble(), 'f', precision < 0 ? 6 : precision);
        // The point test keeps whole numbers intact: with precision 0, 100 stays 100 instead of
        // losing its zeros.
        if (strip && text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return text;
    }
    case QMetaType::QString: return value.toString();
    case QMetaType::QByteArray: return QStringLiteral("<Binary Data>");
    default: return QStringLiteral("<Unknown Data-Type>");
    }
}

QString SystemInformationGroupBox::proposedFileName(const QString& serial_number) {
    QString serial = serial_number;
    // Only letters, digits, dot, underscore and hyphen remain. For example, "AB 12/3" gives
    // system_information_SNAB123.txt, and an empty result gives system_information.txt.
    serial.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    return QStringLiteral("system_information%1.txt").arg(serial.isEmpty() ? QString() : QStringLiteral("_SN") + serial);
}

SystemInformationGroupBox::Step SystemInformationGroupBox::state() const {
    // Aborted once a system seen at the start of the reload has been deleted.
    if (_had_system && !_system)
        return Step::Aborted;
    // A link lost on the way (a unit that stopped answering ends in a
    // time-out and a closed link): the rest would only be error lines.
    auto* system = qobject_cast<mirel::AbstractSystem*>(_system.data());
    // A run that started without a link is not stopped by the connection state.
    if (_was_connected && system && !system->isConnected())
        return Step::Aborted;
    return Step::Done;
}

SystemInformationGroupBox::Step SystemInformationGroupBox::appendLine(const QString& html) {
    _text->append(html);
    // processEvents() may delete this box, so a guard taken beforehand turns a deletion into Gone,
    // and nothing of the box is touched after that.
    QPointer<SystemInformationGroupBox> self(this);
    // Lets the lines appear and the window move (or close) during the many round trips.
    QCoreApplication::processEvents();
    return self ? state() : Step::Gone;
}

SystemInformationGroupBox::Step SystemInformationGroupBox::appendParameterLine(const QString& name,
                                                                               const QString& label) {
    QString value;
    auto* parameter = _system ? qobject_cast<VelicParameter*>(_system->findObject(name)) : nullptr;
    // A missing parameter, or a missing system, gives a red line, and the report goes on.
    if (!parameter) {
        value = red(QStringLiteral("PARAMETER NOT FOUND"));
    } else {
        QPointer<SystemInformationGroupBox> self(this);
        VelicRequestError error;
        // A blocking read runs other completions, which may delete this box or the system.
        const QVariant read = parameter->readValue(&error);
        // Checked before state(), which reads members of the box. An aborted run then ends before
        // its line is written.
        if (!self)
            return Step::Gone;
        if (state() != Step::Done)
            return state();
        // A failed read shows the error text in red. Values and labels are HTML-escaped, so angle
        // brackets in them appear as text.
        value = error.code < 0 ? red(error.text.toHtmlEscaped()) : formatValue(read).toHtmlEscaped();
    }
    return appendLine(QStringLiteral("<b>'%1': </b>%2").arg((label.isEmpty() ? name : label).toHtmlEscaped(), value));
}

QString SystemInformationGroupBox::commandResult(VelicCommand* command, int position) {
    if (!command)
        return red(QStringLiteral("COMMAND NOT FOUND"));
    VelicRequestError error;
    // The position is the command's only argument.
    const QVariant result = command->execSync(QVariant(position), &error);
    if (error.code < 0)
        return red(QStringLiteral("\"%1\"").arg(error.text).toHtmlEscaped());
    return formatValue(result).toHtmlEscaped();
}

SystemInformationGroupBox::Step SystemInformationGroupBox::appendPositionLine(int position) {
    QPointer<SystemInformationGroupBox> self(this);
    // Positions get two digits, so 3 becomes Pos03. The order starts, counter, errors matches the
    // legend line written before.
    QString line = QStringLiteral("<b>Pos%1:</b> ").arg(position, 2, 10, QLatin1Char('0'));
    // Copied into QPointers, so a command deleted during an earlier call reads as null.
    const QPointer<VelicCommand> commands[] = {_starts_pos, _counter_pos, _errors_pos};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            line += QStringLiteral(" <b>|</b> ");
        line += commandResult(commands[i], position);
        if (!self)
            return Step::Gone;
        if (state() != Step::Done)
            return state();
    }
    return appendLine(line);
}

SystemInformationGroupBox::Step SystemInformationGroupBox::appendReport() {
    // Sections are written in this order, and the first step that is not Done ends the whole
    // report with that step.
    const Section sections[] = {
        {"System",
         {"serial-number", "system-type", "system-model", "system-features", "fw-ver", "system-i", "status",
          "uptime"}},
        {"Error Counters",
         {"info:vldd_vtcd_err_cnt", "info:shnd_err_cnt", "info:temp_err_cnt", "info:overflow_err_cnt",
          "info:mld_err_cnt", "info:eeprom_err_cnt", "info:err_sum"}},
        {"Laser", {"laser:i", "laser:i-sp", "laser:pd-i", "laser:os-pc", "laser:os-len", "laser:us-pc", "laser:us-len"}},
        {"TEC1", {"tec1:en", "tec1:temp", "tec1:temp-sp", "tec1:i", "tec1:max-i"}},
        {"TEC2", {"tec2:en", "tec2:temp", "tec2:temp-sp", "tec2:i", "tec2:max-i"}},
        {"LaserOn", {"laseron:time", "laseron:cycles"}},
    };
    // When and by what the report was made, before anything of the unit.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without a pool, the product name and version are asked for with null settings.
    const QSettings* product = mirel::ResourcePool::instance() ? mirel::ResourcePool::instance()->productSettings()
                                                               : nullptr;
    const QStringList created = {
        QStringLiteral("<b>--- Service Report ---</b>"),
        QStringLiteral("<b>'Created (UTC)': </b>%1").arg(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'"))),
        QStringLiteral("<b>'Created (local time)': </b>%1")
            .arg(now.toLocalTime().toString(Qt::ISODate).replace(QLatin1Char('T'), QLatin1Char(' '))),
        QStringLiteral("<b>'Program': </b>MIREL %1 %2")
            .arg(mirel::AboutDialog::productName(product).toHtmlEscaped(),
                 mirel::AboutDialog::productVersion(product).toHtmlEscaped()),
        QStringLiteral("<b>'Mirel': </b>%1").arg(mirel::AboutDialog::MirelVersion),
        QStringLiteral("<b>'Velic-SDK': </b>%1").arg(QString::fromLatin1(d_version()).toHtmlEscaped()),
    };
    for (const QString& line : created) {
        const Step step = appendLine(line);
        if (step != Step::Done)
            return step;
    }
    bool first = false;
    for (const Section& section : sections) {
        Step step = appendLine(header(QString::fromLatin1(section.name), first));
        first = false;
        // The step result also ends the inner loop, so no further reads follow a lost box or link.
        for (int i = 0; step == Step::Done && i < section.parameters.size(); ++i)
            step = appendParameterLine(section.parameters.at(i));
        if (step != Step::Done)
            return step;
    }
    Step step = appendLine(header(QStringLiteral("MicroMover"), false));
    if (step == Step::Done)
        step = appendParameterLine(QStringLiteral("stepper:pos"), QStringLiteral("stepper:pos (Stepper Position -1)"));
    if (step == Step::Done)
        step = appendParameterLine(QStringLiteral("stepper:wearout-limit"));
    if (step == Step::Done)
        step = appendLine(QStringLiteral("<br><b>[PosXX: Starts | Runtime | Errors]</b>"));
    // Positions run from 0 to _positions - 1, so zero or fewer positions add no lines.
    for (int position = 0; step == Step::Done && position < _positions; ++position)
        step = appendPositionLine(position);
    return step;
}

void SystemInformationGroupBox::_reloadSystemInformation() {
    // processEvents() runs during a reload, and this flag keeps a second call from starting
    // another report inside the first.
    if (_reloading)
        return;
    _reloading = true;
    _reload->setEnabled(false);
    _save->setEnabled(false); // a half-read report is not to be saved as the whole
    // The system and its link state are captured once here, and state() compares against them for
    // the whole run.
    _system = system0();
    _had_system = !_system.isNull();
    auto* system = qobject_cast<mirel::AbstractSystem*>(_system.data());
    _was_connected = system && system->isConnected();
    _text->clear();
    const Step step = appendReport();
    // Gone means this box is destroyed, so no member may be touched.
    if (step == Step::Gone)
        return;
    if (step == Step::Aborted)
        _text->append(red(_system ? QStringLiteral("Reload aborted: the connection to the device was lost")
                                  : QStringLiteral("Reload aborted: the connection to the device system is gone")));
    // Releases the system and re-enables both buttons, also after an abort.
    _system = nullptr;
    _reloading = false;
    _reload->setEnabled(true);
    _save->setEnabled(true);
}

void SystemInformationGroupBox::_saveSystemInformationTextToFile() {
    QPointer<SystemInformationGroupBox> self(this);
    QString serial;
    // A failed or missing serial-number read leaves the serial empty, and the proposed file name
    // then has no serial part.
    if (VelicObject* system = system0()) {
        if (auto* parameter = qobject_cast<VelicParameter*>(system->findObject(QStringLiteral("serial-number")))) {
            VelicRequestError error;
            const QVariant read = parameter->readValue(&error);
            // The blocking read may delete this box.
            if (!self)
                return;
            if (error.code >= 0)
                serial = read.toString();
        }
    }
    mirel::ResourcePool* pool = mirel::ResourcePool::instance();
    // The file dialog is parented to the main window when there is one, otherwise to this box's
    // top-level window.
    QWidget* parent = pool && pool->mainWindow() ? static_cast<QWidget*>(pool->mainWindow()) : window();
    // Proposed in the user's documents folder (else the home folder), not
    // wherever the program happened to be started.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Please choose a filename to save the service report text"),
                                     QDir(folder).filePath(proposedFileName(serial)));
    // Cancel gives an empty path. A box destroyed while the file dialog was open also stops here.
    if (!self || path.isEmpty())
        return;
    saveToFile(path);
}

bool SystemInformationGroupBox::saveToFile(const QString& path) {
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any existing file unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, QStringLiteral("File open fail"),
                             QStringLiteral("Cannot open file '%1' for writing").arg(path), QMessageBox::Ok);
        return false;
    }
    // The box's plain text is saved as UTF-8, not its HTML.
    file.write(_text->toPlainText().toUtf8());
    if (!file.commit()) {
        QMessageBox::warning(this, QStringLiteral("File write fail"),
                             QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString()),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}
