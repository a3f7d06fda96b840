/*
 * Lists the machine's serial ports in combo boxes and keeps the lists current. The watcher,
 * installed as an event filter, enumerates ports on each mouse press. fillSerialPortComboBox then
 * sorts them by serialPortNameLess, drops LPT entries and restores the earlier choice through
 * serialPortOfComboBox and selectSerialPort. Each item shows the friendly name and carries the
 * port name as its data, which is what serialPortOfComboBox returns.
 */
#include "serialcomboboxwatcher.h"

#ifdef Q_OS_WIN
#include "serialcomboboxwatcher_win.h"
#endif

#include <QComboBox>
#include <QEvent>
#include <QSerialPortInfo>

#include <algorithm>

namespace mirel {

namespace {
// Splits "ttyUSB10" into "ttyUSB" and "10"; the number part may be empty.
void splitTrailingNumber(const QString& name, QStringRef* prefix, QStringRef* number) {
    // Walks back over trailing digits: "COM" gives prefix "COM" and an empty number, while "12"
    // gives an empty prefix and number "12".
    int start = name.size();
    while (start > 0 && name.at(start - 1).isDigit())
        --start;
    *prefix = name.leftRef(start);
    *number = name.midRef(start);
}

QStringRef withoutLeadingZeros(const QStringRef& digits) {
    int start = 0;
    // Stops one short of the end so at least one digit is left: "007" gives "7" and "000" gives
    // "0".
    while (start < digits.size() - 1 && digits.at(start) == QLatin1Char('0'))
        ++start;
    return digits.mid(start);
}
} // namespace

bool serialPortNameLess(const QString& a, const QString& b) {
    QStringRef prefix_a, number_a, prefix_b, number_b;
    splitTrailingNumber(a, &prefix_a, &number_a);
    splitTrailingNumber(b, &prefix_b, &number_b);
    if (prefix_a == prefix_b && !number_a.isEmpty() && !number_b.isEmpty()) {
        // Compared as digit strings, so no length of number can overflow.
        const QStringRef digits_a = withoutLeadingZeros(number_a);
        const QStringRef digits_b = withoutLeadingZeros(number_b);
        // With zeros stripped, the shorter digit string is the smaller number: "2" against "10" is
        // decided by length, 1 < 2.
        if (digits_a.size() != digits_b.size())
            return digits_a.size() < digits_b.size();
        if (digits_a != digits_b)
            return digits_a < digits_b;
    }
    // Equal numbers such as "COM02" and "COM2" fall through to text order, which keeps the order
    // strict and puts COM02 first.
    return a < b;
}

void sortSerialPorts(QList<SerialPortEntry>* ports, bool descending) {
    // Descending swaps the arguments rather than negating the result, so the order stays strict;
    // stable_sort keeps entries with equal names in their input order.
    std::stable_sort(ports->begin(), ports->end(), [descending](const SerialPortEntry& a, const SerialPortEntry& b) {
        return descending ? serialPortNameLess(b.portName, a.portName) : serialPortNameLess(a.portName, b.portName);
    });
}

void fillSerialPortComboBox(QComboBox* box, QList<SerialPortEntry> ports, bool descending) {
    // Read before clear(), which drops the current item.
    const QString chosen = serialPortOfComboBox(box);
    sortSerialPorts(&ports, descending);
    box->clear();
    for (const SerialPortEntry& port : ports) {
        if (port.portName.startsWith(QLatin1String("LPT")))
            continue;
        // An empty friendly name falls back to the port name as the item's text.
        box->addItem(port.friendlyName.isEmpty() ? port.portName : port.friendlyName, port.portName);
    }
    selectSerialPort(box, chosen);
}

QString serialPortOfComboBox(const QComboBox* box) {
    const int index = box->currentIndex();
    if (!box->isEditable())
        return index >= 0 ? box->itemData(index).toString() : QString();
    const QString text = box->currentText().trimmed();
    // The current text matches the item's text only while the user has not typed over it. In that
    // case the item's port name is returned; otherwise the trimmed typed text is.
    if (index >= 0 && box->itemText(index) == box->currentText())
        return box->itemData(index).toString();
    return text;
}

void selectSerialPort(QComboBox* box, const QString& port) {
    if (port.isEmpty())
        return; // nothing chosen yet: the box offers its first port
    const int index = box->findData(port);
    // A port not in the list gives index -1, which clears the choice.
    box->setCurrentIndex(index);
    if (index < 0 && box->isEditable())
        box->setEditText(port);
}

SerialComboBoxWatcher::SerialComboBoxWatcher(bool descending, QObject* parent)
    : QObject(parent), _descending(descending) {}

SerialComboBoxWatcher* SerialComboBoxWatcher::create(bool descending, QObject* parent) {
#ifdef Q_OS_WIN
    return new mirelWin::SerialComboBoxWatcher(descending, parent);
#else
    return new SerialComboBoxWatcher(descending, parent);
#endif
}

bool SerialComboBoxWatcher::refresh(QComboBox* box) const {
    QList<SerialPortEntry> ports;
    // A press on an object that is not a combo box gives null here and changes nothing.
    if (!box || !enumeratePorts(&ports))
        return false;
    fillSerialPortComboBox(box, ports, _descending);
    return true;
}

bool SerialComboBoxWatcher::enumeratePorts(QList<SerialPortEntry>* ports) const {
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        // "USB serial adapter (ttyUSB0)": what the port is, and its name.
        QString what = info.description();
        if (what.isEmpty())
            what = info.manufacturer();
        // The label uses the description, else the manufacturer, else the bare port name. For
        // example, description "USB serial adapter" and name ttyUSB0 show as "USB serial adapter
        // (ttyUSB0)".
        const QString shown = what.isEmpty() ? info.portName() : QStringLiteral("%1 (%2)").arg(what, info.portName());
        ports->append({shown, info.portName()});
    }
    return true;
}

bool SerialComboBoxWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        refresh(qobject_cast<QComboBox*>(watched));
    // Returning false lets the press reach the box, so its popup opens on the refreshed list.
    return false;
}

} // namespace mirel
