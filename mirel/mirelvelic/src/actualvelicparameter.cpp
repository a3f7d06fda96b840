/*
 * Binds a unit parameter to its SDK handle and lets callers read and write its value, either
 * synchronously or through async requests. query and setValue only start a request. Its answer
 * comes back through _handleCallbackRequest, which emits the value through emitValue or an error
 * through _propagateError, and reads the value again after a write. queryUntilSuccessOrTimeout
 * repeats query on a timer with growing periods. It stops on a value answer, a not-connected error
 * or the 40th attempt. An error that keeps repeating for the same full name is counted by the
 * shared RepeatedRequestErrors rather than logged each time.
 */
#include "actualvelicparameter.h"

#include "repeatedrequesterrors.h"

#include "velicimplhelper.h"
#include "velicreport.h"

#include <mirelmain/logmessage.h>

#include <velic.h>

#include <QPointer>
#include <QTimerEvent>

#include <stdexcept>

namespace mirel {

namespace {
// These periods are shared by every parameter. setRetryPeriods changes them for all instances, and
// a retry already running picks up the new period when it next restarts its timer.
int g_retry_first_ms = 1500;
int g_retry_second_ms = 10000;
int g_retry_third_ms = 30000;
} // namespace

void ActualVelicParameter::setRetryPeriods(int first_ms, int second_ms, int third_ms) {
    g_retry_first_ms = first_ms;
    g_retry_second_ms = second_ms;
    g_retry_third_ms = third_ms;
}

ActualVelicParameter::ActualVelicParameter(QObject* parent, d_object* handle, const QString& name)
    : SubscriptionHandlingVelicParameter(parent, handle, name) {}

ActualVelicParameter::~ActualVelicParameter() {
    // Nobody is left to receive the updates of a subscription still held.
    if (subscriptionCount() > 0 && !isSubscriptionDeferred() && _velic_object)
        d_unsubscribe_param(_velic_object);
}

QString ActualVelicParameter::typeName() const {
    switch (dType()) {
    case D_BOOL: return QStringLiteral("Bool Parameter");
    case D_INT: return QStringLiteral("Integer Parameter");
    case D_REAL: return QStringLiteral("Real Parameter");
    case D_STRING: return QStringLiteral("String Parameter");
    case D_BINARY: return QStringLiteral("Binary Parameter");
    case D_ATOMIC: return QStringLiteral("Atomic Parameter");
    default: return QStringLiteral("UNKNOWN");
    }
}

// Only SDK types from D_BOOL to D_ATOMIC get a kind of their own, the type plus 2. Any other type,
// including the -1 of a failed look-up, gives 0.
int ActualVelicParameter::objectKind() const {
    const int type = dType();
    return type >= D_BOOL && type <= D_ATOMIC ? type + 2 : 0;
}

int ActualVelicParameter::dType() const {
    const int type = d_param_type(_velic_object);
    // The assertion does not stop the method: -1 is still returned, so typeName gives "UNKNOWN"
    // for it.
    if (type == -1)
        MIREL_VELIC_ASSERT_FAILED("!\"d_param_type(_velic_object) == -1\"");
    return type;
}

int ActualVelicParameter::writeLevel() const { return d_param_write_level(_velic_object); }
int ActualVelicParameter::readLevel() const { return d_param_read_level(_velic_object); }

// Mode 0 reads the value from the unit and mode 1 uses d_get_param_cached. Any other mode uses
// d_gsv_param. On any failure the result is an invalid QVariant, and the reason goes to *error if
// error is non-null.
QVariant ActualVelicParameter::readValueMode(VelicRequestError* error, int mode) {
    const d_value* result = nullptr;
    switch (mode) {
    case 0: result = d_get_param(_velic_object); break;
    case 1: result = d_get_param_cached(_velic_object); break;
    default: result = d_gsv_param(_velic_object); break;
    }
    VelicRequestError outcome;
    QVariant value;
    if (!result) {
        outcome = VelicRequestError(-10000, QStringLiteral("Cannot convert parameter value"));
    } else if (d_value_type(result) == D_ERROR) {
        const char* text = d_value_error_text(result);
        outcome = VelicRequestError(d_value_error_code(result), text ? QString::fromLatin1(text) : QString());
    } else if (!VelicImplHelper::variantFromDValue(result, &value, dType())) {
        value = QVariant();
        outcome = VelicRequestError(-10000, QStringLiteral("Cannot convert parameter value"));
    }
    if (error)
        *error = outcome;
    return value;
}

bool ActualVelicParameter::setValue(QVariant value) {
    d_value* v = nullptr;
    // Values are converted to the parameter's own SDK type, so a QVariant that cannot take that
    // type fails before any request is made.
    if (!VelicImplHelper::dValueFromVariant(value, &v, dType(), 1, false)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot convert given value to set parameter value for '%1'").arg(fullName()))
            .dispatch();
        return false;
    }
    // True only means the request was sent. Whether the unit accepts the value is reported later
    // through _handleCallbackRequest as a PARAM_SET answer.
    const bool made = d_set_param_async(_velic_object, v) != nullptr;
    if (!made)
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot set parameter value for '%1'").arg(fullName()))
            .dispatch();
    // The converted value is deleted on both paths, after the SDK call has returned.
    d_value_delete(v);
    return made;
}

int ActualVelicParameter::setValueSync(QVariant value) { return setValueSyncLogged(value, LogMessage::Error); }

int ActualVelicParameter::probeValueSync(QVariant value) { return setValueSyncLogged(value, LogMessage::Debug); }

// A conversion failure is always logged as an Error and returns -1. Only a negative SDK code is
// logged at refusal_level, which is why probeValueSync stays quiet at Debug. A non-negative code
// is returned as it is.
int ActualVelicParameter::setValueSyncLogged(const QVariant& value, LogMessage::Level refusal_level) {
    d_value* v = nullptr;
    if (!VelicImplHelper::dValueFromVariant(value, &v, dType(), 1, false)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot convert given value to set parameter value synchronously for '%1'")
                          .arg(fullName()))
            .dispatch();
        return -1;
    }
    const int rc = d_set_param(_velic_object, v);
    d_value_delete(v);
    if (rc < 0)
        LogMessage(refusal_level)
            .setTitle(QStringLiteral("Cannot set parameter value synchronously for '%1' - Velic-Error-Code: %2")
                          .arg(fullName())
                          .arg(rc))
            .dispatch();
    return rc;
}

