#pragma once

#include "subscriptionhandlingvelicparameter.h"

#include <mirelmain/logmessage.h>

#include <QBasicTimer>

namespace mirel {

// A parameter of the unit, bound to its SDK parameter handle.
class ActualVelicParameter : public SubscriptionHandlingVelicParameter {
    Q_OBJECT
public:
    ActualVelicParameter(QObject* parent, d_object* handle, const QString& name);
    ~ActualVelicParameter() override;

    QString typeName() const override;
    int objectKind() const override;
    int writeLevel() const override;
    int readLevel() const override;
    QVariant readValueMode(mirel::VelicRequestError* error, int mode) override;
    int setValueSync(QVariant value) override;
    // The same for a write whose refusal is an answer, not a fault (a test
    // of the unit's write access): a refusal is logged at Debug only.
    int probeValueSync(QVariant value);
    void stopQueryRetries() override;
    bool sdkSubscribe(uint interval_ms, double threshold) override;
    bool sdkUnsubscribe() override;
    void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                mirel::VelicRequestType* type) override;

    // The SDK type of the parameter (1..6).
    int dType() const;
    bool isRetrying() const { return _retry_timer.isActive(); }
    int retryAttempts() const { return _attempts; }

    // The retry schedule of queryUntilSuccessOrTimeout: 1500 ms, from the
    // 20th attempt 10 s, from the 35th 30 s. Tests may shorten the periods.
    static void setRetryPeriods(int first_ms, int second_ms, int third_ms);

public slots:
    bool setValue(QVariant value) override;
    bool query() override;
    bool queryUntilSuccessOrTimeout() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    // Emits the value signals of a successful read, update or error.
    void emitValue(const QVariant& value, const QDateTime& timestamp, const mirel::VelicRequestError& error,
                   mirel::VelicParameterRequestType type);
    void _propagateError(const mirel::VelicRequestError& error, mirel::VelicParameterRequestType type);

private:
    int setValueSyncLogged(const QVariant& value, LogMessage::Level refusal_level);
    void retryTick();

    QBasicTimer _retry_timer;
    int _attempts = 0;
};

} // namespace mirel
