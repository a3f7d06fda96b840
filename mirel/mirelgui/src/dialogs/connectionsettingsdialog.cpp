/*
 * Lets the user choose and store how the program connects to a unit, by TCP (IP address, command
 * and monitoring port) or by serial line (port, baudrate, settings), and optionally find units on
 * the network or test a connection. The constructor builds one of three forms by the allowed
 * transports, and loadFields fills it from option defaults overlaid by the stored record;
 * fieldSettings reads the form back into a copy of that record for both accept and the connection
 * test. Discovery runs through the shared VelicController: a search is started with an id, reports
 * for other ids are dropped, and found systems are tracked by QPointer so rows never point at
 * deleted objects. Closing the dialog by done or the destructor stops the dialog's own search and
 * deletes the found systems nobody else holds.
 */
#include "connectionsettingsdialog.h"

#include "plainmessagebox.h"

#include "serialcomboboxwatcher.h"
#include "velicsysteminfodialog.h"
#include "ui_connectionsettingswidgetserial.h"
#include "ui_connectionsettingswidgettcp.h"
#include "ui_connectionsettingswidgettcpserial.h"

#include <mirelmain/busycursor.h>
#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <veliccontroller.h>
#include <velicparameter.h>
#include <velicsystem.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace mirel {

// Settings key under which the search text is stored when a search starts and from which it is
// restored when the form is built.
const QString ConnectionSettingsDialog::SearchAtKey = QStringLiteral("ConnectionSettings/SearchAt");

namespace {
// Item data of a found unit's row.
enum EntryRole { IpRole = Qt::UserRole, CommandPortRole, MonitoringPortRole, SystemRole };

// The field's text when its validator accepts it as complete.
bool acceptable(const QLineEdit* edit) { return edit && edit->hasAcceptableInput(); }

// The stored value of a field that is not in use keeps its old value unless
// the field holds a complete one.
void takePort(const QLineEdit* edit, int* port) {
    // Example: a command port field holding "70000" fails PortPattern, so the record's port keeps
    // its earlier value instead of being overwritten.
    if (acceptable(edit))
        *port = edit->text().toInt();
}

// Reads the named parameter of the system as text; ok is true only when the parameter exists, the
// value is valid and the request error code is not negative. For a missing parameter the result is
// empty and ok is false.
QString readString(VelicSystem* system, const char* name, bool* ok) {
    *ok = false;
    auto* parameter = qobject_cast<VelicParameter*>(system->findObject(QString::fromLatin1(name)));
    if (!parameter)
        return QString();
    VelicRequestError error;
    const QVariant value = parameter->readValue(&error);
    *ok = value.isValid() && error.code >= 0;
    return value.toString();
}
} // namespace

const QString ConnectionSettingsDialog::IpAddressPattern = QStringLiteral(
    "(([01]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])\\.){3}([01]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])");
// Admits 0 to 65535 in decimal, including up to four digits with leading zeros such as "0080";
// 65536 matches none of the alternatives.
const QString ConnectionSettingsDialog::PortPattern =
    QStringLiteral("([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])");
// Data bits 5 to 8, parity N, O or E, stop bits 1, 1.5 or 2, then an optional suffix; for example
// "8N1" and "7E2,hw" are acceptable, "8N3" is not.
const QString ConnectionSettingsDialog::SerialSettingsPattern = QStringLiteral("[5-8][NOE](1|1\\.5|2)(,(no|sw|hw))?");
// Offered in the baudrate box; loadFields appends a stored rate that is missing from this list.
const QStringList ConnectionSettingsDialog::Baudrates = {"1200",  "2400",  "4800",  "9600",  "14400",
                                                         "19200", "38400", "57600", "115200"};

