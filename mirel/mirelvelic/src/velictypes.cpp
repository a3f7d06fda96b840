#include "velictypes.h"

#include <QVariantList>

#include <stdexcept>

namespace mirel {

QString VelicRequestError::toString() const {
    const QString kind = code < 0 ? QStringLiteral("Error") : code > 0 ? QStringLiteral("Warning") : QString();
    return QStringLiteral("%1Nr.: %2 - %1Msg.: %3").arg(kind).arg(code).arg(text);
}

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
    default: throw std::invalid_argument("cannot cast request type");
    }
}

VelicParameterRequestType parameterRequestType(VelicRequestType type) {
    switch (type) {
    case VelicRequestType::PARAM_GET: return VelicParameterRequestType::PARAM_GET;
    case VelicRequestType::PARAM_GSV: return VelicParameterRequestType::PARAM_GSV;
    case VelicRequestType::PARAM_SET: return VelicParameterRequestType::PARAM_SET;
    case VelicRequestType::PARAM_UPDATE: return VelicParameterRequestType::PARAM_UPDATE;
    default: throw std::invalid_argument("cannot cast request type");
    }
}

bool hasAccess(int current, int required) {
    if (current == -1)
        current = READ_ONLY;
    return current <= required || (current == READ_ONLY && required == USER);
}

void registerVelicMetaTypes() {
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

} // namespace mirel
