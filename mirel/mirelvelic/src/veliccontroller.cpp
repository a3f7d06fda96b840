/*
 * A process-wide bridge between SDK callbacks and Qt objects. start installs static callback
 * handlers and a poll timer that drives d_poll_one; each handler goes through instance(), finds
 * the VelicObject kept as user data of the SDK object, and hands it the completion, output bytes
 * or traffic. Browse completions create or reuse VelicSystem objects and announce them through
 * systemDiscovered, tagged with the current search id. A search at a list browses its first
 * address at once and each further one on a tick of the step timer.
 */
#include "veliccontroller.h"

#include "veliccommand.h"
#include "velicsystem.h"

#include <mirelmain/logmessage.h>

#include <velic.h>

#include <QTimer>

#include <cstring>
#include <stdexcept>

namespace mirel {

namespace {

void reportFatal(const QString& condition, int line, const char* function) {
    LogMessage(LogMessage::FatalError)
        .setInternal(true)
        .setTitle(condition)
        .setLocation(line, QString::fromLatin1(function), QStringLiteral(__FILE__))
        .dispatch();
}

// Nearly every completion, each pushed update among them, says "Success":
// that text is made once instead of once per update.
QString completionText(const char* text) {
    // One shared instance of the common text, built on first use.
    static const QString success = QStringLiteral("Success");
    if (!text)
        return QString();
    return std::strcmp(text, "Success") == 0 ? success : QString::fromLatin1(text);
}

} // namespace

VelicController* VelicController::instance() {
    // Never deleted: SDK callbacks may still arrive while the process ends.
    static VelicController* controller = new VelicController;
    return controller;
}

VelicController::VelicController() : _poll_timer(new QTimer(this)), _search_step_timer(new QTimer(this)) {
    // Registering the types lets queued connections carry them across threads.
    registerVelicMetaTypes();
    qRegisterMetaType<mirel::VelicSystem*>("mirel::VelicSystem*");
    connect(_poll_timer, &QTimer::timeout, this, &VelicController::_pollTimerFired);
    // The next address of a search at a list; outside any SDK callback.
    _search_step_timer->setInterval(SearchStepMs);
    // One address per tick, and the timer stops itself once the list is empty.
    connect(_search_step_timer, &QTimer::timeout, this, [this] {
        if (_search_targets.isEmpty()) {
            _search_step_timer->stop();
            return;
        }
        browse(_search_targets.takeFirst(), _search_flag);
        if (_search_targets.isEmpty())
            _search_step_timer->stop();
    });
}

void VelicController::start() {
    d_set_req_callback(&VelicController::_dRequestCallbackHandler);
    d_set_output_callback(&VelicController::_dOutputCallbackHandler);
    d_set_comm_callback(&VelicController::_dCommunicationCallbackHandler);
    d_set_log_callback(&VelicController::_dLogCallbackHandler);
    d_set_log_level(0);
    // Polling starts at the idle rate of 10 ms.
    _busy = false;
    _poll_timer->setInterval(10);
    _poll_timer->start();
}

void VelicController::stop() {
    stopSystemSearch();
    d_set_req_callback(nullptr);
    d_set_output_callback(nullptr);
    d_set_comm_callback(nullptr);
    d_set_log_callback(nullptr);
    _poll_timer->stop();
}

bool VelicController::isRunning() const { return _poll_timer->isActive(); }

int VelicController::pollInterval() const { return _poll_timer->interval(); }

void VelicController::_pollTimerFired() {
    // Adaptive polling: while d_poll_one reports work, the interval is 0 so the next poll runs as
    // soon as the event loop is free; the first poll with nothing done returns to 10 ms. A
    // negative result leaves the interval as it is.
    const int done = d_poll_one();
    if (done > 0 && !_busy) {
        _busy = true;
        _poll_timer->setInterval(0);
    } else if (done == 0 && _busy) {
        _busy = false;
        _poll_timer->setInterval(10);
    }
}

void VelicController::browse(const QString& address, bool flag) {
    // An empty address falls back to the default, and an empty result is passed to the SDK as
    // null.
    const QString target = address.isEmpty() ? _default_search_address : address;
    const QByteArray text = target.toLatin1();
    // A new discovery ends the one running (its request completes canceled).
    _browse_request = d_browse_async(text.isEmpty() ? nullptr : text.constData(), flag ? 1 : 0);
}

unsigned int VelicController::startSystemSearch(const QString& address, bool flag) {
    return startSystemSearch(address.isEmpty() ? QStringList() : QStringList(address), flag);
}

unsigned int VelicController::startSystemSearch(const QStringList& addresses, bool flag) {
    // Any running search is stopped first; systemDiscovered reads _search_id when the completion
    // arrives, so receivers can match it with the id returned here.
    stopSystemSearch();
    _search_targets = addresses;
    _search_flag = flag;
    browse(_search_targets.isEmpty() ? QString() : _search_targets.takeFirst(), flag);
    if (!_search_targets.isEmpty())
        _search_step_timer->start();
    return ++_search_id;
}

void VelicController::stopSystemSearch() {
    _search_step_timer->stop();
    _search_targets.clear();
    // The pending discovery is canceled and its handle forgotten.
    if (_browse_request) {
        d_request_cancel(_browse_request);
        _browse_request = nullptr;
    }
}

QString VelicController::version() const {
    const char* v = d_version();
    return v ? QString::fromLatin1(v) : QString();
}

QString VelicController::errorCodeText(int code, bool empty_for_success) {
    return mirel::errorCodeText(code, empty_for_success);
}

QString VelicController::errorCodeDescription(int code) { return mirel::errorCodeDescription(code); }

void VelicController::_dRequestCallbackHandler(d_req* request, int code, const char* text) {
    instance()->handleRequest(request, code, text);
}

// Steps in order: map the request type, recheck the connection on "not connected", forget a
// canceled disconnect, drop canceled requests of non-commands, handle discovery, then pass
// everything else to the target.
void VelicController::handleRequest(d_req* request, int code, const char* text) {
    const int kind = d_request_type(request);
    d_object* object = d_request_object(request);
    VelicRequestError error(code, completionText(text));
    auto* target = object ? static_cast<VelicObject*>(d_object_user_data(object)) : nullptr;

    VelicRequestType type = VelicRequestType::UNKNOWN;
    try {
        // An unknown kind is logged and the request still goes on with type UNKNOWN.
        type = requestTypeFromSdk(kind);
    } catch (const std::invalid_argument&) {
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("Unknown/Invalid request type (%1)").arg(kind))
            .dispatch();
    }

