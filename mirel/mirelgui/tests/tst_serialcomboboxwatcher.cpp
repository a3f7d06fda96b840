/*
 * Tests the serial port combo box helpers and the watcher that fills a box when it is pressed.
 * entriesOf turns port names into entries, and portsIn reads back each item's data, so checks
 * compare port names in listed order. FixedPortsWatcher overrides enumeratePorts with a fixed list
 * and counts its calls, so a test can see one enumeration per mouse press. The ordering cases are
 * table driven, while the last test runs the platform watcher against whatever ports the machine
 * reports.
 */
#include <dialogs/serialcomboboxwatcher.h>

#include <QtTest>

#include <QComboBox>

using namespace mirel;

namespace {
// Each entry's first member is "Port <name>" and its second is the bare name; listsInPortNameOrder
// and keepsTheChoiceOnRefill rely on the first becoming the item text and the second the item
// data.
QList<SerialPortEntry> entriesOf(const QStringList& names) {
    QList<SerialPortEntry> entries;
    for (const QString& name : names)
        entries.append({QStringLiteral("Port %1").arg(name), name});
    return entries;
}

// Reads item data rather than text, so the result lists port names in display order whatever the
// friendly names say.
QStringList portsIn(const QComboBox& box) {
    QStringList ports;
    for (int i = 0; i < box.count(); ++i)
        ports.append(box.itemData(i).toString());
    return ports;
}

// The machine's ports as a fixed list: what a machine with these adapters would report.
class FixedPortsWatcher : public SerialComboBoxWatcher {
public:
    FixedPortsWatcher(bool descending, QList<SerialPortEntry> ports)
        : SerialComboBoxWatcher(descending), _ports(std::move(ports)) {}
    // The override is const, so the call count lives in a mutable member; enumeration always
    // succeeds with a copy of the fixed list.
    bool enumeratePorts(QList<SerialPortEntry>* ports) const override {
        ++asked;
        *ports = _ports;
        return true;
    }
    mutable int asked = 0;

private:
    QList<SerialPortEntry> _ports;
};
} // namespace

class TestSerialComboBoxWatcher : public QObject {
    Q_OBJECT
private slots:
    void listsInPortNameOrder_data();
    void listsInPortNameOrder();
    void keepsTheChoiceOnRefill();
    void keepsATypedPathOnRefill();
    void refreshesOnEveryPress();
    void machinePortsShowWhatTheyAre();
};

// Each row gives raw names, the descending flag and the expected order of port names. Digits
// compare by value and the text before them compares as text: COM10, COM2, COM1 ascending gives
// COM1, COM2, COM10, and ttyACM, ttyS, ttyUSB sort before their numbers. Descending reverses the
// whole order, and LPT names never appear.
void TestSerialComboBoxWatcher::listsInPortNameOrder_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("COM ascending") << QStringList{"COM10", "COM2", "COM1"} << false
                                   << QStringList{"COM1", "COM2", "COM10"};
    QTest::newRow("COM descending") << QStringList{"COM10", "COM2", "COM1"} << true
                                    << QStringList{"COM10", "COM2", "COM1"};
    QTest::newRow("no parallel ports") << QStringList{"LPT1", "COM3", "LPT2"} << false << QStringList{"COM3"};
    QTest::newRow("numbers within a prefix") << QStringList{"ttyUSB10", "ttyUSB2", "ttyS0", "ttyACM1", "ttyUSB0"}
                                             << false
                                             << QStringList{"ttyACM1", "ttyS0", "ttyUSB0", "ttyUSB2", "ttyUSB10"};
    QTest::newRow("prefixes as text, descending") << QStringList{"ttyS1", "ttyUSB1", "ttyS12"} << true
                                                  << QStringList{"ttyUSB1", "ttyS12", "ttyS1"};
    // Both long numbers exceed what a qint64 holds, yet the row expects them ordered by value
    // after tty7.
    QTest::newRow("longer numbers than an int holds")
        << QStringList{"tty99999999999999999999", "tty100000000000000000000", "tty7"} << false
        << QStringList{"tty7", "tty99999999999999999999", "tty100000000000000000000"};
    // Leading zeros don't change the value, so tty010 counts as 10 and follows tty9.
    QTest::newRow("leading zeros") << QStringList{"tty010", "tty9", "tty0"} << false
                                   << QStringList{"tty0", "tty9", "tty010"};
    QTest::newRow("names without numbers") << QStringList{"serial-b", "serial-a", "COM1"} << false
                                           << QStringList{"COM1", "serial-a", "serial-b"};
}