// Only starts an async read; the value arrives later in _handleCallbackRequest.
bool ActualVelicParameter::query() {
    if (d_get_param_async(_velic_object))
        return true;
    LogMessage(LogMessage::Error).setTitle(QStringLiteral("Cannot query parameter '%1'").arg(fullName())).dispatch();
    return false;
}

// The timer is started before the first query, so that a parameter locked for the current user
// level still counts attempts and gets queried once it is unlocked. In that locked case nothing is
// sent now, yet the method reports true.
bool ActualVelicParameter::queryUntilSuccessOrTimeout() {
    _attempts = 1;
    _retry_timer.start(g_retry_first_ms, this);
    if (!isLockedForCurrentUserLevel())
        return query();
    return true;
}

void ActualVelicParameter::stopQueryRetries() { _retry_timer.stop(); }

void ActualVelicParameter::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _retry_timer.timerId())
        retryTick();
    else
        SubscriptionHandlingVelicParameter::timerEvent(event);
}

// Attempt 1 is the query made at the start. Ticks for attempts 2 to 19 wait the first period,
// attempts 20 to 34 the second, and 35 to 39 the third. The tick that reaches 40 stops the timer.
// With the default periods that adds up to 18×1.5 s + 15×10 s + 5×30 s = 327 s before the timeout.
void ActualVelicParameter::retryTick() {
    ++_attempts;
    const bool locked = isLockedForCurrentUserLevel();
    if (_attempts >= 40) {
        _retry_timer.stop();
        // A parameter the user may not read is never queried, so its timeout is not worth a
        // warning.
        if (!locked)
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("queryUntilSuccessOrTimeout for parameter '%1' timed out").arg(fullName()))
                .dispatch();
        return;
    }
    const int period = _attempts >= 35 ? g_retry_third_ms : _attempts >= 20 ? g_retry_second_ms : g_retry_first_ms;
    _retry_timer.start(period, this);
    if (!locked)
        query();
}

bool ActualVelicParameter::sdkSubscribe(uint interval_ms, double threshold) {
    return d_subscribe_param(_velic_object, interval_ms, threshold) != nullptr;
}

bool ActualVelicParameter::sdkUnsubscribe() { return d_unsubscribe_param(_velic_object) == 0; }

