/*
 * Turns an int parameter into a bool flag by masking bits. Only a to-virtual conversion is given
 * to the proxy base, so the flag is read-only.
 */
#include "virtualboolfromintflagsproxy.h"

namespace mirel {

VirtualBoolFromIntFlagsProxy::VirtualBoolFromIntFlagsProxy(QObject* parent, VelicParameter* source,
                                                           const QString& name, uint mask, bool invert)
    : VirtualGenericParameterProxy(parent, source, name, &VirtualBoolFromIntFlagsProxy::toVirtual, this),
      _mask(mask),
      _invert(invert) {}

VirtualValueRecord VirtualBoolFromIntFlagsProxy::toVirtual(const VirtualValueRecord& record, void* context) {
    const auto* self = static_cast<const VirtualBoolFromIntFlagsProxy*>(context);
    VirtualValueRecord out = record;
    // Starting from false means every failure path reports false.
    out.value = false;
    if (record.carriesNoValue())
        return out;
    // A non-int value, such as a double, gets error -10000.
    if (record.value.userType() != QMetaType::Int) {
        out.error = VelicRequestError(-10000, QStringLiteral("VirtualBoolFromIntFlagsProxy received a non-integer value"));
        return out;
    }
    // For example, mask 6 and value 4 give 4 & 6 = 4, so the flag is true; with invert set, it
    // becomes false.
    const bool set = (static_cast<uint>(record.value.toInt()) & self->_mask) != 0;
    out.value = set != self->_invert;
    return out;
}

} // namespace mirel
