#pragma once

#include "virtualgenericproxybase.h"

#include <QPointer>

namespace mirel {

// One value of a parameter as a conversion takes and returns it.
struct VirtualValueRecord {
    QVariant value;
    QDateTime timestamp;
    mirel::VelicRequestError error;
    mirel::VelicParameterRequestType request_type = mirel::VelicParameterRequestType::PARAM_UNKNOWN;

    // The source reported no value of its own: an error, or the warning that
    // answers a write (a clipped value, whose read-back follows).
    bool carriesNoValue() const {
        return error.code < 0 || (error.code > 0 && request_type == mirel::VelicParameterRequestType::PARAM_SET);
    }
};

// Converts a source value into the proxy's value; `context` is the pointer
// given with the function.
using ToVirtualConversion = VirtualValueRecord (*)(const VirtualValueRecord& record, void* context);
// Converts a value written to the proxy into the source's; an invalid result
// writes nothing.
using ToSourceConversion = QVariant (*)(const QVariant& value, void* context);

// A virtual parameter derived from one real source parameter. Every value,
// read result and error of the source arrives converted; reads, queries
// and subscriptions are delegated to the source, writes converted back.
// Without a to-source conversion the proxy is read-only. A deleted source
// is never replaced: every delegated operation then fails with a Warning.
class VirtualGenericParameterProxy : public VirtualGenericProxyBase {
    Q_OBJECT
public:
    VirtualGenericParameterProxy(QObject* parent, VelicParameter* source, const QString& name,
                                 ToVirtualConversion to_virtual, void* to_virtual_context,
                                 ToSourceConversion to_source = nullptr, void* to_source_context = nullptr);

    VelicParameter* source() const { return _source.data(); }
    bool isWritable() const { return _to_source != nullptr; }

    // The source's levels; -1 without a source. A read-only proxy reports -1
    // as its write level, so bound widgets show it read-only.
    int readLevel() const override;
    int writeLevel() const override;
    QVariant readValueMode(mirel::VelicRequestError* error, int mode) override;
    int setValueSync(QVariant value) override;

    using VirtualGenericProxyBase::setValue;

public slots:
    bool setValue(QVariant value) override;
    bool query() override;
    bool queryUntilSuccessOrTimeout() override;
    // Each subscriber of the proxy is one entry of the source, with the
    // identifier "ProxyParam(<proxy's full name>)-<identifier>" (without the
    // "-<identifier>" part when none is given).
    bool subscribe(const QObject* subscriber_object, const char* subscriber_identifier = nullptr,
                   uint update_interval_ms = 0, double threshold = 0.0) override;
    bool unsubscribe(const QObject* subscriber_object, const char* subscriber_identifier = nullptr) override;

protected:
    // Emits a converted record: a value through every value signal, an error
    // through the four-argument ones with a Warning record, and a warning
    // answering a write (no value of its own) only through the QVariant
    // four-argument signal, with an invalid value.
    void emitValue(const VirtualValueRecord& record);
    // The source, or null after the Warning that it is gone.
    VelicParameter* sourceOrWarn() const;

private slots:
    void _sourceParameterValueChanged(QVariant value, QDateTime timestamp, mirel::VelicRequestError error,
                                      mirel::VelicParameterRequestType request_type);

private:
    QByteArray sourceIdentifier(const char* subscriber_identifier) const;

    QPointer<VelicParameter> _source;
    ToVirtualConversion _to_virtual;
    void* _to_virtual_context;
    ToSourceConversion _to_source;
    void* _to_source_context;
};

} // namespace mirel
