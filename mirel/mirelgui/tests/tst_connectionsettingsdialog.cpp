/*
 * Drives the connection settings dialog: which form the options choose, loading and storing the
 * ConnectionSettings group, field validators, discovery searches against virtual units on
 * loopback, and the connection test. Each test gets a fresh log recorder and a SystemWindowFixture
 * whose pool, settings and system the dialog is built on. The dialog is held through a QPointer,
 * so cleanup deletes it only if the test has not already done so. Searches are aimed by setting
 * the process-wide controller's default search address to a unit's discovery port, and cleanup
 * clears that address again. Results are read through foundSystems() and the tree rows, and modal
 * boxes are answered through answerNextBox and whenModal, which record their title and text.
 */
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <dialogs/connectionsettingsdialog.h>
#include <dialogs/velicsysteminfodialog.h>
#include <dialogs/velicsysteminfowidget.h>

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using namespace mirel;

namespace {
// Only the directory of PRODUCT_MODEL_PATH is used; the test model sits in a connectionsettings
// folder below it.
QString connectionTestModel() {
    return QFileInfo(QStringLiteral(PRODUCT_MODEL_PATH)).absolutePath() +
           "/connectionsettings/velic-dummy_system-information.xml";
}

// no_autosearch stops the dialog from searching as soon as it is shown, so only tests that ask for
// it start discovery; the test model gives the connection test something to load.
ConnectionSettingsDialog::Options quietOptions() {
    ConnectionSettingsDialog::Options options;
    options.no_autosearch = true;
    options.connection_test_model = connectionTestModel();
    return options;
}

// Typed child lookup by object name; null when missing, which formsByOptions uses to tell which
// fields a form contains.
template <class T> T* field(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

void click(QWidget* dialog, const char* button) { field<QPushButton>(dialog, button)->click(); }

// Points searches at `unit`'s discovery responder on loopback.
void searchAt(const VirtualUnit& unit) {
    mirel::VelicController::instance()->setDefaultSearchAddress(QString("127.0.0.1:%1").arg(unit.discoveryPort()));
}

// Presses "Search" and waits until discovery has handed over one system.
bool searchHandsOverOne(mirel::ConnectionSettingsDialog* dialog) {
    click(dialog, "_SearchButton");
    // qWaitFor processes events until the predicate holds and returns false if 5000 ms pass with
    // the count never at one.
    return QTest::qWaitFor([dialog] { return dialog->foundSystems().size() == 1; }, 5000);
}

// Each top-level row becomes "identification | IP address", taken from columns 0 and 1.
QStringList rows(QTreeWidget* tree) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts.append(tree->topLevelItem(i)->text(0) + " | " + tree->topLevelItem(i)->text(1));
    return texts;
}
} // namespace

class TestConnectionSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void formsByOptions_data();
    void formsByOptions();
    void storedSettingsRoundTrip();
    void readsOnlyStoredKeys();
    void refusesIncompleteSettings_data();
    void refusesIncompleteSettings();
    void portFieldsTakeExactlyAPort_data();
    void portFieldsTakeExactlyAPort();
    void ipFieldTakesDottedAddresses_data();
    void ipFieldTakesDottedAddresses();
    void searchListsTheUnitOnLoopback();
    void onlyTheCurrentSearchCounts();
    void typeFilterHidesOtherUnits();
    void unitFoundTwiceIsListedAndDeletedOnce();
    void systemZeroFoundAgainIsNotDeleted();
    void rowClickCopiesAndDoubleClickStores();
    void infoShowsTheUnit();
    void unitIdentityIsShownAsPlainText();
    void searchTargetsAreAddresses_data();
    void searchTargetsAreAddresses();
    void searchAtListedAddresses();
    void serialModeDoesNotSearch();
    void connectionTest_data();
    void connectionTest();
    void connectionTestOverSerialLine();

private:
    // Stores the new dialog in _dialog so cleanup deletes it; the options default to
    // quietOptions().
    ConnectionSettingsDialog* makeDialog(const ConnectionSettingsDialog::Options& options = quietOptions());
    // A shown dialog whose search has found `unit`; null if it found nothing.
    ConnectionSettingsDialog* shownWithUnitFound(const VirtualUnit& unit);

    RecordingDispatcher* _log = nullptr;
    SystemWindowFixture* _fixture = nullptr;
    // QPointer clears itself when a test deletes the dialog, so cleanup then deletes null, which
    // does nothing.
    QPointer<ConnectionSettingsDialog> _dialog;
};

void TestConnectionSettingsDialog::init() {
    _log = new RecordingDispatcher;
    _fixture = new SystemWindowFixture;
}

// The dialog is deleted first, while the fixture's pool and system that it was built on still
// exist.
void TestConnectionSettingsDialog::cleanup() {
    delete _dialog.data();
    VelicController::instance()->setDefaultSearchAddress(QString());
    delete _fixture;
    delete _log;
}

