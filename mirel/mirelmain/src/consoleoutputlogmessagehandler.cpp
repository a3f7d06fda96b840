#include <mirelmain/consoleoutputlogmessagehandler.h>

#include <mirelmain/defaultlogmessageformatter.h>

#include <iostream>

namespace mirel {

namespace {
LogMessageFormatter* lineFormatter() {
    auto* formatter = new DefaultLogMessageFormatter;
    formatter->setAppendNewline(true);
    return formatter;
}
} // namespace

ConsoleOutputLogMessageHandler::ConsoleOutputLogMessageHandler() : LogMessageFormatterInterface(lineFormatter()) {}

void ConsoleOutputLogMessageHandler::processMessage(LogMessage& message) {
    // UTF-8, flushed per record so nothing is lost when a fatal error ends the process.
    std::cout << formatter()->format(message).toStdString() << std::flush;
}

} // namespace mirel