ConnectionSettingsDialog::ConnectionSettingsDialog(ResourcePool* pool, const Options& options, QWidget* parent)
    : QDialog(parent), _pool(pool), _options(options) {
    if (!_options.tcp_allowed && !_options.serial_allowed)
        _options.tcp_allowed = _options.serial_allowed = true; // a dialog without a way to connect helps nobody
    // An invalid filter is only reported here; listedByTypeFilter then lists every found unit
    // instead of none.
    if (!_options.system_type_filter.isEmpty() && !QRegularExpression(_options.system_type_filter).isValid())
        LogMessage(LogMessage::Warning)
            .setTitle(QStringLiteral("Invalid system type filter, every unit found is listed"))
            .setMessage(QStringLiteral("Filter: '%1'").arg(_options.system_type_filter))
            .dispatch();

    setWindowTitle(QStringLiteral("Connection Settings"));
    setObjectName(QStringLiteral("ConnectionSettingsDialog"));
    auto* layout = new QVBoxLayout(this);
    // buildForm must run before loadFields, which relies on the widget pointers it looks up.
    layout->addWidget(buildForm());
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("_ButtonBox"));
    QPushButton* connect_button = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connect_button->setObjectName(QStringLiteral("_ConnectButton"));
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectionSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConnectionSettingsDialog::reject);
    layout->addWidget(buttons);

    // Discovery reports reach every listener of the controller; _showNewDiscoveredSystem keeps
    // only those of this dialog's current search.
    connect(VelicController::instance(), &VelicController::systemDiscovered, this,
            &ConnectionSettingsDialog::_showNewDiscoveredSystem);
    loadFields();
}

ConnectionSettingsDialog::~ConnectionSettingsDialog() {
    // The search is stopped before the found systems are deleted, so no report arrives for a list
    // being torn down; _clearFoundSystems stops it again, which then does nothing.
    stopOwnSearch();
    _clearFoundSystems();
}

QWidget* ConnectionSettingsDialog::buildForm() {
    auto* form = new QWidget(this);
    // Only the form matching the allowed transports is built; widgets absent from it stay null
    // after findChild, which is why the rest of the class tests pointers such as _ip_address,
    // _serial_port and _tcp_radio before use.
    if (_options.tcp_allowed && _options.serial_allowed)
        Ui::ConnectionSettingsWidgetTcpSerial().setupUi(form);
    else if (_options.tcp_allowed)
        Ui::ConnectionSettingsWidgetTcp().setupUi(form);
    else
        Ui::ConnectionSettingsWidgetSerial().setupUi(form);

    _ip_address = form->findChild<QLineEdit*>(QStringLiteral("_IpAddressEdit"));
    _command_port = form->findChild<QLineEdit*>(QStringLiteral("_CommandPortEdit"));
    _monitoring_port = form->findChild<QLineEdit*>(QStringLiteral("_MonitoringPortEdit"));
    _serial_port = form->findChild<QComboBox*>(QStringLiteral("_SerialPortComboBox"));
    _baudrate = form->findChild<QComboBox*>(QStringLiteral("_BaudrateComboBox"));
    _serial_settings = form->findChild<QLineEdit*>(QStringLiteral("_SerialSettingsEdit"));
    _connect_on_startup = form->findChild<QCheckBox*>(QStringLiteral("_ConnectOnStartupCheckBox"));
    _found_devices = form->findChild<QTreeWidget*>(QStringLiteral("_FoundDevicesTree"));
    _tcp_radio = form->findChild<QRadioButton*>(QStringLiteral("_TcpRadioButton"));
    _serial_radio = form->findChild<QRadioButton*>(QStringLiteral("_SerialRadioButton"));
    _tcp_group = form->findChild<QGroupBox*>(QStringLiteral("_TcpGroupBox"));
    _serial_group = form->findChild<QGroupBox*>(QStringLiteral("_SerialGroupBox"));

    // The IP edit stands for the whole TCP group, so both port edits are taken to be present with
    // it.
    if (_ip_address) {
        _ip_address->setValidator(
            new QRegularExpressionValidator(QRegularExpression(IpAddressPattern), _ip_address));
        _command_port->setValidator(new QRegularExpressionValidator(QRegularExpression(PortPattern), _command_port));
        _monitoring_port->setValidator(
            new QRegularExpressionValidator(QRegularExpression(PortPattern), _monitoring_port));
    }
    if (_found_devices) {
        _found_devices->setHeaderLabels(QStringLiteral("Identification;IP Address").split(QLatin1Char(';')));
        _found_devices->setColumnWidth(0, 220);
        // A single click only copies the row into the fields; a double click also accepts.
        connect(_found_devices, &QTreeWidget::itemClicked, this,
                &ConnectionSettingsDialog::_setConnectionSettingsFromClickedEntry);
        connect(_found_devices, &QTreeWidget::itemDoubleClicked, this,
                &ConnectionSettingsDialog::_setConnectionSettingsFromDoubleClickedEntryAndAccept);
        // Enter on a row chosen with the keyboard (the dialog's "Connect" follows).
        connect(_found_devices, &QTreeWidget::itemActivated, this,
                &ConnectionSettingsDialog::_setConnectionSettingsFromCurrentEntry);
        connect(_found_devices, &QWidget::customContextMenuRequested, this,
                &ConnectionSettingsDialog::_deviceListCustomContextMenu);
    }
    // Likewise the serial combo box stands for the baudrate and settings fields.
    if (_serial_port) {
        _baudrate->addItems(Baudrates);
        _serial_settings->setValidator(
            new QRegularExpressionValidator(QRegularExpression(SerialSettingsPattern), _serial_settings));
        // The watcher filters the combo box's events and is refreshed in loadFields before the
        // stored port is selected.
        _serial_watcher = SerialComboBoxWatcher::create(_options.serial_ports_descending, this);
        _serial_port->installEventFilter(_serial_watcher);
    }
    // The radio buttons exist only in the combined form; each toggle enables or disables one group
    // box.
    if (_tcp_radio) {
        connect(_tcp_radio, &QRadioButton::toggled, this, &ConnectionSettingsDialog::_setTcpSettingsActive);
        connect(_serial_radio, &QRadioButton::toggled, this, &ConnectionSettingsDialog::_setSerialSettingsActive);
    }
    connect(form->findChild<QPushButton*>(QStringLiteral("_SearchButton")), &QPushButton::clicked, this,
            &ConnectionSettingsDialog::_startDeviceSearch);
    _search_at = form->findChild<QLineEdit*>(QStringLiteral("_SearchAtEdit"));
    // The last search text is restored from the main settings, when there are any.
    if (_search_at) {
        if (MirelSettings* settings = _pool ? _pool->mainSettings() : nullptr)
            _search_at->setText(settings->value(SearchAtKey).toString());
        connect(_search_at, &QLineEdit::returnPressed, this, &ConnectionSettingsDialog::_startDeviceSearch);
    }
    connect(form->findChild<QPushButton*>(QStringLiteral("_TestConnectionButton")), &QPushButton::clicked, this,
            &ConnectionSettingsDialog::_startConnectionTest);
    return form;
}

