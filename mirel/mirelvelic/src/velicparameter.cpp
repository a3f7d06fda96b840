/*
 * Supplies the common behaviour of parameters: reads by mode, user-level access states, and
 * connecting widgets to parameter signals. Value-specific members are stubs that return false or
 * empty and are overridden per type. Values reach listeners through emitTypedSignals(). It
 * resolves the typed valueChanged signals by signature once per type name, and caches which of
 * them are connected; every connect or disconnect clears that cache. Conversion and emission
 * happen only when some listener exists.
 */
#include "velicparameter.h"

#include "abstractsystem.h"
#include "signaturebinding.h"

#include <mirelmain/logmessage.h>

#include <QMetaMethod>
#include <QPointer>
#include <QVariantList>

namespace mirel {

VelicParameter::VelicParameter(QObject* parent, d_object* handle, const QString& name)
    : VelicObject(parent, handle, name) {}

// Mode 0 asks the unit, 1 the cached value and 2 the set value; readValueMode() does the work.
QVariant VelicParameter::readValue(VelicRequestError* error) { return readValueMode(error, 0); }
QVariant VelicParameter::readCachedValue(VelicRequestError* error) { return readValueMode(error, 1); }
QVariant VelicParameter::readSetValue(VelicRequestError* error) { return readValueMode(error, 2); }

void VelicParameter::stopQueryRetries() {}
bool VelicParameter::sdkSubscribe(uint, double) { return false; }
bool VelicParameter::sdkUnsubscribe() { return false; }
bool VelicParameter::subscribe(const QObject*, const char*, uint, double) { return false; }
bool VelicParameter::unsubscribe(const QObject*, const char*) { return false; }
QByteArray VelicParameter::valueTypeName() const { return QByteArray(); }

// Locked means the given level has no read access; write access is judged separately in
// accessState().
bool VelicParameter::isLockedForUserLevel(int level) const { return !hasAccess(level, readLevel()); }

MirelObjectParameterStates::State VelicParameter::accessState() const {
    if (isLockedForCurrentUserLevel())
        return MirelObjectParameterStates::LOCKED;
    const AbstractSystem* system = rootSystem();
    if (!system)
        return MirelObjectParameterStates::READ_ONLY;
    int level = system->userLevel();
    // A user level of -1 is compared as READ_ONLY. Levels numerically above writeLevel() only
    // read, so a smaller number carries more rights.
    if (level == -1)
        level = READ_ONLY;
    return level > writeLevel() ? MirelObjectParameterStates::READ_ONLY : MirelObjectParameterStates::READ_WRITE;
}

MirelObjectParameterStates::State VelicParameter::currentState() const {
    const AbstractSystem* system = rootSystem();
    // Checked in this order: no system, then no connection, then the user's access.
    if (!system)
        return MirelObjectParameterStates::NO_SYSTEM;
    if (!system->isConnected())
        return MirelObjectParameterStates::DISCONNECTED;
    return accessState();
}

void VelicParameter::refreshState() { emit stateChanged(currentState()); }

void VelicParameter::systemStateChanged(int state) {
    // On disconnect, retries stop before listeners hear DISCONNECTED. Connect and user-level
    // changes recompute access without asking about the connection.
    if (state == 1) {
        stopQueryRetries();
        emit stateChanged(MirelObjectParameterStates::DISCONNECTED);
        return;
    }
    emit stateChanged(accessState());
}

bool VelicParameter::pushStateTo(QObject* receiver, const char* member) {
    return mirel::pushStateTo(receiver, member, "dummySigName(MirelObjectParameterStates::State)",
                              Q_ARG(MirelObjectParameterStates::State, currentState()));
}

bool VelicParameter::connectTyped(QObject* object, const char* member, const QByteArray& type_name) {
    return mirel::connectTyped(this, object, member, type_name);
}

bool VelicParameter::connectUntyped(QObject* object, const char* member) {
    return mirel::connectUntyped(this, object, member);
}

void VelicParameter::warnCannotConnect(QObject* object, const char* member) const {
    const QString name = object ? object->objectName() : QString();
    const QString text = QString::fromLatin1(member ? member : "");
    QString title, details;
    // Qt's SLOT and SIGNAL macros prefix a signature with '1' and '2'; anything else is reported
    // as a bad signature.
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
    // The typed connection, using the subclass's type name, is tried first, and the untyped one is
    // the fallback. A warning is logged only when both fail.
    if (connectTyped(object, member, valueTypeName()) || connectUntyped(object, member))
        return true;
    warnCannotConnect(object, member);
    return false;
}

bool VelicParameter::disconnectFromObject(QObject* object, const char* member) {
    return mirel::disconnectFromObject(this, object, member);
}

QVariant VelicParameter::defaultValueOf(const QByteArray& type_name) {
    // An unknown type name gives an invalid QVariant. Otherwise the result is a
    // default-constructed value, e.g. 0 for "int".
    const int type = QMetaType::type(type_name.constData());
    if (type == QMetaType::UnknownType)
        return QVariant();
    return QVariant(type, nullptr);
}

const VelicParameter::TypedSignals& VelicParameter::typedSignals(const QByteArray& type_name) const {
    // Only one type name is cached. Asking for another re-resolves the signal indexes and marks
    // the listener flags stale, since they refer to the old signals. A missing signal has index
    // -1.
    if (!_typed_signals.looked_up || _typed_signals.type_name != type_name) {
        const QMetaObject* meta = metaObject();
        _typed_signals.looked_up = true;
        _typed_signals.type_name = type_name;
        _listeners_known = false; // another type's signals
        _typed_signals.qt_type = QMetaType::type(type_name.constData());
        _typed_signals.single = meta->indexOfSignal(("valueChanged(" + type_name + ")").constData());
        _typed_signals.four = meta->indexOfSignal(
            ("valueChanged(" + type_name + ",QDateTime,mirel::VelicRequestError,mirel::VelicParameterRequestType)")
                .constData());
    }
    return _typed_signals;
}

const VelicParameter::Listeners& VelicParameter::listeners(const TypedSignals& typed) const {
    // exchange() marks the flags known and returns the old state in one step. If they were already
    // known, the cached flags are returned without asking Qt.
    if (_listeners_known.exchange(true))
        return _listeners;
    static const QMetaMethod untyped =
        QMetaMethod::fromSignal(static_cast<void (VelicParameter::*)(QVariant, QDateTime, VelicRequestError,
                                                                     VelicParameterRequestType)>(
            &VelicParameter::valueChanged));
    const QMetaObject* meta = metaObject();
    _listeners.untyped_four = isSignalConnected(untyped);
    _listeners.typed_single = typed.single >= 0 && isSignalConnected(meta->method(typed.single));
    _listeners.typed_four = typed.four >= 0 && isSignalConnected(meta->method(typed.four));
    return _listeners;
}

void VelicParameter::connectNotify(const QMetaMethod& signal) {
    VelicObject::connectNotify(signal);
    // Any connection change may add or remove a listener, so the flags are recomputed on next use.
    _listeners_known = false;
}

void VelicParameter::disconnectNotify(const QMetaMethod& signal) {
    VelicObject::disconnectNotify(signal);
    _listeners_known = false;
}

bool VelicParameter::timestampWanted() const {
    // Only the four-argument signals carry a timestamp, so a single-argument listener alone does
    // not need one.
    const Listeners& now = listeners(typedSignals(valueTypeName()));
    return now.untyped_four || now.typed_four;
}

void VelicParameter::emitTypedSignals(const QByteArray& type_name, const QVariant& value, const QDateTime& timestamp,
                                      const VelicRequestError& error, VelicParameterRequestType type,
                                      bool with_single) {
    const TypedSignals& signals_of = typedSignals(type_name);
    const int qt_type = signals_of.qt_type;
    if (qt_type == QMetaType::UnknownType)
        return;
    const Listeners& now = listeners(signals_of);
    const bool to_single = with_single && now.typed_single;
    const bool to_four = now.typed_four;
    if (!to_single && !to_four)
        return; // nobody listens: no conversion either
    const QMetaObject* meta = metaObject();
    const QMetaMethod single = to_single ? meta->method(signals_of.single) : QMetaMethod();
    const QMetaMethod four = to_four ? meta->method(signals_of.four) : QMetaMethod();
    QVariant typed = value;
    // A value that cannot be converted is replaced by the type's default, so listeners always get
    // a value of their declared type.
    if (typed.userType() != qt_type && !typed.convert(qt_type))
        typed = defaultValueOf(type_name);
    // The argument points into typed, which lives until both signals have been invoked.
    const QGenericArgument arg(type_name.constData(), typed.constData());
    // A slot of the first signal may delete this parameter; the guard then skips the second
    // emission.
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
