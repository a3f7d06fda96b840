/*
 * Implements the editable value box: each device value is formatted with prefix, precision and
 * suffix and then shown, unless the user is editing with focus, in which case it is held. When
 * editing ends, the box either shows the held value or emits the entered text with prefix and
 * suffix stripped.
 */
#include "mirelboxlabel.h"

#include "mirellabel.h"

MirelBoxLabel::MirelBoxLabel(QWidget* parent)
    : QLineEdit(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(QVariant)"), QStringLiteral("1setValue(QVariant)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this) {
    connect(this, &QLineEdit::editingFinished, this, &MirelBoxLabel::_editingFinished);
}

QString MirelBoxLabel::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

void MirelBoxLabel::show(const QVariant& value) {
    setText(_before + mirelValueText(value, _precision) + _after);
    // Clears the modified flag, so a shown device value never counts as user input in
    // _editingFinished.
    setModified(false);
}

void MirelBoxLabel::setValue(QVariant value) {
    // If the user has typed "12" in the focused box and 5 arrives, 5 is held; it is shown only if
    // editing ends unmodified.
    if (hasFocus() && isModified()) {
        _held = value;
        _holding = true;
        return;
    }
    show(value);
}

void MirelBoxLabel::_editingFinished() {
    if (!isModified()) {
        if (_holding)
            show(_held);
        _holding = false;
        return;
    }
    QString entered = text();
    // With prefix "T=" and suffix " C", "T=21 C" sends "21"; text entered without them is sent as
    // is, trimmed.
    if (!_before.isEmpty() && entered.startsWith(_before))
        entered.remove(0, _before.size());
    if (!_after.isEmpty() && entered.endsWith(_after))
        entered.chop(_after.size());
    setModified(false);
    _holding = false;
    emit valueChanged(entered.trimmed());
}

void MirelBoxLabel::resetInitialState() {
    _holding = false;
    // Restores the raw text saved by setCurrentAsInitialState, prefix and suffix included.
    setText(_initial);
    setModified(false);
}
