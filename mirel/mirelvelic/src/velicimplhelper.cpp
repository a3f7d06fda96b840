/*
 * Converts values between QVariant and the SDK's d_value, in both directions. Going in, an SDK
 * type is chosen from the variant's Qt type unless the caller names one. store() then coerces the
 * variant into that type with strict per-type checks: integer range, finite reals, Latin-1 text
 * and a fixed set of boolean words. store() and storeList() call each other to fill atomic values
 * element by element. dValueFromVariant adds allocation and an up-front type check around this.
 * variantFromDValue walks the other way, recursing into atomic elements, and one refused element
 * fails the whole conversion.
 */
#include "velicimplhelper.h"

#include "velicreport.h"

#include <velic.h>

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace mirel {

namespace {

// Every integer width maps to D_INT, so a qlonglong is accepted here and range-checked later in
// toInt(). Any type not listed gives -1, which makes store() and dValueFromVariant() return false.
int sdkTypeOfVariant(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::Bool: return D_BOOL;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: return D_INT;
    case QMetaType::Double:
    case QMetaType::Float: return D_REAL;
    case QMetaType::QString: return D_STRING;
    case QMetaType::QByteArray: return D_BINARY;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: return D_ATOMIC;
    default: return -1;
    }
}

// Text a user or a form may give for a boolean; anything else is refused
// rather than read as true.
bool boolFromText(const QString& text, bool* ok) {
    // Case and surrounding spaces are ignored, so " TRUE " reads as true, while "yes", "on" or "2"
    // set *ok to false.
    const QString t = text.trimmed().toLower();
    *ok = true;
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    *ok = false;
    return false;
}

bool toBool(const QVariant& value, bool* ok) {
    // Text goes through the strict word parser rather than QVariant's own conversion, so an
    // unknown word is refused instead of becoming some boolean.
    if (value.userType() == QMetaType::QString || value.userType() == QMetaType::QByteArray)
        return boolFromText(value.toString(), ok);
    *ok = value.canConvert<bool>();
    return value.toBool();
}

int toInt(const QVariant& value, bool* ok) {
    // A real is rounded to the nearest integer (2.5 gives 3 via lround). NaN, infinities and
    // values outside int's range are refused.
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float) {
        const double d = value.toDouble();
        *ok = std::isfinite(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
        return *ok ? static_cast<int>(std::lround(d)) : 0;
    }
    if (value.userType() == QMetaType::Bool) {
        *ok = true;
        return value.toBool() ? 1 : 0;
    }
    // The value is widened to 64 bits first, so 3000000000 is seen to exceed int's maximum and is
    // refused instead of wrapping.
    const qlonglong wide = value.toLongLong(ok);
    if (*ok && (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()))
        *ok = false;
    return *ok ? static_cast<int>(wide) : 0;
}

double toDouble(const QVariant& value, bool* ok) {
    if (value.userType() == QMetaType::Bool) {
        *ok = true;
        return value.toBool() ? 1.0 : 0.0;
    }
    return value.toDouble(ok);
}

// The unit reads 8-bit text: a character outside Latin-1 cannot travel and is
// refused instead of arriving as '?'.
bool latin1(const QString& text, QByteArray* out) {
    // Every character is checked before converting, because toLatin1() would replace an
    // unrepresentable character instead of failing.
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    *out = text.toLatin1();
    return true;
}

bool store(const QVariant& value, d_value* dest, int type);

bool storeList(const QVariantList& list, d_value* dest) {
    // The destination must already have exactly as many elements as the list. A value made by
    // dValueFromVariant is sized from the list, but an existing value of another size is refused.
    if (static_cast<unsigned>(list.size()) != d_value_atomic_size(dest)) {
        MIREL_VELIC_ASSERT_FAILED("!\"list.length() != d_value_atomic_size(*dest)\"");
        return false;
    }
    for (int i = 0; i < list.size(); ++i) {
        d_value* element = d_value_atomic_element(dest, static_cast<unsigned>(i));
        // Each element is reset, then stored with type -1, so its type follows its own variant and
        // one list may mix types.
        d_value_reset(element);
        if (!store(list.at(i), element, -1))
            return false;
    }
    return true;
}

bool store(const QVariant& value, d_value* dest, int type) {
    if (type == -1)
        type = sdkTypeOfVariant(value);
    bool ok = true;
    switch (type) {
    case D_BOOL: {
        const bool b = toBool(value, &ok);
        if (ok)
            d_value_set_bool(dest, b ? 1 : 0);
        return ok;
    }
    case D_INT: {
        const int i = toInt(value, &ok);
        if (ok)
            d_value_set_int(dest, i);
        return ok;
    }
    case D_REAL: {
        const double d = toDouble(value, &ok);
        if (ok)
            d_value_set_real(dest, d);
        return ok;
    }
    case D_STRING: {
        QByteArray bytes;
        if (!latin1(value.toString(), &bytes))
            return false;
        // bytes outlives this call, so the pointer handed to the SDK stays valid for the duration
        // of the call.
        d_value_set_str(dest, bytes.constData());
        return true;
    }
    case D_BINARY: {
        const QByteArray bytes = value.toByteArray();
        d_value_set_bin(dest, bytes.constData(), static_cast<unsigned>(bytes.size()));
        return true;
    }
    case D_ATOMIC: return storeList(value.toList(), dest);
    default: return false;
    }
}

} // namespace