void TestSerialComboBoxWatcher::listsInPortNameOrder() {
    QFETCH(QStringList, names);
    QFETCH(bool, descending);
    QFETCH(QStringList, listed);
    QComboBox box;
    fillSerialPortComboBox(&box, entriesOf(names), descending);
    QCOMPARE(portsIn(box), listed);
    QCOMPARE(box.itemText(0), "Port " + listed.first());
}

// Refilling with COM2 added moves COM4 from index 1 to index 2, and the selection follows the port
// rather than the index.
void TestSerialComboBoxWatcher::keepsTheChoiceOnRefill() {
    QComboBox box;
    fillSerialPortComboBox(&box, entriesOf({"COM1", "COM4"}), false);
    selectSerialPort(&box, "COM4");
    QCOMPARE(serialPortOfComboBox(&box), QString("COM4"));
    // An adapter was plugged in: the list grows, the choice stays.
    fillSerialPortComboBox(&box, entriesOf({"COM1", "COM4", "COM2"}), false);
    QCOMPARE(portsIn(box), QStringList({"COM1", "COM2", "COM4"}));
    QCOMPARE(box.currentText(), QString("Port COM4"));
    QCOMPARE(serialPortOfComboBox(&box), QString("COM4"));
}

// In an editable box, a typed path that matches no entry is the port returned, and a refill leaves
// it in place. Selecting a name that is not listed also puts it into the edit text.
void TestSerialComboBoxWatcher::keepsATypedPathOnRefill() {
    QComboBox box;
    box.setEditable(true);
    fillSerialPortComboBox(&box, entriesOf({"ttyUSB0"}), false);
    QCOMPARE(serialPortOfComboBox(&box), QString("ttyUSB0"));
    box.setEditText("/dev/pts/7");
    QCOMPARE(serialPortOfComboBox(&box), QString("/dev/pts/7"));
    fillSerialPortComboBox(&box, entriesOf({"ttyUSB0", "ttyUSB1"}), false);
    QCOMPARE(box.currentText(), QString("/dev/pts/7"));
    QCOMPARE(serialPortOfComboBox(&box), QString("/dev/pts/7"));
    // A stored port that is not plugged in shows as typed.
    selectSerialPort(&box, "ttyUSB9");
    QCOMPARE(serialPortOfComboBox(&box), QString("ttyUSB9"));
}

// The watcher acts only as an event filter: the box stays empty until pressed, each press
// enumerates again, and with descending set COM3 is listed before COM1. hidePopup between presses
// lets the second press open the list afresh.
void TestSerialComboBoxWatcher::refreshesOnEveryPress() {
    QComboBox box;
    box.setEditable(true);
    FixedPortsWatcher watcher(true, entriesOf({"COM1", "COM3"}));
    box.installEventFilter(&watcher);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.count(), 0);

    QTest::mousePress(&box, Qt::LeftButton);
    QCOMPARE(watcher.asked, 1);
    QCOMPARE(portsIn(box), QStringList({"COM3", "COM1"}));
    box.hidePopup();
    QTest::mousePress(&box, Qt::LeftButton);
    QCOMPARE(watcher.asked, 2);
    box.hidePopup();
}

// Friendly names either end in the port name in brackets or equal it. refresh must add exactly as
// many items as enumeratePorts returned.
void TestSerialComboBoxWatcher::machinePortsShowWhatTheyAre() {
    // Whatever this machine has (often nothing): each entry is named after its port.
    QScopedPointer<SerialComboBoxWatcher> watcher(SerialComboBoxWatcher::create(false));
    QList<SerialPortEntry> ports;
    QVERIFY(watcher->enumeratePorts(&ports));
    for (const SerialPortEntry& port : ports) {
        QVERIFY(!port.portName.isEmpty());
        QVERIFY2(port.friendlyName.endsWith("(" + port.portName + ")") || port.friendlyName == port.portName,
                 qPrintable(port.friendlyName));
    }
    QComboBox box;
    QVERIFY(watcher->refresh(&box));
    QCOMPARE(box.count(), ports.size());
}

QTEST_MAIN(TestSerialComboBoxWatcher)
#include "tst_serialcomboboxwatcher.moc"
