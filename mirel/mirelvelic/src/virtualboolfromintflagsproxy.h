#pragma once

#include "virtualgenericparameterproxy.h"

namespace mirel {

// One or more bits of an integer status word shown as a flag: whether any
// bit of the mask is set, negated when inverted. Read-only.
class VirtualBoolFromIntFlagsProxy : public VirtualGenericParameterProxy {
    Q_OBJECT
public:
    VirtualBoolFromIntFlagsProxy(QObject* parent, VelicParameter* source, const QString& name, uint mask,
                                 bool invert = false);

    uint mask() const { return _mask; }
    bool isInverted() const { return _invert; }

private:
    static VirtualValueRecord toVirtual(const VirtualValueRecord& record, void* context);

    uint _mask;
    bool _invert;
};

} // namespace mirel
