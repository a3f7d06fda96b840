/*
 * Draws the laser warning sign for a bound boolean. setValue stores the value and, only when it
 * changes, calls rescale, which loads the on or off picture scaled to the widget into _scaled;
 * paintEvent then centres that picture. The unknown state is read from the LinkStateLook dynamic
 * property on each call to state(), so any dynamic property change rescales, and paintEvent draws
 * a dashed frame and a question mark over the faded picture. Construction and resizes rescale too,
 * keeping _scaled at the current size.
 */
#include "mirellasersign.h"

#include <binding/linkstatelook.h>

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

MirelLaserSign::MirelLaserSign(QWidget* parent)
    : QWidget(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("1setValue(bool)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this) {
    // The picture keeps its aspect ratio, so the strips beside it show the parent through the
    // translucent background.
    setAttribute(Qt::WA_TranslucentBackground);
    rescale();
}

// Uses the widget's own info text when one is set, and otherwise the parameter's description,
// trimmed.
QString MirelLaserSign::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

void MirelLaserSign::setValue(bool value) {
    // Only a real change pays for reloading and scaling the picture, but the signal is emitted on
    // every call, repeats included.
    const bool changed = value != _value;
    _value = value;
    if (changed)
        rescale();
    emit valueShownChanged(value);
}

MirelLaserSign::State MirelLaserSign::state() const {
    // Unknown wins over the value: with the property true, a true value still reports Unknown.
    if (property(mirel::LinkStateLook::Property).toBool())
        return Unknown;
    return _value ? On : Off;
}

void MirelLaserSign::rescale() {
    // Only Off picks the off picture, so Unknown shows the on picture. A missing resource leaves
    // _scaled null and paintEvent skips the picture. A 48x42 widget with a square image gets a
    // 42x42 picture.
    const QPixmap image(state() == Off ? QStringLiteral(":/laser_warn_off.png") : QStringLiteral(":/laser_warn_on.png"));
    _scaled = image.isNull() ? QPixmap() : image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    update();
}

void MirelLaserSign::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rescale();
}

bool MirelLaserSign::event(QEvent* event) {
    // The look's property switches the picture between known and unknown.
    if (event->type() == QEvent::DynamicPropertyChange)
        rescale();
    return QWidget::event(event);
}

void MirelLaserSign::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool unknown = state() == Unknown;
    if (!_scaled.isNull()) {
        painter.save();
        // Unknown takes precedence over disabled when the opacity is chosen.
        if (unknown)
            painter.setOpacity(0.45);
        else if (!isEnabled())
            painter.setOpacity(0.4);
        // Centres the picture: a 48-wide widget with a 42-wide picture gives x = 3.
        painter.drawPixmap((width() - _scaled.width()) / 2, (height() - _scaled.height()) / 2, _scaled);
        painter.restore();
    }
    if (!unknown)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // A dark mark with a light rim: readable on a light or a dark header.
    QFont font = painter.font();
    font.setBold(true);
    // The mark is 70% of the height, at least 8 px: a height of 42 gives 29 px.
    font.setPixelSize(qMax(8, int(height() * 0.7)));
    const QFontMetricsF metrics(font);
    const QString mark = QStringLiteral("?");
    const QPointF origin((width() - metrics.horizontalAdvance(mark)) / 2.0,
                         (height() + metrics.ascent() - metrics.descent()) / 2.0);
    QPainterPath path;
    path.addText(origin, font, mark);
    // The wide white stroke goes on first and the dark fill over it, so only the outer half of the
    // stroke is left as a light rim.
    painter.setPen(QPen(QColor(255, 255, 255), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.fillPath(path, QColor(20, 20, 20));
}
