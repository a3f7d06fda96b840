/*
 * Gives each value kind (bool, int, double, string, binary and list) a typed write and a typed
 * blocking read on top of the QVariant-based parameter. valueTypeName names the Qt type that the
 * typed signals carry. Each typed setValue wraps its argument in a QVariant and calls the QVariant
 * overload. Each readTypedValue wraps readValue. setStringLiteral writes a string directly through
 * the SDK after checking that it fits Latin-1.
 */
#include "velictypedparameters.h"

#include <mirelmain/logmessage.h>

#include <velic.h>

namespace mirel {

VelicBoolParameter::VelicBoolParameter(QObject* parent, d_object* handle, const QString& name)
    : ActualVelicParameter(parent, handle, name) {}

// This name selects the typed valueChanged signals that the base class looks up and sends every
// value through.
QByteArray VelicBoolParameter::valueTypeName() const { return QByteArrayLiteral("bool"); }

// The QVariant overload of setValue is called, so a typed write takes the same path as any other
// write.
bool VelicBoolParameter::setValue(bool value) { return setValue(QVariant::fromValue(value)); }

// The outcome is copied out only when a pointer is given. A negative code or an invalid value
// returns false, the same as a read of false, so callers tell the two apart only through *error.
bool VelicBoolParameter::readTypedValue(VelicRequestError* error) {
    VelicRequestError outcome;
    const QVariant value = readValue(&outcome);
    if (error)
        *error = outcome;
    if (outcome.code < 0 || !value.isValid())
        return false;
    return value.value<bool>();
}

VelicIntParameter::VelicIntParameter(QObject* parent, d_object* handle, const QString& name)
    : ActualVelicParameter(parent, handle, name) {}

QByteArray VelicIntParameter::valueTypeName() const { return QByteArrayLiteral("int"); }

bool VelicIntParameter::setValue(int value) { return setValue(QVariant::fromValue(value)); }

// Returns 0 on error, as the bool read returns false; a value that QVariant cannot convert to int
// also reads as 0.
int VelicIntParameter::readTypedValue(VelicRequestError* error) {
    VelicRequestError outcome;
    const QVariant value = readValue(&outcome);
    if (error)
        *error = outcome;
    if (outcome.code < 0 || !value.isValid())
        return 0;
    return value.value<int>();
}

VelicRealParameter::VelicRealParameter(QObject* parent, d_object* handle, const QString& name)
    : ActualVelicParameter(parent, handle, name) {}

QByteArray VelicRealParameter::valueTypeName() const { return QByteArrayLiteral("double"); }

bool VelicRealParameter::setValue(double value) { return setValue(QVariant::fromValue(value)); }

// Returns 0.0 on a negative code or an invalid value.
double VelicRealParameter::readTypedValue(VelicRequestError* error) {
    VelicRequestError outcome;
    const QVariant value = readValue(&outcome);
    if (error)
        *error = outcome;
    if (outcome.code < 0 || !value.isValid())
        return 0.0;
    return value.value<double>();
}

VelicStringParameter::VelicStringParameter(QObject* parent, d_object* handle, const QString& name)
    : ActualVelicParameter(parent, handle, name) {}

QByteArray VelicStringParameter::valueTypeName() const { return QByteArrayLiteral("QString"); }

bool VelicStringParameter::setValue(QString value) { return setValue(QVariant::fromValue(value)); }

QString VelicStringParameter::readTypedValue(VelicRequestError* error) {
    VelicRequestError outcome;
    const QVariant value = readValue(&outcome);
    if (error)
        *error = outcome;
    if (outcome.code < 0 || !value.isValid())
        return QString();
    return value.value<QString>();
}

VelicBinaryParameter::VelicBinaryParameter(QObject* parent, d_object* handle, const QString& name)
    : ActualVelicParameter(parent, handle, name) {}

QByteArray VelicBinaryParameter::valueTypeName() const { return QByteArrayLiteral("QByteArray"); }

bool VelicBinaryParameter::setValue(QByteArray value) { return setValue(QVariant::fromValue(value)); }

QByteArray VelicBinaryParameter::readTypedValue(VelicRequestError* error) {
    VelicRequestError outcome;
    const QVariant value = readValue(&outcome);
    if (error)
        *error = outcome;
    if (outcome.code < 0 || !value.isValid())
        return QByteArray();
    return value.value<QByteArray>();
}

VelicAtomicParameter::VelicAtomicParameter(QObject* parent, d_object* handle, const QString& name)
    : ActualVelicParameter(parent, handle, name) {}

QByteArray VelicAtomicParameter::valueTypeName() const { return QByteArrayLiteral("QVariantList"); }

bool VelicAtomicParameter::setValue(QVariantList value) { return setValue(QVariant::fromValue(value)); }

// Returns an empty list on a negative code or an invalid value.
QVariantList VelicAtomicParameter::readTypedValue(VelicRequestError* error) {
    VelicRequestError outcome;
    const QVariant value = readValue(&outcome);
    if (error)
        *error = outcome;
    if (outcome.code < 0 || !value.isValid())
        return QVariantList();
    return value.value<QVariantList>();
}

// Rejects any character above 0xff before anything is sent, since toLatin1 cannot represent it.
// For example, "µ" (0xB5) passes, while "€" (0x20AC) returns -1 and logs an Error. Otherwise the
// SDK's own return code is passed on.
int VelicStringParameter::setStringLiteral(const QString& text) {
    for (QChar ch : text) {
        if (ch.unicode() > 0xff) {
            LogMessage(LogMessage::Error)
                .setTitle(QStringLiteral("Cannot convert given value to set parameter value synchronously for '%1'")
                              .arg(fullName()))
                .dispatch();
            return -1;
        }
    }
    return d_set_param_str(_velic_object, text.toLatin1().constData());
}

} // namespace mirel
