#pragma once

#include "velictypes.h"

#include <QObject>
#include <QStringList>
#include <QString>

class QTimer;
struct d_req;
struct d_object;
struct d_system;

namespace mirel {

class VelicSystem;

// The one bridge between the SDK's engine and the GUI thread: installs the
// SDK's callbacks, polls the SDK from a GUI-thread timer (10 ms when idle,
// 0 ms while completions keep coming), routes every completion, output chunk,
// traffic block and log line to the Qt object named by the SDK object's user
// data, and runs discovery. Created on first use, never deleted.
class VelicController : public QObject {
    Q_OBJECT
public:
    static VelicController* instance();

    // Installs the callbacks, logs everything the SDK logs, polls every 10 ms.
    void start();
    // Ends discovery, uninstalls the callbacks, stops polling.
    void stop();
    bool isRunning() const;

    // Starts a discovery (ending a running one) and returns its search id;
    // systemDiscovered carries that id. An empty address asks every
    // broadcast address of the machine, unless a default search address
    // is set. Must not be called from inside an SDK callback.
    unsigned int startSystemSearch(const QString& address = QString(), bool flag = true);
    // The same for a list of addresses (units behind routers that drop
    // broadcasts): the question goes to each in turn, one discovery at a
    // time, each listened to for SearchStepMs; the last stays open. An
    // empty list is a search without an address.
    unsigned int startSystemSearch(const QStringList& addresses, bool flag = true);
    static constexpr int SearchStepMs = 400;
    // Ends the running discovery, if any.
    void stopSystemSearch();
    // Where a search without an address goes ("127.0.0.1:60010" in tests);
    // empty means every broadcast address.
    void setDefaultSearchAddress(const QString& address) { _default_search_address = address; }
    unsigned int searchId() const { return _search_id; }

    QString version() const;

    // errorCodeText() and errorCodeDescription() of velictypes.h, for callers
    // that name the controller.
    static QString errorCodeText(int code, bool empty_for_success);
    static QString errorCodeDescription(int code);

    int pollInterval() const;

signals:
    void systemDiscovered(uint searchID, mirel::VelicSystem* system);

private slots:
    void _pollTimerFired();

private:
    VelicController();

    static void _dRequestCallbackHandler(d_req* request, int code, const char* text);
    static void _dOutputCallbackHandler(d_req* request, const char* data, int count);
    static void _dCommunicationCallbackHandler(d_system* system, int line, int direction, const char* data,
                                               int count);
    static void _dLogCallbackHandler(int level, d_req* request, d_object* object, const char* message);

    void handleRequest(d_req* request, int code, const char* text);

    QTimer* _poll_timer;
    unsigned int _search_id = 0;
    d_req* _browse_request = nullptr;
    bool _busy = false;
    QString _default_search_address;
    QTimer* _search_step_timer;
    QStringList _search_targets; // still to ask, in order
    bool _search_flag = true;
    void browse(const QString& address, bool flag);
};

} // namespace mirel

