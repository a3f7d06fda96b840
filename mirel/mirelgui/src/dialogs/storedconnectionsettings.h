#pragma once

#include <QString>

#include <optional>

class QSettings;

namespace mirel {

class VelicSystem;

// The connection settings as the main settings keep them, and the routine
// that applies them to a system (used by "Connect" and by auto-connect).
class StoredConnectionSettings {
public:
    // All eight values at once, as the connection settings dialog edits them.
    struct Record {
        bool auto_connect = false;
        bool ip_not_serial = true;
        QString ip_address;
        int command_port = 1998;
        int monitoring_port = 1999;
        QString serial_port;
        uint serial_baudrate = 9600;
        QString serial_settings = QStringLiteral("8N1");

        // Takes every key that holds a value from `settings`; the other
        // fields keep what they had (the dialog shows what is there).
        void read(const QSettings* settings);
        // Stores all eight keys.
        void write(QSettings* settings) const;
        // Configures `system`'s link (TCP or serial) from these values:
        // false when the system refuses them. Nothing is connected here.
        bool configure(VelicSystem* system) const;
    };

    // The stored record, or none when a key the stored link needs is
    // missing or does not convert (a port "x").
    static std::optional<Record> read(const QSettings* settings);

    static const QString AutoConnectKey;
    static const QString IpNotSerialKey;
    static const QString IpAddressKey;
    static const QString CommandPortKey;
    static const QString MonitoringPortKey;
    static const QString SerialPortKey;
    static const QString SerialBaudrateKey;
    static const QString SerialSettingsKey;

    // read() and configure() in one: false when a needed key is missing or
    // the system refuses the values. Nothing is connected here.
    static bool apply(QSettings* settings, VelicSystem* system);
};

} // namespace mirel
