/*
 * Tracks one error run per object name in the shared instance. failed starts or extends a run,
 * succeeded or a different error ends it, and flush ends all of them. A run that ends logs its
 * repeat count only if there were repeats.
 */
#include "repeatedrequesterrors.h"

#include <mirelmain/logmessage.h>

namespace mirel {

// A single instance for the whole program, created on first use.
RepeatedRequestErrors& RepeatedRequestErrors::instance() {
    static RepeatedRequestErrors errors;
    return errors;
}

bool RepeatedRequestErrors::failed(const QString& object, int code, const QString& text, bool internal) {
    auto it = _last.find(object);
    // A run is only extended when both code and text match. A different error first logs the old
    // run's count and then starts a new run with zero repeats.
    if (it != _last.end() && it->code == code && it->text == text) {
        ++it->repeats;
        return false;
    }
    if (it != _last.end())
        end(object);
    Entry entry;
    entry.code = code;
    entry.text = text;
    entry.internal = internal;
    _last.insert(object, entry);
    return true;
}

void RepeatedRequestErrors::end(const QString& object) {
    auto it = _last.find(object);
    if (it == _last.end())
        return;
    const Entry entry = *it;
    _last.erase(it);
    logRepeats(object, entry);
}

void RepeatedRequestErrors::flush() {
    // The map is emptied before any message is dispatched, working from a copy.
    const QHash<QString, Entry> all = _last;
    _last.clear();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        logRepeats(it.key(), it.value());
}

void RepeatedRequestErrors::logRepeats(const QString& object, const Entry& entry) {
    // An error seen only once was already logged by the caller of failed. Four identical errors
    // give the caller's first entry plus "repeated 3 times".
    if (entry.repeats <= 0)
        return;
    LogMessage(LogMessage::Warning)
        .setInternal(entry.internal)
        .setTitle(entry.repeats == 1 ? QStringLiteral("Request error for '%1' repeated once").arg(object)
                                     : QStringLiteral("Request error for '%1' repeated %2 times").arg(object).arg(entry.repeats))
        .setMessage(QStringLiteral("ErrorCode:%1 ErrorMessage:%2").arg(entry.code).arg(entry.text))
        .dispatch();
}

} // namespace mirel
