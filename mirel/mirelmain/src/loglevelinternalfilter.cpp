/*
 * Passes any record that is not internal; an internal one needs the threshold. With level 3, a
 * user Info passes and an internal Warning does not.
 */
#include <mirelmain/loglevelinternalfilter.h>

#include <mirelmain/logmessage.h>

namespace mirel {

LogLevelInternalFilter::LogLevelInternalFilter(int level) : _level(level) {}

QString LogLevelInternalFilter::name() const { return QStringLiteral("LogLevelInternalFilter(%1)").arg(_level); }

bool LogLevelInternalFilter::accept(LogMessage& message) { return !message.isInternal() || message.level() >= _level; }

} // namespace mirel
