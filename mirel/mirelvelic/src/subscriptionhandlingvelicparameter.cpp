/*
 * Keeps one entry per subscriber (object address plus identifier) and holds the SDK subscription
 * at the smallest interval and smallest threshold among them. addSubscriber appends an entry and
 * tightens the aggregate, or asks for a fresh value when nothing tightened; unsubscribe and
 * subscriberObjectDestroyed drop entries and call recompute, which derives the minima again or
 * unsubscribes when no entry is left. doSubscribe holds the SDK call back while the parameter is
 * locked, and systemStateChanged sends it once state 2 arrives unlocked. _watched lists the
 * objects whose destroyed signal is connected, so the connection is made once per object and
 * removed with its last entry.
 */
#include "subscriptionhandlingvelicparameter.h"

#include "abstractsystem.h"

#include <algorithm>

namespace mirel {

SubscriptionHandlingVelicParameter::SubscriptionHandlingVelicParameter(QObject* parent, d_object* handle,
                                                                       const QString& name)
    : VelicParameter(parent, handle, name) {}

// While locked, nothing reaches the SDK but true is returned; _deferred marks that the aggregate
// in _interval/_threshold is still owed to the SDK.
bool SubscriptionHandlingVelicParameter::doSubscribe(uint interval_ms, double threshold) {
    if (isLockedForCurrentUserLevel()) {
        _deferred = true;
        return true;
    }
    _deferred = false;
    return sdkSubscribe(interval_ms, threshold);
}

// Clearing _deferred here keeps a later unlock from resubscribing after the last subscriber has
// left.
bool SubscriptionHandlingVelicParameter::doUnsubscribe() {
    _deferred = false;
    return sdkUnsubscribe();
}

void SubscriptionHandlingVelicParameter::systemStateChanged(int state) {
    VelicParameter::systemStateChanged(state);
    // The base class handles the state first; only state 2 retries, and it resends the aggregate
    // that was kept while the call was deferred.
    if (state == 2 && _deferred && !isLockedForCurrentUserLevel())
        doSubscribe(_interval, _threshold);
}

bool SubscriptionHandlingVelicParameter::hasSubscription(const QObject* object, const QString& identifier) const {
    // The object is compared by address only, so a null object is a valid key of its own.
    return findEntry(Key(reinterpret_cast<quintptr>(object), identifier)) != _entries.cend();
}

bool SubscriptionHandlingVelicParameter::hasEntriesOf(const QObject* object) const {
    const auto key = reinterpret_cast<quintptr>(object);
    return std::any_of(_entries.begin(), _entries.end(),
                       [key](const std::pair<Key, Entry>& entry) { return entry.first.first == key; });
}

bool SubscriptionHandlingVelicParameter::subscribe(const QObject* subscriber_object,
                                                   const char* subscriber_identifier, uint update_interval_ms,
                                                   double threshold) {
    // Entries made here watch the subscriber's destroyed signal; subscribeUntilUnsubscribed makes
    // entries that stay until unsubscribe is called.
    return addSubscriber(subscriber_object, subscriber_identifier, update_interval_ms, threshold, true);
}

bool SubscriptionHandlingVelicParameter::subscribeUntilUnsubscribed(const QObject* subscriber_object,
                                                                    const char* subscriber_identifier,
                                                                    uint update_interval_ms, double threshold) {
    return addSubscriber(subscriber_object, subscriber_identifier, update_interval_ms, threshold, false);
}

bool SubscriptionHandlingVelicParameter::addSubscriber(const QObject* subscriber_object,
                                                       const char* subscriber_identifier, uint update_interval_ms,
                                                       double threshold, bool watch) {
    const Key key(reinterpret_cast<quintptr>(subscriber_object), QString::fromLatin1(subscriber_identifier));
    // A duplicate key returns false and changes neither the aggregate nor the watch.
    if (findEntry(key) != _entries.cend())
        return false;
    if (!(threshold >= 0)) // negative or nan: every change counts
        threshold = 0.0;
    _entries.append({key, Entry{update_interval_ms, threshold}});
    // A negative _threshold means no entry existed before this one, since stored thresholds are
    // clamped to 0 or more; the first subscriber sets the aggregate outright.
    if (_threshold < 0) {
        _interval = update_interval_ms;
        _threshold = threshold;
        doSubscribe(_interval, _threshold);
    } else {
        bool changed = false;
        // Only tightening counts: with an aggregate of 100 ms / 0.5, a new entry of 200 ms / 0.1
        // gives 100 ms / 0.1 and one resubscribe.
        if (update_interval_ms < _interval) {
            _interval = update_interval_ms;
            changed = true;
        }
        if (threshold < _threshold) {
            _threshold = threshold;
            changed = true;
        }
        if (changed) {
            doSubscribe(_interval, _threshold);
        } else {
            // Nothing new for the SDK, but the new subscriber wants a value now.
            const AbstractSystem* system = rootSystem();
            if (system && system->isConnected())
                query();
        }
    }
    // One destroyed connection serves every identifier of the same object; UniqueConnection and
    // the _watched check keep it single.
    if (watch && subscriber_object && !_watched.contains(subscriber_object)) {
        if (connect(subscriber_object, &QObject::destroyed, this,
                    &SubscriptionHandlingVelicParameter::subscriberObjectDestroyed, Qt::UniqueConnection))
            _watched.append(subscriber_object);
    }
    return true;
}

bool SubscriptionHandlingVelicParameter::unsubscribe(const QObject* subscriber_object,
                                                     const char* subscriber_identifier) {
    const Key key(reinterpret_cast<quintptr>(subscriber_object), QString::fromLatin1(subscriber_identifier));
    const auto it = findEntry(key);
    if (it == _entries.cend())
        return false;
    _entries.erase(it);
    recompute();
    // The watch stays while other identifiers of the same object still have entries.
    if (subscriber_object && !hasEntriesOf(subscriber_object) && _watched.contains(subscriber_object)) {
        disconnect(subscriber_object, &QObject::destroyed, this,
                   &SubscriptionHandlingVelicParameter::subscriberObjectDestroyed);
        _watched.removeAll(subscriber_object);
    }
    return true;
}

void SubscriptionHandlingVelicParameter::subscriberObjectDestroyed(QObject* object) {
    // Objects that were never watched are ignored, so entries of subscribeUntilUnsubscribed alone
    // stay.
    if (!object || !_watched.contains(object))
        return;
    const auto key = reinterpret_cast<quintptr>(object);
    // Every entry with this address goes, whatever its identifier, including entries added without
    // a watch.
    for (auto it = _entries.begin(); it != _entries.end();)
        it = it->first.first == key ? _entries.erase(it) : it + 1;
    _watched.removeAll(object);
    recompute();
}

auto SubscriptionHandlingVelicParameter::findEntry(const Key& key) const -> decltype(_entries)::const_iterator {
    return std::find_if(_entries.cbegin(), _entries.cend(),
                        [&key](const std::pair<Key, Entry>& entry) { return entry.first == key; });
}

void SubscriptionHandlingVelicParameter::recompute() {
    // Resetting to the sentinels makes the next addSubscriber take its first-subscriber branch.
    if (_entries.empty()) {
        doUnsubscribe();
        _interval = kNoInterval;
        _threshold = -1.0;
        return;
    }
    uint interval = kNoInterval;
    double threshold = -1.0;
    for (const auto& entry : _entries) {
        interval = qMin(interval, entry.second.interval);
        // A negative threshold marks "none yet". Entries (500 ms, 0.2) and (100 ms, 1.0) give 100
        // ms and 0.2.
        threshold = threshold < 0 ? entry.second.threshold : qMin(threshold, entry.second.threshold);
    }
    // Removing an entry that held neither minimum leaves the SDK untouched.
    if (interval != _interval || threshold != _threshold) {
        _interval = interval;
        _threshold = threshold;
        doSubscribe(_interval, _threshold);
    }
}

} // namespace mirel
