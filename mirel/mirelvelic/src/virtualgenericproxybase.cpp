/*
 * Implements the shared base of virtual parameters: empty bodies for the retry stop and the SDK
 * callback, a fixed object kind, binding by signature string, and the typed write slots. Each
 * typed setValue wraps its argument in a QVariant and calls the virtual QVariant setValue, so a
 * subclass overrides that one slot to receive writes of every type. Binding tries the typed
 * members before the untyped QVariant ones and logs only when both fail.
 */
#include "virtualgenericproxybase.h"

#include "signaturebinding.h"

namespace mirel {

VirtualGenericProxyBase::VirtualGenericProxyBase(QObject* parent, const QString& name)
    : VelicParameter(parent, nullptr, name) {}

// Reads the most derived class through the meta-object, so each subclass that declares Q_OBJECT
// reports its own name without overriding this.
QString VirtualGenericProxyBase::typeName() const { return QString::fromLatin1(metaObject()->className()); }

int VirtualGenericProxyBase::objectKind() const { return 9; }

void VirtualGenericProxyBase::stopQueryRetries() {}

// connectUntyped is reached only when no typed member fits, and warnCannotConnect logs once, only
// after both attempts fail.
bool VirtualGenericProxyBase::connectToObject(QObject* object, const char* member) {
    if (connectVirtualTyped(this, object, member) || connectUntyped(object, member))
        return true;
    warnCannotConnect(object, member);
    return false;
}

void VirtualGenericProxyBase::_handleCallbackRequest(d_req*, d_object*, VelicRequestError*, VelicRequestType*) {}

// Matches the exact user type, so a QVariant holding a qint64 or a float gets an empty name rather
// than the name of a close type.
QByteArray VirtualGenericProxyBase::typedSignalName(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::Bool: return QByteArrayLiteral("bool");
    case QMetaType::Int: return QByteArrayLiteral("int");
    case QMetaType::Double: return QByteArrayLiteral("double");
    case QMetaType::QString: return QByteArrayLiteral("QString");
    case QMetaType::QByteArray: return QByteArrayLiteral("QByteArray");
    case QMetaType::QVariantList: return QByteArrayLiteral("QVariantList");
    default: return QByteArray();
    }
}

// Each overload forwards to the virtual QVariant slot; for example, setValue(3) arrives there as a
// QVariant of type Int.
bool VirtualGenericProxyBase::setValue(bool value) { return setValue(QVariant(value)); }
bool VirtualGenericProxyBase::setValue(int value) { return setValue(QVariant(value)); }
bool VirtualGenericProxyBase::setValue(double value) { return setValue(QVariant(value)); }
bool VirtualGenericProxyBase::setValue(QString value) { return setValue(QVariant(value)); }
bool VirtualGenericProxyBase::setValue(QByteArray value) { return setValue(QVariant(value)); }
bool VirtualGenericProxyBase::setValue(QVariantList value) { return setValue(QVariant(value)); }

} // namespace mirel
