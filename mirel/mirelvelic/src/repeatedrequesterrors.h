#pragma once

#include <QHash>
#include <QString>

namespace mirel {

// Keeps a request error that repeats for the same object (a polled or
// subscribed parameter the unit keeps refusing) from filling the log: the
// first one is logged, the repeats are counted, and the count is logged as
// "… repeated N times" when the repetition ends (another result for that
// object) or when the connection changes.
class RepeatedRequestErrors {
public:
    static RepeatedRequestErrors& instance();

    // A request for `object` failed with `code` / `text`: true when it is to
    // be logged (the first of its kind), false when it was only counted.
    // `internal`: the count is logged as an internal record, like the error.
    bool failed(const QString& object, int code, const QString& text, bool internal = true);
    // Whether any error is being watched for repeats (so a caller can skip
    // building the object's name for succeeded()).
    bool watching() const { return !_last.isEmpty(); }
    // A request for `object` succeeded: ends its repetition.
    void succeeded(const QString& object) { end(object); }
    // The connection changed: every repetition ends.
    void flush();

    int repeatsOf(const QString& object) const { return _last.value(object).repeats; }

private:
    struct Entry {
        int code = 0;
        QString text;
        int repeats = 0;
        bool internal = true;
    };
    void end(const QString& object);
    static void logRepeats(const QString& object, const Entry& entry);

    QHash<QString, Entry> _last;
};

} // namespace mirel
