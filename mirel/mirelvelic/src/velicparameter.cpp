#include "velicparameter.h"

#include "abstractsystem.h"

#include <mirelmain/logmessage.h>

#include <QMetaMethod>
#include <QPointer>
#include <QVariantList>

namespace mirel {

namespace {

const char* const kStateSignal = "stateChanged(MirelObjectParameterStates::State)";
const char* const kVariantSignal = "valueChanged(QVariant)";
const char* const kVariantSignal4 =
    "valueChanged(QVariant,QDateTime,mirel::VelicRequestError,mirel::VelicParameterRequestType)";
const char* const kVariantSlot = "setValue(QVariant)";

QByteArray typedSignal4(const QByteArray& type_name) {
    return "valueChanged(" + type_name + ",QDateTime,mirel::VelicRequestError,mirel::VelicParameterRequestType)";
}

bool connectSignalTo(const QObject* sender, const QByteArray& signal, const QObject* receiver, const char* member) {
    return static_cast<bool>(QObject::connect(sender, ("2" + signal).constData(), receiver, member));
}

} // namespace

QByteArray normalizedMember(const char* member) {
    if (!member || !*member)
        return QByteArray();
    return QMetaObject::normalizedSignature(member + 1);
}

VelicParameter::VelicParameter(QObject* parent, d_object* handle, const QString& name)
    : VelicObject(parent, handle, name) {}

QVariant VelicParameter::readValue(VelicRequestError* error) { return readValueMode(error, 0); }
QVariant VelicParameter::readCachedValue(VelicRequestError* error) { return readValueMode(error, 1); }
QVariant VelicParameter::readSetValue(VelicRequestError* error) { return readValueMode(error, 2); }

void VelicParameter::stopQueryRetries() {}
bool VelicParameter::sdkSubscribe(uint, double) { return false; }
bool VelicParameter::sdkUnsubscribe() { return false; }
bool VelicParameter::subscribe(const QObject*, const char*, uint, double) { return false; }
bool VelicParameter::unsubscribe(const QObject*, const char*) { return false; }
QByteArray VelicParameter::valueTypeName() const { return QByteArray(); }

bool VelicParameter::isLockedForUserLevel(int level) const { return !hasAccess(level, readLevel()); }

MirelObjectParameterStates::State VelicParameter::accessState() const {
    if (isLockedForCurrentUserLevel())
        return MirelObjectParameterStates::LOCKED;
    const AbstractSystem* system = rootSystem();
    if (!system)
        return MirelObjectParameterStates::READ_ONLY;
    int level = system->userLevel();
    if (level == -1)
        level = READ_ONLY;
    return level > writeLevel() ? MirelObjectParameterStates::READ_ONLY : MirelObjectParameterStates::READ_WRITE;
}

MirelObjectParameterStates::State VelicParameter::currentState() const {
    const AbstractSystem* system = rootSystem();
    if (!system)
        return MirelObjectParameterStates::NO_SYSTEM;
    if (!system->isConnected())
        return MirelObjectParameterStates::DISCONNECTED;
    return accessState();
}

void VelicParameter::refreshState() { emit stateChanged(currentState()); }

void VelicParameter::systemStateChanged(int state) {
    if (state == 1) {
        stopQueryRetries();
        emit stateChanged(MirelObjectParameterStates::DISCONNECTED);
        return;
    }
    emit stateChanged(accessState());
}

bool VelicParameter::pushStateTo(QObject* receiver, const char* member) {
    if (!receiver || !member || member[0] != '1')
        return false;
    const QByteArray slot = normalizedMember(member);
    if (!QMetaObject::checkConnectArgs("dummySigName(MirelObjectParameterStates::State)", slot.constData()))
        return false;
    const int index = receiver->metaObject()->indexOfMethod(slot.constData());
    if (index < 0)
        return false;
    const QMetaMethod method = receiver->metaObject()->method(index);
    const MirelObjectParameterStates::State state = currentState();
    if (method.parameterCount() == 0)
        return method.invoke(receiver, Qt::DirectConnection);
    return method.invoke(receiver, Qt::DirectConnection, Q_ARG(MirelObjectParameterStates::State, state));
}

bool VelicParameter::connectTyped(QObject* object, const char* member, const QByteArray& type_name) {
    if (type_name.isEmpty() || !object || !member)
        return false;
    const QByteArray signature = normalizedMember(member);
    if (member[0] == '1') {
        const QByteArray single = "valueChanged(" + type_name + ")";
        if (QMetaObject::checkConnectArgs(single.constData(), signature.constData()))
            return connectSignalTo(this, single, object, member);
        const QByteArray four = typedSignal4(type_name);
        if (QMetaObject::checkConnectArgs(four.constData(), signature.constData()))
            return connectSignalTo(this, four, object, member);
    } else if (member[0] == '2') {
        const QByteArray slot = "setValue(" + type_name + ")";
        if (QMetaObject::checkConnectArgs(signature.constData(), slot.constData()))
            return static_cast<bool>(QObject::connect(object, member, this, ("1" + slot).constData()));
    }
    return false;
}

bool VelicParameter::connectUntyped(QObject* object, const char* member) {
    if (!object || !member)
        return false;
    const QByteArray signature = normalizedMember(member);
    if (member[0] == '1') {
        for (const char* signal : {kStateSignal, kVariantSignal, kVariantSignal4}) {
            if (QMetaObject::checkConnectArgs(signal, signature.constData()))
                return connectSignalTo(this, signal, object, member);
        }
    } else if (member[0] == '2') {
        if (QMetaObject::checkConnectArgs(signature.constData(), kVariantSlot))
            return static_cast<bool>(QObject::connect(object, member, this, QByteArray("1") + kVariantSlot));
    }
    return false;
}

void VelicParameter::warnCannotConnect(QObject* object, const char* member) const {
    const QString name = object ? object->objectName() : QString();
    const QString text = QString::fromLatin1(member ? member : "");
    QString title, details;
    if (member && member[0] == '1') {
        title = QStringLiteral("Cannot connect slot to VelicParameter");
        details = QStringLiteral("Object: '%1' Slot: '%2' VelicParameter: '%3' (%4)");
    } else if (member && member[0] == '2') {
        title = QStringLiteral("Cannot connect signal to VelicParameter");
        details = QStringLiteral("Object: '%1' Signal: '%2' VelicParameter: '%3' (%4)");
    } else {
        title = QStringLiteral("Cannot connect bad signal/slot signature to VelicParameter");
        details = QStringLiteral("Object: '%1' BadSignature: '%2' VelicParameter: '%3' (%4)");
    }
    LogMessage(LogMessage::Warning)
        .setInternal(true)
        .setTitle(title)
        .setMessage(details.arg(name, text, fullName(), typeName()))
        .dispatch();
}

bool VelicParameter::connectToObject(QObject* object, const char* member) {
    if (connectTyped(object, member, valueTypeName()) || connectUntyped(object, member))
        return true;
    warnCannotConnect(object, member);
    return false;
}

bool VelicParameter::disconnectFromObject(QObject* object, const char* member) {
    if (!object || !member)
        return false;
    if (member[0] == '1')
        return QObject::disconnect(this, nullptr, object, member);
    if (member[0] == '2')
        return QObject::disconnect(object, member, this, nullptr);
    return false;
}

QVariant VelicParameter::defaultValueOf(const QByteArray& type_name) {
    const int type = QMetaType::type(type_name.constData());
    if (type == QMetaType::UnknownType)
        return QVariant();
    return QVariant(type, nullptr);
}

const VelicParameter::TypedSignals& VelicParameter::typedSignals(const QByteArray& type_name) const {
    if (!_typed_signals.looked_up || _typed_signals.type_name != type_name) {
        const QMetaObject* meta = metaObject();
        _typed_signals.looked_up = true;
        _typed_signals.type_name = type_name;
        _typed_signals.qt_type = QMetaType::type(type_name.constData());
        _typed_signals.single = meta->indexOfSignal(("valueChanged(" + type_name + ")").constData());
        _typed_signals.four = meta->indexOfSignal(typedSignal4(type_name).constData());
    }
    return _typed_signals;
}

bool VelicParameter::timestampWanted() const {
    static const QMetaMethod untyped =
        QMetaMethod::fromSignal(static_cast<void (VelicParameter::*)(QVariant, QDateTime, VelicRequestError,
                                                                     VelicParameterRequestType)>(
            &VelicParameter::valueChanged));
    if (isSignalConnected(untyped))
        return true;
    const TypedSignals& typed = typedSignals(valueTypeName());
    return typed.four >= 0 && isSignalConnected(metaObject()->method(typed.four));
}

void VelicParameter::emitTypedSignals(const QByteArray& type_name, const QVariant& value, const QDateTime& timestamp,
                                      const VelicRequestError& error, VelicParameterRequestType type,
                                      bool with_single) {
    const TypedSignals& signals_of = typedSignals(type_name);
    const int qt_type = signals_of.qt_type;
    if (qt_type == QMetaType::UnknownType)
        return;
    const QMetaObject* meta = metaObject();
    const QMetaMethod single = with_single && signals_of.single >= 0 ? meta->method(signals_of.single) : QMetaMethod();
    const QMetaMethod four = signals_of.four >= 0 ? meta->method(signals_of.four) : QMetaMethod();
    const bool to_single = single.isValid() && isSignalConnected(single);
    const bool to_four = four.isValid() && isSignalConnected(four);
    if (!to_single && !to_four)
        return; // nobody listens: no conversion either
    QVariant typed = value;
    if (typed.userType() != qt_type && !typed.convert(qt_type))
        typed = defaultValueOf(type_name);
    const QGenericArgument arg(type_name.constData(), typed.constData());
    QPointer<VelicParameter> self(this);
    if (to_single) {
        single.invoke(this, Qt::DirectConnection, arg);
        if (!self)
            return;
    }
    if (to_four)
        four.invoke(this, Qt::DirectConnection, arg, Q_ARG(QDateTime, timestamp),
                    Q_ARG(mirel::VelicRequestError, error), Q_ARG(mirel::VelicParameterRequestType, type));
}

} // namespace mirel
