#pragma once

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <functional>

// For half a second after the user changes a switch, values from the
// device (echoes of the old state) are held back instead of flipping the
// switch to and fro; afterwards it shows what the device last confirmed.
class MirelValueDelayer : public QObject {
    Q_OBJECT
public:
    // `show` displays a device value without counting as user input.
    MirelValueDelayer(QObject* parent, std::function<void(const QVariant&)> show);

    // The delay (500 ms); tests may shorten it.
    static void setDelay(int ms);

    // The user changed the value: start holding back.
    void userChanged();
    // A device value or answer: code 0 a value, > 0 a notice without value
    // (a clipped write: the read-back follows), < 0 an error.
    void deviceValue(const QVariant& value, int code);
    bool isDelaying() const { return _timer.isActive(); }
    bool hasDeviceValue() const { return _has_device_value; }
    QVariant lastDeviceValue() const { return _last; }
    void forgetDeviceValue() { _has_device_value = false; }

signals:
    void delayEnded();

private:
    void timerFired();

    std::function<void(const QVariant&)> _show;
    QTimer _timer;
    QVariant _last;
    QVariant _pending;
    bool _has_device_value = false;
    bool _value_pending = false;
    bool _error_during_delay = false;
};