ConnectionSettingsDialog* TestConnectionSettingsDialog::makeDialog(const ConnectionSettingsDialog::Options& options) {
    _dialog = new ConnectionSettingsDialog(&_fixture->pool, options);
    return _dialog;
}

ConnectionSettingsDialog* TestConnectionSettingsDialog::shownWithUnitFound(const VirtualUnit& unit) {
    searchAt(unit);
    ConnectionSettingsDialog* dialog = makeDialog();
    dialog->show();
    return searchHandsOverOne(dialog) ? dialog : nullptr;
}

void TestConnectionSettingsDialog::formsByOptions_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("form");
    // Each row names the form widget expected for one combination of allowed transports.
    QTest::newRow("tcp only") << true << false << "ConnectionSettingsWidgetTcp";
    QTest::newRow("serial only") << false << true << "ConnectionSettingsWidgetSerial";
    QTest::newRow("both") << true << true << "ConnectionSettingsWidgetTcpSerial";
}

void TestConnectionSettingsDialog::formsByOptions() {
    QFETCH(bool, tcp);
    QFETCH(bool, serial);
    QFETCH(QString, form);
    ConnectionSettingsDialog::Options options = quietOptions();
    options.tcp_allowed = tcp;
    options.serial_allowed = serial;
    ConnectionSettingsDialog* dialog = makeDialog(options);

    QCOMPARE(dialog->windowTitle(), QString("Connection Settings"));
    // Only the form's object name is checked here; the field checks that follow show which parts
    // each form holds.
    QVERIFY(dialog->findChild<QWidget*>(form));
    QCOMPARE(field<QLineEdit>(dialog, "_IpAddressEdit") != nullptr, tcp);
    QCOMPARE(field<QTreeWidget>(dialog, "_FoundDevicesTree") != nullptr, tcp);
    QCOMPARE(field<QComboBox>(dialog, "_SerialPortComboBox") != nullptr, serial);
    // These controls exist in every form.
    QCOMPARE(field<QCheckBox>(dialog, "_ConnectOnStartupCheckBox")->text(), QString("Connect on Startup"));
    QCOMPARE(field<QPushButton>(dialog, "_SearchButton")->text(), QString("Search"));
    QCOMPARE(field<QPushButton>(dialog, "_TestConnectionButton")->text(), QString("Test Connection"));
    QCOMPARE(field<QPushButton>(dialog, "_ConnectButton")->text(), QString("Connect"));
    // TCP is the initial choice whenever it is allowed, including when both transports are
    // allowed.
    QCOMPARE(dialog->tcpSelected(), tcp);
    if (auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree")) {
        QCOMPARE(tree->headerItem()->text(0), QString("Identification"));
        QCOMPARE(tree->headerItem()->text(1), QString("IP Address"));
    }
    if (auto* baudrates = field<QComboBox>(dialog, "_BaudrateComboBox")) {
        QStringList listed;
        for (int i = 0; i < baudrates->count(); ++i)
            listed.append(baudrates->itemText(i));
        // With nothing stored and no option defaults, the baud rate is 9600 and the framing 8N1.
        QCOMPARE(listed, QStringList({"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"}));
        QCOMPARE(baudrates->currentText(), QString("9600"));
        QCOMPARE(field<QLineEdit>(dialog, "_SerialSettingsEdit")->text(), QString("8N1"));
    }
    if (tcp && serial) {
        // Each radio button enables its own group.
        auto* tcp_group = field<QGroupBox>(dialog, "_TcpGroupBox");
        auto* serial_group = field<QGroupBox>(dialog, "_SerialGroupBox");
        QCOMPARE(tcp_group->title(), QString("TCP/IP"));
        QCOMPARE(serial_group->title(), QString("Serial"));
        // TCP is checked at first, so only its group is enabled.
        QVERIFY(tcp_group->isEnabled() && !serial_group->isEnabled());
        field<QRadioButton>(dialog, "_SerialRadioButton")->setChecked(true);
        QVERIFY(!tcp_group->isEnabled() && serial_group->isEnabled());
        QVERIFY(!dialog->tcpSelected());
    }
}

