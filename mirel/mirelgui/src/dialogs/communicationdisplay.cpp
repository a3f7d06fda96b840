/*
 * Shows the device traffic of a VelicSystem on two pages, command line and monitoring line, and
 * lets a permitted user send one hand-typed telegram. The system's plain communication signals are
 * connected only while the widget is shown; each line is appended in blue when sent and dark red
 * when received, subject to the Hold and Only Custom boxes. A typed telegram is checked by
 * readTelegram, matched to a parameter or command found by path, and run synchronously. Its text
 * and the reply, written by literalOf in the unit's literal form, are appended to the command-line
 * page.
 */
#include "communicationdisplay.h"

#include "ui_communicationdisplay.h"

#include <mirelmain/mirelsettings.h>

#include "plainmessagebox.h"

#include <veliccommand.h>
#include <velicparameter.h>
#include <velicsystem.h>

#include <QMessageBox>
#include <QRegularExpression>
#include <QTextCursor>

#include <climits>

namespace mirel {

const QString CommunicationDisplay::CustomCommandsNeedServiceText =
    QStringLiteral("Sending custom telegrams needs the user level Service or higher");

namespace {
// The longest telegram typed by hand that is sent.
constexpr int MaximumTelegramLength = 4096;

// One literal value at `text[*at]`; advances `*at` past it.
bool readLiteral(const QString& text, int* at, QVariant* value) {
    // Parses either a double-quoted string, where \n and \t become control characters and any
    // other escaped character is taken as is, or a bare token up to a blank or ')'. #t and #f
    // become bool, integers within int range become int, and other numbers become double: "12 x"
    // gives int 12 with *at left at the blank, and "3000000000" becomes double 3e9.
    int i = *at;
    if (i >= text.size())
        return false;
    if (text.at(i) == QLatin1Char('"')) {
        QString out;
        for (++i; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                *at = i + 1;
                *value = out;
                return true;
            }
            if (c == QLatin1Char('\\')) {
                // A backslash as the last character leaves the string unterminated.
                if (++i >= text.size())
                    return false;
                const QChar e = text.at(i);
                out += e == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : e == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : e;
                continue;
            }
            out += c;
        }
        return false; // unterminated
    }
    int end = i;
    // An empty token, for example at a ')', matches none of the forms and fails.
    while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char(')'))
        ++end;
    const QString token = text.mid(i, end - i);
    bool ok = false;
    if (token == QLatin1String("#t") || token == QLatin1String("#f")) {
        *value = token == QLatin1String("#t");
    } else if (const qlonglong n = token.toLongLong(&ok, 10); ok && n >= INT_MIN && n <= INT_MAX) {
        *value = int(n);
    } else if (const double r = token.toDouble(&ok); ok) {
        *value = r;
    } else {
        return false;
    }
    *at = end;
    return true;
}

// A reply as the unit writes values.
QString literalOf(const QVariant& value) {
    // Mirrors readLiteral's forms so that a reply reads like typed input: null as "()", bools as
    // #t/#f, strings quoted with backslash, quote and newline escaped, and lists in parentheses
    // built recursively. Byte arrays give only their size.
    switch (value.userType()) {
    case QMetaType::UnknownType: return QStringLiteral("()");
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("#t") : QStringLiteral("#f");
    // Seventeen significant digits print a double without loss: 0.1 prints as 0.10000000000000001.
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QString: {
        QString text = value.toString();
        // Backslashes are escaped first, so those added before quotes are not doubled again.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    case QMetaType::QByteArray: return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts << literalOf(element);
        return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    default: return value.toString();
    }
}

void append(QTextEdit* view, bool received, const QString& data) {
    // Always inserts at the document end, whatever the user's cursor or selection.
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(received ? QColor(Qt::darkRed) : QColor(Qt::blue));
    cursor.insertText(data, format);
}
} // namespace

CommunicationDisplay::CommunicationDisplay(VelicSystem* system, QWidget* parent)
    : QWidget(parent), _ui(new Ui::CommunicationDisplay), _system(system) {
    _ui->setupUi(this);
    // One block more than lines: the line being written after the last line end.
    _ui->_CommandLineText->document()->setMaximumBlockCount(MaximumLines + 1);
    _ui->_MonitoringLineText->document()->setMaximumBlockCount(MaximumLines + 1);
    MirelSettings::setStyleSheetRole(_ui->_Pages, QStringLiteral("TransparentWidget"));
    MirelSettings::setStyleSheetRole(_ui->_CommandLinePage, QStringLiteral("TransparentWidget"));
    MirelSettings::setStyleSheetRole(_ui->_MonitoringLinePage, QStringLiteral("TransparentWidget"));
    connect(_ui->_SendButton, &QPushButton::clicked, this, &CommunicationDisplay::_sendCustomCommand);
    connect(_ui->_CustomCommand, &QLineEdit::returnPressed, this, &CommunicationDisplay::_sendCustomCommand);
    connect(_ui->_ShowMonitoringLineButton, &QPushButton::clicked, this,
            &CommunicationDisplay::_toggleCommandOrMonitoringView);
    connect(_ui->_ShowCommandLineButton, &QPushButton::clicked, this,
            &CommunicationDisplay::_toggleCommandOrMonitoringView);
    setCustomCommandsAllowed(false); // until a product raises it
}

