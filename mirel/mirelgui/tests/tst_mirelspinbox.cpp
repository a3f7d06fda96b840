// The spin boxes' arbitration between the user and the device, on both
// graphs, with shortened timers.
#include <recordinghandler.h>

#include <widgets/mireldoublespinbox.h>
#include <widgets/mirelspinbox.h>

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using mirel::VelicRequestError;

namespace {
// Idle period handed to SpinBoxStateMachine in initTestCase; tests wait up to three times this for
// Stepping to fall back to Idle, leaving slack for timer and event-loop latency.
const int kIdleMs = 300;
const int kConfirmMs = 150;

// Each step is 120 angle units, one standard wheel notch, so steps = 1 gives a vertical delta of
// 120 and one step up; sendEvent delivers it synchronously, so the value has changed by the time
// wheel returns.
void wheel(QWidget* widget, int steps) {
    QWheelEvent event(QPointF(5, 5), widget->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120 * steps),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
} // namespace

// init gives every test a fresh window and a focused box, Idle and showing the device value 10,
// which the expected values of the tests using _box start from; cleanup destroys both again.
class TestMirelSpinBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deviceValueInIdleIsNoWrite();
    void steppingReturnsToDeviceValueWhenIdle();
    void pageKeysStepLikeArrowKeys_data();
    void pageKeysStepLikeArrowKeys();
    void escapeDropsTypedText();
    void deviceValueWhileTypingKeepsText();
    void enterWithoutConfirmation();
    void clippedWriteNeverShowsSubstitute();
    void deviceErrorShowsAndTimesOut();
    void popupShowsDeviceValueWhileEditing();
    void popupSettingRebuildsMachine();
    void statesAndReadOnly();
    void deviceRangeNarrowsTheFormsRange_data();
    void deviceRangeNarrowsTheFormsRange();
    void clippedNoticeNamesTheKeptValue_data();
    void clippedNoticeNamesTheKeptValue();

private:
    // The box publishes its current state as the dynamic property "ParameterState"; the tests
    // compare it with state names such as "Idle", "Stepping" and "Editing".
    QString state() const { return _box->property("ParameterState").toString(); }
    QLineEdit* edit() const { return _box->findChild<QLineEdit*>(); }

    // Owns the window and, through Qt parenting, the box; cleanup's reset deletes both, so _box is
    // a non-owning pointer valid only from init to cleanup.
    std::unique_ptr<QWidget> _window;
    MirelSpinBox* _box = nullptr;
};

// Runs once before any init, so the machines built in init already use the shortened periods.
void TestMirelSpinBox::initTestCase() { SpinBoxStateMachine::setTimerPeriods(kIdleMs, kConfirmMs); }

void TestMirelSpinBox::init() {
    _window = std::make_unique<QWidget>();
    _box = new MirelSpinBox(_window.get());
    _window->show();
    _window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    _box->setFocus();
    // The machine reaches Idle asynchronously, hence the polling compare before the baseline value
    // 10 is sent.
    QTRY_COMPARE(state(), QString("Idle"));
    _box->velicSetValue(10, QDateTime::currentDateTime(), VelicRequestError());
    QTRY_COMPARE(_box->value(), 10);
}

void TestMirelSpinBox::cleanup() { _window.reset(); }

// In Idle, device values from either setter are only shown: the spy on valueChanged, the signal a
// write goes through, must stay at zero.
void TestMirelSpinBox::deviceValueInIdleIsNoWrite() {
    QSignalSpy written(_box, qOverload<int>(&QSpinBox::valueChanged));
    _box->velicSetValue(17, QDateTime(), VelicRequestError());
    QTRY_COMPARE(_box->value(), 17);
    _box->velicSetOnlyValue(18);
    QTRY_COMPARE(_box->value(), 18);
    QCOMPARE(written.size(), 0);
}

