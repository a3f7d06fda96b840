/*
 * Wires the check box to its _logic object: device values with their request error, values to
 * show, and toggles are each forwarded to it unchanged.
 */
#include "mirelcheckbox.h"

MirelCheckBox::MirelCheckBox(QWidget* parent)
    : QCheckBox(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(bool)"),
                 QStringLiteral("1setValue(bool,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this),
      _logic(this) {
    // A read-only switch cannot be operated.
    readOnlyActions = WidgetBasicActions::DISABLE;
    // toggled also fires for programmatic setChecked calls unless signals are blocked, so those
    // reach userToggled as well.
    connect(this, &QCheckBox::toggled, this, &MirelCheckBox::_toggledSlot);
}

QString MirelCheckBox::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

// The timestamp is dropped; only the value and the request error reach _logic.
void MirelCheckBox::setValue(bool value, QDateTime, mirel::VelicRequestError error) { _logic.deviceValue(value, error); }

void MirelCheckBox::setValueShown(bool value) { _logic.showValue(value); }

void MirelCheckBox::_toggledSlot(bool checked) { _logic.userToggled(checked); }
