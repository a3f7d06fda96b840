/*
 * Tests the settings components against a resource pool. Main settings are created once, in a file
 * named after the application, owned by the component, and a second setup refuses. Product
 * settings fail without their resource file and leave the application name alone. Window geometry
 * is saved on "close" and restored on "setup"; with nothing stored, setup shrinks a window larger
 * than the screen to fit on it.
 */
#include <recordinghandler.h>
#include <windowfixture.h>

#include <components/defaultmainsettingsguicomponent.h>
#include <components/defaultmainwindowsettingsguicomponent.h>
#include <components/defaultproductsettingsguicomponent.h>

#include <QtTest>

#include <QScreen>

using namespace mirel;

// The three settings components: product settings, main settings and the
// window geometry kept in them.
class TestDefaultMainSettingsGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void createsMainSettingsOnce();
    void productSettingsNeedTheirFile();
    void windowGeometrySurvivesARun();
    void firstStartFitsTheScreen();
};

void TestDefaultMainSettingsGuiComponent::createsMainSettingsOnce() {
    RecordingDispatcher log;
    // The application name becomes a directory of the main settings path checked below.
    QCoreApplication::setApplicationName("Sorvan smart");
    ResourcePool pool;
    DefaultMainSettingsGuiComponent component(&pool);
    QVERIFY(component.execute("setup"));
    QVERIFY(pool.mainSettings());
    // The main settings file is "mirel.ini", in a directory named after the application set above.
    QVERIFY(pool.mainSettings()->fileName().endsWith("/Ostrel/Sorvan smart/mirel.ini"));
    // The component is the parent of the settings object, so the settings are deleted with the
    // component.
    QCOMPARE(pool.mainSettings()->parent(), &component);

    // A second setup finds the pool's main settings slot already filled, returns false, and logs
    // exactly one message.
    QVERIFY(!component.execute("setup"));
    QCOMPARE(log.handler->titles(), QStringList({"Resource is already occupied"}));
    QCOMPARE(log.handler->messages(),
             QStringList({"Resource: MainSettings, Component: 'mirel::DefaultMainSettingsGuiComponent'"}));
}

void TestDefaultMainSettingsGuiComponent::productSettingsNeedTheirFile() {
    RecordingDispatcher log;
    // A known name is set first, so the test can see that a failed product setup leaves it
    // unchanged.
    QCoreApplication::setApplicationName("unchanged");
    ResourcePool pool;
    DefaultProductSettingsGuiComponent component(&pool);
    QVERIFY(!component.execute("setup"));
    QCOMPARE(QCoreApplication::applicationName(), QString("unchanged"));
    QVERIFY(!pool.productSettings());
    QCOMPARE(log.handler->titles(), QStringList({"File does not exist"}));
    // The missing file is the Qt resource ":/product.ini", which this test binary does not
    // contain.
    QCOMPARE(log.handler->messages(),
             QStringList({"File: :/product.ini, Component: 'mirel::DefaultProductSettingsGuiComponent'"}));
    // The missing product file is logged at Error level.
    QCOMPARE(log.handler->records.first().level(), int(LogMessage::Error));
}

void TestDefaultMainSettingsGuiComponent::windowGeometrySurvivesARun() {
    WindowFixture fixture;
    fixture.window.setGeometry(40, 50, 640, 480);
    fixture.window.show();
    DefaultMainWindowSettingsGuiComponent component(&fixture.pool);
    // "close" stores the window's saveGeometry() bytes under "MainWindow/Geometry".
    QVERIFY(component.execute("close"));
    QCOMPARE(fixture.settings->value("MainWindow/Geometry").toByteArray(), fixture.window.saveGeometry());

    QMainWindow next;
    // A fresh window is swapped into the pool. The following setup restores the stored geometry
    // onto it, giving the same 640 by 480 size.
    fixture.pool.setMainWindow(&next);
    QVERIFY(component.execute("setup"));
    QCOMPARE(next.size(), QSize(640, 480));
}

void TestDefaultMainSettingsGuiComponent::firstStartFitsTheScreen() {
    WindowFixture fixture; // no geometry stored
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window starts 300 pixels wider and 200 taller than the screen's available area, so setup
    // has to shrink it.
    fixture.window.resize(available.size() + QSize(300, 200));
    DefaultMainWindowSettingsGuiComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    // Room left for a title bar and borders, and the whole window on the screen.
    QVERIFY(fixture.window.width() <= available.width() - 16);
    QVERIFY(fixture.window.height() <= available.height() - 40);
    QVERIFY(available.contains(fixture.window.geometry()));

    // A window that fits keeps its size.
    WindowFixture small;
    // A window at half the available size already fits, so setup must leave its size unchanged.
    small.window.resize(available.size() / 2);
    DefaultMainWindowSettingsGuiComponent again(&small.pool);
    QVERIFY(again.execute("setup"));
    QCOMPARE(small.window.size(), available.size() / 2);
}

QTEST_MAIN(TestDefaultMainSettingsGuiComponent)
#include "tst_defaultmainsettingsguicomponent.moc"