void ConnectionSettingsDialog::loadFields() {
    // Option defaults are set first so that record.read, given settings, overlays them; with no
    // settings the defaults stay. The transport is then forced to an allowed one: a stored TCP
    // choice with TCP not allowed becomes serial.
    _record.ip_not_serial = _options.tcp_allowed;
    _record.ip_address = _options.default_ip_address;
    _record.command_port = _options.default_command_port;
    _record.monitoring_port = _options.default_monitoring_port;
    _record.serial_baudrate = _options.default_baudrate;
    _record.serial_settings = _options.default_serial_settings;
    _record.read(_pool ? _pool->mainSettings() : nullptr);
    if (!_options.serial_allowed)
        _record.ip_not_serial = true;
    if (!_options.tcp_allowed)
        _record.ip_not_serial = false;

    _connect_on_startup->setChecked(_record.auto_connect);
    if (_ip_address) {
        _ip_address->setText(_record.ip_address);
        _command_port->setText(QString::number(_record.command_port));
        _monitoring_port->setText(QString::number(_record.monitoring_port));
    }
    if (_serial_port) {
        // Ports are refreshed before selecting, so a stored port that is currently present can be
        // found in the list.
        _serial_watcher->refresh(_serial_port);
        selectSerialPort(_serial_port, _record.serial_port);
        const QString baudrate = QString::number(_record.serial_baudrate);
        if (_baudrate->findText(baudrate) < 0)
            _baudrate->addItem(baudrate); // a rate stored by hand stays choosable
        _baudrate->setCurrentText(baudrate);
        _serial_settings->setText(_record.serial_settings);
    }
    if (_tcp_radio) {
        _tcp_radio->setChecked(_record.ip_not_serial);
        _serial_radio->setChecked(!_record.ip_not_serial);
        // Called directly because setChecked emits toggled only on a change, so a radio already in
        // the wanted state would leave its group's enabled state as built.
        _setTcpSettingsActive(_record.ip_not_serial);
        _setSerialSettingsActive(!_record.ip_not_serial);
    }
}

