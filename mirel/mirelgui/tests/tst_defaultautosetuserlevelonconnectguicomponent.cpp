// Component 17 against a virtual unit with user levels: the saved default
// level is raised on every connection with its saved password.
#include <recordinghandler.h>
#include <velicfixture.h>
#include <windowfixture.h>

#include <components/defaultautosetuserlevelonconnectguicomponent.h>
#include <components/userlevelpasswordstore.h>

#include <QtTest>

using namespace mirel;

class TestDefaultAutosetUserlevelOnConnectGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusesWithoutSystem();
    void autosetOnConnect_data();
    void autosetOnConnect();

private:
    // Recreated in init and dropped in cleanup, so each test and each data row compares only its
    // own records.
    std::unique_ptr<RecordingDispatcher> _log;
};

void TestDefaultAutosetUserlevelOnConnectGuiComponent::init() {
    _log = std::make_unique<RecordingDispatcher>();
    // Removes what an earlier row left under "userlevel", so a row with a null password really
    // starts with nothing saved.
    MirelSettings("mirel").remove("userlevel");
}

void TestDefaultAutosetUserlevelOnConnectGuiComponent::cleanup() { _log.reset(); }

// With no system placed in the pool, setup fails and logs the missing resource, VelicSystem at
// index 0, by name.
void TestDefaultAutosetUserlevelOnConnectGuiComponent::refusesWithoutSystem() {
    WindowFixture window;
    DefaultAutosetUserlevelOnConnectGuiComponent component(&window.pool);
    QVERIFY(!component.execute("setup"));
    QVERIFY(_log->handler->messages().contains(
        "Resource: VelicSystem(0), Component: 'mirel::DefaultAutosetUserlevelOnConnectGuiComponent'"));
}

// The unit sits at level 3 unless the autoset succeeds: only the "service" row, with the right
// password for level 1, ends at 1. Both failing rows keep 3 and log the unit's refusal, error -22.
void TestDefaultAutosetUserlevelOnConnectGuiComponent::autosetOnConnect_data() {
    QTest::addColumn<int>("autoset"); // -1: none
    QTest::addColumn<QString>("password"); // null: none saved
    QTest::addColumn<int>("level");        // the unit's level after connecting
    QTest::addColumn<QString>("record");   // empty: none
    QTest::addColumn<QString>("details");
    QTest::newRow("none") << -1 << "velic" << 3 << "" << "";
    QTest::newRow("service") << 1 << "velic" << 1 << "Userlevel successfully autoset to 'SERVICE'" << "";
    QTest::newRow("wrong password") << 1 << "wrong" << 3 << "Failed to autoset userlevel 'SERVICE'"
                                    << "Nr:'-22' Msg:'no access'";
    QTest::newRow("no password saved") << 2 << QString() << 3 << "Failed to autoset userlevel 'MAINTENANCE'"
                                       << "Nr:'-22' Msg:'no access'";
}

void TestDefaultAutosetUserlevelOnConnectGuiComponent::autosetOnConnect() {
    QFETCH(int, autoset);
    QFETCH(QString, password);
    QFETCH(int, level);
    QFETCH(QString, record);
    QFETCH(QString, details);
    WindowFixture window; // empties the main settings file: before the store is filled
    {
        UserlevelPasswordStore store;
        // A null password saves nothing for the level, which is how the "no password saved" row
        // gets refused.
        if (!password.isNull())
            store.savePassword(autoset, password);
        store.setAutoset(autoset, true);
    }
    VirtualUnit unit(QStringLiteral(TEST_UNIT_MODEL_PATH));
    QVERIFY(unit.isReady());
    auto system = makeSystem(QStringLiteral(TEST_UNIT_MODEL_PATH));
    window.pool.setSystem(system.get(), 0);
    DefaultAutosetUserlevelOnConnectGuiComponent component(&window.pool);
    QVERIFY(component.execute("setup"));

    // Two rounds check that the level is raised again after a reconnect, not just on the first
    // connection.
    for (int round = 0; round < 2; ++round) { // on every connection
        // Cleared each round, so the comparison below sees only this connection's records.
        _log->handler->records.clear();
        QVERIFY(connectTo(system.get(), unit));
        QCOMPARE(system->userLevel(), level);
        if (record.isEmpty()) {
            // With no autoset level, the unit must never have received a change-ul request.
            QVERIFY(unit.traceMatching("change-ul").isEmpty());
        } else {
            // Exactly one title containing "autoset" is expected for each connection.
            QCOMPARE(_log->handler->titles().filter("autoset"), QStringList{record});
            if (!details.isEmpty())
                QVERIFY2(_log->handler->messages().contains(details), qPrintable(_log->handler->messages().join("|")));
        }
        // The spy is made before disconnectAsync, so the connectedToggled emission cannot be
        // missed, and the next round connects only after the disconnect has finished.
        QSignalSpy toggled(system.get(), &AbstractSystem::connectedToggled);
        QVERIFY(system->disconnectAsync());
        QVERIFY(toggled.wait(5000));
    }
}

QTEST_MAIN(TestDefaultAutosetUserlevelOnConnectGuiComponent)
#include "tst_defaultautosetuserlevelonconnectguicomponent.moc"
