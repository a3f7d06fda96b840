#pragma once

#include "virtualgenericparameter.h"

#include <QBasicTimer>
#include <QPointer>

namespace mirel {

class AbstractSystem;

// Whether the system is connected, as a bool parameter readable and
// writable at every user level. Writing it connects or disconnects, but
// only when connection control is allowed. Subscribers get the state on
// every change and, at their interval, from a timer of its own.
class VirtualBoolAbstractSystemConnection : public VirtualGenericParameter {
    Q_OBJECT
public:
    // A null `system` means the system above the new object.
    VirtualBoolAbstractSystemConnection(QObject* parent, const QString& name, bool allow_connection_control = false,
                                        AbstractSystem* system = nullptr);

    int readLevel() const override;
    int writeLevel() const override;
    QVariant readValueMode(mirel::VelicRequestError* error, int mode) override;
    bool sdkSubscribe(uint interval_ms, double threshold) override;
    bool sdkUnsubscribe() override;

    bool isUpdating() const { return _update_timer.isActive(); }
    // The shortest period of the update timer: subscribers asking for 0 ms
    // would otherwise keep the GUI thread busy.
    static constexpr int kMinimumUpdateIntervalMs = 50;

    using VirtualGenericParameter::valueChanged;

public slots:
    bool setValue(QVariant value) override;
    bool setValue(bool value);
    bool query() override;
    bool queryUntilSuccessOrTimeout() override;

signals:
    void valueChanged(bool value, QDateTime timestamp, mirel::VelicRequestError error);
    void valueChanged(bool value);

protected slots:
    void _emitSystemConnectionValue(bool connected);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QPointer<AbstractSystem> _system;
    bool _allow_connection_control;
    QBasicTimer _update_timer;
};

} // namespace mirel
