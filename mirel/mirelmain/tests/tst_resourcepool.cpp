/*
 * Tests ResourcePool. It covers which pool counts as the current instance, and getters that turn
 * null once a registered object is deleted. Check methods return false and, when asked to report,
 * log one internal Error record naming the missing resource and the component. Numbered resources
 * get a type check, and the OrFail accessors log an internal FatalError assertion with its source
 * location. Tests that expect records set up a RecordingDispatcher, under which fatal records
 * return instead of ending the process.
 */
#include <recordinghandler.h>

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <QtTest>

#include <QLabel>
#include <QPushButton>

using mirel::LogMessage;
using mirel::ResourcePool;

class TestResourcePool : public QObject {
    Q_OBJECT
private slots:
    void firstLivePoolIsCurrent();
    void gettersFollowObjectLifetime();
    void checksReportWhatIsMissing_data();
    void checksReportWhatIsMissing();
    void checksStayQuietWithoutReport();
    void resourceTypeCheck_data();
    void resourceTypeCheck();
    void orFailAccessorsAssert_data();
    void orFailAccessorsAssert();
    void typedResourceAccessor();
};

void TestResourcePool::firstLivePoolIsCurrent() {
    // No pool exists when this test starts.
    QVERIFY(!ResourcePool::instance());
    auto* first = new ResourcePool;
    // A second pool does not replace a live first one as the instance.
    ResourcePool second;
    QCOMPARE(ResourcePool::instance(), first);
    delete first;
    // Once the current pool is deleted the instance is null, even though the second pool is still
    // alive.
    QVERIFY(!ResourcePool::instance());
    ResourcePool third;
    // With no current pool, the next pool created becomes the instance.
    QCOMPARE(ResourcePool::instance(), &third);
}

void TestResourcePool::gettersFollowObjectLifetime() {
    ResourcePool pool;
    auto* system = new QObject;
    auto* window = new QMainWindow;
    // The number is the system's index, used by system(), checkSystem and systemOrFail.
    pool.setSystem(system, 0);
    pool.setMainWindow(window);
    // Registering nullptr still creates the entry: hasResource(7) is true while resource(7) is
    // null.
    pool.setResource(nullptr, 7);
    QCOMPARE(pool.system(0), system);
    QObject other;
    // holdsSystem finds a registered system under any index, but never matches nullptr or an
    // object set only as main window.
    pool.setSystem(&other, 3);
    QVERIFY(pool.holdsSystem(system));
    QVERIFY(pool.holdsSystem(&other));
    QVERIFY(!pool.holdsSystem(window));
    QVERIFY(!pool.holdsSystem(nullptr));
    QVERIFY(pool.hasResource(7));
    QVERIFY(!pool.resource(7));
    QVERIFY(!pool.hasResource(8));
    // Developer mode is off by default.
    QVERIFY(!pool.developerMode());
    delete system;
    delete window;
    // Once the objects are deleted elsewhere, the getters return null and holdsSystem no longer
    // finds the old address.
    QVERIFY(!pool.system(0));
    QVERIFY(!pool.holdsSystem(system));
    QVERIFY(!pool.mainWindow());
}

void TestResourcePool::checksReportWhatIsMissing_data() {
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // One title is shared by every resource that has not been set.
    const QString missing = "Resource not available";
    // A null pool has its own title and names only the component.
    QTest::newRow("pool") << "pool" << "Resource pointer invalid" << "Component: 'Comp'";
    QTest::newRow("main window") << "mainWindow" << missing << "Resource: MainWindow, Component: 'Comp'";
    QTest::newRow("main settings") << "mainSettings" << missing << "Resource: MainSettings, Component: 'Comp'";
    QTest::newRow("integration handler") << "integrationHandler" << missing
                                         << "Resource: IntegrationHandler, Component: 'Comp'";
    QTest::newRow("product settings") << "productSettings" << missing
                                      << "Resource: ProductSettings, Component: 'Comp'";
    // The system message carries the index that was asked for.
    QTest::newRow("system") << "system" << missing << "Resource: VelicSystem(2), Component: 'Comp'";
    // Without a product store, the key check reports the store itself as missing; with a store, it
    // reports the absent key.
    QTest::newRow("key without store") << "key" << missing << "Resource: ProductSettings, Component: 'Comp'";
    QTest::newRow("key") << "keyInStore" << "Key not found in ProductSettings"
                         << "Key-Name: HelpFileName, Component: 'Comp'";
}