    if (code == D_ERR_NOT_CONNECTED && target) {
        if (auto* system = qobject_cast<VelicSystem*>(target->rootSystem()))
            system->_checkConnectionState();
    }
    if (code == D_ERR_CANCELED && type == VelicRequestType::DISCONNECT) {
        // The disconnect asked for will not happen: a later drop is a loss again.
        if (auto* system = qobject_cast<VelicSystem*>(target))
            system->_forgetDisconnectRequest();
    }
    // Commands (kind 2) are not filtered here, so a canceled execution still reaches
    // _handleCallbackRequest, which clears its sender entry and reports the cancellation.
    if (code == D_ERR_CANCELED && target && target->objectKind() != 2) {
        LogMessage(LogMessage::Debug)
            .setInternal(true)
            .setTitle(QStringLiteral("Request of type '%1' for '%2' canceled").arg(kind).arg(target->fullName()))
            .dispatch();
        return;
    }
    if (type == VelicRequestType::BROWSE) {
        if (code < 0) {
            // An error ends the discovery; its handle is gone after this call.
            if (request == _browse_request)
                _browse_request = nullptr;
            LogMessage(LogMessage::Debug)
                .setInternal(true)
                .setTitle(QStringLiteral("Browse request error: %1").arg(error.toString()))
                .dispatch();
            return;
        }
        if (!object)
            return;
        // A system whose SDK object already carries a Qt object is announced again rather than
        // created twice.
        auto* system = qobject_cast<VelicSystem*>(static_cast<VelicObject*>(d_object_user_data(object)));
        const bool created = !system;
        if (created)
            system = new VelicSystem(reinterpret_cast<d_system*>(object));
        if (created && receivers(SIGNAL(systemDiscovered(uint, mirel::VelicSystem*))) == 0) {
            // Nobody takes it; deleting it here would delete an SDK system inside its own callback.
            system->deleteLater();
            return;
        }
        emit systemDiscovered(_search_id, system);
        return;
    }
    if (target)
        target->_handleCallbackRequest(request, object, &error, &type);
}

void VelicController::_dOutputCallbackHandler(d_req* request, const char* data, int count) {
    d_object* object = d_request_object(request);
    if (!object) {
        reportFatal(QStringLiteral("velic_object == NULL"), __LINE__,
                    "mirel::VelicController::_dOutputCallbackHandler");
        return;
    }
    auto* target = static_cast<VelicObject*>(d_object_user_data(object));
    if (!target) {
        // The command's Qt object was deleted with its tree; nothing waits for the output.
        LogMessage(LogMessage::Debug)
            .setInternal(true)
            .setTitle(QStringLiteral("Command output for an object without a Qt object dropped"))
            .dispatch();
        return;
    }
    // Output only counts for commands; other object kinds ignore it.
    if (auto* command = qobject_cast<VelicCommand*>(target))
        command->_addCmdOutputData(object, data, count);
}

void VelicController::_dCommunicationCallbackHandler(d_system* system, int line, int direction, const char* data,
                                                     int count) {
    auto* target = system ? static_cast<VelicObject*>(d_object_user_data(reinterpret_cast<d_object*>(system)))
                          : nullptr;
    auto* velic_system = qobject_cast<VelicSystem*>(target);
    if (!velic_system) {
        // Traffic of a system whose Qt object is gone (or was never made).
        LogMessage(LogMessage::Debug)
            .setInternal(true)
            .setTitle(QStringLiteral("Traffic for a system without a Qt object dropped"))
            .dispatch();
        return;
    }
    velic_system->_handleCommunication(line, direction != 0, data, count);
}

void VelicController::_dLogCallbackHandler(int level, d_req*, d_object*, const char* message) {
    // Levels 0 to 3 map to Debug, Info, Warning and Error; other levels are dropped.
    if (level < 0 || level > 3)
        return;
    static const int levels[] = {LogMessage::Debug, LogMessage::Info, LogMessage::Warning, LogMessage::Error};
    LogMessage(levels[level])
        .setTitle(QStringLiteral("(SDK-Log) %1").arg(message ? QString::fromLatin1(message) : QString()))
        .dispatch();
}

} // namespace mirel
