// The switches' delay after a click (toggle button, check box, combo box)
// and the other widgets' looks and values.
#include <widgets/mirelbistateled.h>
#include <widgets/mirelcheckbox.h>
#include <widgets/mirelcombobox.h>
#include <widgets/mirelcommandbutton.h>
#include <widgets/mireldoublegrouphsliderspinbox.h>
#include <widgets/mirellabel.h>
#include <widgets/mirelledtogglebutton.h>
#include <widgets/mireltogglebutton.h>

#include <QDoubleSpinBox>
#include <QSlider>
#include <QtTest>

using mirel::VelicRequestError;

namespace {
// Passed to MirelValueDelayer::setDelay in initTestCase: after a click, device values are held
// back this long; kDelayMs / 4 is a wait well inside it.
const int kDelayMs = 200;
// The no-error reply passed with values that should count as confirmed.
const VelicRequestError ok;
} // namespace

class TestMirelToggleButton : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MirelValueDelayer::setDelay(kDelayMs); }
    void deviceValueIsShownNotSent();
    void oldEchoIsHeldBack();
    void errorFallsBackToConfirmedValue();
    void clippedWriteDoesNotPend();
    void checkBoxAndComboBoxDelayToo();
    void comboBoxIndexOrUserData();
    void ledStyles_data();
    void ledStyles();
    void bistateLedAndLedButton();
    void labelText();
    void sliderGroup();
    void commandButton();

private:
    static QDateTime now() { return QDateTime::currentDateTime(); }
};

// A device value checks the button and emits valueShownChanged once, but valueChanged, the signal
// that sends to the device, stays silent.
void TestMirelToggleButton::deviceValueIsShownNotSent() {
    MirelToggleButton button;
    QCOMPARE(button.text(), QString("label"));
    QSignalSpy sent(&button, &MirelToggleButton::valueChanged);
    QSignalSpy shown(&button, &MirelToggleButton::valueShownChanged);
    button.setValue(true, now(), ok);
    QVERIFY(button.isChecked());
    QCOMPARE(sent.size(), 0);
    QCOMPARE(shown.size(), 1);
}

// The click from false sends true once; within the delay a stale false and then true arrive, and
// the button keeps showing the user's true until the delay ends with true as the last pending
// value.
void TestMirelToggleButton::oldEchoIsHeldBack() {
    MirelToggleButton button;
    button.setValue(false, now(), ok);
    QSignalSpy sent(&button, &MirelToggleButton::valueChanged);
    button.click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first().toBool(), true);
    QTest::qWait(kDelayMs / 4);
    button.setValue(false, now(), ok); // the device's old state, just before it switched
    QVERIFY(button.isChecked());
    button.setValue(true, now(), ok); // the new state
    QVERIFY(button.isChecked());
    QTRY_VERIFY(!button.delayer()->isDelaying());
    QVERIFY(button.isChecked()); // the last value pending when the delay ended
    QCOMPARE(sent.size(), 1);

    // A unit that really stays off: the button follows it after the delay.
    button.click();
    // The click unchecked the button and sent false; the device's true is held back during the
    // delay and shown once it ends.
    button.setValue(true, now(), ok);
    QVERIFY(!button.isChecked());
    QTRY_VERIFY(!button.delayer()->isDelaying());
    QVERIFY(button.isChecked());
}

// Without any confirmed device value an error leaves the user's choice in place; once false has
// been confirmed, the same error reverts the clicked true to false, but only after the delay.
void TestMirelToggleButton::errorFallsBackToConfirmedValue() {
    MirelToggleButton button;
    button.click(); // never had a device value: the user's choice stays
    button.setValue(false, now(), VelicRequestError(-11, "read-only"));
    QTRY_VERIFY(!button.delayer()->isDelaying());
    QVERIFY(button.isChecked());

    button.setValue(false, now(), ok);
    QVERIFY(!button.isChecked());
    button.click();
    button.setValue(false, now(), VelicRequestError(-11, "read-only"));
    QVERIFY(button.isChecked());
    QTRY_VERIFY(!button.delayer()->isDelaying());
    QVERIFY(!button.isChecked());
}

// The clipped-write warning's false is not queued as a pending value, so the clicked true survives
// the delay.
void TestMirelToggleButton::clippedWriteDoesNotPend() {
    MirelToggleButton button;
    button.setValue(false, now(), ok);
    button.click();
    button.setValue(false, now(), VelicRequestError(2, "parameter clipped to nearest limit"));
    QTRY_VERIFY(!button.delayer()->isDelaying());
    QVERIFY(button.isChecked());
    // Outside a delay it changes nothing either.
    button.setValue(false, now(), VelicRequestError(2, "parameter clipped to nearest limit"));
    QVERIFY(button.isChecked());
}