// Without radio buttons only one transport was built, and tcp_allowed tells which.
bool ConnectionSettingsDialog::tcpSelected() const {
    if (_tcp_radio)
        return _tcp_radio->isChecked();
    return _options.tcp_allowed;
}

// Copies every complete field into record, leaving the values of incomplete ones as they were,
// then checks only the fields of the chosen transport. Returns false with the first bad field's
// name in field, for example "Command Port" when the IP is complete but the command port is empty.
// Both accept and the connection test call it on a copy of _record.
bool ConnectionSettingsDialog::fieldSettings(StoredConnectionSettings::Record* record, QString* field) const {
    record->auto_connect = _connect_on_startup->isChecked();
    record->ip_not_serial = tcpSelected();
    if (_ip_address) {
        if (acceptable(_ip_address))
            record->ip_address = _ip_address->text();
        takePort(_command_port, &record->command_port);
        takePort(_monitoring_port, &record->monitoring_port);
    }
    if (_serial_port) {
        const QString port = serialPortOfComboBox(_serial_port);
        if (!port.isEmpty())
            record->serial_port = port;
        // A non-numeric baudrate gives 0, which the serial check below reports as invalid.
        record->serial_baudrate = _baudrate->currentText().toUInt();
        if (acceptable(_serial_settings))
            record->serial_settings = _serial_settings->text();
    }

    // The fields of the chosen connection must all be complete.
    QString invalid;
    if (record->ip_not_serial) {
        if (!acceptable(_ip_address))
            invalid = QStringLiteral("IP");
        else if (!acceptable(_command_port))
            invalid = QStringLiteral("Command Port");
        else if (!acceptable(_monitoring_port))
            invalid = QStringLiteral("Monitoring Port");
    } else {
        if (serialPortOfComboBox(_serial_port).isEmpty())
            invalid = QStringLiteral("Serial Port");
        else if (record->serial_baudrate == 0)
            invalid = QStringLiteral("Baudrate");
        else if (!acceptable(_serial_settings))
            invalid = QStringLiteral("Settings");
    }
    if (field)
        *field = invalid;
    return invalid.isEmpty();
}

void ConnectionSettingsDialog::refuseInvalidField(const QString& field) {
    QMessageBox::warning(this, QStringLiteral("Connection settings invalid"),
                         QStringLiteral("The field '%1' is empty or invalid.").arg(field));
}

// Works on a copy, so a refused field, a No answer or missing settings leave _record unchanged.
void ConnectionSettingsDialog::accept() {
    StoredConnectionSettings::Record record = _record;
    QString field;
    if (!fieldSettings(&record, &field)) {
        refuseInvalidField(field);
        return;
    }
    // Connected, "Connect" means a new link: say so before it happens. On No
    // the dialog stays open and nothing is stored.
    VelicSystem* system = velicSystem(_pool);
    if (system && (system->isConnected() || system->isConnecting())) {
        // The question runs a nested event loop in which the dialog could be deleted; the guard
        // stops the method from touching it afterwards.
        QPointer<ConnectionSettingsDialog> self(this);
        const QMessageBox::StandardButton answer =
            QMessageBox::question(this, QStringLiteral("Connected"),
                                  QStringLiteral("Disconnect and connect with the new settings?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (!self || answer != QMessageBox::Yes)
            return;
    }
    QSettings* settings = _pool ? _pool->mainSettings() : nullptr;
    if (!settings) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot store connection settings"))
            .setMessage(QStringLiteral("No main settings available"))
            .dispatch();
        return;
    }
    // Stored first, then kept as the dialog's record; QDialog::accept ends in done, which stops
    // the dialog's own search.
    record.write(settings);
    _record = record;
    QDialog::accept();
}

// Every way of closing, accept or reject, passes here, so the search started by the dialog never
// outlives it.
void ConnectionSettingsDialog::done(int result) {
    stopOwnSearch();
    QDialog::done(result);
}

void ConnectionSettingsDialog::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as restoring a minimized window,
    // so the automatic search starts only when the application itself shows the dialog.
    QDialog::showEvent(event);
    // Searching needs TCP: a serial dialog would only announce that it cannot search.
    if (!event->spontaneous() && !_options.no_autosearch && tcpSelected())
        _startDeviceSearch();
}

