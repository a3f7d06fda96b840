#pragma once

#include <velicparameter.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <optional>

namespace mirel {

class ResourcePool;

// A parameter's alarm limits; either may be absent.
struct AlarmLimits {
    std::optional<double> low;
    std::optional<double> high;
    bool isEmpty() const { return !low && !high; }
    bool contains(double value) const { return !(low && value < *low) && !(high && value > *high); }
    // "low;high" as stored in the settings, each side empty when absent.
    QString toText() const;
    // False for text that is not two numbers (or empty sides) with low <= high.
    static bool fromText(const QString& text, AlarmLimits* limits);
};

// Watches the parameters that have limits (main settings, group "Alarms",
// one key per path) through the shared subscriptions. A value outside its
// limits sets the dynamic property "LimitAlarm" on the parameter's bound
// widgets (the style sheet draws their frame red), puts the parameter on the
// alarm list with the time it left its range and writes a Warning record.
// Acknowledging removes the list entry; the frame stays while the value is
// still outside. Nothing is written to the unit.
class AlarmMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr uint kIntervalMs = 500;
    static const char* const kWidgetProperty; // "LimitAlarm"

    struct Entry {
        QString path;
        QDateTime left_at;
        double value = 0;
        bool active = true; // still outside
    };

    explicit AlarmMonitor(ResourcePool* pool, QObject* parent = nullptr);
    ~AlarmMonitor() override;

    // Reads the "Alarms" group; invalid entries are refused with a Warning.
    void loadSettings();
    AlarmLimits limits(const QString& path) const { return _limits.value(path); }
    // Stores (or with empty limits removes) the limits of `path`; false with a
    // Warning for a path not in the model or low above high.
    bool setLimits(const QString& path, const AlarmLimits& limits);

    QList<Entry> entries() const { return _entries; }
    bool isOutside(const QString& path) const { return _outside.contains(path); }
    void acknowledge(const QString& path);
    void acknowledgeAll();

    // Sets or clears the alarm look on the widgets bound to `parameter`.
    void applyToWidgets(VelicParameter* parameter, bool outside) const;

signals:
    void entriesChanged();
    void alarmChanged(const QString& path, bool outside);

private:
    void watch(const QString& path);
    void unwatch(const QString& path);
    void check(VelicParameter* parameter, const QVariant& value, const QDateTime& timestamp);
    VelicParameter* findParameter(const QString& path) const;

    QPointer<ResourcePool> _pool;
    QHash<QString, AlarmLimits> _limits;
    QHash<QString, QPointer<VelicParameter>> _watched;
    QHash<QString, double> _outside; // path -> value that left the range
    QList<Entry> _entries;
};

} // namespace mirel
