/*
 * Connects parameter objects to arbitrary receivers using Qt member strings made by SLOT() or
 * SIGNAL(), whose first character is '1' for a slot or '2' for a signal. A receiver slot gets the
 * first candidate signal of the parameter whose arguments fit. A receiver signal gets the first
 * fitting candidate slot. The order of the candidate lists therefore sets which form wins.
 */
#include "signaturebinding.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

namespace mirel {

namespace {

QByteArray typedSignal4(const QByteArray& type_name) {
    return "valueChanged(" + type_name + ",QDateTime,mirel::VelicRequestError,mirel::VelicParameterRequestType)";
}

const char* const kValueTypes[] = {"bool", "int", "double", "QString", "QByteArray", "QVariantList"};

} // namespace

// Drops the leading '1' or '2' code and normalizes the rest. A null or empty member gives an empty
// signature.
QByteArray normalizedMember(const char* member) {
    if (!member || !*member)
        return QByteArray();
    return QMetaObject::normalizedSignature(member + 1);
}

bool connectFirstFitting(QObject* source, QObject* object, const char* member,
                         const QList<QByteArray>& signal_candidates, const QList<QByteArray>& slot_candidates,
                         bool declared_only) {
    if (!source || !object || !member)
        return false;
    const QByteArray signature = normalizedMember(member);
    const QMetaObject* meta = source->metaObject();
    if (member[0] == '1') {
        for (const QByteArray& signal : signal_candidates) {
            // Without declared_only, the first candidate whose arguments fit is taken even if the
            // source lacks it. The connect then fails and false is returned without trying later
            // candidates.
            if (declared_only && meta->indexOfSignal(signal.constData()) < 0)
                continue;
            // A signal may carry more arguments than the slot takes. A slot taking (int) fits
            // valueChanged(int), while a slot taking (int,QDateTime) only fits the four-argument
            // form.
            if (QMetaObject::checkConnectArgs(signal.constData(), signature.constData()))
                return static_cast<bool>(QObject::connect(source, ("2" + signal).constData(), object, member));
        }
    } else if (member[0] == '2') {
        for (const QByteArray& slot : slot_candidates) {
            if (declared_only && meta->indexOfSlot(slot.constData()) < 0)
                continue;
            if (QMetaObject::checkConnectArgs(signature.constData(), slot.constData()))
                return static_cast<bool>(QObject::connect(object, member, source, ("1" + slot).constData()));
        }
    }
    // A member starting with any other character connects nothing.
    return false;
}

bool connectTyped(QObject* parameter, QObject* object, const char* member, const QByteArray& type_name) {
    if (type_name.isEmpty())
        return false;
    // The one-argument signal is preferred, so a slot taking only the value is not given the
    // four-argument signal.
    return connectFirstFitting(parameter, object, member, {"valueChanged(" + type_name + ")", typedSignal4(type_name)},
                               {"setValue(" + type_name + ")"});
}

bool connectVirtualTyped(QObject* parameter, QObject* object, const char* member) {
    QList<QByteArray> signal_candidates, slot_candidates;
    // Candidates are grouped by type in the order bool, int, double, QString, QByteArray and
    // QVariantList. declared_only limits the choice to the forms the source really declares.
    for (const char* type : kValueTypes) {
        // The three-argument form is VirtualBoolAbstractSystemConnection's.
        signal_candidates << "valueChanged(" + QByteArray(type) + ")" << typedSignal4(type)
                          << "valueChanged(" + QByteArray(type) + ",QDateTime,mirel::VelicRequestError)";
        slot_candidates << "setValue(" + QByteArray(type) + ")";
    }
    return connectFirstFitting(parameter, object, member, signal_candidates, slot_candidates, true);
}

bool connectUntyped(QObject* parameter, QObject* object, const char* member) {
    return connectFirstFitting(
        parameter, object, member,
        {"stateChanged(MirelObjectParameterStates::State)", "valueChanged(QVariant)",
         "valueChanged(QVariant,QDateTime,mirel::VelicRequestError,mirel::VelicParameterRequestType)"},
        {"setValue(QVariant)"});
}

bool disconnectFromObject(QObject* source, QObject* object, const char* member) {
    if (!source || !object || !member)
        return false;
    // A null signal removes every connection from the source to that slot. For a receiver signal,
    // a null slot removes every connection from that signal to any slot of the source.
    if (member[0] == '1')
        return QObject::disconnect(source, nullptr, object, member);
    if (member[0] == '2')
        return QObject::disconnect(object, member, source, nullptr);
    return false;
}

// Only receiver slots are accepted. The slot must fit the arguments of probe, and it is called at
// once in the calling thread. A slot with no parameters is called without state.
bool pushStateTo(QObject* receiver, const char* member, const char* probe, QGenericArgument state) {
    if (!receiver || !member || member[0] != '1')
        return false;
    const QByteArray slot = normalizedMember(member);
    if (!QMetaObject::checkConnectArgs(probe, slot.constData()))
        return false;
    const int index = receiver->metaObject()->indexOfMethod(slot.constData());
    if (index < 0)
        return false;
    const QMetaMethod method = receiver->metaObject()->method(index);
    if (method.parameterCount() == 0)
        return method.invoke(receiver, Qt::DirectConnection);
    return method.invoke(receiver, Qt::DirectConnection, state);
}

} // namespace mirel
