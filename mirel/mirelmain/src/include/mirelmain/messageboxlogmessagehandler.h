#pragma once

#include "logmessagehandler.h"

namespace mirel {

// Shows each record in a modal message box and waits until it is closed.
class MessageBoxLogMessageHandler : public LogMessageHandler {
public:
    void processMessage(LogMessage& message) override;
};

} // namespace mirel
