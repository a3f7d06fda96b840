/*
 * Wraps an SDK command. Every exec overload folds its arguments into a list and calls start, which
 * converts them, starts an asynchronous execution (with input bytes when input is not null) and
 * remembers the starting object per request. The controller delivers the completion to
 * _handleCallbackRequest, which converts the result and emits it through respond; output bytes
 * streamed meanwhile arrive through _addCmdOutputData. execSync is the blocking path, the state
 * methods derive a command state from the root system and the user level, and connectToObject
 * binds by signature strings.
 */
#include "veliccommand.h"

#include "abstractsystem.h"
#include "velicimplhelper.h"
#include "velicparameter.h"
#include "velicreport.h"
#include "signaturebinding.h"

#include <mirelmain/logmessage.h>

#include <velic.h>

#include <QMetaMethod>
#include <QPointer>

namespace mirel {

VelicCommand::VelicCommand(QObject* parent, d_object* handle, const QString& name) : VelicObject(parent, handle, name) {}

QString VelicCommand::typeName() const { return QStringLiteral("Command"); }

int VelicCommand::objectKind() const { return 2; }

// -1 is treated as READ_ONLY; the command is locked when the level is numerically above the
// execute level the SDK gives for it.
bool VelicCommand::isLockedForUserLevel(int level) const {
    if (level == -1)
        level = READ_ONLY;
    return level > d_cmd_exec_level(_velic_object);
}

// sender() is only non-null when the call comes through a signal connection, so a direct call
// without sender_obj records no sender.
const d_req* VelicCommand::exec(QVariantList arguments, QByteArray input, QObject* sender_obj) {
    if (!sender_obj)
        sender_obj = sender();
    return start(arguments, input, sender_obj);
}

const d_req* VelicCommand::exec(QVariantList arguments, QByteArray input) { return start(arguments, input, sender()); }

const d_req* VelicCommand::exec(QVariantList arguments) { return start(arguments, QByteArray(), sender()); }

// An invalid QVariant means "no argument", so exec() ends up with an empty list.
const d_req* VelicCommand::exec(QVariant argument, QByteArray input, QObject* sender_obj) {
    if (!sender_obj)
        sender_obj = sender();
    QVariantList arguments;
    if (argument.isValid())
        arguments.append(argument);
    return start(arguments, input, sender_obj);
}

const d_req* VelicCommand::exec(QVariant argument, QByteArray input) { return exec(argument, input, nullptr); }

const d_req* VelicCommand::exec(QVariant argument) { return exec(argument, QByteArray(), nullptr); }

const d_req* VelicCommand::exec() { return exec(QVariant(), QByteArray(), nullptr); }

const d_req* VelicCommand::start(const QVariantList& arguments, const QByteArray& input, QObject* sender_obj) {
    d_value* v = nullptr;
    if (!VelicImplHelper::dValueFromVariant(arguments, &v, D_ATOMIC, 1, false)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot handle arguments for command execution for '%1'").arg(fullName()))
            .dispatch();
        // A failed conversion is reported only through responseToSender; responseReceived and
        // responseByReqId are not emitted.
        emit responseToSender(QVariant(),
                              VelicRequestError(-10000, QStringLiteral("Cannot handle arguments for command execution")),
                              sender_obj);
        return nullptr;
    }
    // No arguments travel as none at all, not as an empty list.
    const d_value* args = arguments.isEmpty() ? nullptr : v;
    d_req* request = nullptr;
    if (input.isNull()) {
        request = d_exec_command_async(_velic_object, args);
    } else {
        // The bytes stay in _input_data until _handleCallbackRequest clears it on completion.
        _input_data = input;
        request = d_exec_command_inout_async(_velic_object, args, _input_data.constData(),
                                             static_cast<unsigned>(_input_data.size()));
    }
    // v is deleted right after the SDK call, whether or not a request was made.
    d_value_delete(v);
    if (!request) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Error in command execution for '%1'").arg(fullName()))
            .dispatch();
        emit responseToSender(QVariant(), VelicRequestError(-10000, QStringLiteral("Error in command execution")),
                              sender_obj);
        return nullptr;
    }
    // Only requests with a sender enter _senders; the completion's take returns null for the
    // others.
    if (sender_obj)
        _senders.insert(request, sender_obj);
    return request;
}

