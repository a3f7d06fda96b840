/*
 * Tracks the connect state of one VelicSystem through its connectionLost, connected, disconnecting
 * and connectingError signals and drives retries with a single-shot timer. A loss records the
 * time, resets the attempt count and, if auto reconnect is on, schedules the first attempt. Each
 * timer shot runs _attempt, which starts an asynchronous connect whose outcome comes back as
 * connected or connectingError; the latter schedules the next shot with a doubled delay. A user's
 * disconnect clears all of it, and every change emits changed, after which bannerText and
 * statusText are read.
 */
#include "linksupervisor.h"

#include <mirelmain/logmessage.h>

#include <velicsystem.h>

#include <QSettings>

namespace mirel {

namespace {
// These delays are file-level values shared by all supervisors, set through setBackoff and read
// when a loss resets the delay and when schedule caps it.
int g_first_delay_ms = 1000;
int g_longest_delay_ms = 30000;

QString clockText(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

// "3 s", "2 min 5 s", "1 h 2 min"
QString durationText(qint64 ms) {
    // Rounds to the nearest second and clamps negatives to 0: 1499 ms gives "1 s", 125000 ms gives
    // "2 min 5 s", and 3725000 ms gives "1 h 2 min" with the seconds dropped.
    qint64 s = qMax<qint64>(0, (ms + 500) / 1000);
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
}
} // namespace

void LinkSupervisor::setBackoff(int first_ms, int longest_ms) {
    // Keeps the first delay at least 1 ms and the longest never below the first, so schedule's
    // qMin never shrinks the delay; setBackoff(0, 0) gives 1 and 1.
    g_first_delay_ms = qMax(1, first_ms);
    g_longest_delay_ms = qMax(g_first_delay_ms, longest_ms);
}

LinkSupervisor::LinkSupervisor(VelicSystem* system, QSettings* settings, QObject* parent)
    : QObject(parent), _system(system), _settings(settings) {
    // Single shot: each wait is started separately after a loss or a failure, never on a fixed
    // period.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &LinkSupervisor::_attempt);
    if (!system)
        return;
    connect(system, &AbstractSystem::connectionLost, this, &LinkSupervisor::_connectionLost);
    connect(system, &AbstractSystem::connected, this, &LinkSupervisor::_connected);
    connect(system, &AbstractSystem::disconnecting, this, &LinkSupervisor::_disconnecting);
    connect(system, &AbstractSystem::connectingError, this, &LinkSupervisor::_connectingError);
    // A system that is already connected gets a start time, so the first loss can log how long the
    // link lasted.
    if (system->isConnected())
        _connected_at = QDateTime::currentDateTime();
}

bool LinkSupervisor::autoReconnect() const {
    // Without settings, reconnecting counts as on, and a missing key defaults to true.
    return !_settings || _settings->value(QLatin1String(AutoReconnectKey), true).toBool();
}

bool LinkSupervisor::isReconnecting() const { return _retrying; }

// The interval stays set after the timer fires, so only an active timer reports it.
int LinkSupervisor::nextDelayMs() const { return _timer.isActive() ? _timer.interval() : 0; }

void LinkSupervisor::log(const QString& title, const QString& message) const {
    LogMessage(LogMessage::Info).setTitle(title).setMessage(message).dispatch();
}

void LinkSupervisor::_connectionLost() {
    const QDateTime now = QDateTime::currentDateTime();
    _lost_at = now;
    // Each loss starts from zero attempts and the first delay and drops any earlier reason, so the
    // banner shows only failures that happened after this loss.
    _attempts = 0;
    _reason.clear();
    const QString target = _system ? _system->connectionTarget() : QString();
    log(QStringLiteral("Connection lost"),
        QStringLiteral("%1 after %2 connected")
            .arg(target, durationText(_connected_at.isValid() ? _connected_at.msecsTo(now) : 0)));
    // Cleared so that a second loss with no connect in between logs "0 s" connected.
    _connected_at = QDateTime();
    _retrying = autoReconnect();
    _delay_ms = g_first_delay_ms;
    if (_retrying)
        schedule();
    emit changed();
}

void LinkSupervisor::_connected() {
    const QDateTime now = QDateTime::currentDateTime();
    // Only a return after a loss is logged; a first connect, or one after the user's disconnect,
    // leaves _lost_at invalid.
    if (_lost_at.isValid()) {
        const QString target = _system ? _system->connectionTarget() : QString();
        log(QStringLiteral("Connection restored"),
            QStringLiteral("%1 after %2 without a link (%3 attempts)")
                .arg(target, durationText(_lost_at.msecsTo(now)))
                .arg(_attempts));
    }
    // Stops any pending shot, whether the link came back through the timer or through the user.
    _timer.stop();
    _lost_at = QDateTime();
    _connected_at = now;
    _attempts = 0;
    _retrying = false;
    _reason.clear();
    emit changed();
}

void LinkSupervisor::_disconnecting() {
    // The user's own disconnect: no banner, no attempts.
    _timer.stop();
    _retrying = false;
    _lost_at = QDateTime();
    _attempts = 0;
    _reason.clear();
    emit changed();
}

void LinkSupervisor::_connectingError(VelicRequestError error) {
    // A failure of any connect, including the user's own, sets the reason; without a system the
    // failure is ignored.
    if (!_system)
        return;
    _reason = describeFailure(error, _system->connectionTarget(), _system->isSerialTarget(),
                              _system->lastConnectAttemptMs());
    // Schedules only when no shot is pending, so a failure that arrives while a shot is already
    // set neither restarts it nor doubles the delay a second time.
    if (_retrying && !_timer.isActive())
        schedule();
    emit changed();
}

void LinkSupervisor::schedule() {
    // Starts the timer with the current delay and doubles the delay for next time: with 1000 and
    // 30000 the waits are 1, 2, 4, 8, 16 and then 30 s on every later attempt.
    _timer.start(_delay_ms);
    _delay_ms = qMin(_delay_ms * 2, g_longest_delay_ms);
}

void LinkSupervisor::_attempt() {
    // Skipped while a connect is done or running, so a timer shot and reconnectNow cannot start
    // two connects at once.
    if (!_system || _system->isConnected() || _system->isConnecting())
        return;
    ++_attempts;
    emit changed();
    // Checked again because slots on changed run in between, and the QPointer turns null if the
    // system was deleted during them.
    if (!_system)
        return;
    // When connectAsync returns false no attempt is under way, so the next one is scheduled here
    // directly.
    if (!_system->connectAsync()) {
        _reason = QStringLiteral("The connection request could not be made");
        if (_retrying)
            schedule();
        emit changed();
    }
}

void LinkSupervisor::reconnectNow() {
    if (!_system || _system->isConnected() || _system->isConnecting())
        return;
    _timer.stop();
    // A press after a loss resumes retries if auto reconnect is on; a press with no loss is a
    // single attempt whose failure only sets the reason.
    if (_lost_at.isValid() && autoReconnect())
        _retrying = true;
    _attempt();
}

QString LinkSupervisor::bannerText() const {
    // The loss text gives the time of the loss, a note if retrying, then either the last failure
    // with the wait before the next attempt or just the attempt in progress.
    if (_lost_at.isValid()) {
        QString text = QStringLiteral("Connection lost at %1 \u2014 the laser may still be emitting.")
                           .arg(clockText(_lost_at));
        if (_retrying)
            text += QStringLiteral(" Reconnecting\u2026");
        if (_attempts > 0 && !_reason.isEmpty()) {
            text += QStringLiteral("\nAttempt %1 failed: %2.").arg(_attempts).arg(_reason);
            // The wait shown is the whole interval rather than the time left, and it is never
            // shown as less than 1 s.
            if (_timer.isActive())
                text += QStringLiteral(" Next attempt in %1.").arg(durationText(qMax(1000, _timer.interval())));
        } else if (_attempts > 0) {
            text += QStringLiteral("\nAttempt %1\u2026").arg(_attempts);
        }
        return text;
    }
    // Even without a loss, a failed connect still produces a banner carrying its reason.
    if (!_reason.isEmpty())
        return QStringLiteral("Not connected \u2014 %1").arg(_reason);
    return QString();
}

QString LinkSupervisor::statusText() const {
    if (_retrying && _attempts > 0)
        return QStringLiteral("Reconnecting, attempt %1").arg(_attempts);
    if (_retrying)
        return QStringLiteral("Reconnecting");
    if (!_reason.isEmpty())
        return _reason;
    return QString();
}

QString LinkSupervisor::describeFailure(const VelicRequestError& error, const QString& target, bool serial,
                                        qint64 elapsed_ms) {
    const QString text = error.text;
    QString port = target;
    // Serial targets are named without the "/dev/" prefix: "/dev/ttyUSB0" reads "ttyUSB0".
    if (port.startsWith(QLatin1String("/dev/")))
        port = port.mid(5);
    // Matches phrases in the error text in order, and the first match wins; the serial-specific
    // checks come before the generic ones and apply only to serial targets.
    if (serial) {
        if (text.contains(QLatin1String("busy"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("in use"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("Access is denied"), Qt::CaseInsensitive))
            return QStringLiteral("Serial port %1 is in use by another program").arg(port);
        if (text.contains(QLatin1String("No such file"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("cannot find"), Qt::CaseInsensitive))
            return QStringLiteral("Serial port %1 does not exist").arg(port);
        if (text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
            return QStringLiteral("No permission to open serial port %1").arg(port);
    }
    if (text.contains(QLatin1String("refused"), Qt::CaseInsensitive))
        return QStringLiteral("Connection refused by %1").arg(target);
    // Elapsed time is rounded to whole seconds with a minimum of 1: 2600 ms gives "No answer
    // within 3 s".
    if (text.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return QStringLiteral("No answer within %1 s").arg(qMax<qint64>(1, (elapsed_ms + 500) / 1000));
    // An empty target is treated as missing settings whatever the error text says.
    if (text.contains(QLatin1String("Unknown host"), Qt::CaseInsensitive) || target.isEmpty())
        return QStringLiteral("No connection settings; use 'Connection Settings'");
    // With no text, the numeric code is the only detail left to show.
    if (text.isEmpty())
        return QStringLiteral("Cannot connect to %1 (error %2)").arg(target).arg(error.code);
    return QStringLiteral("Cannot connect to %1: %2").arg(target, text);
}

} // namespace mirel
