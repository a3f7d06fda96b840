/*
 * Keeps a horizontal slider and a double spin box on one real value, and emits that value as
 * valueChanged(double) only after a single-shot send timer runs out. A change in either control
 * moves the other with the other's signals blocked, then restarts the timer; while the slider is
 * held down, sending waits for its release. A device value that arrives through setValue while the
 * user is busy is held, newest only, and shown once the user's value has been sent. The spin box
 * holds the range and decimals; the slider is an integer scale of at most 100000 steps derived
 * from them.
 */
#include "mireldoublegrouphsliderspinbox.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

MirelDoubleGroupHSliderSpinbox::MirelDoubleGroupHSliderSpinbox(QWidget* parent)
    : QGroupBox(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(double)"), QStringLiteral("1setValue(double)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetAdvancedActionsForParameterStatesInterface(this), _slider(new QSlider(Qt::Horizontal, this)),
      _spin_box(new QDoubleSpinBox(this)), _unit(new QLabel(this)) {
    _slider->setObjectName(QStringLiteral("_Slider"));
    _spin_box->setObjectName(QStringLiteral("_SpinBox"));
    _unit->setObjectName(QStringLiteral("_UnitLabel"));
    // Typed digits change the value only on Enter or focus loss, so each keystroke does not
    // restart the send timer with a partial number.
    _spin_box->setKeyboardTracking(false);
    _spin_box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->addWidget(_slider, 1);
    row->addWidget(_spin_box);
    row->addWidget(_unit);
    _send_timer.setSingleShot(true);
    _send_timer.setInterval(200);
    connect(&_send_timer, &QTimer::timeout, this, &MirelDoubleGroupHSliderSpinbox::_timerFired);
    connect(_slider, &QSlider::valueChanged, this, &MirelDoubleGroupHSliderSpinbox::_sliderValueChanged);
    connect(_spin_box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MirelDoubleGroupHSliderSpinbox::_spinboxValueChanged);
    // A drag starts no timer while the slider is down; the release starts it, so the value sent is
    // the one let go at.
    connect(_slider, &QSlider::sliderReleased, this, [this] { _send_timer.start(); });
    setRange(0.0, 100.0);
}

QString MirelDoubleGroupHSliderSpinbox::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

QString MirelDoubleGroupHSliderSpinbox::unitText() const { return _unit->text(); }
void MirelDoubleGroupHSliderSpinbox::setUnitText(const QString& text) { _unit->setText(text); }
double MirelDoubleGroupHSliderSpinbox::minValue() const { return _spin_box->minimum(); }
double MirelDoubleGroupHSliderSpinbox::maxValue() const { return _spin_box->maximum(); }
// A minimum above the maximum drags the maximum up with it, so setMinValue(50) on 0..20 gives
// 50..50; setMaxValue does the mirror image.
void MirelDoubleGroupHSliderSpinbox::setMinValue(double value) { setRange(value, qMax(value, maxValue())); }
void MirelDoubleGroupHSliderSpinbox::setMaxValue(double value) { setRange(qMin(value, minValue()), value); }
int MirelDoubleGroupHSliderSpinbox::doubleDecimals() const { return _spin_box->decimals(); }
double MirelDoubleGroupHSliderSpinbox::value() const { return _spin_box->value(); }

void MirelDoubleGroupHSliderSpinbox::setRange(double minimum, double maximum) {
    // The spin box may clamp its value into the new range; with signals blocked, that clamp
    // neither moves the slider nor starts a send.
    const QSignalBlocker blocker(_spin_box);
    _spin_box->setRange(minimum, maximum);
    updateSliderRange();
}

void MirelDoubleGroupHSliderSpinbox::setDoubleDecimals(int decimals) {
    const QSignalBlocker blocker(_spin_box);
    _spin_box->setDecimals(decimals);
    _spin_box->setSingleStep(std::pow(10.0, -decimals));
    updateSliderRange();
}

// One slider step per smallest step of the spin box, at most 100000 steps.
void MirelDoubleGroupHSliderSpinbox::updateSliderRange() {
    const double span = maxValue() - minValue();
    // Example: 0..100 with 2 decimals gives 10000 steps, while 5 decimals gives 10000000, capped
    // to 100000. A zero span gives 0 steps, raised to 1 so the slider always has a range.
    const double steps = qMin(100000.0, std::round(span * std::pow(10.0, doubleDecimals())));
    const QSignalBlocker blocker(_slider);
    _slider->setRange(0, static_cast<int>(qMax(1.0, steps)));
    _slider->setValue(positionOf(_spin_box->value()));
}

int MirelDoubleGroupHSliderSpinbox::positionOf(double value) const {
    const double span = maxValue() - minValue();
    if (span <= 0)
        return 0;
    return static_cast<int>(std::lround((value - minValue()) / span * _slider->maximum()));
}

double MirelDoubleGroupHSliderSpinbox::valueAt(int position) const {
    return minValue() + (maxValue() - minValue()) * position / qMax(1, _slider->maximum());
}

bool MirelDoubleGroupHSliderSpinbox::userBusy() const {
    return _send_timer.isActive() || _slider->isSliderDown() || _spin_box->hasFocus();
}

void MirelDoubleGroupHSliderSpinbox::_sliderValueChanged(int position) {
    {
        // Blocked so the spin box's change does not call _spinboxValueChanged and round the slider
        // back through positionOf.
        const QSignalBlocker blocker(_spin_box);
        _spin_box->setValue(valueAt(position));
    }
    if (!_slider->isSliderDown())
        _send_timer.start();
}

void MirelDoubleGroupHSliderSpinbox::_spinboxValueChanged(double value) {
    {
        const QSignalBlocker blocker(_slider);
        _slider->setValue(positionOf(value));
    }
    _send_timer.start();
}

void MirelDoubleGroupHSliderSpinbox::_timerFired() {
    if (_slider->isSliderDown())
        return;
    emit valueChanged(_spin_box->value());
    // After the user's value has gone out, the device value kept during the work replaces it on
    // screen.
    if (_holding) {
        _holding = false;
        setValueShown(_held);
    }
}

void MirelDoubleGroupHSliderSpinbox::setValue(double value) {
    if (userBusy()) {
        _held = value;
        _holding = true;
        return;
    }
    setValueShown(value);
}

void MirelDoubleGroupHSliderSpinbox::setValueShown(double value) {
    const QSignalBlocker spin_blocker(_spin_box);
    const QSignalBlocker slider_blocker(_slider);
    _spin_box->setValue(value);
    // The slider is placed from the spin box's value after that value is clamped and rounded: 150
    // in a 0..100 range shows 100, with the slider at its end.
    _slider->setValue(positionOf(_spin_box->value()));
}

void MirelDoubleGroupHSliderSpinbox::setReadOnlyBehaviour(bool readonly) {
    _slider->setEnabled(!readonly);
    _spin_box->setReadOnly(readonly);
    _spin_box->setButtonSymbols(readonly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
}

void MirelDoubleGroupHSliderSpinbox::resetInitialState() {
    // Stopped so that a user's change still waiting is not sent after the reset.
    _send_timer.stop();
    _holding = false;
    setValueShown(_initial);
}

void MirelDoubleGroupHSliderSpinbox::setCurrentAsInitialState() { _initial = _spin_box->value(); }
