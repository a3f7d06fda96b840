/*
 * Builds diagnostic records through chained setters and hands each one to a dispatcher by
 * reference. Filters and handlers may rewrite it there. assertionFailed combines these steps into
 * one internal Fatal Error.
 */
#include <mirelmain/logmessage.h>

#include <mirelmain/logmessagedispatcher.h>

namespace mirel {

// The time is fixed here, so it marks when the record was built, not when it was dispatched.
LogMessage::LogMessage(int level) : _level(level), _msecs(QDateTime::currentMSecsSinceEpoch()) {}

LogMessage& LogMessage::setInternal(bool internal) {
    _internal = internal;
    return *this;
}

LogMessage& LogMessage::setTitle(const QString& title) {
    _title = title;
    return *this;
}

LogMessage& LogMessage::setMessage(const QString& message) {
    _message = message;
    return *this;
}

LogMessage& LogMessage::setLocation(int line, const QString& function, const QString& file) {
    _line = line;
    _function = function;
    _file = file;
    _has_location = true;
    return *this;
}

void LogMessage::dispatch(LogMessageDispatcher* dispatcher) {
    // Falls back to the process-wide dispatcher; when none exists, nothing happens.
    if (!dispatcher)
        dispatcher = LogMessageDispatcher::instance();
    if (dispatcher)
        dispatcher->dispatch(*this);
}

QString LogMessage::levelName(int level) {
    switch (level) {
    case Debug: return QStringLiteral("Debug");
    case Info: return QStringLiteral("Info");
    case Warning: return QStringLiteral("Warning");
    case Error: return QStringLiteral("Error");
    case FatalError: return QStringLiteral("Fatal Error");
    // E.g. level 5 gets an empty name.
    default: return QString();
    }
}

void LogMessage::assertionFailed(const QString& condition, int line, const QString& function, const QString& file) {
    // Dispatched as a temporary, so filters such as the fatal-error republisher rewrite this copy
    // before the handlers see it.
    LogMessage(FatalError)
        .setInternal(true)
        .setTitle(QStringLiteral("AssertCondition='%1'").arg(condition))
        .setLocation(line, function, file)
        .dispatch();
}

} // namespace mirel
