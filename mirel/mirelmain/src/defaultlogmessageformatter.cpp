/*
 * Builds one text line from a record's time, level, flags, title, message and optional source
 * location.
 */
#include <mirelmain/defaultlogmessageformatter.h>

#include <mirelmain/logmessage.h>

namespace mirel {

QString DefaultLogMessageFormatter::format(const LogMessage& message) {
    QString text = formatTime(message);
    // leftJustified pads but does not cut, so "Debug" becomes "Debug  " and longer names stay
    // whole.
    text += QLatin1Char(' ') + LogMessage::levelName(message.level()).leftJustified(7, QLatin1Char(' '));
    if (message.isInternal())
        text += QStringLiteral(" (Internal)");
    text += QLatin1Char(' ') + message.title();
    // An empty but non-null message still adds " - ".
    if (!message.message().isNull())
        text += QStringLiteral(" - ") + message.message();
    if (showLocation() && message.hasLocation())
        text += QStringLiteral(" (%1, %2, %3)").arg(message.file()).arg(message.line()).arg(message.function());
    if (_append_newline)
        text += QLatin1Char('\n');
    return text;
}

} // namespace mirel
