#pragma once

namespace mirel {

class LogMessageFormatter;

// Owns one formatter and hands it out.
class LogMessageFormatterInterface {
public:
    explicit LogMessageFormatterInterface(LogMessageFormatter* formatter);
    LogMessageFormatterInterface(const LogMessageFormatterInterface&) = delete;
    LogMessageFormatterInterface& operator=(const LogMessageFormatterInterface&) = delete;
    virtual ~LogMessageFormatterInterface();

    LogMessageFormatter* formatter() const { return _formatter; }
    // Replaces (and deletes) the current formatter.
    void setFormatter(LogMessageFormatter* formatter);

private:
    LogMessageFormatter* _formatter;
};

} // namespace mirel
