#pragma once

#include <QVariant>

struct d_value;

namespace mirel {

// Conversions between QVariant and the SDK's d_value.
class VelicImplHelper {
public:
    // Converts `value` into an SDK value of SDK type `type` (-1: the
    // variant's own type). `check` 0 demands exactly the type's Qt type;
    // 1 or 2 any variant that really converts (text "abc" is no integer,
    // "off" no boolean); other values check nothing. A new value is made
    // (owned by the caller) unless `use_existing`, which fills *dest. Lists
    // become atomic values element by element. On failure nothing is left
    // allocated and false is returned.
    static bool dValueFromVariant(const QVariant& value, d_value** dest, int type, int check, bool use_existing);
    // Converts an SDK value; false when `expected_type` is not -1 and differs
    // from the value's kind, or the value cannot be represented. A void or
    // empty value (a command without result) gives an invalid QVariant.
    static bool variantFromDValue(const d_value* value, QVariant* out, int expected_type);
    // The Qt type of SDK type 1..6 (bool, int, double, QString, QByteArray,
    // QVariantList), or QMetaType::UnknownType.
    static int qtTypeOf(int sdk_type);
};

} // namespace mirel
