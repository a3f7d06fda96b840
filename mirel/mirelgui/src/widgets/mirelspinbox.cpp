/*
 * Binds an integer spin box to a parameter. Device values come in through velicSetValue and
 * velicSetOnlyValue, which pass them to MirelSpinBoxLogic. Events on the box and on its line edit
 * go to observe.
 */
#include "mirelspinbox.h"

#include <limits>

MirelSpinBox::MirelSpinBox(QWidget* parent)
    : QSpinBox(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(int)"),
                 QStringLiteral("1velicSetValue(int,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetAdvancedActionsForParameterStatesInterface(this), MirelSpinBoxLogic(this) {
    // Without keyboard tracking, valueChanged fires once editing ends, not on every keystroke.
    setKeyboardTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The full int range keeps QSpinBox's default range of 0 to 99 from clamping device values.
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    connect(this, &QSpinBox::editingFinished, this, &MirelSpinBox::_editingFinished);
    // Key and focus events reach the line edit rather than the box, so both are watched. The base
    // result is returned, so observe never consumes an event.
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    startMachine();
}

QString MirelSpinBox::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

void MirelSpinBox::velicSetValue(int value, QDateTime, mirel::VelicRequestError error) { deviceValue(value, error); }

void MirelSpinBox::velicSetOnlyValue(int value) { deviceValueOnly(value); }

bool MirelSpinBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this || watched == lineEdit())
        observe(event);
    return QSpinBox::eventFilter(watched, event);
}

void MirelSpinBox::hideEvent(QHideEvent* event) {
    QSpinBox::hideEvent(event);
    // A hidden box closes its overlay and notice so neither is left showing.
    closeOverlay();
    closeNotice();
}
