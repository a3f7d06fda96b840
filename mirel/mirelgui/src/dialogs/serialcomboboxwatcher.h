#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QComboBox;

namespace mirel {

// One serial port of the machine: the name shown and the name to open.
struct SerialPortEntry {
    QString friendlyName;
    QString portName;
};

// Port name order: trailing numbers behind the same prefix compare as
// numbers (ttyUSB2 before ttyUSB10, COM2 before COM10), anything else as text.
bool serialPortNameLess(const QString& a, const QString& b);
void sortSerialPorts(QList<SerialPortEntry>* ports, bool descending);

// Refills `box` with `ports` in port name order, parallel ports (LPT...)
// left out, keeping the choice: the entry of the port chosen before, or in
// an editable box the name typed before.
void fillSerialPortComboBox(QComboBox* box, QList<SerialPortEntry> ports, bool descending);
// The port to open: the chosen entry's port name, or the text typed into
// an editable box (a name such as ttyUSB0 or a path such as /dev/pts/3).
QString serialPortOfComboBox(const QComboBox* box);
// Chooses the entry of `port`; an editable box shows a port it does not
// list as typed text. An empty `port` leaves the choice as it is.
void selectSerialPort(QComboBox* box, const QString& port);

// Refreshes the port list of the combo boxes it is installed on at every
// mouse-button press, before the popup opens; the press goes on to the box.
// This one lists the ports through Qt's serial port module; on Windows
// create() gives mirelWin::SerialComboBoxWatcher, which asks the system's
// device setup instead.
class SerialComboBoxWatcher : public QObject {
    Q_OBJECT
public:
    explicit SerialComboBoxWatcher(bool descending, QObject* parent = nullptr);

    // The watcher for this platform.
    static SerialComboBoxWatcher* create(bool descending, QObject* parent = nullptr);

    // Refills `box` with the machine's ports; false (box unchanged) when they
    // cannot be listed.
    bool refresh(QComboBox* box) const;
    bool descending() const { return _descending; }

    // The machine's serial ports in any order; false when they cannot be listed.
    virtual bool enumeratePorts(QList<SerialPortEntry>* ports) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _descending;
};

} // namespace mirel