// The check box and the combo box use the same delayer: a device value during the delay is held
// back and applied when it ends, and the user's one change is the only send.
void TestMirelToggleButton::checkBoxAndComboBoxDelayToo() {
    MirelCheckBox check;
    check.setValue(false, now(), ok);
    QSignalSpy check_sent(&check, &MirelCheckBox::valueChanged);
    check.click();
    check.setValue(false, now(), ok);
    QVERIFY(check.isChecked());
    QTRY_VERIFY(!check.delayer()->isDelaying());
    QVERIFY(!check.isChecked());
    QCOMPARE(check_sent.size(), 1);

    MirelComboBox combo;
    combo.addItem("Normal", 0);
    combo.addItem("Service 1", 1);
    combo.setValue(0, now(), ok);
    QSignalSpy combo_sent(&combo, &MirelComboBox::valueChanged);
    QTest::keyClick(&combo, Qt::Key_Down); // the user's choice
    QCOMPARE(combo_sent.size(), 1);
    // The value sent is the chosen item's user data, 1.
    QCOMPARE(combo_sent.first().first(), QVariant(1));
    combo.setValue(0, now(), ok);
    QCOMPARE(combo.currentIndex(), 1);
    QTRY_VERIFY(!combo.delayer()->isDelaying());
    QCOMPARE(combo.currentIndex(), 0);
    QCOMPARE(combo_sent.size(), 1);
}

// By default setValue matches the item's user data, and a value no item has clears the selection
// to index -1.
void TestMirelToggleButton::comboBoxIndexOrUserData() {
    MirelComboBox combo;
    combo.addItem("Pelgra 1560", "Pelgra 1560");
    combo.addItem("Kimbel 1030", "Kimbel 1030");
    combo.setValue(QString("Kimbel 1030"), now(), ok);
    QCOMPARE(combo.currentIndex(), 1);
    combo.setValue(QString("unknown"), now(), ok);
    QCOMPARE(combo.currentIndex(), -1); // shows nothing rather than something wrong
    // These properties switch receiving and sending to plain indexes; since the user data are now
    // strings, the QVariant(1) sent can only be the row index.
    combo.setProperty("ReceiveIndexNotUserData", true);
    combo.setProperty("SendIndexNotUserData", true);
    combo.setValue(0, now(), ok);
    QCOMPARE(combo.currentIndex(), 0);
    QSignalSpy sent(&combo, &MirelComboBox::valueChanged);
    QTest::keyClick(&combo, Qt::Key_Down);
    QCOMPARE(sent.first().first(), QVariant(1));
    // documentationText names both modes and lists each item as index, quoted text and bracketed
    // user data.
    QVERIFY(combo.documentationText().contains("Sending: Index\nReceive: Index\n    Index \"ItemText\" [UserData]"
                                               "\n0 \"Pelgra 1560\" [Pelgra 1560]"));
}

// Each row's three colours are what MirelLED::stopColors returns for that style, the gradient
// stops it paints with; Transparent has all three fully transparent.
void TestMirelToggleButton::ledStyles_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QList<QColor>>("stops");
    QTest::newRow("GreenOn") << int(MirelLED::GreenOn)
                             << QList<QColor>{QColor(150, 255, 150), QColor(0, 255, 0), QColor(0, 50, 0)};
    QTest::newRow("RedOff") << int(MirelLED::RedOff)
                            << QList<QColor>{QColor(73, 50, 50), QColor(50, 0, 0), QColor(100, 0, 0)};
    QTest::newRow("YellowOn") << int(MirelLED::YellowOn)
                              << QList<QColor>{QColor(255, 255, 176), QColor(234, 227, 15), QColor(177, 177, 0)};
    QTest::newRow("Grey") << int(MirelLED::Grey)
                          << QList<QColor>{QColor(240, 240, 240), QColor(230, 230, 230), QColor(150, 150, 150)};
    QTest::newRow("Transparent") << int(MirelLED::Transparent)
                                 << QList<QColor>{QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)};
}

// A new LED starts Grey and grabs to a 21x21 image; pixel (8,8) must be within 60 of the first
// stop's green, a loose bound since the gradient mixes stops there.
void TestMirelToggleButton::ledStyles() {
    QFETCH(int, style);
    QFETCH(QList<QColor>, stops);
    QCOMPARE(MirelLED::stopColors(MirelLED::LedStyles(style)), stops);
    // Painted: the lamp's centre has the colour between its first stops.
    MirelLED led;
    QCOMPARE(led.ledStyle(), MirelLED::Grey);
    led.setLedStyle(MirelLED::LedStyles(style));
    const QImage image = led.grab().toImage();
    QCOMPARE(image.size(), QSize(21, 21));
    // Skipped for Transparent, where the first stop has no colour to compare.
    if (stops.first().alpha() > 0)
        QVERIFY(qAbs(qGreen(image.pixel(8, 8)) - stops.first().green()) < 60);
}

