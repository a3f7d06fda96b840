/*
 * Implements the shared helpers of the velic layer: the text form of a request outcome, the
 * mapping of SDK request kinds onto the layer's enums, the user-level check and the SDK status
 * texts. It also registers, once, the metatypes that device signals carry. The two request-kind
 * mappings throw std::invalid_argument on values they cannot map, so callers must only pass kinds
 * the SDK or the device objects produce.
 */
#include "velictypes.h"

#include <QVariantList>

#include <stdexcept>

namespace mirel {

QString VelicRequestError::toString() const {
    // The sign picks the prefix: -3 gives "Error", 2 gives "Warning" and 0 gives an empty prefix,
    // which leaves "Nr.: 0 - Msg.: ".
    const QString kind = code < 0 ? QStringLiteral("Error") : code > 0 ? QStringLiteral("Warning") : QString();
    // %1 appears twice and both places take the prefix, and the chained arg() calls then fill %2
    // and %3 in order.
    return QStringLiteral("%1Nr.: %2 - %1Msg.: %3").arg(kind).arg(code).arg(text);
}

// The SDK numbering differs from the enum's: SDK 3 becomes CMD_EXEC (4) and SDK 7 becomes
// PARAM_UPDATE (3), so a plain static_cast would mislabel requests.
VelicRequestType requestTypeFromSdk(int sdk_kind) {
    switch (sdk_kind) {
    case 0: return VelicRequestType::PARAM_GET;
    case 1: return VelicRequestType::PARAM_GSV;
    case 2: return VelicRequestType::PARAM_SET;
    case 7: return VelicRequestType::PARAM_UPDATE;
    case 3: return VelicRequestType::CMD_EXEC;
    case 4: return VelicRequestType::CONNECT;
    case 5: return VelicRequestType::DISCONNECT;
    case 6: return VelicRequestType::BROWSE;
    case -1: return VelicRequestType::UNKNOWN;
    // This throws rather than returning UNKNOWN, because only -1 is the SDK's unknown kind.
    default: throw std::invalid_argument("cannot cast request type");
    }
}

VelicParameterRequestType parameterRequestType(VelicRequestType type) {
    switch (type) {
    case VelicRequestType::PARAM_GET: return VelicParameterRequestType::PARAM_GET;
    case VelicRequestType::PARAM_GSV: return VelicParameterRequestType::PARAM_GSV;
    case VelicRequestType::PARAM_SET: return VelicParameterRequestType::PARAM_SET;
    case VelicRequestType::PARAM_UPDATE: return VelicParameterRequestType::PARAM_UPDATE;
    // CMD_EXEC, CONNECT, DISCONNECT, BROWSE and UNKNOWN have no parameter counterpart, so they
    // throw.
    default: throw std::invalid_argument("cannot cast request type");
    }
}

bool hasAccess(int current, int required) {
    // -1 is treated as READ_ONLY (4) before comparing.
    if (current == -1)
        current = READ_ONLY;
    // A lower level means more privilege: SERVICE (1) against USER (3) gives 1 <= 3, which passes.
    // READ_ONLY (4) against USER passes only through the second clause, while READ_ONLY against
    // MAINTENANCE (2) fails.
    return current <= required || (current == READ_ONLY && required == USER);
}

void registerVelicMetaTypes() {
    // The function-local static runs the lambda once, even with concurrent first callers, so
    // repeated calls do not register again.
    static const bool done = [] {
        qRegisterMetaType<mirel::VelicRequestError>("mirel::VelicRequestError");
        qRegisterMetaType<mirel::VelicRequestType>("mirel::VelicRequestType");
        qRegisterMetaType<mirel::VelicParameterRequestType>("mirel::VelicParameterRequestType");
        qRegisterMetaType<MirelObjectParameterStates::State>("MirelObjectParameterStates::State");
        qRegisterMetaType<MirelObjectCommandStates::State>("MirelObjectCommandStates::State");
        qRegisterMetaType<const d_req*>("const d_req*");
        qRegisterMetaType<const QObject*>("const QObject*");
        qRegisterMetaType<QVariantList>("QVariantList");
        return true;
    }();
    (void)done;
}

// Negative codes are the SDK's errors and positive ones its warnings; 0 is success.
QString errorCodeText(int code, bool empty_for_success) {
    switch (code) {
    case 0: return empty_for_success ? QString() : QStringLiteral("success");
    case -1: return QStringLiteral("invalid argument");
    case -2: return QStringLiteral("bad format");
    case -3: return QStringLiteral("no such parameter");
    case -4: return QStringLiteral("not implemented");
    case -5: return QStringLiteral("unknown function");
    case -6: return QStringLiteral("insufficient memory");
    case -7: return QStringLiteral("bad result");
    case -8: return QStringLiteral("internal firmware error");
    case -9: return QStringLiteral("symbol expected");
    case -10: return QStringLiteral("parameter not readable");
    case -11: return QStringLiteral("parameter not settable");
    case -12: return QStringLiteral("parameter has no set value");
    case -13: return QStringLiteral("parameter not callable");
    case -14: return QStringLiteral("missing argument");
    case -15: return QStringLiteral("too many arguments");
    case -16: return QStringLiteral("device access error");
    case -17: return QStringLiteral("file access error");
    case -18: return QStringLiteral("device busy");
    case -19: return QStringLiteral("timeout error");
    case -20: return QStringLiteral("unavailable on this system");
    case -21: return QStringLiteral("BASE64 data incomplete");
    case -22: return QStringLiteral("no access");
    case -23: return QStringLiteral("broken pipe");
    case -24: return QStringLiteral("already connected");
    case -25: return QStringLiteral("not connected");
    case -26: return QStringLiteral("operation canceled");
    case -27: return QStringLiteral("syntax error");
    case 1: return QStringLiteral("parameter ignored");
    case 2: return QStringLiteral("parameter clipped to nearest limit");
    case 3: return QStringLiteral("string need quotes");
    case 4: return QStringLiteral("parameter already set");
    // Unlisted codes, such as the layer's own -10000, map here.
    default: return QStringLiteral("???");
    }
}

QString errorCodeDescription(int code) {
    // Success gives an empty message, for example "Error-Code:'0' Error-Message:''".
    return QStringLiteral("Error-Code:'%1' Error-Message:'%2'").arg(code).arg(errorCodeText(code, true));
}

} // namespace mirel