void ConnectionSettingsDialog::_setTcpSettingsActive(bool active) {
    if (_tcp_group)
        _tcp_group->setEnabled(active);
}

void ConnectionSettingsDialog::_setSerialSettingsActive(bool active) {
    if (_serial_group)
        _serial_group->setEnabled(active);
}

// Found units ----------------------------------------------------------

void ConnectionSettingsDialog::stopOwnSearch() {
    // The controller's current searchId is compared with the id this dialog got; _searching is
    // cleared even when another search is running, so late reports to this dialog are ignored.
    VelicController* controller = VelicController::instance();
    // Another search than ours belongs to someone else.
    if (_searching && controller->searchId() == _search_id)
        controller->stopSystemSearch();
    _searching = false;
}

// Returns only systems still alive; entries whose objects were deleted elsewhere are skipped by
// the QPointer test.
QList<VelicSystem*> ConnectionSettingsDialog::foundSystems() const {
    QList<VelicSystem*> systems;
    for (const QPointer<VelicSystem>& system : _found_systems) {
        if (system)
            systems.append(system.data());
    }
    return systems;
}

// Rows are cleared before any system is deleted, so no row still refers to a deleted object; the
// list is copied and emptied first so the deleting loop runs over a list nothing else changes.
void ConnectionSettingsDialog::_clearFoundSystems() {
    stopOwnSearch();
    if (_found_devices)
        _found_devices->clear();
    const QList<QPointer<VelicSystem>> found = _found_systems;
    _found_systems.clear();
    for (const QPointer<VelicSystem>& system : found) {
        // System 0 or a system somebody else keeps was only lent to the list.
        if (system && !system->parent() && !(_pool && _pool->holdsSystem(system.data())))
            delete system.data();
    }
}

// Each search starts from an empty list, deleting the previous results.
void ConnectionSettingsDialog::_startDeviceSearch() {
    _clearFoundSystems();
    if (!tcpSelected()) {
        QMessageBox::information(this, QStringLiteral("Not implemeneted"),
                                 QStringLiteral("Serial search is not implemented"));
        return;
    }
    QStringList targets;
    QString refused;
    // A refused entry aborts the search before the text is stored, so an invalid text is never
    // saved.
    if (_search_at && !searchTargets(_search_at->text(), &targets, &refused)) {
        plainMessageBox(this, QMessageBox::Warning, QStringLiteral("Invalid search address"),
                        QStringLiteral("'%1' is no IPv4 address (with an optional :port).\n\nSearch at one address "
                                       "or a list separated by commas or blanks; leave it empty to search the local "
                                       "network.")
                            .arg(refused));
        return;
    }
    if (MirelSettings* settings = _pool ? _pool->mainSettings() : nullptr)
        settings->setValue(SearchAtKey, _search_at ? _search_at->text().trimmed() : QString());
    // The returned id ties later discovery reports to this search.
    _search_id = VelicController::instance()->startSystemSearch(targets, true);
    _searching = true;
}

bool ConnectionSettingsDialog::searchTargets(const QString& text, QStringList* targets, QString* refused) {
    static const QRegularExpression address(QStringLiteral(
        "^((25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])"
        "(:([1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5]))?$"));
    QStringList found;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        if (!address.match(part).hasMatch()) {
            if (refused)
                *refused = part;
            return false;
        }
        if (!found.contains(part))
            found.append(part);
    }
    if (targets)
        *targets = found;
    return true;
}

