#pragma once

#include "connectionspecification.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>

class QObject;

namespace mirel {

// What the binding reads from a bound widget and gives it, as the binding
// contract defines: its specifications and its states.

// The probe signature a state slot must accept.
extern const char* const kParameterStateProbe;

bool hasMethod(const QObject* object, const char* signature);

// The widget's specifications, or none (with an Error) when it offers none.
bool fetchSpecs(QObject* widget, ConnectionSpecs* specs);

// The specifications of `type` among `specs`, in their order.
QList<ConnectionSpecification*> specificationsOf(const ConnectionSpecs& specs, ConnectionSpecification::Type type);

// A copy of the widget's first specification of `type`, or null.
template <class Spec>
QSharedPointer<Spec> firstSpecification(QObject* widget, ConnectionSpecification::Type type) {
    ConnectionSpecs specs;
    if (!fetchSpecs(widget, &specs))
        return {};
    const QList<ConnectionSpecification*> found = specificationsOf(specs, type);
    return found.isEmpty() ? QSharedPointer<Spec>() : QSharedPointer<Spec>::create(*static_cast<Spec*>(found.first()));
}

// Applies "IntegrationFailedActions" through every state slot the widget offers.
void pushFailedState(QObject* widget, const QStringList& signatures);

} // namespace mirel