void TestConnectionSettingsDialog::storedSettingsRoundTrip() {
    MirelSettings* settings = _fixture->settings;
    settings->setValue("ConnectionSettings/AutoConnect", true);
    settings->setValue("ConnectionSettings/IpNotSerial", false);
    settings->setValue("ConnectionSettings/IpAddress", "10.0.0.7");
    settings->setValue("ConnectionSettings/CommandPort", 4000);
    settings->setValue("ConnectionSettings/MonitoringPort", 4001);
    settings->setValue("ConnectionSettings/SerialPort", "ttyUSB3");
    settings->setValue("ConnectionSettings/SerialBaudrate", 115200);
    // Serial settings may carry more than the framing, as in "7E2,hw", and are shown exactly as
    // written.
    settings->setValue("ConnectionSettings/SerialSettings", "7E2,hw");
    // Flushes the values to the file that the later QSettings reads back.
    settings->sync();

    ConnectionSettingsDialog* dialog = makeDialog();
    QVERIFY(field<QCheckBox>(dialog, "_ConnectOnStartupCheckBox")->isChecked());
    // IpNotSerial false selects serial, yet the TCP fields are still filled from storage.
    QVERIFY(field<QRadioButton>(dialog, "_SerialRadioButton")->isChecked());
    QCOMPARE(field<QLineEdit>(dialog, "_IpAddressEdit")->text(), QString("10.0.0.7"));
    QCOMPARE(field<QLineEdit>(dialog, "_CommandPortEdit")->text(), QString("4000"));
    QCOMPARE(field<QLineEdit>(dialog, "_MonitoringPortEdit")->text(), QString("4001"));
    QCOMPARE(field<QComboBox>(dialog, "_SerialPortComboBox")->currentText(), QString("ttyUSB3"));
    QCOMPARE(field<QComboBox>(dialog, "_BaudrateComboBox")->currentText(), QString("115200"));
    QCOMPARE(field<QLineEdit>(dialog, "_SerialSettingsEdit")->text(), QString("7E2,hw"));

    // Back to TCP with another address; "Connect" stores all eight keys.
    field<QRadioButton>(dialog, "_TcpRadioButton")->setChecked(true);
    field<QLineEdit>(dialog, "_IpAddressEdit")->setText("192.168.0.1");
    field<QCheckBox>(dialog, "_ConnectOnStartupCheckBox")->setChecked(false);
    // Connect validates, stores and accepts the dialog.
    click(dialog, "_ConnectButton");
    QCOMPARE(dialog->result(), int(QDialog::Accepted));

    // A separate QSettings on the same file shows that the values reached the disk and not only
    // the in-memory settings.
    QSettings stored(settings->fileName(), QSettings::IniFormat);
    stored.beginGroup("ConnectionSettings");
    // Exactly eight keys: the fields of the transport not chosen are stored as well, and nothing
    // else is.
    QCOMPARE(stored.childKeys().size(), 8);
    QCOMPARE(stored.value("AutoConnect").toBool(), false);
    QCOMPARE(stored.value("IpNotSerial").toBool(), true);
    QCOMPARE(stored.value("IpAddress").toString(), QString("192.168.0.1"));
    QCOMPARE(stored.value("CommandPort").toInt(), 4000);
    QCOMPARE(stored.value("MonitoringPort").toInt(), 4001);
    QCOMPARE(stored.value("SerialPort").toString(), QString("ttyUSB3"));
    // The baud rate is stored as a number, not as the combo box text.
    QCOMPARE(stored.value("SerialBaudrate").toUInt(), 115200u);
    QCOMPARE(stored.value("SerialSettings").toString(), QString("7E2,hw"));
    // What Connect stored is accepted by StoredConnectionSettings::apply for the fixture's system.
    QVERIFY(StoredConnectionSettings::apply(settings, _fixture->system.get()));
}

void TestConnectionSettingsDialog::readsOnlyStoredKeys() {
    // Only two keys are stored, and one of them is unreadable.
    _fixture->settings->setValue("ConnectionSettings/CommandPort", 5555);
    _fixture->settings->setValue("ConnectionSettings/MonitoringPort", "not a port");
    ConnectionSettingsDialog::Options options = quietOptions();
    options.default_ip_address = "127.0.0.1";
    options.default_baudrate = 19200;
    options.default_serial_settings = "8E1";
    ConnectionSettingsDialog* dialog = makeDialog(options);
    // No IpNotSerial key is stored, so TCP is selected.
    QVERIFY(dialog->tcpSelected());
    // Fields with no stored key take the option defaults.
    QCOMPARE(field<QLineEdit>(dialog, "_IpAddressEdit")->text(), QString("127.0.0.1"));
    // A valid stored port takes precedence; no option overrides it.
    QCOMPARE(field<QLineEdit>(dialog, "_CommandPortEdit")->text(), QString("5555"));
    // The unreadable stored value is not shown; the field falls back to 1999.
    QCOMPARE(field<QLineEdit>(dialog, "_MonitoringPortEdit")->text(), QString("1999"));
    QCOMPARE(field<QComboBox>(dialog, "_BaudrateComboBox")->currentText(), QString("19200"));
    QCOMPARE(field<QLineEdit>(dialog, "_SerialSettingsEdit")->text(), QString("8E1"));
    // No AutoConnect key is stored, so the box is unchecked.
    QVERIFY(!field<QCheckBox>(dialog, "_ConnectOnStartupCheckBox")->isChecked());
}

void TestConnectionSettingsDialog::refusesIncompleteSettings_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    // Each row breaks one field, and "named" must match the field name quoted in the refusal.
    QTest::newRow("no address") << true << "_IpAddressEdit" << "" << "IP";
    QTest::newRow("address cut short") << true << "_IpAddressEdit" << "192.168.1" << "IP";
    QTest::newRow("no command port") << true << "_CommandPortEdit" << "" << "Command Port";
    QTest::newRow("no monitoring port") << true << "_MonitoringPortEdit" << "" << "Monitoring Port";
    QTest::newRow("no serial port") << false << "" << "" << "Serial Port";
    QTest::newRow("framing cut short") << false << "_SerialSettingsEdit" << "8N" << "Settings";
}