// The filter must match the whole system type, as anchoredPattern wraps it; for example the filter
// "AB.*" lists type "ABC" but not "XABC". An invalid filter lists every system, as warned in the
// constructor.
bool ConnectionSettingsDialog::listedByTypeFilter(const VelicSystem* system) const {
    if (_options.system_type_filter.isEmpty())
        return true;
    const QRegularExpression filter(QRegularExpression::anchoredPattern(_options.system_type_filter));
    return !filter.isValid() || filter.match(system->systemType()).hasMatch();
}

// Linear scan over the rows, comparing each row's stored system with the given one.
QTreeWidgetItem* ConnectionSettingsDialog::itemOf(const VelicSystem* system) const {
    for (int row = 0; _found_devices && row < _found_devices->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = _found_devices->topLevelItem(row);
        if (systemOf(item) == system)
            return item;
    }
    return nullptr;
}

// The row stores the system's address as an integer; it is returned only if a live entry of
// _found_systems has that address, so a row of a deleted system yields null rather than a dangling
// pointer.
VelicSystem* ConnectionSettingsDialog::systemOf(const QTreeWidgetItem* item) const {
    if (!item)
        return nullptr;
    const auto* wanted = reinterpret_cast<const VelicSystem*>(item->data(0, SystemRole).value<quintptr>());
    for (const QPointer<VelicSystem>& system : _found_systems) {
        if (system && system.data() == wanted)
            return system.data();
    }
    return nullptr;
}

void ConnectionSettingsDialog::_showNewDiscoveredSystem(uint searchID, mirel::VelicSystem* system) {
    // Drops reports when no search of this dialog runs, when they belong to another search id, or
    // when there is no list to show them in.
    if (!system || !_searching || searchID != _search_id || !_found_devices)
        return;
    // Taken even when not listed, so that it goes with the list.
    if (!_found_systems.contains(system))
        _found_systems.append(system);
    if (!listedByTypeFilter(system))
        return;
    // A unit that answers twice keeps one row.
    QTreeWidgetItem* item = itemOf(system);
    if (!item) {
        item = new QTreeWidgetItem(_found_devices);
        item->setData(0, SystemRole, QVariant::fromValue(reinterpret_cast<quintptr>(system)));
    }
    // Rows show the label, or the serial number when the label is empty; ports are kept masked to
    // their low 16 bits, the range of a TCP port.
    const QString label = system->label();
    item->setText(0, label.isEmpty() ? system->serialNumber() : label);
    item->setText(1, system->ipAddress());
    item->setData(0, IpRole, system->ipAddress());
    item->setData(0, CommandPortRole, system->commandPort() & 0xFFFF);
    item->setData(0, MonitoringPortRole, system->monitoringPort() & 0xFFFF);
}

// Only the TCP fields are filled; nothing happens without them, as in a serial-only form.
void ConnectionSettingsDialog::_setConnectionSettingsFromEntry(QTreeWidgetItem* item) {
    if (!item || !_ip_address)
        return;
    _ip_address->setText(item->data(0, IpRole).toString());
    _command_port->setText(QString::number(item->data(0, CommandPortRole).toInt()));
    _monitoring_port->setText(QString::number(item->data(0, MonitoringPortRole).toInt()));
}

void ConnectionSettingsDialog::_setConnectionSettingsFromCurrentEntry() {
    if (_found_devices)
        _setConnectionSettingsFromEntry(_found_devices->currentItem());
}

void ConnectionSettingsDialog::_setConnectionSettingsFromClickedEntry(QTreeWidgetItem* item, int) {
    _setConnectionSettingsFromEntry(item);
}

// accept may still refuse, for example when the row's stored address fails the IP validator, and
// the dialog then stays open.
void ConnectionSettingsDialog::_setConnectionSettingsFromDoubleClickedEntryAndAccept(QTreeWidgetItem* item, int) {
    _setConnectionSettingsFromEntry(item);
    accept();
}

void ConnectionSettingsDialog::_deviceListCustomContextMenu(QPoint position) {
    QTreeWidgetItem* item = _found_devices ? _found_devices->itemAt(position) : nullptr;
    if (!item)
        return;
    // Made current so that the Info action, which reads the current item, acts on the clicked row.
    _found_devices->setCurrentItem(item);
    QMenu menu(this);
    menu.addAction(QStringLiteral("Info"), this, &ConnectionSettingsDialog::_deviceListCustomContextMenuInfo);
    // exec blocks until the menu closes, so the menu on the stack lives as long as it is shown.
    menu.exec(_found_devices->viewport()->mapToGlobal(position));
}

