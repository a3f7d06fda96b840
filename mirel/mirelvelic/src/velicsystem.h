#pragma once

#include "abstractsystem.h"
#include "parameterfacts.h"

#include <QBasicTimer>
#include <QElapsedTimer>

struct d_system;

namespace mirel {

// A unit through the SDK: owns its SDK system (created here unless one is
// handed over, e.g. by discovery) and the tree of device objects built from
// the model description. Connection changes are announced from the system's
// own timer, never inside an SDK callback, so receivers may call back into
// the SDK (blocking calls included).
class VelicSystem : public AbstractSystem {
    Q_OBJECT
public:
    explicit VelicSystem(d_system* handle = nullptr);
    ~VelicSystem() override;

    QString fullName() const override;

    bool connectAsync() override;
    bool connectSync() override;
    bool disconnectAsync() override;
    bool disconnectSync() override;
    bool isConnected() const override;
    bool isConnecting() const override;
    QString connectionString() const override;
    int userLevel() const override;
    QString userLevelName(int level) const override;
    void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                mirel::VelicRequestType* type) override;

    // Replaces the tree by one built from the model description `xml`.
    bool buildModel(const char* xml);
    // Deletes every device object below the system.
    void clearTree();
    bool isModelBuilt() const { return _model_built; }
    // What the model description says of the parameter `full_name` (its
    // unit and limits); empty for a parameter it says nothing more of.
    ParameterFacts parameterFacts(const QString& full_name) const { return _facts.value(full_name); }

    // Configure the link (no connection is made); false when the SDK refuses.
    bool setTcpConnection(const QString& host, int command_port, int monitoring_port);
    bool setSerialConnection(const QString& port, int second, const QString& third);
    // The port of the last successful setSerialConnection.
    QString serialPortName() const { return _serial_port_name; }
    // Where the link goes, as last configured: "127.0.0.1:1998" (address and
    // command port) or the serial port's name; empty when never configured.
    QString connectionTarget() const { return _target; }
    bool isSerialTarget() const { return _serial_target; }
    // How long the last connect attempt took until it failed or succeeded (ms).
    qint64 lastConnectAttemptMs() const { return _last_connect_ms; }
    bool connectTcpAsync(const QString& host, int command_port, int monitoring_port);
    bool connectTcpSync(const QString& host, int command_port, int monitoring_port);
    bool connectSerialAsync(const QString& port, int second, const QString& third);
    bool connectSerialSync(const QString& port, int second, const QString& third);

    // What discovery learnt about the unit (empty until known).
    QString serialNumber() const;
    QString velicVersion() const;
    QString firmwareVersion() const;
    QString ipAddress() const;
    QString label() const;
    QString model() const;
    QString systemType() const;
    int commandPort() const;
    int monitoringPort() const;

    d_system* systemHandle() const;

    // For VelicController: a traffic block of the SDK's communication callback.
    void _handleCommunication(int line, bool recv_not_send, const char* data, int length);
    // For VelicController and the watch: re-reads the connection state and
    // announces a change.
    void _checkConnectionState();
    // For VelicController: the disconnect request of this program was cancelled.
    void _forgetDisconnectRequest() { _disconnect_requested = false; }

    // The watch period while connected (300 ms); tests may shorten it.
    static void setConnectionWatchInterval(int ms);

public slots:
    mirel::VelicRequestError changeUserLevel(int level, QString password) override;
    // Custom telegrams are not supported: returns null and sends nothing.
    d_req* sendCustomCommand(QString command);

signals:
    void plainDeviceCommunicationCommandLine(bool recv_not_send, QString data);
    void plainDeviceCommunicationMonitoringLine(bool recv_not_send, QString data);

private slots:
    void _handleConnectionChangeInCleanContext(bool connection_state);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void enterConnected();
    void enterDisconnected();
    // systemStateChanged(state) on every device object below the system.
    void notifyDescendants(int state);

    bool _model_built = false;
    QHash<QString, ParameterFacts> _facts;
    bool _connected = false;
    mutable int _user_level = -2;
    QBasicTimer _clean_context_timer;
    QBasicTimer _connection_watch_timer;
    bool _disconnect_requested = false;
    QString _serial_port_name;
    QString _target;
    bool _serial_target = false;
    QElapsedTimer _connect_clock;
    qint64 _last_connect_ms = 0;
};

} // namespace mirel
