/*
 * Tests how MirelMainWindow builds itself. Composition is deferred to the event loop, where the
 * window registers resources in its ResourcePool and creates a component factory and a composer
 * that sets up and processes the components. FixtureWindow supplies a factory of three fixture
 * components that note each step in a shared journal, which shows the order of setup, processing,
 * closing and deletion. Closing the window, or destroying it without closing, deletes the
 * components in reverse order along with the pool.
 */
#include <fixturecomponents.h>

#include <mirelmain/defaultguicomposer.h>
#include <mirelmain/guicomponentfactory.h>
#include <mirelmain/mirelmainwindow.h>
#include <mirelmain/resourcepool.h>

#include <QtTest>

using namespace mirel;

namespace {
// A window composed of three fixture components.
class FixtureWindow : public MirelMainWindow {
public:
    // The journal outlives the window: components note their deletion into it.
    explicit FixtureWindow(QStringList& journal) : journal(journal) {}
    QStringList& journal;
    // A QPointer, so it turns null once the window deletes its pool.
    QPointer<ResourcePool> registered_pool;

protected:
    void registerResources(ResourcePool* pool) override {
        // The base registration runs first; the journal entry then marks that resources came
        // before any component setup.
        MirelMainWindow::registerResources(pool);
        registered_pool = pool;
        journal.append("resources");
    }
    GuiComponentFactory* createGuiComponentFactory(ResourcePool*, QObject*) override {
        // Component ids 0, 1 and 2, each writing its steps into the journal.
        return new FixtureFactory({0, 1, 2}, &journal);
    }
    GuiComposer* createGuiComposer(GuiComponentFactory* factory, QObject* parent) override {
        return new DefaultGuiComposer(factory, parent);
    }
};
} // namespace

class TestMirelMainWindow : public QObject {
    Q_OBJECT
private slots:
    void baseWindowComposesNothing();
    void composesInTheEventLoopAndClosesInReverse();
    void destroyingWithoutCloseStillTearsDown();
};

void TestMirelMainWindow::baseWindowComposesNothing() {
    MirelMainWindow window;
    // Nothing is composed in the constructor; the pool appears only once the event loop has run.
    QVERIFY(!window.resourcePool());
    // QTRY_VERIFY spins the event loop until composition has produced a composer.
    QTRY_VERIFY(window.composer());
    QCOMPARE(window.resourcePool()->mainWindow(), &window);
    // The base factory offers no components, and composing does not show the window.
    QVERIFY(window.componentFactory()->componentIds().isEmpty());
    QVERIFY(!window.isVisible());
}

void TestMirelMainWindow::composesInTheEventLoopAndClosesInReverse() {
    QStringList journal;
    FixtureWindow window(journal);
    // Still empty right after construction, which shows composition is deferred.
    QVERIFY(window.journal.isEmpty());
    QTRY_VERIFY(window.composer());
    // All components are set up in id order before any of them is processed.
    QCOMPARE(window.journal, QStringList({"resources", "0:setup", "1:setup", "2:setup", "0:process", "1:process",
                                          "2:process"}));
    // The window's pool becomes the current ResourcePool instance.
    QCOMPARE(ResourcePool::instance(), window.resourcePool());

    window.journal.clear();
    window.close();
    // Close runs in reverse id order, and every component is closed before any is deleted.
    QCOMPARE(window.journal, QStringList({"2:close", "1:close", "0:close", "2:deleted", "1:deleted", "0:deleted"}));
    QVERIFY(!window.composer());
    QVERIFY(!window.componentFactory());
    // Closing also deletes the pool, factory and composer.
    QVERIFY(!window.registered_pool);
}

void TestMirelMainWindow::destroyingWithoutCloseStillTearsDown() {
    QStringList journal;
    QPointer<ResourcePool> pool;
    {
        FixtureWindow window(journal);
        QTRY_VERIFY(window.composer());
        pool = window.resourcePool();
    }
    QVERIFY(!pool);
    QCOMPARE(journal.filter("deleted"), QStringList({"2:deleted", "1:deleted", "0:deleted"}));
    // Destruction deletes the components in reverse order but never calls their close step.
    QVERIFY(journal.filter("close").isEmpty());
}

QTEST_MAIN(TestMirelMainWindow)
#include "tst_mirelmainwindow.moc"
