/*
 * Drives a two-state lamp: setValue stores the boolean and applies one of the two configured LED
 * styles. Changing either style or the initial value goes back through setValue, so the lamp
 * always shows the style that matches its current value.
 */
#include "mirelbistateled.h"

#include <QMetaEnum>

MirelBistateLED::MirelBistateLED(QWidget* parent)
    : MirelLED(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("1setValue(bool)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this) {
    // Matches the default _value of false, so the lamp shows its false look before any value
    // arrives.
    setLedStyle(_false_style);
}

QString MirelBistateLED::documentationText() const {
    const QString text = documentationInfoText();
    // Without an info text, builds one from the parameter description, both style names looked up
    // by key through the LedStyles meta-enum, and the initial value as "true" or "false".
    return text.isEmpty() ? parameterDescription() + QStringLiteral("TrueStyle: %1\n").arg(QString::fromLatin1(QMetaEnum::fromType<LedStyles>().valueToKey(_true_style))) + QStringLiteral("FalseStyle: %1").arg(QString::fromLatin1(QMetaEnum::fromType<LedStyles>().valueToKey(_false_style))) + QStringLiteral("\n\nInitial-Value: %1").arg(_initial ? QStringLiteral("true") : QStringLiteral("false")) : text;
}

void MirelBistateLED::setValue(bool value) {
    _value = value;
    setLedStyle(_value ? _true_style : _false_style);
}

void MirelBistateLED::setTrueStyle(LedStyles style) {
    _true_style = style;
    // Re-applies the current value, so a new style shows at once if the lamp is already in that
    // state.
    setValue(_value);
}

void MirelBistateLED::setFalseStyle(LedStyles style) {
    _false_style = style;
    setValue(_value);
}

void MirelBistateLED::setInitialValue(bool value) {
    _initial = value;
    // Also shows the value now, so setting the initial value changes the lamp immediately.
    setValue(value);
}
