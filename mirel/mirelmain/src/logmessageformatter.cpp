#include <mirelmain/logmessageformatter.h>

#include <mirelmain/logmessage.h>

#include <QLocale>

namespace mirel {

QString LogMessageFormatter::formatTime(const LogMessage& message) const {
    // Month names in English whatever the user's locale, so logs read alike everywhere.
    if (_use_custom_format)
        return QLocale::c().toString(message.time(), _date_time_format);
    return message.time().toString(_date_format);
}

} // namespace mirel
