/*
 * Connects a unit through the SDK and keeps the Qt side in step with it. Connect and disconnect
 * requests run either blocking or through SDK completions that arrive in _handleCallbackRequest.
 * Both paths end in enterConnected or enterDisconnected, which record _connected and arm a
 * zero-delay timer. Its event announces the change through signals and then calls
 * systemStateChanged on every device object below through notifyDescendants. While connected, a
 * second timer polls isConnected, so a drop that no completion reports is still seen.
 * _disconnect_requested is set before any disconnect of this program and lets the announcement
 * tell a planned disconnect from a lost connection.
 */
#include "velicsystem.h"

#include "repeatedrequesterrors.h"
#include "veliccontroller.h"
#include "velicreport.h"

#include <mirelmain/logmessage.h>

#include <velic.h>

#include <QMetaMethod>
#include <QPointer>
#include <QTimerEvent>

namespace mirel {

namespace {
// Period of the connection watch in ms, shared by every system. enterConnected reads it each time
// it starts the watch, so setConnectionWatchInterval affects only watches started after the call.
int g_watch_interval_ms = 300;

// A null SDK text becomes an empty QString, so the discovery getters at the end return empty
// rather than dereferencing null when the SDK has nothing.
QString sdkText(const char* text) { return text ? QString::fromLatin1(text) : QString(); }
} // namespace

void VelicSystem::setConnectionWatchInterval(int ms) { g_watch_interval_ms = ms; }

VelicSystem::VelicSystem(d_system* handle)
    : AbstractSystem(nullptr, reinterpret_cast<d_object*>(handle), QString()) {
    // Without a handed-over handle, a new SDK system is created and given this object as its user
    // data. If creation fails, a Fatal Error is dispatched and _velic_object stays null.
    if (!_velic_object) {
        d_system* created = d_system_new();
        if (!created) {
            LogMessage(LogMessage::FatalError)
                .setTitle(QStringLiteral("Out of memory"))
                .setMessage(QStringLiteral("Cannot create a new velic system object"))
                .dispatch();
        } else {
            _velic_object = reinterpret_cast<d_object*>(created);
            d_object_set_user_data(_velic_object, this);
        }
    }
    VelicController::instance();
}

// Both timers are stopped before the tree is cleared, so no pending announcement or watch tick
// runs during teardown. The device objects are deleted while the SDK system they were built from
// still exists.
VelicSystem::~VelicSystem() {
    _clean_context_timer.stop();
    _connection_watch_timer.stop();
    clearTree();
    // Unlink first: the SDK system and everything in it is gone after the
    // delete, and completions still queued for it must find no Qt object.
    d_system* system = systemHandle();
    releaseHandle();
    if (system)
        d_system_delete(system);
}

d_system* VelicSystem::systemHandle() const { return reinterpret_cast<d_system*>(_velic_object); }

// A system at the top, with no VelicObject parent, has an empty full name.
QString VelicSystem::fullName() const {
    if (!qobject_cast<const VelicObject*>(parent()))
        return QString();
    return VelicObject::fullName();
}

// Any previous tree is deleted before the SDK parses the description. On a parse error nothing is
// rebuilt and false is returned.
bool VelicSystem::buildModel(const char* xml) {
    clearTree();
    const int rc = d_build_model_from_str(systemHandle(), xml);
    if (rc != 0) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot interpret device XML specification"))
            .setMessage(QStringLiteral("Error Code:%1").arg(rc))
            .dispatch();
        return false;
    }
    // _buildObjectSubtree runs only after a successful parse, and the parameter facts are read
    // from the same description text.
    _buildObjectSubtree();
    _facts = readParameterFacts(QByteArray(xml));
    char buffer[1024];
    d_object_name(_velic_object, buffer, sizeof buffer, nullptr);
    QString name = QString::fromLatin1(buffer);
    // The object name is the SDK name after its last colon, so "net:unit" gives "unit". For a name
    // without a colon, lastIndexOf gives -1, so mid(0) keeps the whole name.
    setObjectName(name.mid(name.lastIndexOf(QLatin1Char(':')) + 1));
    _model_built = true;
    emit treeChangeProcess(false);
    return true;
}

