#pragma once

#include "velicobject.h"

namespace mirel {

// A module, subsystem or system of the model: it only holds children.
class VelicNode : public VelicObject {
    Q_OBJECT
public:
    VelicNode(QObject* parent, d_object* handle, const QString& name);

    QString typeName() const override;
    void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                mirel::VelicRequestType* type) override;
    void systemStateChanged(int state) override;

protected:
    // Mirrors the SDK children of this node (and, depth-first by level,
    // theirs): one Qt object per parameter, command and subsystem.
    void _buildObjectSubtree();
};

} // namespace mirel
