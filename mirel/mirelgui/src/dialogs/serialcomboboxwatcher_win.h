#pragma once

#include "serialcomboboxwatcher.h"

namespace mirelWin {

// The serial port list as the system's device setup knows it: every present
// device of the setup class "Ports", its friendly name and its "PortName".
class SerialComboBoxWatcher : public mirel::SerialComboBoxWatcher {
    Q_OBJECT
public:
    explicit SerialComboBoxWatcher(bool descending, QObject* parent = nullptr);

    bool enumeratePorts(QList<mirel::SerialPortEntry>* ports) const override;
};

} // namespace mirelWin