bool VelicCommand::respond(const QVariant& response, const VelicRequestError& error, const d_req* request,
                           const QObject* sender_obj) {
    // A slot of any of these signals may delete the command, so the guard is checked after each
    // emit and nothing further is emitted or touched once it is gone.
    QPointer<VelicCommand> self(this);
    emit responseReceived(response, error);
    if (!self)
        return false;
    if (sender_obj) {
        emit responseToSender(response, error, sender_obj);
        if (!self)
            return false;
    }
    emit responseByReqId(response, error, request);
    return !self.isNull();
}

void VelicCommand::_handleCallbackRequest(d_req* request, d_object* object, VelicRequestError* error,
                                          VelicRequestType* type) {
    if (object != _velic_object) {
        MIREL_VELIC_ASSERT_FAILED("!\"velic_object != _velic_object\"");
        return;
    }
    // take removes the entry, so completed requests do not accumulate in the map.
    const QObject* sender_obj = _senders.take(request);
    _input_data.clear();
    // Errors, canceled requests among them, are answered before the type check, so every failing
    // request reaches its listeners with an invalid value.
    if (error->code < 0) {
        respond(QVariant(), *error, request, sender_obj);
        return;
    }
    if (*type != VelicRequestType::CMD_EXEC) {
        MIREL_VELIC_ASSERT_FAILED("!\"request_type != VelicRequestType::CMD_EXEC\"");
        return;
    }
    QVariant value;
    if (!VelicImplHelper::variantFromDValue(d_request_result(request), &value, -1)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot convert command return value for '%1'").arg(fullName()))
            .dispatch();
        respond(QVariant(),
                VelicRequestError(-1000, QStringLiteral("Internal Error - cannot convert command return value")),
                request, sender_obj);
        return;
    }
    // Listeners can read outputData() during the signals; it is cleared only after a successful
    // respond, not when the command was deleted meanwhile.
    if (respond(value, *error, request, sender_obj))
        _output_data.clear();
}

QVariant VelicCommand::execSync(const QVariantList& arguments, VelicRequestError* error) {
    d_value* v = nullptr;
    if (!VelicImplHelper::dValueFromVariant(arguments, &v, D_ATOMIC, 1, false)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot handle arguments for synchronous command execution for '%1'")
                          .arg(fullName()))
            .dispatch();
        if (error)
            *error = VelicRequestError(-10000, QStringLiteral("Cannot handle arguments for command execution"));
        return QVariant();
    }
    // As in start, an empty list travels as no arguments at all.
    const d_value* result = d_exec_command(_velic_object, arguments.isEmpty() ? nullptr : v);
    d_value_delete(v);
    if (!result || d_value_type(result) == D_ERROR) {
        // A null result is reported as -10000 with a fixed text; a D_ERROR result gives the SDK's
        // own code and text.
        const int code = result ? d_value_error_code(result) : -10000;
        const char* text = result ? d_value_error_text(result) : "Error in command execution";
        LogMessage(LogMessage::Info)
            .setTitle(QStringLiteral("Request error for '%1'").arg(fullName()))
            .setMessage(QStringLiteral("ErrorCode:%1 ErrorMessage:%2").arg(code).arg(QString::fromLatin1(text)))
            .dispatch();
        if (error)
            *error = VelicRequestError(code, text ? QString::fromLatin1(text) : QString());
        return QVariant();
    }
    QVariant out;
    if (!VelicImplHelper::variantFromDValue(result, &out, -1)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot convert command return value for '%1'").arg(fullName()))
            .dispatch();
        if (error)
            *error = VelicRequestError(-1000, QStringLiteral("Internal Error - cannot convert command return value"));
        return QVariant();
    }
    // Success resets *error to a default error, so a reused error object never keeps an earlier
    // failure.
    if (error)
        *error = VelicRequestError();
    return out;
}

QVariant VelicCommand::execSync(const QVariant& argument, VelicRequestError* error) {
    QVariantList arguments;
    if (argument.isValid())
        arguments.append(argument);
    return execSync(arguments, error);
}

