#pragma once

#include <QString>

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
        // fields keep what they had.
        void read(const QSettings* settings);
        // Stores all eight keys.
        void write(QSettings* settings) const;
    };

    static const QString AutoConnectKey;
    static const QString IpNotSerialKey;
    static const QString IpAddressKey;
    static const QString CommandPortKey;
    static const QString MonitoringPortKey;
    static const QString SerialPortKey;
    static const QString SerialBaudrateKey;
    static const QString SerialSettingsKey;

    // Configures `system`'s link from `settings`: false when a needed key is
    // missing or the system refuses the values. Nothing is connected here.
    static bool apply(QSettings* settings, VelicSystem* system);
};

} // namespace mirel