void TestConnectionSettingsDialog::refusesIncompleteSettings() {
    QFETCH(bool, tcp);
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, named);
    ConnectionSettingsDialog* dialog = makeDialog();
    // A valid address is set first, so each TCP row fails only on the edit it changes.
    field<QLineEdit>(dialog, "_IpAddressEdit")->setText("127.0.0.1");
    // Only the serial port row leaves the combo box empty; every other row gives it a valid port.
    field<QComboBox>(dialog, "_SerialPortComboBox")->setEditText(named == "Serial Port" ? "" : "ttyUSB0");
    field<QRadioButton>(dialog, tcp ? "_TcpRadioButton" : "_SerialRadioButton")->setChecked(true);
    if (!edit.isEmpty())
        dialog->findChild<QLineEdit*>(edit)->setText(text);
    dialog->show();

    QStringList shown;
    answerNextBox(&shown);
    click(dialog, "_ConnectButton");
    // The refusal leaves the dialog open and stores nothing, since IpNotSerial is written only by
    // a successful Connect.
    QTRY_COMPARE(shown, QStringList({"Connection settings invalid",
                                     QString("The field '%1' is empty or invalid.").arg(named)}));
    QVERIFY(dialog->isVisible());
    QVERIFY(!_fixture->settings->contains("ConnectionSettings/IpNotSerial"));

    // The connection test refuses the same fields.
    shown.clear();
    answerNextBox(&shown);
    click(dialog, "_TestConnectionButton");
    // The same check runs before a connection test.
    QTRY_COMPARE(shown.value(0), QString("Connection settings invalid"));
}

void TestConnectionSettingsDialog::portFieldsTakeExactlyAPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    // For the port validator every integer from 0 to 65535 is Acceptable. Empty is Intermediate,
    // so the field can be cleared while typing. Values above 65535, negatives, other characters
    // and a leading space are Invalid outright, so typing can never get past 65535.
    const int ok = QValidator::Acceptable, partial = QValidator::Intermediate, refused = QValidator::Invalid;
    for (const char* port : {"0", "1", "1998", "9999", "10000", "59999", "60009", "60789", "61999", "64999", "65036",
                             "65499", "65529", "65535"})
        QTest::newRow(port) << port << ok;
    QTest::newRow("empty") << "" << partial;
    // 65540 and 65600 begin like valid ports yet are refused outright rather than held as
    // Intermediate.
    for (const char* port : {"65536", "65540", "65600", "66000", "70000", "99999", "100000", "-1", "12a", " 80"})
        QTest::newRow(port) << port << refused;
}

void TestConnectionSettingsDialog::portFieldsTakeExactlyAPort() {
    QFETCH(QString, text);
    QFETCH(int, state);
    ConnectionSettingsDialog* dialog = makeDialog();
    // Both port edits must follow the same rule.
    for (const char* name : {"_CommandPortEdit", "_MonitoringPortEdit"}) {
        int position = 0;
        // validate takes the string by non-const reference, so each edit is given its own copy.
        QString probe = text;
        QCOMPARE(int(field<QLineEdit>(dialog, name)->validator()->validate(probe, position)), state);
    }
}

void TestConnectionSettingsDialog::ipFieldTakesDottedAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    // Only a complete dotted quad with octets of 0 to 255 is Acceptable; the other rows only have
    // to be something else.
    QTest::newRow("192.168.0.1") << "192.168.0.1" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << true;
    QTest::newRow("256.1.1.1") << "256.1.1.1" << false;
    QTest::newRow("1.2.3") << "1.2.3" << false;
    QTest::newRow("host name") << "unit.local" << false;
}

void TestConnectionSettingsDialog::ipFieldTakesDottedAddresses() {
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    QLineEdit* ip = field<QLineEdit>(makeDialog(), "_IpAddressEdit");
    int position = 0;
    QCOMPARE(ip->validator()->validate(text, position) == QValidator::Acceptable, acceptable);
}

void TestConnectionSettingsDialog::searchListsTheUnitOnLoopback() {
    VirtualUnit unit;
    // isReady confirms the unit is listening before the search is aimed at it.
    QVERIFY(unit.isReady());
    searchAt(unit);
    ConnectionSettingsDialog::Options options = quietOptions();
    // Autosearch is on here, so showing the dialog starts the search.
    options.no_autosearch = false;
    ConnectionSettingsDialog* dialog = makeDialog(options);
    auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree");

    dialog->show(); // searches at once
    QTRY_COMPARE(rows(tree), QStringList({"virtual unit | 127.0.0.1"}));
    // The dialog keeps the id of the search it started, which is the controller's latest one.
    QCOMPARE(dialog->searchId(), VelicController::instance()->searchId());
    // Watched through a QPointer so the test can see the system being deleted.
    QPointer<VelicSystem> found = dialog->foundSystems().value(0);
    QVERIFY(found);
    QCOMPARE(found->commandPort(), unit.cmdPort());

    // A new search starts from an empty list and lets the old systems go.
    click(dialog, "_SearchButton");
    // Pressing Search deletes the previous results at once, before any new answer arrives, and
    // empties the tree in the same step.
    QVERIFY(!found);
    QCOMPARE(tree->topLevelItemCount(), 0);
    // The unit then answers the new search.
    QTRY_COMPARE(tree->topLevelItemCount(), 1);
}

