#pragma once

#include <QDateTime>
#include <QString>

namespace mirel {

class LogMessageDispatcher;

// One diagnostic record. Built and sent in one chain, e.g.
//   LogMessage(LogMessage::Warning).setTitle("...").setMessage("...").dispatch();
// A value type: handlers and filters receive it by reference and may rewrite it.
class LogMessage {
public:
    enum Level { Debug = 0, Info = 1, Warning = 2, Error = 3, FatalError = 4 };

    // The time is taken now, from the local clock.
    explicit LogMessage(int level);

    LogMessage& setInternal(bool internal);
    LogMessage& setTitle(const QString& title);
    LogMessage& setMessage(const QString& message);
    LogMessage& setLocation(int line, const QString& function, const QString& file);

    // Sends the record to `dispatcher`, or to the process-wide one when null.
    // Without any dispatcher the record is dropped silently.
    void dispatch(LogMessageDispatcher* dispatcher = nullptr);

    int level() const { return _level; }
    // Local time. Kept as an instant and converted only when asked: a local
    // time costs a time-zone look-up, and most records are filtered out.
    QDateTime time() const { return QDateTime::fromMSecsSinceEpoch(_msecs); }
    int line() const { return _line; }
    QString function() const { return _function; }
    QString file() const { return _file; }
    bool hasLocation() const { return _has_location; }
    QString title() const { return _title; }
    QString message() const { return _message; }
    bool isInternal() const { return _internal; }

    // "Debug", "Info", "Warning", "Error", "Fatal Error"; empty for other values.
    static QString levelName(int level);

    // Reports a failed internal check: an internal Fatal Error titled
    // "AssertCondition='<condition>'" at the given location.
    static void assertionFailed(const QString& condition, int line, const QString& function, const QString& file);

private:
    int _level;
    qint64 _msecs;
    int _line = -1;
    QString _function;
    QString _file;
    bool _has_location = false;
    QString _title;
    QString _message;
    bool _internal = false;
};

} // namespace mirel
