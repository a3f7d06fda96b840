#pragma once

#include <QByteArray>
#include <QGenericArgument>
#include <QList>

class QObject;

namespace mirel {

// Connecting Qt objects to device objects (parameters, commands) by
// signature strings as SIGNAL()/SLOT() make them: "1slot(...)" for a slot
// of the object, "2signal(...)" for a signal of it.

// The signature of a member without its leading code, normalized.
QByteArray normalizedMember(const char* member);

// Connects a slot `member` of `object` to the first of `signal_candidates`
// of `source` it fits, or a signal `member` to the first of
// `slot_candidates`. With `declared_only`, only members the source's class
// declares count. False when none fits (nothing is logged).
bool connectFirstFitting(QObject* source, QObject* object, const char* member,
                         const QList<QByteArray>& signal_candidates, const QList<QByteArray>& slot_candidates,
                         bool declared_only = false);

// The typed binding of a parameter whose value type is `type_name`:
// valueChanged(T) and the four-argument valueChanged(T, QDateTime,
// VelicRequestError, VelicParameterRequestType) for slots, setValue(T) for
// signals.
bool connectTyped(QObject* parameter, QObject* object, const char* member, const QByteArray& type_name);

// The typed binding of a virtual parameter, which may declare several value
// types: for T = bool, int, double, QString, QByteArray, QVariantList in
// that order, valueChanged(T), the four-argument and the three-argument
// valueChanged(T, QDateTime, VelicRequestError) for slots, setValue(T) for
// signals; each only when the parameter declares it.
bool connectVirtualTyped(QObject* parameter, QObject* object, const char* member);

// The untyped binding of a parameter: the state signal, valueChanged(QVariant)
// and its four-argument form for slots, setValue(QVariant) for signals.
bool connectUntyped(QObject* parameter, QObject* object, const char* member);

// Undoes a connection made by any of the above.
bool disconnectFromObject(QObject* source, QObject* object, const char* member);

// Invokes the slot `member` of `receiver` with `state` when it fits
// `probe` ("dummySigName(<state type>)"); a slot without arguments is
// invoked without.
bool pushStateTo(QObject* receiver, const char* member, const char* probe, QGenericArgument state);

} // namespace mirel
