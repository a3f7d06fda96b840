/*
 * A compound parameter node is locked exactly when hasAccess refuses the given level against the
 * SDK's read level for it.
 */
#include "veliccomplexparameternode.h"

#include <velic.h>

namespace mirel {

VelicComplexParameterNode::VelicComplexParameterNode(QObject* parent, d_object* handle, const QString& name)
    : VelicNode(parent, handle, name) {}

QString VelicComplexParameterNode::typeName() const { return QStringLiteral("Complex Parameter"); }

bool VelicComplexParameterNode::isLockedForUserLevel(int level) const {
    return !hasAccess(level, d_param_read_level(_velic_object));
}

} // namespace mirel
