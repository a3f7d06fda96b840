/*
 * Shows a source parameter's value through a pair of conversion functions, each with its own
 * context pointer. Source values flow in through _sourceParameterValueChanged, pass through the
 * to-virtual conversion and go out through emitValue. Writes go the other way through the
 * to-source conversion, and without that function the proxy cannot be written. Reads, queries and
 * subscriptions are forwarded to the source, which the proxy watches through a QPointer. Each call
 * rechecks the source and logs a warning when it has been deleted.
 */
#include "virtualgenericparameterproxy.h"

#include <mirelmain/logmessage.h>

namespace mirel {

VirtualGenericParameterProxy::VirtualGenericParameterProxy(QObject* parent, VelicParameter* source,
                                                           const QString& name, ToVirtualConversion to_virtual,
                                                           void* to_virtual_context, ToSourceConversion to_source,
                                                           void* to_source_context)
    : VirtualGenericProxyBase(parent, name),
      _source(source),
      _to_virtual(to_virtual),
      _to_virtual_context(to_virtual_context),
      _to_source(to_source),
      _to_source_context(to_source_context) {
    if (source)
        source->connectToObject(this, "1_sourceParameterValueChanged(QVariant,QDateTime,mirel::VelicRequestError,"
                                      "mirel::VelicParameterRequestType)");
}

// Returns null and logs a warning when the source has been deleted.
VelicParameter* VirtualGenericParameterProxy::sourceOrWarn() const {
    if (_source)
        return _source.data();
    LogMessage(LogMessage::Warning)
        .setInternal(true)
        .setTitle(QStringLiteral("Source parameter of virtual parameter is deleted"))
        .setMessage(QStringLiteral("VirtualType:'%1' VirtualName:'%2'").arg(typeName(), fullName()))
        .dispatch();
    return nullptr;
}

int VirtualGenericParameterProxy::readLevel() const {
    VelicParameter* source = sourceOrWarn();
    // -1 reports no access, since the proxy has no source.
    return source ? source->readLevel() : -1;
}

int VirtualGenericParameterProxy::writeLevel() const {
    VelicParameter* source = sourceOrWarn();
    // Without a back conversion the proxy reports no write level, so it is not writable.
    if (!source || !_to_source)
        return -1;
    return source->writeLevel();
}

bool VirtualGenericParameterProxy::query() {
    VelicParameter* source = sourceOrWarn();
    return source && source->query();
}

bool VirtualGenericParameterProxy::queryUntilSuccessOrTimeout() {
    VelicParameter* source = sourceOrWarn();
    return source && source->queryUntilSuccessOrTimeout();
}

QVariant VirtualGenericParameterProxy::readValueMode(VelicRequestError* error, int mode) {
    VelicParameter* source = sourceOrWarn();
    if (!source || !_to_virtual) {
        if (error)
            *error = VelicRequestError(-10000, QStringLiteral("No source parameter or no convertion function"));
        return QVariant();
    }
    VirtualValueRecord record;
    // The source's error is placed in the record, so the conversion can keep it or replace it.
    record.value = source->readValueMode(&record.error, mode);
    // Mode 2 is labelled as a read of the set value, and every other mode as a plain read.
    record.request_type =
        mode == 2 ? VelicParameterRequestType::PARAM_GSV : VelicParameterRequestType::PARAM_GET;
    const VirtualValueRecord converted = _to_virtual(record, _to_virtual_context);
    if (error)
        *error = converted.error;
    return converted.value;
}

bool VirtualGenericParameterProxy::setValue(QVariant value) {
    if (!sourceOrWarn() || !_to_source)
        return false;
    // A conversion may ask the user (and so run the event loop).
    QPointer<VirtualGenericParameterProxy> self(this);
    // An invalid result means the conversion refused, so nothing is written.
    const QVariant converted = _to_source(value, _to_source_context);
    if (!self || !converted.isValid())
        return false;
    // The source is fetched again because it may have been deleted while the conversion ran.
    VelicParameter* source = sourceOrWarn();
    return source && source->setValue(converted);
}

int VirtualGenericParameterProxy::setValueSync(QVariant value) {
    if (!sourceOrWarn())
        return -10000;
    // A missing back conversion and a refused conversion both return -1, while a missing source
    // returns -10000.
    if (!_to_source)
        return -1;
    QPointer<VirtualGenericParameterProxy> self(this);
    const QVariant converted = _to_source(value, _to_source_context);
    if (!self || !converted.isValid())
        return -1;
    VelicParameter* source = sourceOrWarn();
    return source ? source->setValueSync(converted) : -10000;
}

QByteArray VirtualGenericParameterProxy::sourceIdentifier(const char* subscriber_identifier) const {
    // For example, full name "X" and subscriber "w" give "ProxyParam(X)-w", so the key differs
    // from the one the same subscriber would use on the source directly.
    QString identifier = QStringLiteral("ProxyParam(%1)").arg(fullName());
    if (subscriber_identifier)
        identifier += QLatin1Char('-') + QString::fromLatin1(subscriber_identifier);
    return identifier.toLatin1();
}

bool VirtualGenericParameterProxy::subscribe(const QObject* subscriber_object, const char* subscriber_identifier,
                                             uint update_interval_ms, double threshold) {
    VelicParameter* source = sourceOrWarn();
    // The temporary QByteArray lives until the end of the full expression, so constData stays
    // valid for the whole call.
    return source && source->subscribe(subscriber_object, sourceIdentifier(subscriber_identifier).constData(),
                                       update_interval_ms, threshold);
}

bool VirtualGenericParameterProxy::unsubscribe(const QObject* subscriber_object, const char* subscriber_identifier) {
    VelicParameter* source = sourceOrWarn();
    return source && source->unsubscribe(subscriber_object, sourceIdentifier(subscriber_identifier).constData());
}

void VirtualGenericParameterProxy::_sourceParameterValueChanged(QVariant value, QDateTime timestamp,
                                                                VelicRequestError error,
                                                                VelicParameterRequestType request_type) {
    // Without a to-virtual conversion, source values are dropped.
    if (!_to_virtual)
        return;
    VirtualValueRecord record;
    record.value = value;
    record.timestamp = timestamp;
    record.error = error;
    record.request_type = request_type;
    emitValue(_to_virtual(record, _to_virtual_context));
}

void VirtualGenericParameterProxy::emitValue(const VirtualValueRecord& record) {
    QPointer<VirtualGenericParameterProxy> self(this);
    const QByteArray type_name = typedSignalName(record.value);
    // On an error the value signal still carries the record's value. The typed signals carry the
    // type's default value, and their final argument is false.
    if (record.error.code < 0) {
        emit valueChanged(record.value, record.timestamp, record.error, record.request_type);
        // Any receiver may delete this object, so every further emit is guarded.
        if (!self)
            return;
        // An empty type name means the value has no typed signal, so only the QVariant one is
        // sent.
        if (!type_name.isEmpty())
            emitTypedSignals(type_name, defaultValueOf(type_name), record.timestamp, record.error,
                             record.request_type, false);
        if (!self)
            return;
        if (requestErrorLogging())
            LogMessage(LogMessage::Warning)
                .setTitle(QStringLiteral("Request error for virtual parameter '%1'").arg(fullName()))
                .setMessage(
                    QStringLiteral("ErrorCode:%1 ErrorMessage:%2").arg(record.error.code).arg(record.error.text))
                .dispatch();
        return;
    }
    // Only the timestamped signal is sent here, with an invalid QVariant, so that receivers still
    // see the error and request kind.
    if (record.carriesNoValue()) {
        // The unit changed the written value (clipped it); what it holds now
        // arrives with the read-back. The substituted value must not reach a
        // display as if the unit had reported it.
        emit valueChanged(QVariant(), record.timestamp, record.error, record.request_type);
        return;
    }
    // On success all signals are sent in order: the plain variant, the timestamped variant, then
    // the typed ones with their final argument true.
    emit valueChanged(record.value);
    if (!self)
        return;
    emit valueChanged(record.value, record.timestamp, record.error, record.request_type);
    if (!self || type_name.isEmpty())
        return;
    emitTypedSignals(type_name, record.value, record.timestamp, record.error, record.request_type, true);
}

} // namespace mirel
