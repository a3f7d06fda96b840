#pragma once

#include "velicparameter.h"

#include <QList>
#include <QPair>
#include <QVarLengthArray>

#include <utility>

namespace SubscriptionHandling {

// What a parameter does when the aggregate of its subscribers changes.
class SubscriptionHandlingInterface {
public:
    virtual ~SubscriptionHandlingInterface() = default;
    virtual bool doSubscribe(uint interval_ms, double threshold) = 0;
    virtual bool doUnsubscribe() = 0;
};

} // namespace SubscriptionHandling

namespace mirel {

// Keeps one entry per (subscriber object, identifier) and holds the SDK
// subscription at the smallest interval and threshold any of them asked
// for. A subscriber that is destroyed drops out by itself. While the
// parameter is locked for the user level the SDK subscription is withheld
// and sent once a user-level change unlocks it.
class SubscriptionHandlingVelicParameter : public VelicParameter,
                                           public SubscriptionHandling::SubscriptionHandlingInterface {
    Q_OBJECT
public:
    SubscriptionHandlingVelicParameter(QObject* parent, d_object* handle, const QString& name);

    bool doSubscribe(uint interval_ms, double threshold) override;
    bool doUnsubscribe() override;
    void systemStateChanged(int state) override;

    // The aggregate: all bits set / -1.0 when nobody subscribes.
    uint subscriptionInterval() const { return _interval; }
    double subscriptionThreshold() const { return _threshold; }
    int subscriptionCount() const { return static_cast<int>(_entries.size()); }
    bool hasSubscription(const QObject* object, const QString& identifier) const;
    bool isSubscriptionDeferred() const { return _deferred; }
    bool subscribeUntilUnsubscribed(const QObject* subscriber_object, const char* subscriber_identifier,
                                    uint update_interval_ms, double threshold) override;

public slots:
    bool subscribe(const QObject* subscriber_object, const char* subscriber_identifier = nullptr,
                   uint update_interval_ms = 0, double threshold = 0.0) override;
    bool unsubscribe(const QObject* subscriber_object, const char* subscriber_identifier = nullptr) override;
    void subscriberObjectDestroyed(QObject* object = nullptr);

protected:
    static constexpr uint kNoInterval = ~0u;

private:
    using Key = std::pair<quintptr, QString>;
    struct Entry {
        uint interval;
        double threshold;
    };
    bool addSubscriber(const QObject* subscriber_object, const char* subscriber_identifier, uint update_interval_ms,
                       double threshold, bool watch);
    void recompute();
    bool hasEntriesOf(const QObject* object) const;

    // Few subscribers per parameter (its widgets, a trend, the recorder),
    // nearly always one: kept in the object, searched in order.
    QVarLengthArray<std::pair<Key, Entry>, 1> _entries;
    decltype(_entries)::const_iterator findEntry(const Key& key) const;
    uint _interval = kNoInterval;
    double _threshold = -1.0;
    QList<const QObject*> _watched;
    bool _deferred = false;
};

} // namespace mirel
