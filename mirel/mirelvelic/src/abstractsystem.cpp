/*
 * Gives every system node the object kind 1 and the type name "System"; the rest is left to
 * subclasses.
 */
#include "abstractsystem.h"

namespace mirel {

AbstractSystem::AbstractSystem(QObject* parent, d_object* handle, const QString& name)
    : VelicNode(parent, handle, name) {}

int AbstractSystem::objectKind() const { return 1; }

QString AbstractSystem::typeName() const { return QStringLiteral("System"); }

} // namespace mirel
