#pragma once

#include <QString>

class QSettings;

namespace mirel {

class VelicSystem;

// The connection settings as the main settings keep them, and the routine
// that applies them to a system (used by "Connect" and by auto-connect).
class StoredConnectionSettings {
public:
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
