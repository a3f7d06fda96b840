/*
 * Tests the main-menu button component against a fixture holding a window, a resource pool,
 * settings and a device system. init builds a fresh button, a "Log" dock and the component for
 * every test and runs "setup"; cleanup deletes them again. Tests drive the menu by triggering
 * entries found by their text. They intercept the message boxes and modal dialogs those entries
 * open, read what they show, and close them. Connect and disconnect run against a virtual unit,
 * and further tests cover the connection settings dialog, system information, About, Exit, and the
 * refusals when the button or the system is missing.
 */
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <components/defaultmainmenubuttonguicomponent.h>
#include <dialogs/aboutdialog.h>
#include <dialogs/velicsysteminfodialog.h>
#include <dialogs/velicsysteminfowidget.h>

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMessageBox>
#include <QTreeWidget>

using namespace mirel;

namespace {
// Separators become "--", so a single list comparison checks both the entry texts and where the
// separators sit.
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QString("--") : action->text());
    return texts;
}

// The text must match exactly. The function gives nullptr when no entry has that text.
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
    // The box blocks inside trigger(), so this zero-delay timer fires from the box's own event
    // loop. It records the title and text, then closes the box so trigger() returns with them.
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
    void connectRefusesInvalidSettings_data();
    void connectRefusesInvalidSettings();
    void connectAndDisconnect();
    void connectionSettingsStoreAndConnect();
    void connectionSettingsCancelledChangesNothing();
    void autosearchFollowsMainSettings();
    void systemInformationOfTheConnectedUnit();
    void aboutShowsTheAboutDialog();
    void exitClosesWindow();
    void refusesWithoutButton();
    void refusesWithoutSystem();

private:
    // The pointers are created fresh in init and deleted in cleanup, so no state carries over
    // between test functions.
    RecordingDispatcher* _log = nullptr;
    SystemWindowFixture* _fixture = nullptr;
    QPushButton* _button = nullptr;
    DefaultMainMenuButtonGuiComponent* _component = nullptr;
};

void TestDefaultMainMenuButtonGuiComponent::init() {
    _log = new RecordingDispatcher;
    _fixture = new SystemWindowFixture;
    // The button is a child of the fixture's window and is registered under MainMenuButtonId, the
    // resource the component looks up during setup.
    _button = new QPushButton(&_fixture->window);
    _fixture->pool.setResource(_button, ResourcePool::MainMenuButtonId);
    // This dock is the source of the checkable "Log" entry that buildsMenuOnButton expects.
    auto* dock = new QDockWidget("Log", &_fixture->window);
    _fixture->window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    _component = new DefaultMainMenuButtonGuiComponent(&_fixture->pool);
    // A failing setup here fails the current test function before its body runs.
    QVERIFY(_component->execute("setup"));
}

void TestDefaultMainMenuButtonGuiComponent::cleanup() {
    // The component goes first, ahead of the fixture whose pool and button it uses. The recording
    // dispatcher is deleted last.
    delete _component;
    delete _fixture;
    delete _log;
}

void TestDefaultMainMenuButtonGuiComponent::buildsMenuOnButton() {
    QCOMPARE(_button->menu(), _component->menu());
    QCOMPARE(entries(_component->menu()),
             QStringList({"Connect", "Connection Settings", "Disconnect", "--", "Log", "--", "System Information",
                          "About", "Exit"}));
    QVERIFY(entry(_component->menu(), "Log")->isCheckable());
    QCOMPARE(_button->property("StyleSheetRole").toString(), QString("MainMenuButton"));

    // The QPointer turns null once the old menu is deleted. reloadMenu must therefore delete the
    // previous menu and put the new one on the button.
    QPointer<QMenu> old = _component->menu();
    _component->reloadMenu();
    QVERIFY(!old);
    QCOMPARE(_button->menu(), _component->menu());
}

void TestDefaultMainMenuButtonGuiComponent::connectRefusesInvalidSettings_data() {
    QTest::addColumn<QStringList>("keys"); // "key=value"
    QTest::newRow("nothing stored") << QStringList();
    QTest::newRow("tcp without ports") << QStringList({"ConnectionSettings/IpNotSerial=true",
                                                       "ConnectionSettings/IpAddress=127.0.0.1"});
    QTest::newRow("serial without settings") << QStringList({"ConnectionSettings/IpNotSerial=false",
                                                             "ConnectionSettings/SerialPort=ttyUSB0",
                                                             "ConnectionSettings/SerialBaudrate=9600"});
    QTest::newRow("port that is no number") << QStringList({"ConnectionSettings/IpNotSerial=true",
                                                            "ConnectionSettings/IpAddress=127.0.0.1",
                                                            "ConnectionSettings/CommandPort=x",
                                                            "ConnectionSettings/MonitoringPort=1999"});
}

