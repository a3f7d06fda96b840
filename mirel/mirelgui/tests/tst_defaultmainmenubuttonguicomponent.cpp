#include "recordinghandler.h"
#include "windowfixture.h"

#include <components/defaultmainmenubuttonguicomponent.h>

#include <QtTest>

#include <QDockWidget>
#include <QLabel>
#include <QMessageBox>

using namespace mirel;

namespace {
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QString("--") : action->text());
    return texts;
}

QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Triggers `action` and returns the title and text of the message box it shows.
QStringList boxShownBy(QAction* action) {
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() << box->text();
            box->close();
        }
    });
    action->trigger();
    return shown;
}
} // namespace

class TestDefaultMainMenuButtonGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buildsMenuOnButton();
    void deviceEntriesRefusePolitely_data();
    void deviceEntriesRefusePolitely();
    void aboutNamesProduct();
    void exitClosesWindow();
    void refusesWithoutButton();

private:
    RecordingDispatcher* _log = nullptr;
    WindowFixture* _fixture = nullptr;
    QPushButton* _button = nullptr;
    DefaultMainMenuButtonGuiComponent* _component = nullptr;
};

void TestDefaultMainMenuButtonGuiComponent::init() {
    _log = new RecordingDispatcher;
    _fixture = new WindowFixture;
    _button = new QPushButton(&_fixture->window);
    _fixture->pool.setResource(_button, ResourcePool::MainMenuButtonId);
    auto* dock = new QDockWidget("Log", &_fixture->window);
    _fixture->window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    _component = new DefaultMainMenuButtonGuiComponent(&_fixture->pool);
    QVERIFY(_component->execute("setup"));
}

void TestDefaultMainMenuButtonGuiComponent::cleanup() {
    delete _component;
    delete _fixture;
    delete _log;
}

void TestDefaultMainMenuButtonGuiComponent::buildsMenuOnButton() {
    QCOMPARE(_button->menu(), _component->menu());
    QCOMPARE(entries(_component->menu()),
             QStringList({"Connect", "Connection Settings", "Disconnect", "--", "Log", "--", "About", "Exit"}));
    QVERIFY(entry(_component->menu(), "Log")->isCheckable());
    QCOMPARE(_button->property("StyleSheetRole").toString(), QString("MainMenuButton"));

    QPointer<QMenu> old = _component->menu();
    _component->reloadMenu();
    QVERIFY(!old);
    QCOMPARE(_button->menu(), _component->menu());
}

void TestDefaultMainMenuButtonGuiComponent::deviceEntriesRefusePolitely_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("connect") << "Connect";
    QTest::newRow("settings") << "Connection Settings";
    QTest::newRow("disconnect") << "Disconnect";
}

void TestDefaultMainMenuButtonGuiComponent::deviceEntriesRefusePolitely() {
    QFETCH(QString, text);
    const QString explanation =
        QString("'%1' needs the device connection, which this version of the application does not include.").arg(text);
    QCOMPARE(boxShownBy(entry(_component->menu(), text)), QStringList({"Not available", explanation}));
    QCOMPARE(_log->handler->records.size(), 1);
    QCOMPARE(_log->handler->records.first().level(), int(LogMessage::Warning));
    QCOMPARE(_log->handler->records.first().message(), explanation);
}

void TestDefaultMainMenuButtonGuiComponent::aboutNamesProduct() {
    QCOMPARE(boxShownBy(entry(_component->menu(), "About")),
             QStringList({"About", "MIREL <UNKNOWN-PRODUCT> <UNKNOWN-VERSION>"}));
}

void TestDefaultMainMenuButtonGuiComponent::exitClosesWindow() {
    _fixture->window.show();
    entry(_component->menu(), "Exit")->trigger();
    QVERIFY(!_fixture->window.isVisible());
}

void TestDefaultMainMenuButtonGuiComponent::refusesWithoutButton() {
    _log->handler->records.clear();
    QLabel label;
    _fixture->pool.setResource(&label, ResourcePool::MainMenuButtonId);
    QVERIFY(!_component->execute("setup"));
    QCOMPARE(_log->handler->titles(), QStringList({"Resource has wrong type"}));
}

QTEST_MAIN(TestDefaultMainMenuButtonGuiComponent)
#include "tst_defaultmainmenubuttonguicomponent.moc"
