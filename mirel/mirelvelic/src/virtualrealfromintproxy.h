#pragma once

#include "virtualgenericparameterproxy.h"

namespace mirel {

// An integer source in fixed units shown as a real: source / factor (a
// temperature in tenths of a degree with factor 10). Writes take a double
// and send factor × value, truncated toward zero.
class VirtualRealFromIntProxy : public VirtualGenericParameterProxy {
    Q_OBJECT
public:
    VirtualRealFromIntProxy(QObject* parent, VelicParameter* source, const QString& name, double factor);

    double factor() const { return _factor; }

    // The integer `factor` × `value` stands for: truncated toward zero, but a
    // product within a relative 1e-9 of an integer is that integer (0.29 ×
    // 100 is 28.999999999999996 in binary and means 29). Invalid for a value
    // that is not a finite double or a result beyond the int range.
    static QVariant sourceValueOf(double factor, const QVariant& value);

private:
    static VirtualValueRecord toVirtual(const VirtualValueRecord& record, void* context);
    static QVariant toSource(const QVariant& value, void* context);

    double _factor;
};

} // namespace mirel
