#pragma once

#include "mirelspinboxpopup.h"
#include "spinboxstatemachine.h"

#include <velictypes.h>

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVariant>

#include <cmath>
#include <limits>

// What MirelSpinBox and MirelDoubleSpinBox share: the device value, the
// popup, the state machine and the mapping of input events onto its codes.
// Box is the Qt spin box class, T its value type.
template <class Box, class T> class MirelSpinBoxLogic : public SpinBoxStateMachineClient {
public:
    explicit MirelSpinBoxLogic(Box* box)
        : _box(box), _popup(new MirelSpinboxPopup(box)), _notice(new MirelSpinboxPopup(box)),
          _notice_timer(new QTimer(box)) {
        _notice->setObjectName(QStringLiteral("MirelSpinboxNotice"));
        _notice_timer->setSingleShot(true);
        _notice_timer->setInterval(kNoticeMs);
        QObject::connect(_notice_timer, &QTimer::timeout, box, [this] { _notice->close(); });
    }

    // How long a notice of the unit stays.
    static constexpr int kNoticeMs = 4000;

    // The spin box's own text for `value`.
    virtual QString valueText(T value) const = 0;

    void startMachine() {
        _machine = new SpinBoxStateMachine(_box, this, _popup_enabled);
        QObject::connect(_machine.data(), &QStateMachine::finished, _box, [this] { machineFinished(); });
        _machine->start();
    }

    // A device value or the answer to a write. A warning (code > 0, e.g. a
    // clipped write) carries no value of its own: the read-back follows.
    void deviceValue(T value, const mirel::VelicRequestError& error) {
        if (error.code == 0) {
            _last = value;
            _has_last = true;
            post(DeviceValue);
        } else if (error.code < 0) {
            _box->setProperty("ParameterState", QStringLiteral("Error"));
            repolish();
            post(DeviceError);
        }
    }
    void deviceValueOnly(T value) { deviceValue(value, mirel::VelicRequestError()); }

    // Narrows the form's range to the limits the unit keeps its value within
    // (NaN: no limit on that side). Only ever narrows, so a value outside the
    // form's range can still not be entered; nothing goes to the unit.
    void narrowRange(double minimum, double maximum) {
        double low = _box->minimum(), high = _box->maximum();
        if (!std::isnan(minimum) && minimum > low)
            low = minimum;
        if (!std::isnan(maximum) && maximum < high)
            high = maximum;
        if (low > high)
            return; // limits that exclude each other say nothing usable
        const QSignalBlocker blocker(_box);
        _box->setRange(static_cast<T>(std::is_integral<T>::value ? std::ceil(low) : low),
                       static_cast<T>(std::is_integral<T>::value ? std::floor(high) : high));
    }

    // The unit kept `kept` instead of what was written: a short-lived notice
    // below the spin box, "clipped to 3000 mA by the unit". The unit text is
    // the spin box's suffix, else `unit`.
    void clipped(const QVariant& kept, const QString& unit) {
        QString text = valueText(kept.isValid() ? kept.value<T>() : _last);
        text += !_box->suffix().isEmpty() ? _box->suffix()
                                         : (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
        _notice->openBelow(QStringLiteral("clipped to %1 by the unit").arg(text.trimmed()));
        _notice_timer->start();
    }
    void closeNotice() {
        _notice_timer->stop();
        _notice->close();
    }
    // The notice while it shows, else empty.
    QString notice() const { return _notice->isOpen() ? _notice->text() : QString(); }

    void post(int code) {
        if (_machine)
            _machine->sendEvent(code);
    }

    // Input events of the spin box and its line edit, observed only.
    void observe(QEvent* event) {
        switch (event->type()) {
        case QEvent::FocusIn:
            post(FocusInOrEnter);
            if (_default_cursor_position >= 0) {
                QPointer<Box> box(_box);
                const int position = _default_cursor_position;
                QTimer::singleShot(0, _box, [box, position] {
                    QLineEdit* edit = box ? box->template findChild<QLineEdit*>() : nullptr;
                    if (edit)
                        edit->setCursorPosition(qMin(position, edit->text().size()));
                });
            }
            break;
        case QEvent::Enter: post(FocusInOrEnter); break;
        case QEvent::FocusOut:
        case QEvent::Leave: post(FocusOutOrLeave); break;
        case QEvent::MouseButtonPress:
        case QEvent::Wheel: post(Stepping); break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
                post(Stepping);
            else if (key == Qt::Key_Escape)
                post(Escape);
            else if (key != Qt::Key_Left && key != Qt::Key_Right)
                post(Typing);
            break;
        }
        default: break;
        }
    }

    void setValuePopupEnabled(bool on) {
        if (on == _popup_enabled)
            return;
        _popup_enabled = on;
        // The running machine ends once idle; a new one starts with the setting.
        if (_machine)
            _machine->finishWhenIdle();
    }
    bool valuePopupEnabled() const { return _popup_enabled; }
    QString machineState() const { return _machine ? _machine->currentStateName() : QString(); }
    bool hasDeviceValue() const { return _has_last; }
    T lastDeviceValue() const { return _last; }
    MirelSpinboxPopup* popup() const { return _popup; }

    // SpinBoxStateMachineClient
    void openOverlay() override {
        if (_has_last)
            _popup->open(valueText(_last));
    }
    void closeOverlay() override { _popup->close(); }
    void updateSpinBoxValue() override {
        if (!_has_last)
            return;
        // A value shown is no value entered: nothing may go back to the unit.
        const QSignalBlocker blocker(_box);
        _box->setValue(_last);
    }
    void updateOverlayValue() override {
        if (_has_last)
            _popup->updateText(valueText(_last));
    }
    void stateEntered(const QString& name) override {
        _box->setProperty("ParameterState", name);
        repolish();
    }

    void recordInitial() { _initial = _box->value(); }
    void resetToInitial() {
        _has_last = false;
        const QSignalBlocker blocker(_box);
        _box->setValue(_initial);
    }
    void applyReadOnly(bool readonly) {
        _box->setReadOnly(readonly);
        _box->setButtonSymbols(readonly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
        // Style rules select on the property: they apply only when polished again.
        repolish();
        if (QLineEdit* editor = static_cast<QObject*>(_box)->findChild<QLineEdit*>()) {
            editor->style()->unpolish(editor);
            editor->style()->polish(editor);
        }
    }

    int _default_cursor_position = -1;

private:
    void machineFinished() {
        if (_machine)
            _machine->deleteLater();
        startMachine();
    }
    void repolish() {
        _box->style()->unpolish(_box);
        _box->style()->polish(_box);
    }

    Box* _box;
    MirelSpinboxPopup* _popup;
    MirelSpinboxPopup* _notice;
    QTimer* _notice_timer;
    QPointer<SpinBoxStateMachine> _machine;
    bool _popup_enabled = false;
    T _last = T();
    bool _has_last = false;
    T _initial = T();
};
