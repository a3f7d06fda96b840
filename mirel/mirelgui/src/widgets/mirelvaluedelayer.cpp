/*
 * Holds back device values for a delay after each user change, using one single-shot timer. When
 * the timer fires, it shows the newest value held back, or the last known value if an error came
 * in meanwhile.
 */
#include "mirelvaluedelayer.h"

namespace {
// One value shared by every delayer. setDelay affects only timers started afterwards.
int g_delay_ms = 500;
}

void MirelValueDelayer::setDelay(int ms) { g_delay_ms = ms; }

MirelValueDelayer::MirelValueDelayer(QObject* parent, std::function<void(const QVariant&)> show)
    : QObject(parent), _show(std::move(show)) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MirelValueDelayer::timerFired);
}

// Restarting the delay discards whatever the previous delay had collected.
void MirelValueDelayer::userChanged() {
    _value_pending = false;
    _error_during_delay = false;
    _timer.start(g_delay_ms);
}

void MirelValueDelayer::deviceValue(const QVariant& value, int code) {
    // Positive codes are notices that carry no value, so there is nothing to show.
    if (code > 0)
        return;
    if (code < 0) {
        if (_timer.isActive())
            _error_during_delay = true;
        return;
    }
    _last = value;
    _has_device_value = true;
    // While the delay runs, only the newest value is kept.
    if (_timer.isActive()) {
        _pending = value;
        _value_pending = true;
    } else {
        _show(value);
    }
}

void MirelValueDelayer::timerFired() {
    if (_value_pending)
        _show(_pending);
    else if (_error_during_delay && _has_device_value)
        _show(_last);
    _value_pending = false;
    _error_during_delay = false;
    emit delayEnded();
}
