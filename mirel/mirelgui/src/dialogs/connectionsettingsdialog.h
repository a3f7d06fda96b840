#pragma once

#include "storedconnectionsettings.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirel {

class ResourcePool;
class SerialComboBoxWatcher;
class VelicSystem;

// How to reach the unit: over TCP (address and two ports) or a serial line
// (port, baud rate, framing), and whether to connect at start-up. Searches
// the network for units, tests a connection before it is stored, and stores
// all eight connection keys of the main settings when accepted ("Connect").
//
// Systems that discovery hands over are kept while listed and deleted with
// the list, except those the pool holds (system 0 found again) or that have
// a parent; each once, even when a unit answered twice.
class ConnectionSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // What the dialog offers and starts from (the main menu component holds
    // them for the product).
    struct Options {
        bool tcp_allowed = true;
        bool serial_allowed = true;
        bool no_autosearch = false; // no search when the dialog is shown
        bool serial_ports_descending = false;
        uint default_baudrate = 9600;
        QString default_serial_settings = QStringLiteral("8N1");
        // A found unit is listed only when its system type matches this
        // regular expression as a whole; empty: every unit.
        QString system_type_filter;
        QString default_ip_address;
        int default_command_port = 1998;
        int default_monitoring_port = 1999;
        // The model the connection test builds its temporary system from.
        QString connection_test_model = QStringLiteral(":/connectionsettings/velic-dummy_system-information.xml");
    };

    static const QString IpAddressPattern;
    // 0 to 65535, nothing else.
    static const QString PortPattern;
    // Data bits, parity, stop bits and optional flow control: "8N1", "7E2,hw".
    static const QString SerialSettingsPattern;
    static const QStringList Baudrates;
    // The "Search at" field, kept between runs.
    static const QString SearchAtKey;
    // The addresses of the "Search at" field: IPv4 addresses, each with an
    // optional ":port", separated by commas, semicolons or blanks; none for
    // a broadcast. False, naming the first bad part in `refused`, otherwise.
    static bool searchTargets(const QString& text, QStringList* targets, QString* refused);

    ConnectionSettingsDialog(ResourcePool* pool, const Options& options, QWidget* parent = nullptr);
    ~ConnectionSettingsDialog() override;

    // The settings as the fields show them. False when a field of the chosen
    // connection kind is empty or invalid; `field` then names it.
    bool fieldSettings(StoredConnectionSettings::Record* record, QString* field = nullptr) const;
    bool tcpSelected() const;
    // The number of the dialog's running search; 0 before the first.
    uint searchId() const { return _search_id; }
    // The systems discovery handed over since the last search started.
    QList<VelicSystem*> foundSystems() const;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private slots:
    void _deviceListCustomContextMenu(QPoint position);
    void _deviceListCustomContextMenuInfo();
    void _showNewDiscoveredSystem(uint searchID, mirel::VelicSystem* system);
    void _clearFoundSystems();
    void _startDeviceSearch();
    void _setConnectionSettingsFromEntry(QTreeWidgetItem* item);
    void _setConnectionSettingsFromCurrentEntry();
    void _setConnectionSettingsFromClickedEntry(QTreeWidgetItem* item, int column);
    void _setConnectionSettingsFromDoubleClickedEntryAndAccept(QTreeWidgetItem* item, int column);
    void _setTcpSettingsActive(bool active);
    void _setSerialSettingsActive(bool active);
    void _startConnectionTest();

private:
    QWidget* buildForm();
    void loadFields();
    void stopOwnSearch();
    bool listedByTypeFilter(const VelicSystem* system) const;
    QTreeWidgetItem* itemOf(const VelicSystem* system) const;
    VelicSystem* systemOf(const QTreeWidgetItem* item) const;
    void refuseInvalidField(const QString& field);
    // Connects a temporary system with `record`, reads what the unit says
    // about itself and reports the outcome in a box.
    void runConnectionTest(const StoredConnectionSettings::Record& record);

    QPointer<ResourcePool> _pool;
    Options _options;
    StoredConnectionSettings::Record _record;
    QList<QPointer<VelicSystem>> _found_systems;
    uint _search_id = 0;
    bool _searching = false;

    QLineEdit* _ip_address = nullptr;
    QLineEdit* _command_port = nullptr;
    QLineEdit* _monitoring_port = nullptr;
    QComboBox* _serial_port = nullptr;
    QComboBox* _baudrate = nullptr;
    QLineEdit* _serial_settings = nullptr;
    QCheckBox* _connect_on_startup = nullptr;
    QTreeWidget* _found_devices = nullptr;
    QLineEdit* _search_at = nullptr;
    QRadioButton* _tcp_radio = nullptr;
    QRadioButton* _serial_radio = nullptr;
    QGroupBox* _tcp_group = nullptr;
    QGroupBox* _serial_group = nullptr;
    SerialComboBoxWatcher* _serial_watcher = nullptr;
};

} // namespace mirel