int VelicImplHelper::qtTypeOf(int sdk_type) {
    switch (sdk_type) {
    case D_BOOL: return QMetaType::Bool;
    case D_INT: return QMetaType::Int;
    case D_REAL: return QMetaType::Double;
    case D_STRING: return QMetaType::QString;
    case D_BINARY: return QMetaType::QByteArray;
    case D_ATOMIC: return QMetaType::QVariantList;
    default: return QMetaType::UnknownType;
    }
}

bool VelicImplHelper::dValueFromVariant(const QVariant& value, d_value** dest, int type, int check, bool use_existing) {
    if (!dest)
        return false;
    // With check 0 the variant must carry exactly the mapped Qt type: an int variant for D_REAL
    // fails here. Checks 1 and 2 only ask canConvert(); the value itself (range, text) is judged
    // later in store().
    const int sdk_type = type == -1 ? sdkTypeOfVariant(value) : type;
    const int qt_type = qtTypeOf(sdk_type);
    if (qt_type == QMetaType::UnknownType)
        return false;
    if (check == 0 && (!value.isValid() || value.userType() != qt_type))
        return false;
    if ((check == 1 || check == 2) && (!value.isValid() || !value.canConvert(qt_type)))
        return false;
    d_value* target = *dest;
    if (!use_existing) {
        // A new atomic value is created with the list's length, so the size check in storeList()
        // passes.
        target = sdk_type == D_ATOMIC ? d_value_atomic_new(static_cast<unsigned>(value.toList().size()))
                                      : d_value_new();
    }
    if (!target)
        return false;
    if (!store(value, target, sdk_type)) {
        // Only a value allocated by this call is deleted. An existing value may keep the elements
        // stored before the failing one.
        if (!use_existing)
            d_value_delete(target);
        return false;
    }
    *dest = target;
    return true;
}

bool VelicImplHelper::variantFromDValue(const d_value* value, QVariant* out, int expected_type) {
    if (!value || !out)
        return false;
    const int kind = d_value_type(value);
    if (expected_type != -1 && expected_type != kind)
        return false;
    switch (kind) {
    case D_EMPTY:
    case D_VOID: *out = QVariant(); return true;
    case D_BOOL: *out = QVariant(d_value_bool(value) != 0); return true;
    case D_INT: *out = QVariant(d_value_int(value)); return true;
    case D_REAL: *out = QVariant(d_value_real(value)); return true;
    // The length comes from d_value_len() rather than from a terminator.
    case D_STRING: *out = QVariant(QString::fromLatin1(d_value_str(value), static_cast<int>(d_value_len(value)))); return true;
    case D_BINARY: *out = QVariant(QByteArray(d_value_bin(value), static_cast<int>(d_value_len(value)))); return true;
    case D_ATOMIC: {
        QVariantList list;
        const unsigned n = d_value_atomic_size(value);
        for (unsigned i = 0; i < n; ++i) {
            QVariant element;
            // A failing element discards the partial list and leaves *out unchanged.
            if (!variantFromDValue(d_value_atomic_element_const(value, i), &element, -1))
                return false;
            list.append(element);
        }
        *out = list;
        return true;
    }
    default: return false;
    }
}

} // namespace mirel