void TestResourcePool::checksReportWhatIsMissing() {
    QFETCH(QString, check);
    QFETCH(QString, title);
    QFETCH(QString, message);

    RecordingDispatcher log;
    ResourcePool pool;
    // Assumes this file in the temp directory holds no HelpFileName key.
    QSettings product(QDir::temp().filePath("tst_resourcepool_product.ini"), QSettings::IniFormat);
    if (check == "keyInStore")
        pool.setProductSettings(&product);

    bool result = true;
    if (check == "pool")
        result = ResourcePool::checkPool(nullptr, "Comp", true);
    else if (check == "mainWindow")
        result = pool.checkMainWindow("Comp", true);
    else if (check == "mainSettings")
        result = pool.checkMainSettings("Comp", true);
    else if (check == "integrationHandler")
        result = pool.checkIntegrationHandler("Comp", true);
    else if (check == "productSettings")
        result = pool.checkProductSettings("Comp", true);
    else if (check == "system")
        result = pool.checkSystem(2, "Comp", true);
    else
        result = pool.checkProductSettingsKey("HelpFileName", "Comp", true);

    // Every check fails on the empty pool and logs exactly one internal Error record.
    QVERIFY(!result);
    QCOMPARE(log.handler->records.size(), 1);
    const LogMessage& record = log.handler->records.first();
    QCOMPARE(record.level(), int(LogMessage::Error));
    QVERIFY(record.isInternal());
    QCOMPARE(record.title(), title);
    QCOMPARE(record.message(), message);
}

void TestResourcePool::checksStayQuietWithoutReport() {
    RecordingDispatcher log;
    ResourcePool pool;
    // With report off, the checks fail without logging.
    QVERIFY(!ResourcePool::checkPool(nullptr, "Comp", false));
    QVERIFY(!pool.checkMainWindow("Comp", false));
    QVERIFY(!pool.checkResourceType<QPushButton>(1, "Comp", false));
    QVERIFY(log.handler->records.isEmpty());
    // A live pool passes checkPool.
    QVERIFY(ResourcePool::checkPool(&pool, "Comp", true));
}

void TestResourcePool::resourceTypeCheck_data() {
    QTest::addColumn<QString>("registered");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // Nothing registered under the ID is reported as not available rather than as a wrong type.
    QTest::newRow("nothing") << "" << false << "Resource not available" << "Resource: ID 1, Component: 'Comp'";
    // A registered null counts as the wrong type, and with no object there is no Received-Type
    // part.
    QTest::newRow("null") << "null" << false << "Resource has wrong type"
                          << "Resource: ID 1, Component: 'Comp', Expected-Type: 'QPushButton'";
    // The message names the class actually received.
    QTest::newRow("label") << "label" << false << "Resource has wrong type"
                           << "Resource: ID 1, Component: 'Comp', Expected-Type: 'QPushButton', Received-Type: 'QLabel'";
    QTest::newRow("button") << "button" << true << "" << "";
}

void TestResourcePool::resourceTypeCheck() {
    QFETCH(QString, registered);
    QFETCH(bool, passes);
    QFETCH(QString, title);
    QFETCH(QString, message);

    RecordingDispatcher log;
    ResourcePool pool;
    QLabel label;
    QPushButton button;
    if (registered == "null")
        pool.setResource(nullptr, 1);
    else if (registered == "label")
        pool.setResource(&label, 1);
    else if (registered == "button")
        pool.setResource(&button, 1);

    // The registered object must cast to the requested type; only the button does.
    QCOMPARE(pool.checkResourceType<QPushButton>(1, "Comp", true), passes);
    QCOMPARE(log.handler->titles(), passes ? QStringList() : QStringList{title});
    QCOMPARE(log.handler->messages(), passes ? QStringList() : QStringList{message});
    // A push button is a widget too.
    QCOMPARE(pool.checkResourceType<QWidget>(1, "Comp", false), registered == "label" || registered == "button");
}