void ConnectionSettingsDialog::_deviceListCustomContextMenuInfo() {
    VelicSystem* system = systemOf(_found_devices ? _found_devices->currentItem() : nullptr);
    if (!system)
        return;
    // Shown modal on the stack, so it closes before the method returns.
    VelicSystemInfoDialog info(system, this);
    info.exec();
}

// Connection test --------------------------------------------------------

void ConnectionSettingsDialog::_startConnectionTest() {
    // Tests the fields as they stand without storing them; _record stays untouched.
    StoredConnectionSettings::Record record = _record;
    QString field;
    if (!fieldSettings(&record, &field)) {
        refuseInvalidField(field);
        return;
    }
    runConnectionTest(record);
}

void ConnectionSettingsDialog::runConnectionTest(const StoredConnectionSettings::Record& record) {
    const QString error_title = QStringLiteral("Connection test Error");
    // Parented, so that discovery, should it report this system, never takes it.
    auto system = std::make_unique<VelicSystem>(nullptr);
    system->setParent(this);

    // The test system needs a model before it can connect, built here from the XML file named in
    // the options; on any failure the unique_ptr deletes the system on return.
    QFile model(_options.connection_test_model);
    if (!model.exists()) {
        QMessageBox::critical(this, error_title, QStringLiteral("Default XML file does not exist"));
        return;
    }
    if (!model.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, error_title, QStringLiteral("Cannot open default XML file"));
        return;
    }
    const QByteArray xml = model.readAll();
    if (!system->buildModel(xml.constData())) {
        QMessageBox::critical(this, error_title, QStringLiteral("Cannot load default XML file"));
        return;
    }

    // Busy while the test blocks on the unit; no wait cursor over the boxes.
    std::unique_ptr<BusyCursor> busy = std::make_unique<BusyCursor>();
    // configure is evaluated first, and connectSync is attempted only when it succeeds.
    const bool connected = record.configure(system.get()) && system->connectSync();
    if (!connected) {
        const QString text =
            record.ip_not_serial
                ? QStringLiteral("Cannot connect to TCP device\n\nIP: %1\nCommand Port: %2\nMonitoring Port: %3")
                      .arg(record.ip_address)
                      .arg(record.command_port)
                      .arg(record.monitoring_port)
                : QStringLiteral("Cannot connect to serial device\n\nSerial Port: %1\nBaudrate: %2\nSerial Settings: %3")
                      .arg(record.serial_port)
                      .arg(record.serial_baudrate)
                      .arg(record.serial_settings);
        busy.reset();
        QMessageBox::critical(this, error_title, text);
        return;
    }

    // Success means the system-type parameter could be read; label and serial number are added
    // only when readable and not empty.
    bool ok = false;
    const QString type = readString(system.get(), "system-type", &ok);
    QString text;
    if (ok) {
        text = QStringLiteral("Successfully established a connection to the device:\n\nsystem-type: '%1'").arg(type);
        bool label_ok = false, number_ok = false;
        const QString label = readString(system.get(), "system-label", &label_ok);
        if (label_ok && !label.isEmpty())
            text += QStringLiteral("\nsystem-label: '") + label + QStringLiteral("'");
        const QString number = readString(system.get(), "serial-number", &number_ok);
        if (number_ok && !number.isEmpty())
            text += QStringLiteral("\nserial-number: '") + number + QStringLiteral("'");
    }
    // Nothing stays connected while the outcome is on screen.
    system->disconnectSync();
    // The system is deleted before the busy cursor ends, so the wait cursor covers its teardown
    // too.
    system.reset();
    busy.reset();

    // A connection that came up but gave no readable system type counts as failed.
    if (ok)
        plainMessageBox(this, QMessageBox::Information, QStringLiteral("Connection test succeeded"), text);
    else
        QMessageBox::warning(this, QStringLiteral("Connection test failed"),
                             QStringLiteral("A connection was established, but the device does not respond as "
                                            "expected."));
}

} // namespace mirel
