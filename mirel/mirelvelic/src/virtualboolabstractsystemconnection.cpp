/*
 * Makes the connection state of an AbstractSystem look like a bool parameter. The value comes from
 * the system's isConnected(), and a write maps to connectAsync or disconnectAsync. Values are
 * emitted when the system toggles its connection, on each query, and from a QBasicTimer while
 * subscribed. The SDK subscription hooks only start and stop that timer, and the subscriber
 * bookkeeping stays in the base class.
 */
#include "virtualboolabstractsystemconnection.h"

#include "abstractsystem.h"

#include <mirelmain/logmessage.h>

#include <QTimerEvent>

#include <limits>

namespace mirel {

VirtualBoolAbstractSystemConnection::VirtualBoolAbstractSystemConnection(QObject* parent, const QString& name,
                                                                         bool allow_connection_control,
                                                                         AbstractSystem* system)
    : VirtualGenericParameter(parent, name),
      _system(system ? system : rootSystem()),
      _allow_connection_control(allow_connection_control) {
    // Without a system there is no toggle connection, so reads and queries fail and writes are
    // refused.
    if (_system)
        connect(_system.data(), &AbstractSystem::connectedToggled, this,
                &VirtualBoolAbstractSystemConnection::_emitSystemConnectionValue);
    else
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("%1 cannot find root VelicSystem").arg(typeName()))
            .dispatch();
}

// READ_ONLY is the weakest level, so hasAccess lets every user read and write.
int VirtualBoolAbstractSystemConnection::readLevel() const { return READ_ONLY; }

int VirtualBoolAbstractSystemConnection::writeLevel() const { return READ_ONLY; }

QVariant VirtualBoolAbstractSystemConnection::readValueMode(VelicRequestError* error, int) {
    if (!_system) {
        // The system is held by a QPointer, which becomes null once the system is deleted, so this
        // case also covers a system that disappeared after construction.
        if (error)
            *error = VelicRequestError(-10000, QStringLiteral("No VelicSystem"));
        return QVariant();
    }
    if (error)
        *error = VelicRequestError();
    return QVariant(_system->isConnected());
}

void VirtualBoolAbstractSystemConnection::_emitSystemConnectionValue(bool connected) {
    // Any receiver may delete this object, so the guard is checked after each emit before touching
    // signals again.
    QPointer<VirtualBoolAbstractSystemConnection> self(this);
    // The timestamp is taken once, so both timestamped signals report the same time.
    const QDateTime now = QDateTime::currentDateTime();
    emit valueChanged(QVariant(connected));
    if (!self)
        return;
    // The value did not come from a request, so its kind is PARAM_UNKNOWN.
    emit valueChanged(QVariant(connected), now, VelicRequestError(), VelicParameterRequestType::PARAM_UNKNOWN);
    if (!self)
        return;
    emit valueChanged(connected);
    if (!self)
        return;
    emit valueChanged(connected, now, VelicRequestError());
}

bool VirtualBoolAbstractSystemConnection::query() {
    if (!_system)
        return false;
    // The state is sent through the same four signals as a toggle, so subscribers get it through
    // the usual path.
    _emitSystemConnectionValue(_system->isConnected());
    return true;
}

// The state is read locally at once, so a single query is the whole attempt.
bool VirtualBoolAbstractSystemConnection::queryUntilSuccessOrTimeout() { return query(); }

bool VirtualBoolAbstractSystemConnection::setValue(QVariant value) {
    // Only a genuine bool is accepted: an int 1 or the string "true" is refused rather than
    // converted.
    if (value.userType() != QMetaType::Bool)
        return false;
    return setValue(value.toBool());
}

bool VirtualBoolAbstractSystemConnection::setValue(bool value) {
    if (!_allow_connection_control || !_system)
        return false;
    // The result is that of starting the connect or disconnect, not of the connection itself.
    return value ? _system->connectAsync() : _system->disconnectAsync();
}

bool VirtualBoolAbstractSystemConnection::sdkSubscribe(uint interval_ms, double) {
    // The check runs before start(), because start() makes the timer active.
    const bool first = !_update_timer.isActive();
    // For example, 0 ms becomes 50, and 200 stays 200. The threshold is ignored because a bool has
    // no magnitude.
    const uint period = qMax<uint>(interval_ms, kMinimumUpdateIntervalMs);
    // Starting an active timer restarts it with the new period, and periods above INT_MAX are
    // clamped to fit QBasicTimer's int.
    _update_timer.start(static_cast<int>(qMin<uint>(period, uint(std::numeric_limits<int>::max()))), this);
    // The first value goes out at once, after the timer runs: a listener that
    // unsubscribes on it stops the timer for good.
    if (first)
        query();
    return true;
}

bool VirtualBoolAbstractSystemConnection::sdkUnsubscribe() {
    _update_timer.stop();
    return true;
}

void VirtualBoolAbstractSystemConnection::timerEvent(QTimerEvent* event) {
    // Other timer ids belong to the base class and are passed on to it.
    if (event->timerId() == _update_timer.timerId())
        query();
    else
        VirtualGenericParameter::timerEvent(event);
}

} // namespace mirel
