/*
 * Watches numeric parameters against per-path low/high limits, records when each one leaves its
 * range, and marks the widgets bound to it. loadSettings or setLimits put limits into _limits and
 * call watch. watch subscribes to the parameter and routes its good get/update values into check.
 * check keeps _outside (paths now out of range) and _entries (the alarm list rows) and emits
 * alarmChanged and entriesChanged. unwatch undoes watch and drops the path's alarm state and
 * entries, while acknowledge only removes entries. Limits persist in the "Alarms" settings group
 * as "low;high" text keyed by path.
 */
#include "alarmmonitor.h"

#include <binding/restyle.h>
#include <integration/mirelobjectintegrationhandler.h>

#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <velicparameter.h>
#include <velicsystem.h>

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mirel {

namespace {

const QString kGroup = QStringLiteral("Alarms");
const char* const kSubscriberIdentifier = "alarm";

// Uses 'g' with 12 significant digits, so 0.1 gives "0.1" and 1234567.5 gives "1234567.5".
QString numberText(double v) { return QString::number(v, 'g', 12); }

} // namespace

const char* const AlarmMonitor::kWidgetProperty = "LimitAlarm";

QString AlarmLimits::toText() const {
    // A missing side is written empty, so low 2 with no high gives "2;", which fromText reads back
    // the same.
    return (low ? numberText(*low) : QString()) + QLatin1Char(';') + (high ? numberText(*high) : QString());
}

bool AlarmLimits::fromText(const QString& text, AlarmLimits* limits) {
    const QStringList parts = text.split(QLatin1Char(';'));
    // Needs exactly one semicolon, so "1;2;3" and "5" are both rejected.
    if (parts.size() != 2)
        return false;
    AlarmLimits parsed;
    for (int i = 0; i < 2; ++i) {
        const QString side = parts[i].trimmed();
        // A blank side leaves that limit unset.
        if (side.isEmpty())
            continue;
        bool ok = false;
        const double v = side.toDouble(&ok);
        // A non-number, infinity or NaN rejects the whole text and leaves *limits untouched.
        if (!ok || !std::isfinite(v))
            return false;
        (i == 0 ? parsed.low : parsed.high) = v;
    }
    // Rejects "5;2", while equal limits such as "3;3" are accepted.
    if (parsed.low && parsed.high && *parsed.low > *parsed.high)
        return false;
    *limits = parsed;
    return true;
}

AlarmMonitor::AlarmMonitor(ResourcePool* pool, QObject* parent) : QObject(parent), _pool(pool) {}

AlarmMonitor::~AlarmMonitor() {
    // Entries whose parameter was destroyed read null through the QPointer and are skipped.
    for (auto it = _watched.cbegin(); it != _watched.cend(); ++it) {
        if (it.value())
            it.value()->unsubscribe(this, kSubscriberIdentifier);
    }
}

VelicParameter* AlarmMonitor::findParameter(const QString& path) const {
    // A null pool or system yields null, and callers treat that as an unknown path.
    VelicSystem* system = _pool ? velicSystem(_pool) : nullptr;
    return system ? qobject_cast<VelicParameter*>(system->findObject(path)) : nullptr;
}

void AlarmMonitor::loadSettings() {
    MirelSettings* settings = _pool ? _pool->mainSettings() : nullptr;
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    const QStringList keys = settings->childKeys();
    // Values are copied out and the group is ended before any lookup or watch runs.
    QHash<QString, QString> stored;
    for (const QString& key : keys)
        stored.insert(key, settings->value(key).toString());
    settings->endGroup();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        AlarmLimits limits;
        // Bad entries are only warned about and stay in the settings.
        if (!AlarmLimits::fromText(it.value(), &limits) || !findParameter(it.key())) {
            LogMessage(LogMessage::Warning)
                .setTitle(QStringLiteral("Ignoring alarm limits of '%1'").arg(it.key()))
                .setMessage(QStringLiteral("Settings value '%1' is not \"low;high\" with low <= high, or the "
                                           "parameter is not in the device model")
                                .arg(it.value()))
                .dispatch();
            continue;
        }
        if (!limits.isEmpty()) {
            _limits.insert(it.key(), limits);
            watch(it.key());
        }
    }
}

bool AlarmMonitor::setLimits(const QString& path, const AlarmLimits& limits) {
    VelicParameter* parameter = findParameter(path);
    const QByteArray type = parameter ? parameter->valueTypeName() : QByteArray();
    if (!parameter || (type != "bool" && type != "int" && type != "double") ||
        (limits.low && limits.high && *limits.low > *limits.high)) {
        LogMessage(LogMessage::Warning)
            .setTitle(QStringLiteral("Cannot set alarm limits of '%1'").arg(path))
            .setMessage(!parameter ? QStringLiteral("No such parameter in the device model")
                                   : QStringLiteral("Limits need a numeric parameter and low <= high"))
            .dispatch();
        return false;
    }
    // Settings are written before the in-memory state. Without a settings object, the limits still
    // apply but only for this session.
    if (MirelSettings* settings = _pool ? _pool->mainSettings() : nullptr) {
        if (limits.isEmpty())
            settings->remove(kGroup + QLatin1Char('/') + path);
        else
            settings->setValue(kGroup + QLatin1Char('/') + path, limits.toText());
    }
    // Clearing limits also unwatches, which ends any alarm and drops the path's entries.
    if (limits.isEmpty()) {
        _limits.remove(path);
        unwatch(path);
        return true;
    }
    // Replaces earlier limits for the path. watch does nothing if the path is already watched.
    _limits.insert(path, limits);
    watch(path);
    // Judge the last known value against the new limits at once.
    parameter->query();
    return true;
}

