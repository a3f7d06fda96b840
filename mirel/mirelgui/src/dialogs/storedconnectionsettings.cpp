#include "dialogs/storedconnectionsettings.h"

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
template <class T> void take(const QSettings* settings, const QString& key, T* field) {
    QVariant value = settings->value(key);
    if (value.isValid() && value.canConvert<T>() && value.convert(qMetaTypeId<T>()))
        *field = value.value<T>();
}
} // namespace

void StoredConnectionSettings::Record::read(const QSettings* settings) {
    if (!settings)
        return;
    take(settings, AutoConnectKey, &auto_connect);
    take(settings, IpNotSerialKey, &ip_not_serial);
    take(settings, IpAddressKey, &ip_address);
    take(settings, CommandPortKey, &command_port);
    take(settings, MonitoringPortKey, &monitoring_port);
    take(settings, SerialPortKey, &serial_port);
    take(settings, SerialBaudrateKey, &serial_baudrate);
    take(settings, SerialSettingsKey, &serial_settings);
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
    settings->sync();
}

bool StoredConnectionSettings::apply(QSettings* settings, VelicSystem* system) {
    if (!settings || !system || !settings->contains(IpNotSerialKey))
        return false;
    if (settings->value(IpNotSerialKey).toBool()) {
        if (!settings->contains(IpAddressKey) || !settings->contains(CommandPortKey) ||
            !settings->contains(MonitoringPortKey))
            return false;
        bool command_ok = false, monitoring_ok = false;
        const int command_port = settings->value(CommandPortKey).toInt(&command_ok);
        const int monitoring_port = settings->value(MonitoringPortKey).toInt(&monitoring_ok);
        if (!command_ok || !monitoring_ok)
            return false;
        return system->setTcpConnection(settings->value(IpAddressKey).toString(), command_port, monitoring_port);
    }
    if (!settings->contains(SerialPortKey) || !settings->contains(SerialBaudrateKey) ||
        !settings->contains(SerialSettingsKey))
        return false;
    bool baud_ok = false;
    const uint baudrate = settings->value(SerialBaudrateKey).toUInt(&baud_ok);
    if (!baud_ok)
        return false;
    return system->setSerialConnection(settings->value(SerialPortKey).toString(), static_cast<int>(baudrate),
                                       settings->value(SerialSettingsKey).toString());
}

} // namespace mirel