void TestDefaultMainMenuButtonGuiComponent::connectRefusesInvalidSettings() {
    QFETCH(QStringList, keys);
    for (const QString& pair : keys)
        _fixture->settings->setValue(pair.section('=', 0, 0), pair.section('=', 1));
    QCOMPARE(boxShownBy(entry(_component->menu(), "Connect")),
             QStringList({"Connection settings invalid",
                          "Cannot apply connection settings.\nEither they are missing or incomplete, please use the "
                          "menu entry 'Connection Settings' to specify them."}));
    // After the refusal, no connection attempt has been started.
    QVERIFY(!_fixture->system->isConnecting());
}

void TestDefaultMainMenuButtonGuiComponent::connectAndDisconnect() {
    VirtualUnit unit;
    // Disconnecting while not connected: already so, no box, no request.
    QCOMPARE(boxShownBy(entry(_component->menu(), "Disconnect")), QStringList());
    QVERIFY(!_fixture->system->isConnected() && !_fixture->system->isConnecting());

    _fixture->settings->setValue("ConnectionSettings/IpNotSerial", true);
    _fixture->settings->setValue("ConnectionSettings/IpAddress", "127.0.0.1");
    _fixture->settings->setValue("ConnectionSettings/CommandPort", unit.cmdPort());
    _fixture->settings->setValue("ConnectionSettings/MonitoringPort", unit.monPort());
    // connectedToggled fires on every change of connection state, so this one spy waits first for
    // the connect and later for the disconnect. Each wait() returns true only on a new emission
    // within 5 s.
    QSignalSpy toggled(_fixture->system.get(), &AbstractSystem::connectedToggled);
    entry(_component->menu(), "Connect")->trigger();
    QVERIFY(toggled.wait(5000));
    QVERIFY(_fixture->system->isConnected());
    // While a connection is up, a second Connect is refused with this box.
    QCOMPARE(boxShownBy(entry(_component->menu(), "Connect")),
             QStringList({"Already connected", "A connection to the device is already established"}));

    entry(_component->menu(), "Disconnect")->trigger();
    QVERIFY(toggled.wait(5000));
    QVERIFY(!_fixture->system->isConnected());
}

void TestDefaultMainMenuButtonGuiComponent::connectionSettingsStoreAndConnect() {
    VirtualUnit unit;
    VelicController::instance()->setDefaultSearchAddress(QString("127.0.0.1:%1").arg(unit.discoveryPort()));
    QString title;
    whenModal<ConnectionSettingsDialog>([&](ConnectionSettingsDialog* dialog) {
        title = dialog->windowTitle();
        // The dialog searched when it opened; the user picks the unit found.
        auto* tree = dialog->findChild<QTreeWidget*>("_FoundDevicesTree");
        // QTRY_COMPARE polls until the dialog's search has listed exactly one unit, the virtual
        // one.
        QTRY_COMPARE(tree->topLevelItemCount(), 1);
        dialog->findChild<QCheckBox*>("_ConnectOnStartupCheckBox")->setChecked(true);
        // Double-clicking the found unit closes the dialog with it. The component then stores its
        // settings and starts connecting.
        emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
    });
    QSignalSpy toggled(_fixture->system.get(), &AbstractSystem::connectedToggled);
    entry(_component->menu(), "Connection Settings")->trigger();
    QCOMPARE(title, QString("Connection Settings"));
    // AutoConnect comes from the checkbox ticked in the dialog. CommandPort comes from the unit
    // picked from the list.
    QCOMPARE(_fixture->settings->value("ConnectionSettings/AutoConnect").toBool(), true);
    QCOMPARE(_fixture->settings->value("ConnectionSettings/CommandPort").toInt(), unit.cmdPort());
    QVERIFY(toggled.wait(5000));
    QVERIFY(_fixture->system->isConnected());
    VelicController::instance()->setDefaultSearchAddress(QString());
}

void TestDefaultMainMenuButtonGuiComponent::connectionSettingsCancelledChangesNothing() {
    // The options are copied, changed and set back. Autosearch is off and TCP is not allowed, so
    // the dialog should open on the serial side with the chosen baud rate.
    ConnectionSettingsDialog::Options options = _component->connectionDialogOptions();
    options.no_autosearch = true;
    options.tcp_allowed = false;
    _component->setConnectionDialogOptions(options);
    _component->setDefaultBaudrate(19200);
    whenModal<ConnectionSettingsDialog>([&](ConnectionSettingsDialog* dialog) {
        // The component's options shape the dialog.
        QVERIFY(!dialog->tcpSelected());
        QCOMPARE(dialog->findChild<QComboBox*>("_BaudrateComboBox")->currentText(), QString("19200"));
        dialog->reject();
    });
    entry(_component->menu(), "Connection Settings")->trigger();
    // Rejecting the dialog writes no key at all and starts no connection.
    QVERIFY(_fixture->settings->allKeys().isEmpty());
    QVERIFY(!_fixture->system->isConnecting());
}

