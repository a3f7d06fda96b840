#pragma once

#include "velicnode.h"

namespace mirel {

// A parameter of a compound type: it has no value of its own, only members
// (parameters and commands) below it.
class VelicComplexParameterNode : public VelicNode {
    Q_OBJECT
public:
    VelicComplexParameterNode(QObject* parent, d_object* handle, const QString& name);

    QString typeName() const override;
    bool isLockedForUserLevel(int level) const override;
};

} // namespace mirel
