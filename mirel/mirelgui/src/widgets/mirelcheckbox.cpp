#include "widgets/mirelcheckbox.h"

#include <QSignalBlocker>

MirelCheckBox::MirelCheckBox(QWidget* parent)
    : QCheckBox(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(bool)"),
                 QStringLiteral("1setValue(bool,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this),
      _delayer(new MirelValueDelayer(this, [this](const QVariant& value) { setValueShown(value.toBool()); })) {
    // A read-only switch cannot be operated.
    readOnlyActions = WidgetBasicActions::DISABLE;
    connect(this, &QCheckBox::toggled, this, &MirelCheckBox::_toggledSlot);
}

QString MirelCheckBox::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

void MirelCheckBox::setValue(bool value, QDateTime, mirel::VelicRequestError error) {
    _delayer->deviceValue(QVariant::fromValue(value), error.code);
}

void MirelCheckBox::setValueShown(bool value) {
    {
        const QSignalBlocker blocker(this);
        setChecked(value);
    }
    emit valueShownChanged(value);
}

void MirelCheckBox::_toggledSlot(bool checked) {
    _delayer->userChanged();
    emit valueChanged(checked);
    emit valueShownChanged(checked);
}

void MirelCheckBox::resetInitialState() {
    _delayer->forgetDeviceValue();
    setValueShown(_initial);
}

void MirelCheckBox::setCurrentAsInitialState() { _initial = isChecked(); }