// The equal numbering lets getCommandArgumentsSpecification cast the SDK's type codes directly.
static_assert(static_cast<int>(VelicValueType::Bool) == D_BOOL && static_cast<int>(VelicValueType::Integer) == D_INT &&
                  static_cast<int>(VelicValueType::Real) == D_REAL &&
                  static_cast<int>(VelicValueType::String) == D_STRING &&
                  static_cast<int>(VelicValueType::Binary) == D_BINARY &&
                  static_cast<int>(VelicValueType::Error) == D_ERROR,
              "VelicValueType follows the SDK's numbering");

VelicCommandArguments VelicCommand::getCommandArgumentsSpecification() const {
    int types[50];
    const char* names[50];
    const int n = d_command_args_types(_velic_object, types, 50);
    const int m = d_command_args_names(_velic_object, names, 50);
    VelicCommandArguments spec;
    // Types and names must agree in count and fit the 50-slot buffers; otherwise the result is
    // empty. A command with three arguments gives three (name, type) pairs.
    if (n != m || n > 50 || n < 0) {
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("size mismatch ore size too large in getCommandArgumentsSpecification"))
            .dispatch();
        return spec;
    }
    for (int i = 0; i < n; ++i)
        spec.append(qMakePair(QString::fromLatin1(names[i] ? names[i] : ""), static_cast<VelicValueType>(types[i])));
    return spec;
}

void VelicCommand::_addCmdOutputData(d_object* object, const char* data, int length) {
    if (object != _velic_object) {
        MIREL_VELIC_ASSERT_FAILED("!\"velic_object != _velic_object\"");
        return;
    }
    // Null data or a length of 0 or less adds nothing; bytes accumulate over calls until a
    // successful response clears them.
    if (data && length > 0)
        _output_data.append(data, length);
}

// Checked in this order: no system, then disconnected, then locked, else executable.
MirelObjectCommandStates::State VelicCommand::currentState() const {
    const AbstractSystem* system = rootSystem();
    if (!system)
        return MirelObjectCommandStates::NO_SYSTEM;
    if (!system->isConnected())
        return MirelObjectCommandStates::DISCONNECTED;
    return isLockedForCurrentUserLevel() ? MirelObjectCommandStates::LOCKED : MirelObjectCommandStates::EXECUTABLE;
}

void VelicCommand::refreshState() { emit stateChanged(currentState()); }

// Unlike currentState, only state 1 means disconnected; every other state only reconsiders the
// lock, without asking the root system.
void VelicCommand::systemStateChanged(int state) {
    if (state == 1)
        emit stateChanged(MirelObjectCommandStates::DISCONNECTED);
    else
        emit stateChanged(isLockedForCurrentUserLevel() ? MirelObjectCommandStates::LOCKED
                                                        : MirelObjectCommandStates::EXECUTABLE);
}

// The probe carries the state type, so the slot receives the current state when it takes
// MirelObjectCommandStates::State and is called without arguments when it takes none.
bool VelicCommand::pushStateTo(QObject* receiver, const char* member) {
    return mirel::pushStateTo(receiver, member, "dummySigName(MirelObjectCommandStates::State)",
                              Q_ARG(MirelObjectCommandStates::State, currentState()));
}

bool VelicCommand::connectToObject(QObject* object, const char* member) {
    // Candidates are tried in the listed order and the first that fits wins.
    if (connectFirstFitting(this, object, member,
                            {"responseReceived(QVariant,mirel::VelicRequestError)",
                             "responseToSender(QVariant,mirel::VelicRequestError,const QObject*)",
                             "responseByReqId(QVariant,mirel::VelicRequestError,const d_req*)",
                             "stateChanged(MirelObjectCommandStates::State)"},
                            {"exec()", "exec(QVariant)", "exec(QVariantList)", "exec(QVariant,QByteArray)",
                             "exec(QVariantList,QByteArray)"}))
        return true;
    // The Warning names the object, the member and the command.
    LogMessage(LogMessage::Warning)
        .setInternal(true)
        .setTitle(QStringLiteral("Cannot connect signal/slot to VelicCommand"))
        .setMessage(QStringLiteral("Object: '%1' Signal/Slot: '%2' VelicCommand: '%3'")
                        .arg(object ? object->objectName() : QString(), QString::fromLatin1(member ? member : ""),
                             fullName()))
        .dispatch();
    return false;
}

bool VelicCommand::disconnectFromObject(QObject* object, const char* member) {
    return mirel::disconnectFromObject(this, object, member);
}

} // namespace mirel