// The loop runs over a copy of the child list, because each delete removes a child from
// children(). Only VelicObject children are deleted; any other child stays and is reported as a
// Warning. The matching treeChangeProcess(false) comes from buildModel after a successful build.
void VelicSystem::clearTree() {
    emit treeChangeProcess(true);
    const QObjectList children = this->children();
    for (QObject* child : children) {
        if (child->inherits("mirel::VelicObject")) {
            delete child;
        } else {
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("Non-Velic object in VelicObject tree"))
                .setMessage(QStringLiteral("ObjectName='%1' ObjectType='%2'")
                                .arg(child->objectName(), QString::fromLatin1(child->metaObject()->className())))
                .dispatch();
        }
    }
}

// _target and _serial_target change only after the SDK accepts the settings. The target holds the
// host and the command port, not the monitoring port.
bool VelicSystem::setTcpConnection(const QString& host, int command_port, int monitoring_port) {
    const int rc = d_tcp_conn(systemHandle(), host.toLatin1().constData(), command_port, monitoring_port);
    if (rc != 0) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot set TCP connection information - %1")
                          .arg(errorCodeDescription(rc)))
            .dispatch();
        return false;
    }
    _target = QStringLiteral("%1:%2").arg(host).arg(command_port);
    _serial_target = false;
    return true;
}

bool VelicSystem::setSerialConnection(const QString& port, int second, const QString& third) {
    const int rc = d_serial_conn(systemHandle(), port.toLatin1().constData(), second, third.toLatin1().constData());
    if (rc != 0) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot set serial connection information - %1")
                          .arg(errorCodeDescription(rc)))
            .dispatch();
        return false;
    }
    _serial_port_name = port;
    _target = port;
    _serial_target = true;
    return true;
}

// Each combined call configures the link first and connects only when that succeeded. A refused
// configuration returns false without any connect attempt.
bool VelicSystem::connectTcpAsync(const QString& host, int command_port, int monitoring_port) {
    return setTcpConnection(host, command_port, monitoring_port) && connectAsync();
}

bool VelicSystem::connectTcpSync(const QString& host, int command_port, int monitoring_port) {
    return setTcpConnection(host, command_port, monitoring_port) && connectSync();
}

bool VelicSystem::connectSerialAsync(const QString& port, int second, const QString& third) {
    return setSerialConnection(port, second, third) && connectAsync();
}

bool VelicSystem::connectSerialSync(const QString& port, int second, const QString& third) {
    return setSerialConnection(port, second, third) && connectSync();
}

// The clock is read when the CONNECT completion reaches _handleCallbackRequest. A true result only
// means the SDK returned a request; the outcome arrives later.
bool VelicSystem::connectAsync() {
    _connect_clock.start();
    return d_connect_async(systemHandle()) != nullptr;
}

// The blocking connect measures its own duration and, on success, enters the connected state
// itself rather than through a completion.
bool VelicSystem::connectSync() {
    _connect_clock.start();
    const int rc = d_connect(systemHandle());
    _last_connect_ms = _connect_clock.elapsed();
    if (rc != 0) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Error while connecting - %1").arg(errorCodeDescription(rc)))
            .dispatch();
        return false;
    }
    enterConnected();
    return true;
}

// Receivers of aboutToDisconnect may veto by setting the flag; then nothing is sent and
// disconnecting is not emitted. Setting _disconnect_requested marks the coming drop as ours, so
// its announcement omits connectionLost.
bool VelicSystem::disconnectAsync() {
    bool prevent = false;
    emit aboutToDisconnect(&prevent);
    if (prevent)
        return false;
    emit disconnecting();
    _disconnect_requested = true;
    if (d_disconnect_async(systemHandle()))
        return true;
    // No request, so no disconnect of ours: a later drop must still count as lost.
    _disconnect_requested = false;
    return false;
}

bool VelicSystem::disconnectSync() {
    bool prevent = false;
    emit aboutToDisconnect(&prevent);
    if (prevent)
        return false;
    emit disconnecting();
    _disconnect_requested = true;
    const int rc = d_disconnect(systemHandle());
    if (rc != 0) {
        // Cleared on failure for the same reason as in disconnectAsync.
        _disconnect_requested = false;
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Error while disconnecting - Velic-Error-Code: %1").arg(rc))
            .dispatch();
        return false;
    }
    enterDisconnected();
    return true;
}

// A zero-delay timer defers the announcement to the event loop, outside the caller's context.
// Restarting it before it fires merges two changes into one event, which then reports whatever
// isConnected gives at that moment. The watch polls only while connected.
void VelicSystem::enterConnected() {
    _connected = true;
    _clean_context_timer.start(0, this);
    _connection_watch_timer.start(g_watch_interval_ms, this);
}

