/*
 * Turns a source count of seconds into a formatted duration text for a read-only proxy. toVirtual
 * accepts integer, real or decimal-text values, reduces them to whole seconds and passes them to
 * durationText with the three format flags stored at construction. The base gets no to-source
 * conversion, so writes are refused. Input that cannot be used yields an empty text and an error
 * record.
 */
#include "virtualtimestringfromsecondsproxy.h"

#include <cmath>
#include <limits>

namespace mirel {

namespace {

// "%1 day" / "%1 days" and the like.
QString longPiece(qint64 number, const char* unit) {
    // The plural "s" is dropped only for exactly 1, so 0 gives "0 days".
    return QStringLiteral("%1 %2%3").arg(number).arg(QLatin1String(unit)).arg(number == 1 ? "" : "s");
}

} // namespace

VirtualTimeStringFromSecondsProxy::VirtualTimeStringFromSecondsProxy(QObject* parent, VelicParameter* source,
                                                                     const QString& name, bool hide_seconds,
                                                                     bool show_days, bool long_format)
    : VirtualGenericParameterProxy(parent, source, name, &VirtualTimeStringFromSecondsProxy::toVirtual, this),
      _hide_seconds(hide_seconds),
      _show_days(show_days),
      _long_format(long_format) {}

QString VirtualTimeStringFromSecondsProxy::durationText(qint64 seconds, bool hide_seconds, bool show_days,
                                                        bool long_format) {
    qint64 days = 0;
    // Without show_days, hours are not capped at 24: 90000 seconds gives "25h 00m 00s".
    if (show_days) {
        days = seconds / 86400;
        seconds %= 86400;
    }
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    QString text;
    if (long_format) {
        if (show_days)
            text = longPiece(days, "day") + QLatin1Char(' ');
        text += QStringLiteral("%1 %2").arg(longPiece(hours, "hour"), longPiece(minutes, "minute"));
        if (!hide_seconds)
            text += QStringLiteral(" %1 seconds").arg(rest);
    } else {
        // With days, 93784 seconds splits into 1 day and 7384 seconds, which gives "1d 2h 03m
        // 04s".
        if (show_days)
            text = QStringLiteral("%1d ").arg(days);
        // Hours are not padded, while minutes and seconds are padded to two digits; 59 seconds
        // gives "0h 00m 59s".
        text += QStringLiteral("%1h %2m").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
        if (!hide_seconds)
            text += QStringLiteral(" %1s").arg(rest, 2, 10, QLatin1Char('0'));
    }
    return text;
}

VirtualValueRecord VirtualTimeStringFromSecondsProxy::toVirtual(const VirtualValueRecord& record, void* context) {
    const auto* self = static_cast<const VirtualTimeStringFromSecondsProxy*>(context);
    VirtualValueRecord out = record;
    // Clearing the value first means every early return, including a source error, yields an empty
    // text instead of the raw source value.
    out.value = QString();
    if (record.carriesNoValue())
        return out;
    bool ok = false;
    qint64 seconds = 0;
    switch (record.value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        seconds = record.value.toLongLong(&ok);
        break;
    case QMetaType::Double: {
        // Fractions are dropped toward zero. The 9e18 bound keeps the cast below the qint64
        // maximum of about 9.22e18, and NaN or infinity fails the check.
        const double real = std::trunc(record.value.toDouble());
        ok = std::isfinite(real) && std::fabs(real) < 9.0e18;
        if (ok)
            seconds = static_cast<qint64>(real);
        break;
    }
    case QMetaType::QString:
        // Only a plain base-10 integer text parses, so "12.5" or "12s" leaves ok false.
        seconds = record.value.toString().toLongLong(&ok, 10);
        break;
    // Any other type, such as a bool or a list, leaves ok false and ends as an error.
    default:
        break;
    }
    if (!ok) {
        // The proxy's own error replaces whatever error the source record held.
        out.error = VelicRequestError(
            -10000, QStringLiteral("VirtualTimeStringFromSecondsProxy received a value which cannot be handled"));
        return out;
    }
    out.value = durationText(seconds, self->_hide_seconds, self->_show_days, self->_long_format);
    return out;
}

} // namespace mirel
