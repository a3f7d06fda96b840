#pragma once

#include "mirelvaluedelayer.h"

#include <velictypes.h>

#include <QSignalBlocker>
#include <QVariant>

// What MirelCheckBox and MirelToggleButton share: the delay after a click
// (MirelValueDelayer), showing a value without it counting as the user's
// input, and the initial state. Button is the widget class; it declares the
// signals valueChanged(bool) and valueShownChanged(bool).
template <class Button> class MirelSwitchLogic {
public:
    explicit MirelSwitchLogic(Button* button)
        : _button(button),
          _delayer(new MirelValueDelayer(button, [this](const QVariant& value) { showValue(value.toBool()); })) {}

    MirelValueDelayer* delayer() const { return _delayer; }

    // A value from the device, or the answer to a write.
    void deviceValue(bool value, const mirel::VelicRequestError& error) {
        _delayer->deviceValue(QVariant::fromValue(value), error.code);
    }

    void showValue(bool value) {
        {
            const QSignalBlocker blocker(_button);
            _button->setChecked(value);
        }
        emit _button->valueShownChanged(value);
    }

    // The user's click, for the device.
    void userToggled(bool checked) {
        _delayer->userChanged();
        emit _button->valueChanged(checked);
        emit _button->valueShownChanged(checked);
    }

    void resetInitialState() {
        _delayer->forgetDeviceValue();
        showValue(_initial);
    }
    void setCurrentAsInitialState() { _initial = _button->isChecked(); }

private:
    Button* _button;
    MirelValueDelayer* _delayer;
    bool _initial = false;
};