// The bistate LED starts on its false style, matching the documented initial value false, and
// takes the true style after setValue(true); the custom size 30 is checked with the style-sheet
// size turned off.
void TestMirelToggleButton::bistateLedAndLedButton() {
    MirelBistateLED led;
    led.setTrueStyle(MirelLED::RedOn);
    led.setFalseStyle(MirelLED::RedOff);
    QCOMPARE(led.ledStyle(), MirelLED::RedOff);
    led.setValue(true);
    QCOMPARE(led.ledStyle(), MirelLED::RedOn);
    led.setUseLedSizeFromStyleSheet(false);
    led.setCustomLedSize(30);
    QCOMPARE(led.size(), QSize(30, 30));
    led.setParameterName("laser:en");
    QVERIFY(led.documentationText().contains("Parameter: laser:en\n"));
    QVERIFY(led.documentationText().contains("TrueStyle: RedOn\nFalseStyle: RedOff\n\nInitial-Value: false"));

    MirelLedToggleButton button;
    // The toggle button starts with one connection spec; setting AutoLedParameterName adds a
    // second that feeds the named parameter into setLedValue(bool), whose leading "1" is the code
    // Qt's SLOT macro puts before slot signatures.
    QCOMPARE(button.ConSpecs().size(), 1);
    button.click();
    QCOMPARE(button.led()->ledStyle(), MirelLED::GreenOn); // follows the button
    button.setProperty("AutoLedParameterName", "laser:hw-laser-on");
    const mirel::ConnectionSpecs specs = button.ConSpecs();
    QCOMPARE(specs.size(), 2);
    auto* led_spec = static_cast<mirel::ParameterConnectionSpecification*>(specs.at(1).data());
    QCOMPARE(led_spec->objectName, QString("laser:hw-laser-on"));
    QCOMPARE(led_spec->signatures, QStringList({"1setLedValue(bool)"}));
    // setLedValue(false) turns the LED to GreenOff although the button is still checked, so the
    // parameter's value takes over from the button's state.
    button.setLedValue(false);
    QCOMPARE(button.led()->ledStyle(), MirelLED::GreenOff);
    QVERIFY(button.documentationText().contains("-- LED --\n"));
}

// Text is textBeforeValue, the value, then textAfterValue; doubles are rounded to FloatPrecision
// decimals (25.37 gives 25.4), while the int 250 and the bool print without decimals.
void TestMirelToggleButton::labelText() {
    MirelLabel label;
    label.setProperty("textBeforeValue", "I = ");
    label.setProperty("textAfterValue", " mA");
    label.setProperty("FloatPrecision", 1);
    label.setValue(25.37);
    QCOMPARE(label.text(), QString("I = 25.4 mA"));
    label.setValue(250);
    QCOMPARE(label.text(), QString("I = 250 mA"));
    label.setValue(true);
    QCOMPARE(label.text(), QString("I = true mA"));
}

void TestMirelToggleButton::sliderGroup() {
    MirelDoubleGroupHSliderSpinbox group;
    group.setRange(0.0, 10.0);
    group.setDoubleDecimals(2);
    group.setSendDelay(50);
    QCOMPARE(group.slider()->maximum(), 1000);
    QSignalSpy sent(&group, &MirelDoubleGroupHSliderSpinbox::valueChanged);
    group.setValue(2.5); // from the device: shown, not sent
    QCOMPARE(group.spinBox()->value(), 2.5);
    QCOMPARE(group.slider()->value(), 250);
    // Twice the 50 ms send delay, so a device value would have gone out by now had it been sent.
    QTest::qWait(100);
    QCOMPARE(sent.size(), 0);

    group.slider()->setValue(700); // the user
    QCOMPARE(group.spinBox()->value(), 7.0);
    group.setValue(3.0); // arriving while the user works: held back
    QCOMPARE(group.spinBox()->value(), 7.0);
    // The user's 7.0 goes out once after the send delay, and only then is the held 3.0 shown.
    QTRY_COMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first().toDouble(), 7.0);
    QCOMPARE(group.spinBox()->value(), 3.0);
}

// A click emits exec once; documentationText lists the command settings in a fixed order, empty
// ones included, and the command state enables or disables the button.
void TestMirelToggleButton::commandButton() {
    MirelCommandButton button;
    button.setCommandName("reset-eeprom");
    button.setAskThisBeforeExec("Do you really want to reset the EEPROM data?");
    button.setProperty("CommandArgument0", 7);
    QSignalSpy exec(&button, &MirelCommandButton::exec);
    button.click();
    QCOMPARE(exec.size(), 1);
    QCOMPARE(button.documentationText(),
             QString("Command: reset-eeprom\n\nAskThisBeforeExec: Do you really want to reset the EEPROM data?\n"
                     "LockDialogText: \nResultMessageError: \nResultMessageWarning: \nResultMessageSuccess: \n"
                     "ShowSuccessResultValue: false\nArgumentsSource: NONE\nCommandArgument0: 7"));
    button.commandStateChanged(MirelObjectCommandStates::DISCONNECTED);
    QVERIFY(!button.isEnabled());
    button.commandStateChanged(MirelObjectCommandStates::EXECUTABLE);
    QVERIFY(button.isEnabled());
}

QTEST_MAIN(TestMirelToggleButton)
#include "tst_mireltogglebutton.moc"
