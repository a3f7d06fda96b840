/*
 * Rewrites internal Fatal Error records in place and never rejects any record, so every filter
 * after it still runs and sees the rewritten text.
 */
#include <mirelmain/internalfatalerrorrepublisherfilter.h>

#include <mirelmain/logmessage.h>

namespace mirel {

QString InternalFatalErrorRepublisherFilter::name() const { return QStringLiteral("InternalFatalErrorRepublisherFilter"); }

bool InternalFatalErrorRepublisherFilter::accept(LogMessage& message) {
    if (message.isInternal() && message.level() == LogMessage::FatalError) {
        // Built before the title is replaced, so the original title, e.g. "AssertCondition='x'",
        // survives as the first line of the details.
        message.setMessage(QStringLiteral("Internal Error Details:\n") + message.title() + QStringLiteral("\n") +
                           message.message());
        message.setTitle(QStringLiteral(
            "A fatal error has occurred and the program needs to close. Sorry, this should not have happened!"));
    }
    return true;
}

} // namespace mirel