CommunicationDisplay::~CommunicationDisplay() = default;

QString CommunicationDisplay::commandLineText() const { return _ui->_CommandLineText->toPlainText(); }
QString CommunicationDisplay::monitoringLineText() const { return _ui->_MonitoringLineText->toPlainText(); }
bool CommunicationDisplay::showsMonitoringLine() const { return _ui->_Pages->currentIndex() == 1; }

void CommunicationDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_system) {
        // UniqueConnection keeps repeated shows from adding duplicate connections.
        connect(_system, &VelicSystem::plainDeviceCommunicationCommandLine, this,
                &CommunicationDisplay::_deviceCommunicationCommandLineSlot, Qt::UniqueConnection);
        connect(_system, &VelicSystem::plainDeviceCommunicationMonitoringLine, this,
                &CommunicationDisplay::_deviceCommunicationMonitoringLineSlot, Qt::UniqueConnection);
    }
}

void CommunicationDisplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Drops every connection from the system to this widget, so traffic that passes while the
    // widget is hidden is not shown later.
    if (_system)
        disconnect(_system, nullptr, this, nullptr);
}

void CommunicationDisplay::_deviceCommunicationCommandLineSlot(bool recv_not_send, QString data) {
    // Only Custom suppresses all traffic on this page; typed telegrams and their replies are
    // appended directly by _sendCustomCommand.
    if (_ui->_CommandLineHold->isChecked() || _ui->_OnlyCustom->isChecked())
        return;
    append(_ui->_CommandLineText, recv_not_send, data);
}

void CommunicationDisplay::_deviceCommunicationMonitoringLineSlot(bool recv_not_send, QString data) {
    if (_ui->_MonitoringLineHold->isChecked())
        return;
    append(_ui->_MonitoringLineText, recv_not_send, data);
}

// Accepts one line of printable Latin-1 of at most 4096 characters, shaped as (verb 'PATH value
// ...): "(param-set! 'a.b 1.5)" gives verb param-set!, path a.b and values [1.5], while
// "(param-ref 'a 1)" is refused for its value count.
bool CommunicationDisplay::readTelegram(const QString& text, Telegram* telegram, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (text.size() > MaximumTelegramLength)
        return refuse(QStringLiteral("A telegram is at most %1 characters long").arg(MaximumTelegramLength));
    for (const QChar c : text) {
        // Checked on the untrimmed text, so a tab or line end anywhere causes a refusal.
        if (!c.isPrint() || c.unicode() > 0xFF)
            return refuse(QStringLiteral("A telegram is one line of printable text"));
    }
    const QString line = text.trimmed();
    // The path allows letters, digits and _ . : + -; any other character ends it.
    static const QRegularExpression head(
        QStringLiteral("^\\((param-ref|param-gsv|param-set!|exec) '([A-Za-z0-9_.:+-]+)"));
    const QRegularExpressionMatch match = head.match(line);
    if (line.isEmpty() || !match.hasMatch() || !line.endsWith(QLatin1Char(')')))
        return refuse(QStringLiteral("Not a telegram this display sends: (param-ref 'PATH), (param-gsv 'PATH), "
                                     "(param-set! 'PATH VALUE) or (exec 'PATH ARG ...)"));
    Telegram read;
    read.verb = match.captured(1);
    read.path = match.captured(2);
    // Parsing resumes right after the path, and the loop requires a blank before each value.
    int at = match.capturedEnd(0);
    for (;;) {
        while (at < line.size() && line.at(at).isSpace())
            ++at;
        if (at >= line.size())
            return refuse(QStringLiteral("The telegram does not end with ')'"));
        if (line.at(at) == QLatin1Char(')')) {
            // The first ')' outside a string must be the last character: "(exec 'a) 1)" is
            // refused.
            if (at != line.size() - 1)
                return refuse(QStringLiteral("Text after the end of the telegram"));
            break;
        }
        // Catches a value glued to the path or to the previous value, as in "(exec 'a#t)".
        if (at > 0 && !line.at(at - 1).isSpace())
            return refuse(QStringLiteral("Values are separated by blanks"));
        QVariant value;
        if (!readLiteral(line, &at, &value))
            return refuse(QStringLiteral("Not a value: %1").arg(line.mid(at, 20)));
        read.values.append(value);
    }
    // exec takes any number of values, including none.
    const bool one_value = read.verb == QLatin1String("param-set!");
    const bool no_value = read.verb == QLatin1String("param-ref") || read.verb == QLatin1String("param-gsv");
    if ((one_value && read.values.size() != 1) || (no_value && !read.values.isEmpty()))
        return refuse(QStringLiteral("Wrong number of values for %1").arg(read.verb));
    // telegram and why may be null, which gives a check with no output.
    if (telegram)
        *telegram = read;
    return true;
}

