/*
 * Implements the typed half of binding by signature string. It probes the parameter's meta-object
 * for members whose argument lists fit the given signature, then connects them through the
 * string-based QObject::connect.
 */
#include "virtualparameterbinding.h"

#include "velicparameter.h"

#include <QMetaObject>

namespace mirel {

namespace {
// The first compatible member returns at once, so an earlier entry wins over a later one.
const char* const kTypes[] = {"bool", "int", "double", "QString", "QByteArray", "QVariantList"};
} // namespace

bool connectVirtualTyped(VelicParameter* parameter, QObject* object, const char* member) {
    if (!parameter || !object || !member)
        return false;
    // The normalized signature is used only for comparison, while `member` is passed to connect as
    // given.
    const QByteArray signature = normalizedMember(member);
    const QMetaObject* meta = parameter->metaObject();
    // A leading '1' marks a slot of `object`, so the parameter's signals are the candidates; a
    // leading '2' marks a signal, which is matched against the write slots.
    if (member[0] == '1') {
        for (const char* type : kTypes) {
            const QByteArray t(type);
            const QByteArray candidates[] = {
                "valueChanged(" + t + ")",
                "valueChanged(" + t + ",QDateTime,mirel::VelicRequestError,mirel::VelicParameterRequestType)",
                "valueChanged(" + t + ",QDateTime,mirel::VelicRequestError)"};
            for (const QByteArray& signal : candidates) {
                // indexOfSignal needs the exact declared signature. checkConnectArgs then lets a
                // slot take fewer arguments, so foo(int) would also fit the four-argument int
                // signal, but the one-argument signal is tried first.
                if (meta->indexOfSignal(signal.constData()) >= 0 &&
                    QMetaObject::checkConnectArgs(signal.constData(), signature.constData()))
                    return static_cast<bool>(
                        QObject::connect(parameter, ("2" + signal).constData(), object, member));
            }
        }
    } else if (member[0] == '2') {
        for (const char* type : kTypes) {
            const QByteArray slot = "setValue(" + QByteArray(type) + ")";
            // Here the object's signal is the sender and the parameter's slot is the receiver, the
            // reverse of the branch above.
            if (meta->indexOfSlot(slot.constData()) >= 0 &&
                QMetaObject::checkConnectArgs(signature.constData(), slot.constData()))
                return static_cast<bool>(QObject::connect(object, member, parameter, ("1" + slot).constData()));
        }
    }
    return false;
}

} // namespace mirel