void TestConnectionSettingsDialog::onlyTheCurrentSearchCounts() {
    VirtualUnit unit;
    VelicController* controller = VelicController::instance();
    searchAt(unit);
    ConnectionSettingsDialog* dialog = makeDialog();
    auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree");
    QVERIFY(searchHandsOverOne(dialog));

    // A result of an older search belongs to whoever ran it.
    VelicSystem stray;
    // searchId() - 1 is an older search; a system reported under it is neither listed nor added to
    // foundSystems, and the stack-allocated stray stays with the test.
    emit controller->systemDiscovered(dialog->searchId() - 1, &stray);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(dialog->foundSystems().size(), 1);
    QVERIFY(!dialog->foundSystems().contains(&stray));
}

void TestConnectionSettingsDialog::typeFilterHidesOtherUnits() {
    // A unit that reports another system type and has no label.
    VirtualUnit other(QString(), {"--type", "Other laser", "--label", ""});
    searchAt(other);
    ConnectionSettingsDialog::Options options = quietOptions();
    // The filter is a regular expression that must match the whole system type.
    options.system_type_filter = "Sorvan.*";
    ConnectionSettingsDialog* dialog = makeDialog(options);
    QVERIFY(searchHandsOverOne(dialog));
    // A filtered unit still counts in foundSystems even though the tree does not list it.
    QPointer<VelicSystem> hidden = dialog->foundSystems().first();
    QCOMPARE(field<QTreeWidget>(dialog, "_FoundDevicesTree")->topLevelItemCount(), 0);

    // "Sorvan smart" matches the whole filter.
    VirtualUnit matching;
    searchAt(matching);
    click(dialog, "_SearchButton");
    QVERIFY(!hidden); // a unit not listed goes with the list all the same
    QTRY_COMPARE(rows(field<QTreeWidget>(dialog, "_FoundDevicesTree")), QStringList({"virtual unit | 127.0.0.1"}));
}

void TestConnectionSettingsDialog::unitFoundTwiceIsListedAndDeletedOnce() {
    // Without a label the serial number identifies the unit.
    VirtualUnit unit(QString(), {"--label", ""});
    VelicController* controller = VelicController::instance();
    searchAt(unit);
    ConnectionSettingsDialog* dialog = makeDialog();
    auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree");
    QVERIFY(searchHandsOverOne(dialog));
    QPointer<VelicSystem> found = dialog->foundSystems().first();

    // The same unit answering again (through a second network, say) hands over the same system.
    emit controller->systemDiscovered(dialog->searchId(), found.data());
    // Listed once, and identified by its serial number because the label is empty.
    QCOMPARE(rows(tree), QStringList({"VU-0001 | 127.0.0.1"}));
    // The repeated hand-over does not add a second entry.
    QCOMPARE(dialog->foundSystems().size(), 1);
    delete _dialog.data(); // a second delete would be caught by the address sanitizer
    // Deleting the dialog deletes the systems it found.
    QVERIFY(!found);
}

void TestConnectionSettingsDialog::systemZeroFoundAgainIsNotDeleted() {
    VirtualUnit unit;
    VelicSystem* system = _fixture->system.get();
    // The fixture's system already points at the unit, so discovery hands over that existing
    // system rather than a new one.
    QVERIFY(system->setTcpConnection("127.0.0.1", unit.cmdPort(), unit.monPort()));
    searchAt(unit);
    ConnectionSettingsDialog* dialog = makeDialog();
    QVERIFY(searchHandsOverOne(dialog));
    QCOMPARE(dialog->foundSystems().first(), system);

    QPointer<VelicSystem> guard(system);
    // A new search drops the list and deleting the dialog deletes found systems, yet the fixture's
    // system survives both.
    click(dialog, "_SearchButton");
    delete _dialog.data();
    QVERIFY(guard);
    // Its loaded model is intact: the object can still be looked up.
    QVERIFY(system->findObject("laser:en"));
}