// One wheel notch takes 10 to 11 and writes once; a device report of 10 during Stepping is held
// back, and only when the idle timer ends does the box return to Idle and show 10, without a
// second write.
void TestMirelSpinBox::steppingReturnsToDeviceValueWhenIdle() {
    QSignalSpy written(_box, qOverload<int>(&QSpinBox::valueChanged));
    wheel(_box, 1);
    QCOMPARE(_box->value(), 11);
    QCOMPARE(written.size(), 1); // each step goes to the device
    QTRY_COMPARE(state(), QString("Stepping"));
    // The device has not confirmed; its value stays out of the editor meanwhile.
    _box->velicSetValue(10, QDateTime(), VelicRequestError());
    QTest::qWait(kIdleMs / 3);
    QCOMPARE(_box->value(), 11);
    // A second of no stepping: the device's value again.
    QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Idle"), 3 * kIdleMs);
    QCOMPARE(_box->value(), 10);
    QCOMPARE(written.size(), 1);
}

// The page keys move by ten from the base 10, so PageDown lands exactly on 0 and PageUp on 20.
void TestMirelSpinBox::pageKeysStepLikeArrowKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("stepped"); // the value after one press, from 10
    QTest::newRow("Up") << int(Qt::Key_Up) << 11;
    QTest::newRow("Down") << int(Qt::Key_Down) << 9;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 20;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0;
}

void TestMirelSpinBox::pageKeysStepLikeArrowKeys() {
    // The page keys step the value (by ten) and write it at once, as the
    // arrow keys do: stepping, not typing, so the device's value returns
    // once the user stops.
    QFETCH(int, key);
    QFETCH(int, stepped);
    QSignalSpy written(_box, qOverload<int>(&QSpinBox::valueChanged));
    QTest::keyClick(_box, Qt::Key(key));
    QCOMPARE(_box->value(), stepped);
    QCOMPARE(written.size(), 1);
    QTRY_COMPARE(state(), QString("Stepping"));
    QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Idle"), 3 * kIdleMs);
    QCOMPARE(_box->value(), 10);
    QCOMPARE(written.size(), 1);
}

// End puts the cursor after "10", so the typed 5 makes "105" and starts Editing; Escape discards
// it and the displayed text returns to the device's "10".
void TestMirelSpinBox::escapeDropsTypedText() {
    QTest::keyClick(_box, Qt::Key_End);
    QTest::keyClick(_box, Qt::Key_5);
    QTRY_COMPARE(state(), QString("Editing"));
    QCOMPARE(edit()->text(), QString("105"));
    QTest::keyClick(_box, Qt::Key_Escape);
    QTRY_COMPARE(state(), QString("Idle"));
    QCOMPARE(_box->text(), QString("10"));
}

// A device value arriving while the user types must not touch the editor: "107" stays, but
// lastDeviceValue records the 20 for later.
void TestMirelSpinBox::deviceValueWhileTypingKeepsText() {
    QTest::keyClick(_box, Qt::Key_End);
    QTest::keyClick(_box, Qt::Key_7);
    QTRY_COMPARE(state(), QString("Editing"));
    _box->velicSetValue(20, QDateTime(), VelicRequestError());
    // The Left key and the short wait let any queued handling of the device value run before the
    // checks, without ending Editing.
    QTest::keyClick(_box, Qt::Key_Left); // moves the cursor, changes no state
    QTest::qWait(50);
    QCOMPARE(state(), QString("Editing"));
    QCOMPARE(edit()->text(), QString("107"));
    QCOMPARE(_box->lastDeviceValue(), 20);
}

// Ctrl+A selects the whole text, so "42" replaces "10"; Return writes 42 exactly once and enters
// Confirming, and with no device reply the box falls back to Idle showing 10.
void TestMirelSpinBox::enterWithoutConfirmation() {
    QSignalSpy written(_box, qOverload<int>(&QSpinBox::valueChanged));
    QTest::keyClick(_box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(_box, "42");
    QTest::keyClick(_box, Qt::Key_Return);
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.first().first().toInt(), 42);
    QTRY_COMPARE(state(), QString("Confirming"));
    // No answer within the confirmation time: the device's value again.
    QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Idle"), 3 * kConfirmMs);
    QCOMPARE(_box->value(), 10);
}

