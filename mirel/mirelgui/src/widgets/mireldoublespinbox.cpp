/*
 * Binds a QDoubleSpinBox to a device parameter by handing device values, its own events and its
 * finished edits to the MirelSpinBoxLogic base. The constructor installs both event filters before
 * it starts the machine.
 */
#include "mireldoublespinbox.h"

#include <limits>

MirelDoubleSpinBox::MirelDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(double)"),
                 QStringLiteral("1velicSetValue(double,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetAdvancedActionsForParameterStatesInterface(this), MirelSpinBoxLogic(this) {
    setKeyboardTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setDecimals(5);
    // The widest range, so the spin box itself clamps no device value; narrower limits come later
    // through setDeviceRange.
    setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    connect(this, &QDoubleSpinBox::editingFinished, this, &MirelDoubleSpinBox::_editingFinished);
    installEventFilter(this);
    // Key and mouse events may go to the line edit rather than the spin box, so both are watched.
    lineEdit()->installEventFilter(this);
    startMachine();
}

QString MirelDoubleSpinBox::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

// The timestamp is not used.
void MirelDoubleSpinBox::velicSetValue(double value, QDateTime, mirel::VelicRequestError error) { deviceValue(value, error); }

void MirelDoubleSpinBox::velicSetOnlyValue(double value) { deviceValueOnly(value); }

bool MirelDoubleSpinBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this || watched == lineEdit())
        observe(event);
    return QDoubleSpinBox::eventFilter(watched, event);
}

void MirelDoubleSpinBox::hideEvent(QHideEvent* event) {
    QDoubleSpinBox::hideEvent(event);
    closeOverlay();
    closeNotice();
}