void VelicSystem::enterDisconnected() {
    _connected = false;
    _clean_context_timer.start(0, this);
    _connection_watch_timer.stop();
}

// Here d_is_connected counts as connected only at 2 and as connecting only at 1; any other value
// makes both of these calls return false.
bool VelicSystem::isConnected() const { return d_is_connected(systemHandle()) == 2; }

bool VelicSystem::isConnecting() const { return d_is_connected(systemHandle()) == 1; }

QString VelicSystem::connectionString() const {
    if (!isConnected())
        return QStringLiteral("Disconnected");
    return sdkText(d_conn_str(systemHandle()));
}

// -2 means not known. The level is read from the SDK on first use and kept until a level change or
// a connection announcement sets -2 again.
int VelicSystem::userLevel() const {
    if (_user_level == -2)
        _user_level = d_user_level(systemHandle());
    return _user_level;
}

QString VelicSystem::userLevelName(int level) const {
    switch (level) {
    case INTERNAL: return QStringLiteral("INTERNAL");
    case SERVICE: return QStringLiteral("SERVICE");
    case MAINTENANCE: return QStringLiteral("MAINTENANCE");
    case USER: return QStringLiteral("USER");
    case READ_ONLY: return QStringLiteral("READ ONLY");
    default: return QStringLiteral("<NOT AVAILABLE>");
    }
}

// Receivers of the emitted signals may delete this system, so self is checked after each emit, and
// once the system is gone the SDK result is returned without touching members. _user_level is
// reset before the blocking SDK call, so userLevelChanged carries a level read afresh afterwards.
VelicRequestError VelicSystem::changeUserLevel(int level, QString password) {
    QPointer<VelicSystem> self(this);
    emit userLevelChanging(true);
    _user_level = -2;
    const int rc = d_change_user_level(systemHandle(), level, password.toLatin1().constData());
    if (!self)
        return VelicRequestError(rc, errorCodeText(rc, true));
    emit userLevelChanging(false);
    if (!self)
        return VelicRequestError(rc, errorCodeText(rc, true));
    emit userLevelChanged(userLevel());
    if (rc == 0 && self)
        notifyDescendants(2);
    // Codes -1 and -2 are reported as a wrong password; every other code, 0 included, gets the
    // usual error text.
    const QString text =
        (rc == -1 || rc == -2) ? QStringLiteral("Invalid Password") : errorCodeText(rc, true);
    return VelicRequestError(rc, text);
}

d_req* VelicSystem::sendCustomCommand(QString) { return nullptr; }

// Only completions for this system's own object are accepted, and CONNECT and DISCONNECT are the
// only request types it handles; any other type is a Fatal Error.
void VelicSystem::_handleCallbackRequest(d_req*, d_object* object, VelicRequestError* error, VelicRequestType* type) {
    if (object != _velic_object) {
        MIREL_VELIC_ASSERT_FAILED("!\"velic_object != _velic_object\"");
        return;
    }
    // The connect duration is recorded whether the attempt failed or succeeded.
    if (*type == VelicRequestType::CONNECT && _connect_clock.isValid())
        _last_connect_ms = _connect_clock.elapsed();
    // Failures are announced at once rather than through the clean-context timer, and they leave
    // _connected and both timers as they were.
    if (error->code < 0) {
        QPointer<VelicSystem> self(this);
        if (*type == VelicRequestType::CONNECT) {
            emit connectionChanged(true, *error);
            if (self)
                emit connectingError(*error);
        } else if (*type == VelicRequestType::DISCONNECT) {
            // The disconnect of ours failed; a later drop is a lost connection again.
            _disconnect_requested = false;
            emit connectionChanged(false, *error);
            if (self)
                emit disconnectingError(*error);
        }
        // Reconnect attempts fail alike until the unit is back: logged once,
        // then counted.
        if (RepeatedRequestErrors::instance().failed(QStringLiteral("connection to %1").arg(_target), error->code,
                                                     error->text, false))
            LogMessage(LogMessage::Error)
                .setTitle(QStringLiteral("Connection Error"))
                .setMessage(QStringLiteral("Nr:'%1' Message:'%2'").arg(error->code).arg(error->text))
                .dispatch();
        return;
    }
    switch (*type) {
    case VelicRequestType::CONNECT: enterConnected(); break;
    case VelicRequestType::DISCONNECT: enterDisconnected(); break;
    default:
        MIREL_VELIC_FATAL(QStringLiteral("VelicSystem cannot handle request type '%1'").arg(static_cast<int>(*type)));
        break;
    }
}

