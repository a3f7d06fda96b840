/*
 * Binds a checkable push button to a boolean parameter and its state actions, and passes device
 * values, shown values and the button's own toggles to the shared switch logic.
 */
#include "mireltogglebutton.h"

MirelToggleButton::MirelToggleButton(QWidget* parent)
    : QPushButton(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(bool)"),
                 QStringLiteral("1setValue(bool,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this),
      _logic(this) {
    // A read-only switch cannot be operated.
    readOnlyActions = WidgetBasicActions::DISABLE;
    // showValue blocks signals while setting the check state, so only a toggle that is not blocked
    // reaches _toggledSlot as user input.
    setCheckable(true);
    setText(QStringLiteral("label"));
    connect(this, &QPushButton::toggled, this, &MirelToggleButton::_toggledSlot);
}

QString MirelToggleButton::documentationText() const {
    const QString text = documentationInfoText();
    // Falls back to the parameter's trimmed description when no documentation text has been set.
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

// The timestamp is not used.
void MirelToggleButton::setValue(bool value, QDateTime, mirel::VelicRequestError error) { _logic.deviceValue(value, error); }

void MirelToggleButton::setValueShown(bool value) { _logic.showValue(value); }

void MirelToggleButton::_toggledSlot(bool checked) { _logic.userToggled(checked); }
