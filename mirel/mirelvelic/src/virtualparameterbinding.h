#pragma once

class QObject;

namespace mirel {

class VelicParameter;

// The typed part of binding a virtual parameter by signature string. A slot
// ("1...") is tried against valueChanged(T), valueChanged(T, QDateTime,
// VelicRequestError, VelicParameterRequestType) and valueChanged(T,
// QDateTime, VelicRequestError) for T = bool, int, double, QString,
// QByteArray, QVariantList in that order; a signal ("2...") against
// setValue(T) in the same order. Only members the parameter's class declares
// count; the first compatible one is connected. False when none fits
// (nothing is logged).
bool connectVirtualTyped(VelicParameter* parameter, QObject* object, const char* member);

} // namespace mirel
