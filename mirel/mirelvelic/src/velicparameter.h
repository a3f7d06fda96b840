#pragma once

#include "velicobject.h"

#include <QDateTime>
#include <QVariant>

#include <atomic>

namespace mirel {

// A parameter of the unit (or a virtual one derived from it). Reads, writes
// and subscriptions go through the SDK; every value, read result, write
// answer and request error comes out as valueChanged signals, both as a
// QVariant and (in the typed subclasses) in the parameter's own Qt type.
// Widgets bind to it by signature string through connectToObject().
class VelicParameter : public VelicObject {
    Q_OBJECT
public:
    VelicParameter(QObject* parent, d_object* handle, const QString& name);

    // User level needed to write / to read.
    virtual int writeLevel() const = 0;
    virtual int readLevel() const = 0;
    // Binds a slot ("1...") of `object` to the fitting value or state signal,
    // or a signal ("2...") of `object` to the fitting write slot. Logs a
    // Warning and returns false when nothing fits.
    virtual bool connectToObject(QObject* object, const char* member);
    virtual bool disconnectFromObject(QObject* object, const char* member);
    // Blocking reads: the unit's value, the SDK's last known value, the set
    // value. Errors come back in *error with an invalid result.
    virtual QVariant readValue(mirel::VelicRequestError* error);
    virtual QVariant readCachedValue(mirel::VelicRequestError* error);
    virtual QVariant readSetValue(mirel::VelicRequestError* error);
    virtual QVariant readValueMode(mirel::VelicRequestError* error, int mode) = 0;
    // Blocking write; the unit's status (0, >0 warning) or a negative error.
    virtual int setValueSync(QVariant value) = 0;
    virtual void stopQueryRetries();
    virtual bool sdkSubscribe(uint interval_ms, double threshold);
    virtual bool sdkUnsubscribe();

    bool isLockedForUserLevel(int level) const override;
    void systemStateChanged(int state) override;

    // NO_SYSTEM, DISCONNECTED, LOCKED, READ_ONLY or READ_WRITE, now.
    MirelObjectParameterStates::State currentState() const;
    void refreshState();
    // Invokes `member` of `receiver` (a slot taking a state) with the state.
    bool pushStateTo(QObject* receiver, const char* member);

    void setRequestErrorLogging(int on) { _request_error_logging = on; }
    int requestErrorLogging() const { return _request_error_logging; }

    // The Qt type of the typed signals ("bool", "int", "double", "QString",
    // "QByteArray", "QVariantList"); empty for a parameter without them.
    virtual QByteArray valueTypeName() const;

public slots:
    virtual bool setValue(QVariant value) = 0;
    virtual bool query() = 0;
    virtual bool queryUntilSuccessOrTimeout() = 0;
    virtual bool subscribe(const QObject* subscriber_object, const char* subscriber_identifier = nullptr,
                           uint update_interval_ms = 0, double threshold = 0.0);
    virtual bool unsubscribe(const QObject* subscriber_object, const char* subscriber_identifier = nullptr);

public:
    // As subscribe(), for a subscriber that promises to unsubscribe before it
    // is destroyed (the integration handler for the widgets it binds): its
    // destruction is not watched, which costs a connection per widget.
    virtual bool subscribeUntilUnsubscribed(const QObject* subscriber_object, const char* subscriber_identifier,
                                            uint update_interval_ms, double threshold) {
        return subscribe(subscriber_object, subscriber_identifier, update_interval_ms, threshold);
    }

signals:
    void valueChanged(QVariant value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QVariant value);
    void stateChanged(MirelObjectParameterStates::State state);

protected:
    // The access part of the state: LOCKED, READ_ONLY or READ_WRITE.
    MirelObjectParameterStates::State accessState() const;
    // Binds `member` to the typed signals or write slot of `type_name`; false
    // when none is compatible (nothing is logged).
    bool connectTyped(QObject* object, const char* member, const QByteArray& type_name);
    // Binds `member` to the QVariant signals, the state signal or the QVariant
    // write slot; false when none is compatible (nothing is logged).
    bool connectUntyped(QObject* object, const char* member);
    void warnCannotConnect(QObject* object, const char* member) const;
    // Emits valueChanged(T) (when `with_single`) and the four-argument
    // valueChanged(T, ...) for T = `type_name`, with `value` converted to T.
    void emitTypedSignals(const QByteArray& type_name, const QVariant& value, const QDateTime& timestamp,
                          const mirel::VelicRequestError& error, mirel::VelicParameterRequestType type,
                          bool with_single);
    // A value of `type_name` signals: its default for errors.
    static QVariant defaultValueOf(const QByteArray& type_name);
    // Whether a four-argument valueChanged, typed or not, has a receiver:
    // only then is a time stamp worth making (a local time costs a time-zone
    // look-up per value).
    bool timestampWanted() const;

    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    // The typed signals of one type name, looked up once: every value goes
    // through them.
    struct TypedSignals {
        bool looked_up = false;
        QByteArray type_name;
        int qt_type = 0;
        int single = -1;
        int four = -1;
    };
    const TypedSignals& typedSignals(const QByteArray& type_name) const;
    // Which value signals have a receiver. Every value asks, and Qt answers
    // under a lock, so the answer is kept until something connects to or
    // disconnects from this parameter, and then asked of Qt again.
    struct Listeners {
        bool untyped_four = false;
        bool typed_single = false;
        bool typed_four = false;
    };
    const Listeners& listeners(const TypedSignals& typed) const;

    int _request_error_logging = 1;
    mutable TypedSignals _typed_signals;
    mutable Listeners _listeners;
    // Cleared by a connect or disconnect, possibly from another thread.
    mutable std::atomic<bool> _listeners_known{false};
};

} // namespace mirel
