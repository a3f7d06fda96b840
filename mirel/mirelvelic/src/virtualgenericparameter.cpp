/*
 * Supplies defaults for parameters without an SDK object. Reads fail with -10000, writes return
 * -10000, query retries and SDK callbacks do nothing, and binding tries the typed signatures
 * before the QVariant ones.
 */
#include "virtualgenericparameter.h"

#include "signaturebinding.h"

namespace mirel {

VirtualGenericParameter::VirtualGenericParameter(QObject* parent, const QString& name)
    : SubscriptionHandlingVelicParameter(parent, nullptr, name) {}

QString VirtualGenericParameter::typeName() const { return QString::fromLatin1(metaObject()->className()); }

int VirtualGenericParameter::objectKind() const { return 9; }

// There are no SDK retries to stop.
void VirtualGenericParameter::stopQueryRetries() {}

bool VirtualGenericParameter::connectToObject(QObject* object, const char* member) {
    // If both attempts fail, a warning is logged and false is returned.
    if (connectVirtualTyped(this, object, member) || connectUntyped(object, member))
        return true;
    warnCannotConnect(object, member);
    return false;
}

QVariant VirtualGenericParameter::readValueMode(VelicRequestError* error, int) {
    if (error)
        *error = VelicRequestError(-10000, QStringLiteral("No implementation for method virtual parameter '%1' (%2)")
                                               .arg(fullName(), typeName()));
    return QVariant();
}

// A subclass must override this to be writable synchronously.
int VirtualGenericParameter::setValueSync(QVariant) { return -10000; }

// SDK request callbacks are ignored.
void VirtualGenericParameter::_handleCallbackRequest(d_req*, d_object*, VelicRequestError*, VelicRequestType*) {}

} // namespace mirel