void TestConnectionSettingsDialog::rowClickCopiesAndDoubleClickStores() {
    VirtualUnit unit;
    ConnectionSettingsDialog* dialog = shownWithUnitFound(unit);
    QVERIFY(dialog);
    auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree");

    QTreeWidgetItem* row = tree->topLevelItem(0);
    // A single click copies the address and both ports from the row and leaves the dialog open.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    QCOMPARE(field<QLineEdit>(dialog, "_IpAddressEdit")->text(), QString("127.0.0.1"));
    QCOMPARE(field<QLineEdit>(dialog, "_CommandPortEdit")->text(), QString::number(unit.cmdPort()));
    QCOMPARE(field<QLineEdit>(dialog, "_MonitoringPortEdit")->text(), QString::number(unit.monPort()));
    QVERIFY(dialog->isVisible());

    // After this edit, the double click must copy the row again before storing.
    field<QLineEdit>(dialog, "_CommandPortEdit")->setText("1");
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // The unit's command port is stored, not the "1" typed just before.
    QCOMPARE(_fixture->settings->value("ConnectionSettings/CommandPort").toInt(), unit.cmdPort());
    QVERIFY(StoredConnectionSettings::apply(_fixture->settings, _fixture->system.get()));
    // The system is now connected, which the keyboard step relies on.
    QVERIFY(_fixture->system->connectSync());

    // The keyboard's way: a row made current, then Enter.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    field<QLineEdit>(dialog, "_MonitoringPortEdit")->setText("2");
    tree->setCurrentItem(row);
    tree->setFocus();
    // Connected: leaving the link for new settings is asked first.
    QStringList asked;
    // Answers Yes to the question about disconnecting.
    answerNextBox(&asked, QMessageBox::Yes);
    // Enter on the current row acts like a double click: it copies the row, asks because the
    // system is connected, then stores and accepts.
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(asked, QStringList({"Connected", "Disconnect and connect with the new settings?"}));
    QCOMPARE(field<QLineEdit>(dialog, "_MonitoringPortEdit")->text(), QString::number(unit.monPort()));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void TestConnectionSettingsDialog::infoShowsTheUnit() {
    VirtualUnit unit;
    ConnectionSettingsDialog* dialog = shownWithUnitFound(unit);
    QVERIFY(dialog);
    auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree");
    // The info action works on the current row.
    tree->setCurrentItem(tree->topLevelItem(0));

    QStringList title;
    QStringList values;
    whenModal<VelicSystemInfoDialog>([&](VelicSystemInfoDialog* info) {
        title << info->windowTitle();
        values = info->infoWidget()->values();
        info->accept();
    });
    // The context menu's info slot is invoked by name; invokeMethod returns false if no such slot
    // exists.
    QVERIFY(QMetaObject::invokeMethod(dialog, "_deviceListCustomContextMenuInfo"));
    QCOMPARE(title, QStringList({"Velic System Information"}));
    // Nine values in the widget's order: identity fields, versions, the address and both ports.
    QCOMPARE(values, QStringList({"VU-0001", "Pelgra 1560", "Sorvan smart", "virtual unit", "2.0", "2.4.1",
                                  "127.0.0.1", QString::number(unit.cmdPort()), QString::number(unit.monPort())}));

    // Filling from null returns false and leaves all nine values empty.
    VelicSystemInfoWidget empty;
    QVERIFY(!empty.fill(nullptr));
    QCOMPARE(empty.values(), QStringList({"", "", "", "", "", "", "", "", ""}));
}

void TestConnectionSettingsDialog::unitIdentityIsShownAsPlainText() {
    // Values containing markup; the dialog must show them as characters and not render them.
    const QString serial = "<font color=red size=6>SN1</font><img src=/tmp/hostile-unit.png>";
    const QString firmware = "<h1>9.9</h1><a href=http://update.invalid>update here</a>";
    VirtualUnit unit(QString(), {"--serial-number", serial, "--firmware", firmware});
    // Sets the serial number again through the unit's control channel, which answers "ok".
    QCOMPARE(unit.control(QString("set serial-number \"%1\"").arg(serial)), QString("ok"));
    ConnectionSettingsDialog* dialog = shownWithUnitFound(unit);
    QVERIFY(dialog);
    auto* tree = field<QTreeWidget>(dialog, "_FoundDevicesTree");
    tree->setCurrentItem(tree->topLevelItem(0));

    // The information dialog: the values as characters.
    QStringList values;
    QList<Qt::TextFormat> formats;
    whenModal<VelicSystemInfoDialog>([&](VelicSystemInfoDialog* info) {
        values = info->infoWidget()->values();
        for (QLabel* label : info->findChildren<QLabel*>()) {
            // Collects the format of every label that shows one of the values exactly as written.
            if (label->text() == serial || label->text() == firmware)
                formats << label->textFormat();
        }
        info->accept();
    });
    QVERIFY(QMetaObject::invokeMethod(dialog, "_deviceListCustomContextMenuInfo"));
    QCOMPARE(values.value(0), serial);
    QCOMPARE(values.value(5), firmware);
    // Two such labels, both in plain text format.
    QCOMPARE(formats, QList<Qt::TextFormat>({Qt::PlainText, Qt::PlainText}));

    // The connection test's report quotes the unit as characters too.
    QVERIFY(QMetaObject::invokeMethod(dialog, "_setConnectionSettingsFromCurrentEntry"));
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        format = box->textFormat();
        box->close();
    });
    click(dialog, "_TestConnectionButton");
    QTRY_VERIFY(!text.isEmpty());
    // The serial number is quoted last, verbatim with its markup.
    QVERIFY2(text.endsWith("serial-number: '" + serial + "'"), qPrintable(text));
    QCOMPARE(format, Qt::PlainText);
}