void TestResourcePool::orFailAccessorsAssert_data() {
    QTest::addColumn<QString>("accessor");
    QTest::addColumn<QString>("condition");
    // Each condition is the assertion text the accessor reports for its failed check.
    QTest::newRow("main window") << "mainWindowOrFail" << "!_mainwindow.isNull()";
    QTest::newRow("main settings") << "mainSettingsOrFail" << "!_main_settings.isNull()";
    QTest::newRow("product settings") << "productSettingsOrFail" << "!_product_settings.isNull()";
    QTest::newRow("integration handler") << "integrationHandlerOrFail" << "!_integration_handler.isNull()";
    // An index never set fails the contains check, while a system set and then deleted fails the
    // later check on the looked-up object.
    QTest::newRow("system never set") << "systemOrFail" << "_systems.contains(index)";
    QTest::newRow("system deleted") << "deletedSystemOrFail" << "sys";
}

void TestResourcePool::orFailAccessorsAssert() {
    QFETCH(QString, accessor);
    QFETCH(QString, condition);

    RecordingDispatcher log;
    ResourcePool pool;
    QObject* result = &pool;
    if (accessor == "mainWindowOrFail")
        result = pool.mainWindowOrFail();
    else if (accessor == "mainSettingsOrFail")
        result = pool.mainSettingsOrFail();
    else if (accessor == "productSettingsOrFail")
        result = pool.productSettingsOrFail();
    else if (accessor == "integrationHandlerOrFail")
        result = pool.integrationHandlerOrFail();
    else if (accessor == "systemOrFail")
        result = pool.systemOrFail(0);
    else {
        auto* system = new QObject;
        // Registered under index 0, then deleted, so the index exists but its object is gone.
        pool.setSystem(system, 0);
        delete system;
        // The quiet check already treats the deleted system as missing.
        QVERIFY(!pool.checkSystem(0, "Comp", false));
        result = pool.systemOrFail(0);
        // Renamed so the function-name check below expects systemOrFail.
        accessor = "systemOrFail";
    }

    // The accessor returns null after the assertion record instead of ending the test.
    QVERIFY(!result);
    QCOMPARE(log.handler->records.size(), 1);
    const LogMessage& record = log.handler->records.first();
    QCOMPARE(record.level(), int(LogMessage::FatalError));
    QVERIFY(record.isInternal());
    QCOMPARE(record.title(), QString("AssertCondition='%1'").arg(condition));
    // The record carries the source location of the accessor that failed.
    QVERIFY(record.hasLocation());
    QCOMPARE(record.function(), "mirel::ResourcePool::" + accessor);
    QVERIFY(record.file().endsWith("mirelmain/src/resourcepool.cpp"));
}

void TestResourcePool::typedResourceAccessor() {
    RecordingDispatcher log;
    ResourcePool pool;
    QPushButton button;
    QLabel label;
    pool.setResource(&button, 1);
    pool.setResource(&label, 2);
    // The templated accessor returns the object cast to the requested type and logs nothing when
    // the cast succeeds.
    QCOMPARE(pool.getResourceAsQObjectCastOrFail<QPushButton>(1), &button);
    QVERIFY(log.handler->records.isEmpty());

    // A QLabel does not cast to QPushButton, so null is returned and the assertion is reported
    // from the header that defines the template.
    QVERIFY(!pool.getResourceAsQObjectCastOrFail<QPushButton>(2));
    QCOMPARE(log.handler->titles(), QStringList({"AssertCondition='casted_obj'"}));
    QVERIFY(log.handler->records.first().file().endsWith("mirelmain/src/include/mirelmain/resourcepool.h"));
}

QTEST_MAIN(TestResourcePool)
#include "tst_resourcepool.moc"
