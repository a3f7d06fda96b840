/*
 * Passes records whose level is at least the threshold. With level 2, Warning, Error and Fatal
 * Error pass and Info is rejected.
 */
#include <mirelmain/loglevelfilter.h>

#include <mirelmain/logmessage.h>

namespace mirel {

LogLevelFilter::LogLevelFilter(int level) : _level(level) {}

QString LogLevelFilter::name() const { return QStringLiteral("LogLevelFilter(%1)").arg(_level); }

bool LogLevelFilter::accept(LogMessage& message) { return message.level() >= _level; }

void LogLevelFilter::setLevel(int level) { _level = level; }

} // namespace mirel