void TestConnectionSettingsDialog::searchTargetsAreAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("targets"); // empty with `refused` set: refused
    QTest::addColumn<QString>("refused");
    // Blank text means broadcast and succeeds with no targets.
    QTest::newRow("empty: broadcast") << "  " << QStringList() << "";
    QTest::newRow("one") << "10.0.1.20" << QStringList({"10.0.1.20"}) << "";
    // Commas, semicolons and spaces all separate entries, a port suffix is kept, and a repeated
    // address appears once in first-seen order.
    QTest::newRow("list") << "10.0.1.20, 10.0.2.20;192.168.7.1:60010  10.0.1.20"
                          << QStringList({"10.0.1.20", "10.0.2.20", "192.168.7.1:60010"}) << "";
    // One bad entry refuses the whole text, and only that entry is reported, even when it follows
    // a valid address.
    QTest::newRow("host name") << "10.0.1.20, unit.example.com" << QStringList() << "unit.example.com";
    QTest::newRow("bad octet") << "256.1.1.1" << QStringList() << "256.1.1.1";
    // A port above 65535 refuses the entry, which is reported together with its port.
    QTest::newRow("bad port") << "10.0.0.1:65536" << QStringList() << "10.0.0.1:65536";
}

void TestConnectionSettingsDialog::searchTargetsAreAddresses() {
    QFETCH(QString, text);
    QFETCH(QStringList, targets);
    QFETCH(QString, refused);
    QStringList read;
    QString bad;
    // Returns true and fills `read` on success; on refusal it fills `bad`.
    QCOMPARE(ConnectionSettingsDialog::searchTargets(text, &read, &bad), refused.isEmpty());
    if (refused.isEmpty())
        QCOMPARE(read, targets);
    else
        QCOMPARE(bad, refused);
}