void AlarmMonitor::watch(const QString& path) {
    // A live watched parameter keeps its single connection. A missing or destroyed one reads null
    // and is watched anew.
    if (_watched.value(path))
        return;
    VelicParameter* parameter = findParameter(path);
    if (!parameter)
        return;
    _watched.insert(path, parameter);
    connect(parameter,
            QOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>::of(
                &VelicParameter::valueChanged),
            this, [this, parameter](QVariant value, QDateTime timestamp, VelicRequestError error,
                                    VelicParameterRequestType type) {
                // Errors, warnings, invalid values and request types other than get and update
                // never reach check.
                if (!error.isError() && !error.isWarning() && value.isValid() &&
                    (type == VelicParameterRequestType::PARAM_GET || type == VelicParameterRequestType::PARAM_UPDATE))
                    check(parameter, value, timestamp);
            });
    parameter->subscribe(this, kSubscriberIdentifier, kIntervalMs);
}

void AlarmMonitor::unwatch(const QString& path) {
    QPointer<VelicParameter> parameter = _watched.take(path);
    if (!parameter)
        return;
    // Disconnects everything from the parameter to this monitor, including the lambda above.
    disconnect(parameter, nullptr, this, nullptr);
    parameter->unsubscribe(this, kSubscriberIdentifier);
    // Only a path that was outside gets its widgets reset and alarmChanged(false).
    if (_outside.remove(path)) {
        applyToWidgets(parameter, false);
        emit alarmChanged(path, false);
    }
    const int before = _entries.size();
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.path == path; }),
                   _entries.end());
    if (_entries.size() != before)
        emit entriesChanged();
}

void AlarmMonitor::check(VelicParameter* parameter, const QVariant& value, const QDateTime& timestamp) {
    const QString path = parameter->fullName();
    const auto limits = _limits.constFind(path);
    if (limits == _limits.constEnd())
        return;
    // A bool counts as 1.0 or 0.0. With limits "0.5;", false gives 0, which is below 0.5 and so
    // outside.
    const double v = parameter->valueTypeName() == "bool" ? (value.toBool() ? 1.0 : 0.0) : value.toDouble();
    const bool outside = !limits->contains(v);
    const bool was_outside = _outside.contains(path);
    if (outside) {
        // Widgets bound after the alarm began (a rebuilt page) get the look too.
        applyToWidgets(parameter, true);
        // While a path stays outside, no new entry, log or signal is made; _outside keeps the
        // first offending value.
        if (was_outside)
            return;
        _outside.insert(path, v);
        // A value without a timestamp is dated now.
        const QDateTime at = timestamp.isValid() ? timestamp : QDateTime::currentDateTime();
        _entries.append(Entry{path, at, v, true});
        // With limits "0;10" and v = -3, the message reads "Value -3 is below its low limit 0".
        // Any other outside value is reported against the high limit.
        const bool below = limits->low && v < *limits->low;
        LogMessage(LogMessage::Warning)
            .setTitle(QStringLiteral("Parameter '%1' out of range").arg(path))
            .setMessage(QStringLiteral("Value %1 is %2 its %3 limit %4")
                            .arg(numberText(v), below ? QStringLiteral("below") : QStringLiteral("above"),
                                 below ? QStringLiteral("low") : QStringLiteral("high"),
                                 numberText(below ? *limits->low : *limits->high)))
            .dispatch();
        emit alarmChanged(path, true);
        emit entriesChanged();
    } else if (was_outside) {
        _outside.remove(path);
        applyToWidgets(parameter, false);
        // Entries are kept but marked inactive, so the list shows "back in range" until
        // acknowledged.
        for (Entry& e : _entries) {
            if (e.path == path)
                e.active = false;
        }
        LogMessage(LogMessage::Info)
            .setTitle(QStringLiteral("Parameter '%1' back in range").arg(path))
            .setMessage(QStringLiteral("Value %1").arg(numberText(v)))
            .dispatch();
        emit alarmChanged(path, false);
        emit entriesChanged();
    }
}

void AlarmMonitor::acknowledge(const QString& path) {
    // Removes the path's entries whether active or not. If the path is still in _outside, no new
    // entry appears until its value comes back in range and leaves again.
    const int before = _entries.size();
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.path == path; }),
                   _entries.end());
    if (_entries.size() != before)
        emit entriesChanged();
}

void AlarmMonitor::acknowledgeAll() {
    // No signal is emitted when there is nothing to clear.
    if (_entries.isEmpty())
        return;
    _entries.clear();
    emit entriesChanged();
}

void AlarmMonitor::applyToWidgets(VelicParameter* parameter, bool outside) const {
    auto* handler = _pool ? qobject_cast<MirelObjectIntegrationHandler*>(_pool->integrationHandler()) : nullptr;
    if (!handler || !parameter)
        return;
    for (QObject* object : handler->widgetsBoundTo(parameter)) {
        auto* widget = qobject_cast<QWidget*>(object);
        // Widgets already showing the wanted state are skipped, so restyle runs only on a change.
        if (!widget || widget->property(kWidgetProperty).toBool() == outside)
            continue;
        widget->setProperty(kWidgetProperty, outside);
        restyle(widget);
        widget->update();
    }
}

} // namespace mirel
