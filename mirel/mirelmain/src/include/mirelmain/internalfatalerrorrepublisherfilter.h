#pragma once

#include "logmessagefilter.h"

namespace mirel {

// Accepts everything. Rewrites internal fatal errors into an apology for the
// user and moves the technical text into the details.
class InternalFatalErrorRepublisherFilter : public LogMessageFilter {
public:
    QString name() const override;
    bool accept(LogMessage& message) override;
};

} // namespace mirel