void CommunicationDisplay::setCustomCommandsAllowed(bool allowed) {
    _custom_allowed = allowed;
    _ui->_SendButton->setEnabled(allowed);
    _ui->_CustomCommand->setEnabled(allowed);
    // The tooltip explains why the controls are disabled and is cleared once sending is allowed.
    const QString tip = allowed ? QString() : CustomCommandsNeedServiceText;
    _ui->_SendButton->setToolTip(tip);
    _ui->_CustomCommand->setToolTip(tip);
}

void CommunicationDisplay::_sendCustomCommand() {
    // _sending blocks a second send started from an event processed during the blocking request.
    if (!_custom_allowed || _sending)
        return;
    const QString typed = _ui->_CustomCommand->text();
    Telegram telegram;
    QString why;
    if (!readTelegram(typed, &telegram, &why)) {
        plainMessageBox(this, QMessageBox::Warning, QStringLiteral("Telegram refused"), why);
        return;
    }
    // Checked after parsing, so a malformed telegram gets its own message even while disconnected.
    if (!_system || !_system->isConnected()) {
        plainMessageBox(this, QMessageBox::Warning, QStringLiteral("Not connected"),
                        QStringLiteral("Not connected to a device"));
        return;
    }
    VelicObject* object = _system->findObject(telegram.path);
    auto* parameter = qobject_cast<VelicParameter*>(object);
    auto* command = qobject_cast<VelicCommand*>(object);
    const bool is_exec = telegram.verb == QLatin1String("exec");
    // exec needs a command and the other verbs need a parameter; an object of the wrong kind is
    // refused like a missing one.
    if ((is_exec && !command) || (!is_exec && !parameter)) {
        plainMessageBox(this, QMessageBox::Warning, QStringLiteral("Telegram refused"),
                        QStringLiteral("The device has no %1 '%2'")
                            .arg(is_exec ? QStringLiteral("command") : QStringLiteral("parameter"), telegram.path));
        return;
    }
    // Shown whatever "Hold" and "Only Custom" say: the user asked for it.
    append(_ui->_CommandLineText, false, typed.trimmed() + QLatin1Char('\n'));
    // Tracks this widget across the blocking request below.
    QPointer<CommunicationDisplay> self(this);
    _sending = true;
    VelicRequestError error;
    QVariant result;
    // Blocking requests run other completions, which may delete this display.
    if (telegram.verb == QLatin1String("param-ref"))
        result = parameter->readValue(&error);
    else if (telegram.verb == QLatin1String("param-gsv"))
        result = parameter->readSetValue(&error);
    else if (telegram.verb == QLatin1String("param-set!"))
        error.code = parameter->setValueSync(telegram.values.first());
    else
        result = command->execSync(telegram.values, &error);
    // If the display was deleted meanwhile, no member is touched, not even _sending.
    if (!self)
        return;
    _sending = false;
    QString reply;
    // Negative codes are errors; for param-set! the non-negative code itself is the reply, and for
    // the other verbs the reply is the value in literal form.
    if (error.code < 0)
        reply = QStringLiteral("Error: %1 %2").arg(error.code).arg(error.text);
    else if (telegram.verb == QLatin1String("param-set!"))
        reply = QString::number(error.code);
    else
        reply = literalOf(result);
    append(_ui->_CommandLineText, true, reply + QLatin1Char('\n'));
}

void CommunicationDisplay::_toggleCommandOrMonitoringView() {
    // Page 0 is the command line and page 1 the monitoring line; both buttons simply flip between
    // them.
    _ui->_Pages->setCurrentIndex(_ui->_Pages->currentIndex() == 0 ? 1 : 0);
}

} // namespace mirel
