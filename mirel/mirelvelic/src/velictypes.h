#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

struct d_req;

namespace mirel {

// The outcome of a request as the GUI passes it around by value: negative
// codes are errors, 0 is success, positive codes are warnings of the unit
// (for example 2, "parameter clipped to nearest limit").
struct VelicRequestError {
    int code = 0;
    QString text;

    VelicRequestError() = default;
    VelicRequestError(int code_, const QString& text_) : code(code_), text(text_) {}

    bool isError() const { return code < 0; }
    bool isWarning() const { return code > 0; }
    // "ErrorNr.: -3 - ErrorMsg.: No such parameter", "WarningNr.: ..." or
    // "Nr.: 0 - Msg.: " for success.
    QString toString() const;

    bool operator==(const VelicRequestError& other) const { return code == other.code && text == other.text; }
    bool operator!=(const VelicRequestError& other) const { return !(*this == other); }
};

// The kind of a completed request as the device objects see it.
enum class VelicRequestType : int {
    PARAM_GET = 0,
    PARAM_GSV = 1,
    PARAM_SET = 2,
    PARAM_UPDATE = 3,
    CMD_EXEC = 4,
    CONNECT = 5,
    DISCONNECT = 6,
    BROWSE = 7,
    UNKNOWN = 8
};

// The kind of a parameter value signal: a read, a read of the set value, the
// answer to a write, or an update pushed by a subscription.
enum class VelicParameterRequestType : int {
    PARAM_GET = 0,
    PARAM_GSV = 1,
    PARAM_SET = 2,
    PARAM_UPDATE = 3,
    PARAM_UNKNOWN = 4
};

// The kind of a value of the unit (a command argument, a parameter),
// numbered as the SDK numbers its value kinds.
enum class VelicValueType : int {
    Empty = -1,
    Void = 0,
    Bool = 1,
    Integer = 2,
    Real = 3,
    String = 4,
    Binary = 5,
    AtomicList = 6,
    Error = 8
};

// A command's arguments: (name, type) in order.
using VelicCommandArguments = QList<QPair<QString, VelicValueType>>;

// Maps the SDK's request kind (d_request_type) onto VelicRequestType;
// throws std::invalid_argument("cannot cast request type") for other values.
VelicRequestType requestTypeFromSdk(int sdk_kind);
// PARAM_GET..PARAM_UPDATE map to themselves; anything else throws
// std::invalid_argument("cannot cast request type").
VelicParameterRequestType parameterRequestType(VelicRequestType type);

// User levels of the unit: a lower number is the higher privilege.
enum UserLevel { INTERNAL = 0, SERVICE = 1, MAINTENANCE = 2, USER = 3, READ_ONLY = 4 };

// Whether `current` may do what needs `required`. -1 counts as read-only; a
// read-only user may still read what needs the user level.
bool hasAccess(int current, int required);

// The SDK's text for a request status code ("no such parameter", ...); for
// 0 "success", or nothing when `empty_for_success`; "???" for codes it does
// not know.
QString errorCodeText(int code, bool empty_for_success);
// "Error-Code:'<code>' Error-Message:'<text>'".
QString errorCodeDescription(int code);

// Registers every type that device signals carry, under the names the
// signal signatures spell ("mirel::VelicRequestError", ...), so that
// queued connections, QSignalSpy and string-based bindings work.
void registerVelicMetaTypes();

} // namespace mirel

// States a parameter reports to the widgets bound to it.
struct MirelObjectParameterStates {
    enum State { NO_SYSTEM = 0, DISCONNECTED = 1, LOCKED = 2, READ_ONLY = 3, READ_WRITE = 4 };
};

// States a command reports to the widgets bound to it.
struct MirelObjectCommandStates {
    enum State { NO_SYSTEM = 0, DISCONNECTED = 1, LOCKED = 2, EXECUTABLE = 3 };
};

Q_DECLARE_METATYPE(mirel::VelicRequestError)
Q_DECLARE_METATYPE(mirel::VelicRequestType)
Q_DECLARE_METATYPE(mirel::VelicParameterRequestType)
Q_DECLARE_METATYPE(MirelObjectParameterStates::State)
Q_DECLARE_METATYPE(MirelObjectCommandStates::State)
Q_DECLARE_OPAQUE_POINTER(const d_req*)
Q_DECLARE_METATYPE(const d_req*)
Q_DECLARE_METATYPE(const QObject*)