// Receivers of these signals may delete this object, so the QPointer is checked after each emit
// before touching members. Typed receivers get the type's default value, an invalid timestamp and
// false for the last flag instead of a value.
void ActualVelicParameter::_propagateError(const VelicRequestError& error, VelicParameterRequestType type) {
    QPointer<ActualVelicParameter> self(this);
    const QByteArray type_name = valueTypeName();
    emitTypedSignals(type_name, defaultValueOf(type_name), QDateTime(), error, type, false);
    if (!self)
        return;
    emit valueChanged(QVariant(), QDateTime(), error, type);
    if (!self)
        return;
    // Only the first occurrence of an error is logged. Repeats of the same code and text for this
    // name are just counted until a success or another error ends the run.
    if (requestErrorLogging() && RepeatedRequestErrors::instance().failed(fullName(), error.code, error.text))
        LogMessage(LogMessage::Warning)
            .setInternal(true)
            .setTitle(QStringLiteral("Request error for '%1'").arg(fullName()))
            .setMessage(QStringLiteral("ErrorCode:%1 ErrorMessage:%2").arg(error.code).arg(error.text))
            .dispatch();
}

void ActualVelicParameter::emitValue(const QVariant& value, const QDateTime& timestamp,
                                     const VelicRequestError& error, VelicParameterRequestType type) {
    QPointer<ActualVelicParameter> self(this);
    // watching() first avoids building the full name when no error run is being tracked.
    if (RepeatedRequestErrors::instance().watching())
        RepeatedRequestErrors::instance().succeeded(fullName());
    // Three forms are emitted in turn: the typed signal, the value-only signal and the full
    // four-argument signal. Each is skipped if an earlier receiver deleted the object.
    emitTypedSignals(valueTypeName(), value, timestamp, error, type, true);
    if (!self)
        return;
    emit valueChanged(value);
    if (!self)
        return;
    emit valueChanged(value, timestamp, error, type);
}

void ActualVelicParameter::_handleCallbackRequest(d_req* request, d_object* object, VelicRequestError* error,
                                                  VelicRequestType* kind) {
    // An answer meant for another handle is not used to change this parameter.
    if (object != _velic_object) {
        MIREL_VELIC_ASSERT_FAILED("!\"velic_object != _velic_object\"");
        return;
    }
    VelicParameterRequestType type = VelicParameterRequestType::PARAM_UNKNOWN;
    try {
        // An SDK request kind with no parameter equivalent is treated as PARAM_UNKNOWN rather than
        // passed on as an exception.
        type = parameterRequestType(*kind);
    } catch (const std::invalid_argument&) {
        type = VelicParameterRequestType::PARAM_UNKNOWN;
    }
    if (error->code < 0) {
        // Without a connection no retry can succeed, so the retries stop. Other negative errors
        // leave them running.
        if (error->code == D_ERR_NOT_CONNECTED)
            stopQueryRetries();
        _propagateError(*error, type);
        return;
    }
    // A write answer carries no value to emit. A positive code is passed on as an error, and the
    // read that follows, which is skipped if an error receiver deleted this object, delivers the
    // value the unit actually holds. Query retries are not stopped here.
    if (type == VelicParameterRequestType::PARAM_SET) {
        QPointer<ActualVelicParameter> self(this);
        if (error->code > 0)
            _propagateError(*error, type);
        // The unit may have clipped or refused the value: read back what it holds.
        if (self)
            query();
        return;
    }
    QVariant value;
    const d_value* result = d_request_result(request);
    if (!VelicImplHelper::variantFromDValue(result, &value, dType())) {
        // A value the parameter cannot hold came from the unit: an error of that
        // request, not a reason to end the program.
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot convert parameter request return value for '%1'").arg(fullName()))
            .dispatch();
        _propagateError(VelicRequestError(-1000, QStringLiteral("Internal error - cannot convert parameter request "
                                                                "return value")),
                        type);
        return;
    }
    QDateTime timestamp;
    // When no timestamp is wanted, the emitted timestamp stays an invalid QDateTime.
    if (timestampWanted()) {
        const long long stamp = d_value_timestamp(result);
        // A value without a time stamp of its own is as new as its arrival.
        timestamp = stamp < 0 ? QDateTime::currentDateTime() : QDateTime::fromMSecsSinceEpoch(stamp);
    }
    // Any value answer, whether a read or a subscription update, ends the retries of
    // queryUntilSuccessOrTimeout.
    stopQueryRetries();
    emitValue(value, timestamp, *error, type);
}

} // namespace mirel
