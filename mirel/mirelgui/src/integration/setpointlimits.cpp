/*
 * Brings set points in line with the unit's limits on the widget side. applyModelLimits() hands a
 * widget the model's bounds through its setDeviceRange slot, and watchClipping() follows a
 * parameter's answers to spot a write the unit clipped. It then calls back with the read-back
 * value, which the caller can pass to reportClipped() for a log record and a notice on each widget
 * that offers showClippedNotice. The widget slots are found by signature, so a widget that does
 * not offer one is left alone.
 */
#include "setpointlimits.h"

#include <binding/specificationaccess.h>

#include <mirelmain/logmessage.h>

#include <velicparameter.h>
#include <velicsystem.h>

#include <QPointer>
#include <QtNumeric>

#include <memory>

namespace mirel {
namespace SetPointLimits {

namespace {

// Normalized slot signatures, as hasMethod() matches them against the widget's meta-object.
const char* const kRangeSlot = "setDeviceRange(double,double)";
const char* const kClipNoticeSlot = "showClippedNotice(QVariant,QString)";
// The SDK's status of a write whose value the unit clipped to a limit.
const int kClippedStatus = 2;
// Object name of the watch child; finding it marks a parameter as already watched.
const char* const kWatchName = "_MirelClipWatch";

} // namespace

// Only a widget that offers the range slot is touched. A missing bound goes over as NaN, so a
// maximum of 50 with no minimum calls setDeviceRange(NaN, 50). With neither bound known, nothing
// is called.
void applyModelLimits(QObject* widget, const VelicSystem* system, const QString& path) {
    if (!system || !hasMethod(widget, kRangeSlot))
        return;
    const ParameterFacts facts = system->parameterFacts(path);
    if (facts.minimum || facts.maximum)
        QMetaObject::invokeMethod(widget, "setDeviceRange", Qt::DirectConnection,
                                  Q_ARG(double, facts.minimum.value_or(qQNaN())),
                                  Q_ARG(double, facts.maximum.value_or(qQNaN())));
}

// Only widgets that offer the showClippedNotice(QVariant,QString) slot get a notice in
// reportClipped().
bool showsClippedNotice(const QObject* widget) { return hasMethod(widget, kClipNoticeSlot); }

void watchClipping(VelicParameter* parameter, std::function<void(VelicParameter*, const QVariant&)> clipped) {
    // A second call for the same parameter returns here, so its `clipped` is ignored and the first
    // watch's callback stays.
    if (parameter->findChild<QObject*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly))
        return;
    // The watch is a child of the parameter and is the connection's context, so the connection
    // ends when the parameter is destroyed.
    auto* watch = new QObject(parameter);
    watch->setObjectName(QLatin1String(kWatchName));
    // Shared by every copy of the lambda: set by the write's answer and consumed by the next
    // read-back.
    auto pending = std::make_shared<bool>(false);
    // Guards the callback against a parameter destroyed between the signal and the call.
    QPointer<VelicParameter> source(parameter);
    QObject::connect(
        parameter,
        static_cast<void (VelicParameter::*)(QVariant, QDateTime, VelicRequestError, VelicParameterRequestType)>(
            &VelicParameter::valueChanged),
        watch,
        [source, pending, clipped](QVariant value, QDateTime, VelicRequestError error, VelicParameterRequestType type) {
            // A write's answer arms the watch only when its status is the clipped one; any other
            // answer to a write disarms it. A later answer with a negative error code also disarms
            // it. The first valid value after an armed write fires `clipped` once and disarms.
            if (type == VelicParameterRequestType::PARAM_SET) {
                // The clip warning carries no value: the read-back follows.
                *pending = error.code == kClippedStatus;
            } else if (error.code < 0) {
                *pending = false;
            } else if (*pending && value.isValid()) {
                *pending = false;
                if (source)
                    clipped(source, value);
            }
        });
}

void reportClipped(VelicParameter* parameter, const QVariant& kept, const QString& unit,
                   const QList<QObject*>& widgets) {
    // With a unit, the kept value reads as "12.5 bar"; without one, only the value's text is
    // shown.
    const QString value = unit.isEmpty() ? kept.toString() : QStringLiteral("%1 %2").arg(kept.toString(), unit);
    LogMessage(LogMessage::Warning)
        .setTitle(QStringLiteral("'%1' clipped to %2 by the unit").arg(parameter->fullName(), value))
        .dispatch();
    // Null entries and widgets without the notice slot are skipped; the Warning record is written
    // either way.
    for (QObject* widget : widgets) {
        if (widget && showsClippedNotice(widget))
            QMetaObject::invokeMethod(widget, "showClippedNotice", Qt::DirectConnection, Q_ARG(QVariant, kept),
                                      Q_ARG(QString, unit));
    }
}

} // namespace SetPointLimits
} // namespace mirel
