/*
 * Reads, writes and applies the connection settings kept under the "ConnectionSettings/" keys of a
 * QSettings. take() reads one key into a field only when the key is present and converts.
 * takeStored() runs it over all eight keys and decides whether the link the settings chose is
 * complete. Record::read fills a record whatever is missing, while the static read() and apply()
 * accept a record only when it is complete. configure() hands the record to the system's TCP or
 * serial setup.
 */
#include "storedconnectionsettings.h"

#include <velicsystem.h>

#include <QSettings>

namespace mirel {

const QString StoredConnectionSettings::AutoConnectKey = QStringLiteral("ConnectionSettings/AutoConnect");
const QString StoredConnectionSettings::IpNotSerialKey = QStringLiteral("ConnectionSettings/IpNotSerial");
const QString StoredConnectionSettings::IpAddressKey = QStringLiteral("ConnectionSettings/IpAddress");
const QString StoredConnectionSettings::CommandPortKey = QStringLiteral("ConnectionSettings/CommandPort");
const QString StoredConnectionSettings::MonitoringPortKey = QStringLiteral("ConnectionSettings/MonitoringPort");
const QString StoredConnectionSettings::SerialPortKey = QStringLiteral("ConnectionSettings/SerialPort");
const QString StoredConnectionSettings::SerialBaudrateKey = QStringLiteral("ConnectionSettings/SerialBaudrate");
const QString StoredConnectionSettings::SerialSettingsKey = QStringLiteral("ConnectionSettings/SerialSettings");

namespace {
// A stored value that does not convert (a port "x") counts as not stored.
template <class T> bool take(const QSettings* settings, const QString& key, T* field) {
    QVariant value = settings->value(key);
    // A missing key gives an invalid QVariant; on a failed conversion the field keeps its value.
    if (!value.isValid() || !value.canConvert<T>() || !value.convert(qMetaTypeId<T>()))
        return false;
    *field = value.value<T>();
    return true;
}

// Takes every stored key into `record`; true when the keys of the stored
// link type are all there.
bool takeStored(const QSettings* settings, StoredConnectionSettings::Record* record) {
    using S = StoredConnectionSettings;
    take(settings, S::AutoConnectKey, &record->auto_connect);
    // Without IpNotSerial stored, nothing counts as complete, even though the field's default
    // picks TCP.
    const bool link = take(settings, S::IpNotSerialKey, &record->ip_not_serial);
    // "&", not "&&": every stored key is taken, complete or not.
    const bool tcp = take(settings, S::IpAddressKey, &record->ip_address) &
                     take(settings, S::CommandPortKey, &record->command_port) &
                     take(settings, S::MonitoringPortKey, &record->monitoring_port);
    const bool serial = take(settings, S::SerialPortKey, &record->serial_port) &
                        take(settings, S::SerialBaudrateKey, &record->serial_baudrate) &
                        take(settings, S::SerialSettingsKey, &record->serial_settings);
    // Only the chosen link's keys matter: with IpNotSerial false and all three serial keys stored,
    // a missing IP address still gives true.
    return link && (record->ip_not_serial ? tcp : serial);
}
} // namespace

void StoredConnectionSettings::Record::read(const QSettings* settings) {
    // The completeness result is dropped here, so the record keeps every value it could take.
    if (settings)
        takeStored(settings, this);
}

std::optional<StoredConnectionSettings::Record> StoredConnectionSettings::read(const QSettings* settings) {
    Record record;
    // A null settings object also gives no record.
    if (!settings || !takeStored(settings, &record))
        return std::nullopt;
    return record;
}

void StoredConnectionSettings::Record::write(QSettings* settings) const {
    if (!settings)
        return;
    settings->setValue(AutoConnectKey, auto_connect);
    settings->setValue(IpNotSerialKey, ip_not_serial);
    settings->setValue(IpAddressKey, ip_address);
    settings->setValue(CommandPortKey, command_port);
    settings->setValue(MonitoringPortKey, monitoring_port);
    settings->setValue(SerialPortKey, serial_port);
    settings->setValue(SerialBaudrateKey, serial_baudrate);
    settings->setValue(SerialSettingsKey, serial_settings);
    // sync() writes the values out to storage now rather than at a later flush.
    settings->sync();
}

bool StoredConnectionSettings::Record::configure(VelicSystem* system) const {
    if (!system)
        return false;
    if (ip_not_serial)
        return system->setTcpConnection(ip_address, command_port, monitoring_port);
    // The baud rate is stored unsigned and passed on as int.
    return system->setSerialConnection(serial_port, static_cast<int>(serial_baudrate), serial_settings);
}

bool StoredConnectionSettings::apply(QSettings* settings, VelicSystem* system) {
    const std::optional<Record> record = read(settings);
    // configure() runs only when a complete record was read.
    return record && record->configure(system);
}

} // namespace mirel
