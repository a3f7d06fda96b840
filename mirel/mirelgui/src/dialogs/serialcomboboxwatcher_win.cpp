/*
 * Lists COM and LPT ports through the Windows setup API. Every present device of the "Ports" setup
 * class gives its friendly name from the device registry property and its port name from the
 * "PortName" value of its device key. LPT entries are dropped later by fillSerialPortComboBox.
 */
#include "serialcomboboxwatcher_win.h"

#include <windows.h>

#include <setupapi.h>

namespace mirelWin {

namespace {
// The setup class "Ports" (COM and LPT ports).
const GUID PortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
} // namespace

SerialComboBoxWatcher::SerialComboBoxWatcher(bool descending, QObject* parent)
    : mirel::SerialComboBoxWatcher(descending, parent) {}

bool SerialComboBoxWatcher::enumeratePorts(QList<mirel::SerialPortEntry>* ports) const {
    HDEVINFO devices = SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device;
    // Must be set before SetupDiEnumDeviceInfo fills the structure.
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        wchar_t friendly[256] = {};
        // One wchar_t is held back so the zeroed buffer stays terminated. On failure the name is
        // emptied, and the combo box then shows the port name instead.
        if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<PBYTE>(friendly), sizeof(friendly) - sizeof(wchar_t),
                                               nullptr))
            friendly[0] = L'\0';
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        char name[256] = {};
        // As with the friendly name, one byte is held back for the terminator; devices without a
        // string PortName are skipped.
        DWORD size = sizeof(name) - 1;
        DWORD type = 0;
        const LONG rc = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        ports->append({QString::fromWCharArray(friendly), QString::fromLocal8Bit(name)});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return true;
}

} // namespace mirelWin