// Entering 900 and pressing Return writes it; the clipped-write warning that follows carries 0,
// which is neither shown nor stored as lastDeviceValue, so only the error-free read-back of 500
// ends Confirming.
void TestMirelSpinBox::clippedWriteNeverShowsSubstitute() {
    QTest::keyClick(_box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(_box, "900");
    QTest::keyClick(_box, Qt::Key_Return);
    QTRY_COMPARE(state(), QString("Confirming"));
    // The warning of a clipped write carries a substitute, not a value ...
    _box->velicSetValue(0, QDateTime(), VelicRequestError(2, "parameter clipped to nearest limit"));
    QTest::qWait(20);
    QVERIFY(_box->value() != 0);
    QCOMPARE(_box->lastDeviceValue(), 10);
    // ... the read-back is.
    _box->velicSetValue(500, QDateTime::currentDateTime(), VelicRequestError());
    QTRY_COMPARE(state(), QString("Idle"));
    QCOMPARE(_box->value(), 500);
}

// A reply with a real error moves Confirming to Error, which must end in Idle within three
// confirmation periods, dropping the typed 33 for the device's 10.
void TestMirelSpinBox::deviceErrorShowsAndTimesOut() {
    QTest::keyClick(_box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(_box, "33");
    QTest::keyClick(_box, Qt::Key_Return);
    QTRY_COMPARE(state(), QString("Confirming"));
    _box->velicSetValue(0, QDateTime(), VelicRequestError(-11, "Parameter is read-only"));
    QTRY_COMPARE(state(), QString("Error"));
    QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Idle"), 3 * kConfirmMs);
    QCOMPARE(_box->value(), 10);
}

// Builds its own window with a MirelDoubleSpinBox, the popup enabled before showing; in Active the
// popup opens, then follows device values while the editor keeps the user's text, and Escape
// closes it and shows the latest device value.
void TestMirelSpinBox::popupShowsDeviceValueWhileEditing() {
    QWidget window;
    auto* box = new MirelDoubleSpinBox(&window);
    box->setValuePopupEnabled(true);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(!box->property("ParameterState").toString().isEmpty());
    box->velicSetValue(1.5, QDateTime(), VelicRequestError());
    QTRY_COMPARE(box->value(), 1.5);
    QTRY_COMPARE(box->property("ParameterState").toString(), QString("Idle"));
    // Dropping and retaking focus produces a fresh focus-in after Idle is reached, and the test
    // expects that to lead to Active with the popup open.
    box->clearFocus();
    box->setFocus();
    QTRY_COMPARE(box->property("ParameterState").toString(), QString("Active"));
    QVERIFY(box->popup()->isOpen());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "2");
    QTRY_COMPARE(box->property("ParameterState").toString(), QString("Editing"));
    box->velicSetValue(3.25, QDateTime(), VelicRequestError());
    QTRY_COMPARE(box->popup()->text(), box->textFromValue(3.25));
    QCOMPARE(box->findChild<QLineEdit*>()->text(), QString("2"));
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_COMPARE(box->property("ParameterState").toString(), QString("Idle"));
    QVERIFY(!box->popup()->isOpen());
    QCOMPARE(box->value(), 3.25);
}

// The poll needs exactly one SpinBoxStateMachine child, so the replaced machine must be deleted,
// not merely stopped; a fresh focus-in then reaches Active as in
// popupShowsDeviceValueWhileEditing.
void TestMirelSpinBox::popupSettingRebuildsMachine() {
    _box->setValuePopupEnabled(true);
    // The old machine ends in Idle; the new one has the popup graph.
    QTRY_VERIFY(_box->machineState() == "Idle" && _box->findChildren<SpinBoxStateMachine*>().size() == 1 &&
                _box->findChild<SpinBoxStateMachine*>()->valuePopupEnabled());
    _box->clearFocus();
    _box->setFocus();
    QTRY_COMPARE(state(), QString("Active"));
}

// setCurrentAsInitialState records the present look, value 10, as the one DISCONNECTED restores;
// READ_ONLY keeps the box enabled but read-only, and READ_WRITE lifts that again.
void TestMirelSpinBox::statesAndReadOnly() {
    _box->setCurrentAsInitialState();
    _box->parameterStateChanged(MirelObjectParameterStates::READ_ONLY);
    QVERIFY(_box->isEnabled());
    QVERIFY(_box->isReadOnly());
    _box->parameterStateChanged(MirelObjectParameterStates::READ_WRITE);
    QVERIFY(!_box->isReadOnly());
    _box->velicSetValue(99, QDateTime(), VelicRequestError());
    QTRY_COMPARE(_box->value(), 99);
    // Disconnected: back to the recorded look, disabled, no old value.
    _box->parameterStateChanged(MirelObjectParameterStates::DISCONNECTED);
    QVERIFY(!_box->isEnabled());
    QCOMPARE(_box->value(), 10);
    QVERIFY(!_box->hasDeviceValue());
}


// The expected range is the form's range intersected with the unit's, fractional unit limits
// rounded inward (0.5 to 1, 99.5 to 99) and a NaN side keeping the form's limit; for disjoint
// ranges the form's range stays.
void TestMirelSpinBox::deviceRangeNarrowsTheFormsRange_data() {
    QTest::addColumn<int>("formMin");
    QTest::addColumn<int>("formMax");
    QTest::addColumn<double>("unitMin"); // NaN: none
    QTest::addColumn<double>("unitMax");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    const double none = qQNaN();
    QTest::newRow("unit narrower") << 0 << 5000 << 0.0 << 3000.0 << 0 << 3000;
    QTest::newRow("form narrower") << 100 << 2000 << 0.0 << 3000.0 << 100 << 2000;
    QTest::newRow("only a maximum") << -50 << 5000 << none << 3000.0 << -50 << 3000;
    QTest::newRow("fractional limits") << 0 << 100 << 0.5 << 99.5 << 1 << 99;
    QTest::newRow("disjoint: form kept") << 0 << 100 << 200.0 << 300.0 << 0 << 100;
}

// The device value 4000 is first bounded by the form's range, e.g. 100..2000 shows 2000; the spy
// starts only afterwards, so it counts writes caused by setDeviceRange alone.
void TestMirelSpinBox::deviceRangeNarrowsTheFormsRange() {
    QFETCH(int, formMin);
    QFETCH(int, formMax);
    QFETCH(double, unitMin);
    QFETCH(double, unitMax);
    QFETCH(int, min);
    QFETCH(int, max);
    _box->setRange(formMin, formMax);
    _box->velicSetValue(4000, QDateTime::currentDateTime(), VelicRequestError());
    QTRY_COMPARE(_box->value(), qBound(formMin, 4000, formMax));
    QSignalSpy written(_box, qOverload<int>(&QSpinBox::valueChanged));
    _box->setDeviceRange(unitMin, unitMax);
    QCOMPARE(_box->minimum(), min);
    QCOMPARE(_box->maximum(), max);
    // Narrowing may move the value shown; it never writes.
    QCOMPARE(written.count(), 0);
}

// The unit in the notice comes from the form's suffix or else from the unit argument: the suffix "
// mA" gives the same text as unit "mA", and with neither the number stands alone.
void TestMirelSpinBox::clippedNoticeNamesTheKeptValue_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("notice");
    QTest::newRow("suffix of the form") << " mA" << "mA" << "clipped to 3000 mA by the unit";
    QTest::newRow("unit of the model") << "" << "mA" << "clipped to 3000 mA by the unit";
    QTest::newRow("no unit") << "" << "" << "clipped to 3000 by the unit";
}

// showClippedNotice only informs: it fills deviceNotice, makes the child label
// "MirelSpinboxNotice" visible and writes nothing.
void TestMirelSpinBox::clippedNoticeNamesTheKeptValue() {
    QFETCH(QString, suffix);
    QFETCH(QString, unit);
    QFETCH(QString, notice);
    _box->setSuffix(suffix);
    QSignalSpy written(_box, qOverload<int>(&QSpinBox::valueChanged));
    _box->showClippedNotice(QVariant(3000), unit);
    QCOMPARE(_box->deviceNotice(), notice);
    QVERIFY(_box->findChild<QLabel*>("MirelSpinboxNotice")->isVisible());
    QCOMPARE(written.count(), 0);
    // Short-lived, and gone with the spin box.
    _window->hide();
    // Checked right after hide, without waiting, so hiding must clear the notice at once.
    QVERIFY(_box->deviceNotice().isEmpty());
}

QTEST_MAIN(TestMirelSpinBox)
#include "tst_mirelspinbox.moc"
