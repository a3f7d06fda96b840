#include "widgets/mireltogglebutton.h"

#include <QSignalBlocker>

MirelToggleButton::MirelToggleButton(QWidget* parent)
    : QPushButton(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(bool)"),
                 QStringLiteral("1setValue(bool,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this),
      _delayer(new MirelValueDelayer(this, [this](const QVariant& value) { setValueShown(value.toBool()); })) {
    // A read-only switch cannot be operated.
    readOnlyActions = WidgetBasicActions::DISABLE;
    setCheckable(true);
    setText(QStringLiteral("label"));
    connect(this, &QPushButton::toggled, this, &MirelToggleButton::_toggledSlot);
}

QString MirelToggleButton::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

void MirelToggleButton::setValue(bool value, QDateTime, mirel::VelicRequestError error) {
    _delayer->deviceValue(QVariant::fromValue(value), error.code);
}

void MirelToggleButton::setValueShown(bool value) {
    {
        const QSignalBlocker blocker(this);
        setChecked(value);
    }
    emit valueShownChanged(value);
}

void MirelToggleButton::_toggledSlot(bool checked) {
    _delayer->userChanged();
    emit valueChanged(checked);
    emit valueShownChanged(checked);
}

void MirelToggleButton::resetInitialState() {
    _delayer->forgetDeviceValue();
    setValueShown(_initial);
}

void MirelToggleButton::setCurrentAsInitialState() { _initial = isChecked(); }