void TestConnectionSettingsDialog::searchAtListedAddresses() {
    // Two units that only answer where they are asked, and a third at the
    // address a plain search goes to.
    VirtualUnit first, second, elsewhere;
    QVERIFY(first.isReady() && second.isReady() && elsewhere.isReady());
    // The default address points at `elsewhere`, so only a search that ignores the field could
    // find it.
    searchAt(elsewhere);
    ConnectionSettingsDialog* dialog = makeDialog();
    dialog->show();
    auto* search_at = field<QLineEdit>(dialog, "_SearchAtEdit");
    QVERIFY(search_at);
    search_at->setText(QString("127.0.0.1:%1, 127.0.0.1:%2").arg(first.discoveryPort()).arg(second.discoveryPort()));
    click(dialog, "_SearchButton");
    // After both units answer, waiting two more search steps gives a late answer from `elsewhere`
    // time to show up and fail the port check.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->foundSystems().size(), 2, 5000);
    QTest::qWait(2 * VelicController::SearchStepMs);
    QSet<int> ports;
    for (VelicSystem* system : dialog->foundSystems())
        ports.insert(system->commandPort());
    QCOMPARE(ports, QSet<int>({first.cmdPort(), second.cmdPort()}));
    // A successful search stores the field text under ConnectionSettings/SearchAt.
    QCOMPARE(_fixture->settings->value("ConnectionSettings/SearchAt").toString(), search_at->text());

    // Not an address: refused before anything is sent.
    const uint before = VelicController::instance()->searchId();
    search_at->setText("127.0.0.1, unit.example.com");
    QStringList shown;
    answerNextBox(&shown);
    click(dialog, "_SearchButton");
    QTRY_COMPARE(shown.value(0), QString("Invalid search address"));
    QVERIFY(shown.value(1).startsWith("'unit.example.com' is no IPv4 address"));
    // An unchanged searchId shows that no search was started.
    QCOMPARE(VelicController::instance()->searchId(), before);

    // Empty again: the plain search.
    search_at->clear();
    click(dialog, "_SearchButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialog->foundSystems().size(), 1, 5000);
    QCOMPARE(dialog->foundSystems().first()->commandPort(), elsewhere.cmdPort());

    // The field is kept for the next time.
    search_at->setText("127.0.0.1");
    click(dialog, "_SearchButton");
    // A new dialog reads the field back from the settings.
    delete _dialog.data();
    ConnectionSettingsDialog* again = makeDialog();
    again->show();
    QCOMPARE(field<QLineEdit>(again, "_SearchAtEdit")->text(), QString("127.0.0.1"));
}

void TestConnectionSettingsDialog::serialModeDoesNotSearch() {
    ConnectionSettingsDialog::Options options = quietOptions();
    options.tcp_allowed = false;
    options.no_autosearch = false;
    ConnectionSettingsDialog* dialog = makeDialog(options);
    const uint before = VelicController::instance()->searchId();
    dialog->show(); // no search, and no box for one
    QCOMPARE(VelicController::instance()->searchId(), before);

    QStringList shown;
    answerNextBox(&shown);
    click(dialog, "_SearchButton");
    // In serial mode the Search button only shows this box.
    QTRY_COMPARE(shown, QStringList({"Not implemeneted", "Serial search is not implemented"}));
    QCOMPARE(VelicController::instance()->searchId(), before);
}

void TestConnectionSettingsDialog::connectionTest_data() {
    QTest::addColumn<QString>("unitModel"); // "none": no unit listening
    QTest::addColumn<QString>("testModel");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // %1, %2: command and monitoring port
    // Each row pairs the model the unit runs with the model the test loads; success quotes the
    // system type and the serial number.
    QTest::newRow("product unit") << "" << connectionTestModel() << "Connection test succeeded"
                                  << "Successfully established a connection to the device:\n\nsystem-type: 'Sorvan "
                                     "smart'\nserial-number: 'VU-0001'";
    // A unit running another model accepts the connection but lacks the expected identity.
    QTest::newRow("unit without identity") << TEST_UNIT_MODEL_PATH << connectionTestModel() << "Connection test failed"
                                           << "A connection was established, but the device does not respond as "
                                              "expected.";
    // The unit is stopped first, so the ports are real but nobody answers on them.
    QTest::newRow("nobody listening") << "none" << connectionTestModel() << "Connection test Error"
                                      << "Cannot connect to TCP device\n\nIP: 127.0.0.1\nCommand Port: %1\nMonitoring "
                                         "Port: %2";
    QTest::newRow("model missing") << "" << "/nonexistent/model.xml" << "Connection test Error"
                                   << "Default XML file does not exist";
    // An existing file that is not a model: product.ini in place of device.xml.
    QTest::newRow("model broken") << "" << QString(PRODUCT_MODEL_PATH).replace("device.xml", "product.ini")
                                  << "Connection test Error" << "Cannot load default XML file";
}

void TestConnectionSettingsDialog::connectionTest() {
    QFETCH(QString, unitModel);
    QFETCH(QString, testModel);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // For "none" a default unit is still started to obtain real port numbers, and then stopped.
    VirtualUnit unit(unitModel == "none" ? QString() : unitModel);
    QVERIFY(unit.isReady());
    const int command_port = unit.cmdPort(), monitoring_port = unit.monPort();
    if (unitModel == "none")
        unit.stop();

    ConnectionSettingsDialog::Options options = quietOptions();
    options.connection_test_model = testModel;
    ConnectionSettingsDialog* dialog = makeDialog(options);
    field<QLineEdit>(dialog, "_IpAddressEdit")->setText("127.0.0.1");
    field<QLineEdit>(dialog, "_CommandPortEdit")->setText(QString::number(command_port));
    field<QLineEdit>(dialog, "_MonitoringPortEdit")->setText(QString::number(monitoring_port));
    dialog->show();

    QStringList shown;
    answerNextBox(&shown);
    click(dialog, "_TestConnectionButton");
    // Only the refusal text carries placeholders, filled with the command port and then the
    // monitoring port.
    if (text.contains("%1"))
        text = text.arg(command_port).arg(monitoring_port);
    QTRY_COMPARE(shown, QStringList({title, text}));
    // The temporary system is gone and nothing is stored.
    QCOMPARE(dialog->findChildren<VelicSystem*>().size(), 0);
    QVERIFY(!_fixture->settings->contains("ConnectionSettings/IpNotSerial"));
    if (unitModel != "none")
        QTRY_COMPARE(unit.control("clients cmd"), QString("0"));
}

void TestConnectionSettingsDialog::connectionTestOverSerialLine() {
    // A unit reachable over a serial line at serialPath().
    VirtualUnit unit(QString(), {"--serial"});
    QVERIFY(unit.isReady());
    ConnectionSettingsDialog* dialog = makeDialog();
    field<QRadioButton>(dialog, "_SerialRadioButton")->setChecked(true);
    // The combo box is editable and accepts a path that is not in its list.
    field<QComboBox>(dialog, "_SerialPortComboBox")->setEditText(unit.serialPath());
    dialog->show();

    QStringList shown;
    answerNextBox(&shown);
    click(dialog, "_TestConnectionButton");
    QTRY_COMPARE(shown, QStringList({"Connection test succeeded",
                                     "Successfully established a connection to the device:\n\nsystem-type: 'Sorvan "
                                     "smart'\nserial-number: 'VU-0001'"}));
    // Connect after the test stores the serial path and IpNotSerial as false.
    click(dialog, "_ConnectButton");
    QCOMPARE(_fixture->settings->value("ConnectionSettings/SerialPort").toString(), unit.serialPath());
    QCOMPARE(_fixture->settings->value("ConnectionSettings/IpNotSerial").toBool(), false);
}

QTEST_MAIN(TestConnectionSettingsDialog)
#include "tst_connectionsettingsdialog.moc"
