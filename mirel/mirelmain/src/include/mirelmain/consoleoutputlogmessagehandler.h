#pragma once

#include "logmessageformatterinterface.h"
#include "logmessagehandler.h"

namespace mirel {

// Writes each record as one line to standard output.
class ConsoleOutputLogMessageHandler : public LogMessageHandler, public LogMessageFormatterInterface {
public:
    ConsoleOutputLogMessageHandler();
    void processMessage(LogMessage& message) override;
};

} // namespace mirel
