/*
 * Places a tool-tip label beside its spin box in global coordinates, either over it (open) or
 * under it (openBelow), and keeps its own open flag so updateText changes only a popup that is
 * showing.
 */
#include "mirelspinboxpopup.h"

#include <QAbstractSpinBox>

// The Qt::ToolTip flag makes the label a window of its own, so its geometry is set in screen
// coordinates. It starts hidden.
MirelSpinboxPopup::MirelSpinboxPopup(QAbstractSpinBox* spin_box) : QLabel(spin_box, Qt::ToolTip), _spin_box(spin_box) {
    setObjectName(QStringLiteral("MirelSpinboxPopup"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hide();
}

void MirelSpinboxPopup::open(const QString& text) {
    setFont(_spin_box->font());
    setText(text);
    const QPoint top_right = _spin_box->mapToGlobal(QPoint(_spin_box->width(), 0));
    const int width = sizeHint().width();
    const int height = _spin_box->height();
    // For example, a top-right corner at (300,100), a text width of 60 and a spin box height of 24
    // give the rectangle (220,77,60,24).
    setGeometry(top_right.x() - 20 - width, top_right.y() + 1 - height, width, height);
    show();
    _open = true;
}

void MirelSpinboxPopup::openBelow(const QString& text) {
    setFont(_spin_box->font());
    setText(text);
    const QPoint bottom_right = _spin_box->mapToGlobal(QPoint(_spin_box->width(), _spin_box->height()));
    const int width = sizeHint().width();
    setGeometry(bottom_right.x() - width, bottom_right.y() + 1, width, sizeHint().height());
    show();
    _open = true;
}

void MirelSpinboxPopup::close() {
    hide();
    _open = false;
}

void MirelSpinboxPopup::updateText(const QString& text) {
    if (!_open)
        return;
    setText(text);
    // The width follows the new text, while the height stays the one set when the popup opened.
    resize(sizeHint().width(), height());
}
