#pragma once

#include "velicnode.h"

namespace mirel {

// A unit as the GUI sees it: connection state, user level and the signals
// that announce their changes. VelicSystem implements it on the SDK.
class AbstractSystem : public VelicNode {
    Q_OBJECT
public:
    AbstractSystem(QObject* parent, d_object* handle, const QString& name);

    int objectKind() const override;
    QString typeName() const override;

    // Whether a request was made (async) or the connection is up (sync).
    virtual bool connectAsync() = 0;
    virtual bool connectSync() = 0;
    virtual bool disconnectAsync() = 0;
    virtual bool disconnectSync() = 0;
    virtual bool isConnected() const = 0;
    virtual bool isConnecting() const = 0;
    // The link's description while connected, else "Disconnected".
    virtual QString connectionString() const = 0;
    virtual int userLevel() const = 0;
    virtual QString userLevelName(int level) const = 0;

public slots:
    virtual mirel::VelicRequestError changeUserLevel(int level, QString password) = 0;

signals:
    void connected();
    void disconnecting();
    void disconnected();
    void connectedToggled(bool connected);
    void connectionChanged(bool connected_not_disconnected, mirel::VelicRequestError error);
    void connectingError(mirel::VelicRequestError error);
    void disconnectingError(mirel::VelicRequestError error);
    void connectionLost();
    // A receiver sets *prevent_disconnecting to veto a disconnect.
    void aboutToDisconnect(bool* prevent_disconnecting);
    void connectionActivity();
    void userLevelChanged(int userlevel);
    void userLevelChanging(bool begin_not_end);
    void treeChangeProcess(bool begin_not_end);
};

} // namespace mirel
