/*
 * Owns one LogMessageFormatter pointer: the constructor takes it over, setFormatter deletes the
 * old one before storing the new, and the destructor deletes the one still held.
 */
#include <mirelmain/logmessageformatterinterface.h>

#include <mirelmain/logmessageformatter.h>

namespace mirel {

LogMessageFormatterInterface::LogMessageFormatterInterface(LogMessageFormatter* formatter) : _formatter(formatter) {}

LogMessageFormatterInterface::~LogMessageFormatterInterface() { delete _formatter; }

void LogMessageFormatterInterface::setFormatter(LogMessageFormatter* formatter) {
    // Setting the pointer already held must return early, or the formatter still in use would be
    // deleted.
    if (formatter == _formatter)
        return;
    delete _formatter;
    _formatter = formatter;
}

} // namespace mirel