// Runs on every watch tick while connected. Only a difference from the last recorded state acts,
// so a steady connection costs one SDK query per tick.
void VelicSystem::_checkConnectionState() {
    const bool now = isConnected();
    if (now == _connected)
        return;
    if (now)
        enterConnected();
    else
        enterDisconnected();
}

// The clean-context event passes the live state from isConnected, not _connected.
void VelicSystem::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _clean_context_timer.timerId()) {
        _clean_context_timer.stop();
        _handleConnectionChangeInCleanContext(isConnected());
    } else if (event->timerId() == _connection_watch_timer.timerId()) {
        _checkConnectionState();
    } else {
        AbstractSystem::timerEvent(event);
    }
}

void VelicSystem::_handleConnectionChangeInCleanContext(bool connection_state) {
    QPointer<VelicSystem> self(this);
    // Repetitions are counted within one connection.
    RepeatedRequestErrors::instance().flush();
    // Forces userLevel() to read the level from the SDK again on its next use.
    _user_level = -2;
    if (connection_state) {
        emit connectionChanged(true, VelicRequestError());
        if (self)
            emit connected();
    } else {
        // lost is taken before the flag is cleared. A drop after disconnectAsync or disconnectSync
        // yields disconnected only, while a drop nobody asked for also yields connectionLost.
        const bool lost = !_disconnect_requested;
        _disconnect_requested = false;
        emit connectionChanged(false, VelicRequestError());
        if (self)
            emit disconnected();
        if (self && lost)
            emit connectionLost();
    }
    if (!self)
        return;
    // Descendants get state 0 after a connect and 1 after a disconnect; changeUserLevel uses 2
    // after a successful level change.
    notifyDescendants(connection_state ? 0 : 1);
    if (self)
        emit connectedToggled(connection_state);
}

void VelicSystem::notifyDescendants(int state) {
    // Guarded: a receiver may rebuild or delete parts of the tree meanwhile.
    QList<QPointer<VelicObject>> objects;
    for (VelicObject* object : findChildren<VelicObject*>())
        objects.append(object);
    for (const QPointer<VelicObject>& object : objects) {
        if (object)
            object->systemStateChanged(state);
    }
}

void VelicSystem::_handleCommunication(int line, bool recv_not_send, const char* data, int length) {
    QPointer<VelicSystem> self(this);
    emit connectionActivity();
    if (!self)
        return;
    // Every line of traffic passes here; its text is made only for a display
    // that shows it.
    static const QMetaMethod command_line = QMetaMethod::fromSignal(&VelicSystem::plainDeviceCommunicationCommandLine);
    static const QMetaMethod monitoring_line =
        QMetaMethod::fromSignal(&VelicSystem::plainDeviceCommunicationMonitoringLine);
    if (!isSignalConnected(line == 0 ? command_line : monitoring_line))
        return;
    // fromLatin1 takes exactly length bytes, so data need not end in a zero byte.
    const QString text = QString::fromLatin1(data, length);
    if (line == 0)
        emit plainDeviceCommunicationCommandLine(recv_not_send, text);
    else
        emit plainDeviceCommunicationMonitoringLine(recv_not_send, text);
}

// None of these getters keeps a value: each call asks the SDK again.
QString VelicSystem::serialNumber() const { return sdkText(d_system_serial_number(systemHandle())); }
QString VelicSystem::velicVersion() const { return sdkText(d_system_velic_version(systemHandle())); }
QString VelicSystem::firmwareVersion() const { return sdkText(d_system_firmware_version(systemHandle())); }
QString VelicSystem::ipAddress() const { return sdkText(d_system_ip_addr(systemHandle())); }
QString VelicSystem::label() const { return sdkText(d_system_label(systemHandle())); }
QString VelicSystem::model() const { return sdkText(d_system_model(systemHandle())); }
QString VelicSystem::systemType() const { return sdkText(d_system_type(systemHandle())); }
int VelicSystem::commandPort() const { return d_system_cmd_port(systemHandle()); }
int VelicSystem::monitoringPort() const { return d_system_mon_port(systemHandle()); }

} // namespace mirel