void TestDefaultMainMenuButtonGuiComponent::autosearchFollowsMainSettings() {
    QVERIFY(!_component->connectionDialogAutosearchDisabled());
    _component->setConnectionDialogAutosearchDisabled(true);
    QVERIFY(_component->execute("setup")); // no key stored: the product's choice stays
    QVERIFY(_component->connectionDialogAutosearchDisabled());
    // A stored "DisableConnectionDialogAutosearch" key overrides the product's choice on the next
    // setup.
    _fixture->settings->setValue("DisableConnectionDialogAutosearch", false);
    QVERIFY(_component->execute("setup"));
    QVERIFY(!_component->connectionDialogAutosearchDisabled());
}

void TestDefaultMainMenuButtonGuiComponent::systemInformationOfTheConnectedUnit() {
    // Not connected: nothing to show.
    QCOMPARE(boxShownBy(entry(_component->menu(), "System Information")),
             QStringList({"Not connected", "Not connected to a device"}));

    // The unit is started with a label argument, and the control command sets the system model it
    // reports. Both values are read back through the dialog.
    VirtualUnit unit(QString(), {"--label", "bench unit"});
    QCOMPARE(unit.control("set system-model \"Pelgra 780\""), QString("ok"));
    QVERIFY(connectTo(_fixture->system.get(), unit));
    QString title;
    QStringList values;
    whenModal<VelicSystemInfoDialog>([&](VelicSystemInfoDialog* dialog) {
        title = dialog->windowTitle();
        // The values are read while the dialog is still open, then accept() closes it. Indexes 3
        // and 4 are left unchecked below.
        values = dialog->infoWidget()->values();
        dialog->accept();
    });
    entry(_component->menu(), "System Information")->trigger();
    QCOMPARE(title, QString("Velic System Information"));
    // What the unit says of itself, read from it; where it is reached.
    QCOMPARE(values.value(0), QString("VU-0001"));
    QCOMPARE(values.value(1), QString("Pelgra 780"));
    QCOMPARE(values.value(2), QString("Sorvan smart"));
    QCOMPARE(values.value(5), QString("2.4.1"));
    QCOMPARE(values.value(6), QString("127.0.0.1"));
    QCOMPARE(values.value(7), QString::number(unit.cmdPort()));
    QCOMPARE(values.value(8), QString::number(unit.monPort()));
    QVERIFY(_fixture->system->isConnected());
}

void TestDefaultMainMenuButtonGuiComponent::aboutShowsTheAboutDialog() {
    QString product;
    whenModal<AboutDialog>([&](AboutDialog* dialog) {
        product = dialog->findChild<QLabel*>("_ProductLabel")->text();
        dialog->accept();
    });
    entry(_component->menu(), "About")->trigger();
    QVERIFY(product.startsWith("MIREL "));
    // The label text is HTML, so the angle brackets of the unknown product name appear escaped.
    QVERIFY(product.contains("&lt;UNKNOWN-PRODUCT&gt;"));
}

void TestDefaultMainMenuButtonGuiComponent::exitClosesWindow() {
    _fixture->window.show();
    entry(_component->menu(), "Exit")->trigger();
    // Exit closes the main window, so a window that was shown ends up hidden.
    QVERIFY(!_fixture->window.isVisible());
}

void TestDefaultMainMenuButtonGuiComponent::refusesWithoutButton() {
    // Records from init are cleared, so only messages from this setup are compared.
    _log->handler->records.clear();
    QLabel label;
    // A QLabel registered under the button's id makes setup fail with a type error rather than a
    // missing-resource error.
    _fixture->pool.setResource(&label, ResourcePool::MainMenuButtonId);
    QVERIFY(!_component->execute("setup"));
    QCOMPARE(_log->handler->titles(), QStringList({"Resource has wrong type"}));
}

void TestDefaultMainMenuButtonGuiComponent::refusesWithoutSystem() {
    _log->handler->records.clear();
    // The system in slot 0 is removed. The logged message names the resource with its slot and the
    // refusing component.
    _fixture->pool.setSystem(nullptr, 0);
    QVERIFY(!_component->execute("setup"));
    QCOMPARE(_log->handler->messages(),
             QStringList({"Resource: VelicSystem(0), Component: 'mirel::DefaultMainMenuButtonGuiComponent'"}));
}

QTEST_MAIN(TestDefaultMainMenuButtonGuiComponent)
#include "tst_defaultmainmenubuttonguicomponent.moc"
