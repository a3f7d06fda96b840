/*
 * Implements the integer-to-real proxy. It hands the base two static conversions with the proxy
 * itself as context, so each conversion reads this proxy's factor. Reads divide the source integer
 * by the factor. Writes multiply by it, snap or truncate the product to an int, and log when the
 * value cannot be sent.
 */
#include "virtualrealfromintproxy.h"

#include <mirelmain/logmessage.h>

#include <cmath>
#include <limits>

namespace mirel {

VirtualRealFromIntProxy::VirtualRealFromIntProxy(QObject* parent, VelicParameter* source, const QString& name,
                                                 double factor)
    : VirtualGenericParameterProxy(parent, source, name, &VirtualRealFromIntProxy::toVirtual, this,
                                   &VirtualRealFromIntProxy::toSource, this),
      _factor(factor) {}

VirtualValueRecord VirtualRealFromIntProxy::toVirtual(const VirtualValueRecord& record, void* context) {
    const auto* self = static_cast<const VirtualRealFromIntProxy*>(context);
    VirtualValueRecord out = record;
    // An error or a write warning has no value of its own, so the value becomes 0.0 and the
    // source's error passes through unchanged.
    if (record.carriesNoValue()) {
        out.value = 0.0;
    } else if (record.value.userType() == QMetaType::Int) {
        // A zero factor gives 0.0 instead of an infinite quotient; for example, 235 with factor 10
        // reads as 23.5.
        out.value = self->_factor == 0.0 ? 0.0 : record.value.toInt() / self->_factor;
    } else {
        out.value = 0.0;
        // Any other source type turns a read into an error of the proxy's own.
        out.error = VelicRequestError(-10000, QStringLiteral("VirtualRealFromIntProxy received a non-integer value"));
    }
    return out;
}

QVariant VirtualRealFromIntProxy::sourceValueOf(double factor, const QVariant& value) {
    if (value.userType() != QMetaType::Double)
        return QVariant();
    const double product = factor * value.toDouble();
    if (!std::isfinite(product))
        return QVariant();
    const double nearest = std::round(product);
    // With factor 10 and value 2.75, the product is 27.5 and the nearest integer is 28. The gap of
    // 0.5 exceeds 28e-9, so trunc gives 27.
    const double whole = std::fabs(product - nearest) <= 1e-9 * std::fabs(nearest) ? nearest : std::trunc(product);
    // The range is checked on the double before the cast, because converting an out-of-range
    // double to int is undefined behaviour.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return QVariant();
    return QVariant(static_cast<int>(whole));
}

QVariant VirtualRealFromIntProxy::toSource(const QVariant& value, void* context) {
    const auto* self = static_cast<const VirtualRealFromIntProxy*>(context);
    const QVariant converted = sourceValueOf(self->_factor, value);
    // An invalid result makes the base write nothing, so this log entry is the only trace of a
    // refused write.
    if (!converted.isValid())
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot convert given value to set parameter value for '%1'").arg(self->fullName()))
            .setMessage(QStringLiteral("Value:'%1' Type:'%2'")
                            .arg(value.toString(), QString::fromLatin1(value.typeName() ? value.typeName() : "invalid")))
            .dispatch();
    return converted;
}

} // namespace mirel
