#pragma once

#include <velictypes.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QSettings;

namespace mirel {

class VelicSystem;

// Watches the link of one system for the operator: a drop nobody asked for
// starts reconnect attempts with a back-off (1 s doubling to 30 s, forever,
// unless "ConnectionSettings/AutoReconnect" is false); a disconnect the user
// asks for stops them. Every failed connect, first or retried, leaves its
// reason in words ("Connection refused by 127.0.0.1:1998"). Reconnecting
// only connects: the fresh values come as after any connect, nothing is
// written to the unit. Logs the loss and the return of the link at Info.
class LinkSupervisor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* AutoReconnectKey = "ConnectionSettings/AutoReconnect";

    // `settings` may be null (then reconnecting is on).
    LinkSupervisor(VelicSystem* system, QSettings* settings, QObject* parent = nullptr);

    // The back-off of all supervisors: first delay, doubled up to the longest.
    static void setBackoff(int first_ms, int longest_ms);

    // The link dropped and is not back yet.
    bool isLost() const { return _lost_at.isValid(); }
    QDateTime lostAt() const { return _lost_at; }
    // Whether attempts are scheduled or running.
    bool isReconnecting() const;
    int attempts() const { return _attempts; }
    // The delay before the next attempt (ms), 0 when none is scheduled.
    int nextDelayMs() const;
    // Why the last connect failed, in words; empty after a success.
    QString failureReason() const { return _reason; }

    // What the banner says; empty: no banner.
    QString bannerText() const;
    // One line for the status bar; empty: nothing to add.
    QString statusText() const;

    // The reason of a failed connect to `target` in words.
    static QString describeFailure(const VelicRequestError& error, const QString& target, bool serial,
                                   qint64 elapsed_ms);

public slots:
    // An attempt at once (also after a failed connect of the user's).
    void reconnectNow();

signals:
    void changed();

private slots:
    void _connectionLost();
    void _connected();
    void _disconnecting();
    void _connectingError(mirel::VelicRequestError error);
    void _attempt();

private:
    bool autoReconnect() const;
    void schedule();
    void log(const QString& title, const QString& message) const;

    QPointer<VelicSystem> _system;
    QPointer<QSettings> _settings;
    QTimer _timer;
    QDateTime _lost_at;
    QDateTime _connected_at;
    int _attempts = 0;
    int _delay_ms = 0;
    bool _retrying = false;
    QString _reason;
};

} // namespace mirel
