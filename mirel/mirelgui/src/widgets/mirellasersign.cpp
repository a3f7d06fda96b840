#include "widgets/mirellasersign.h"

#include "binding/linkstatelook.h"

#include <QPainter>
#include <QResizeEvent>

MirelLaserSign::MirelLaserSign(QWidget* parent)
    : QWidget(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("1setValue(bool)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    rescale();
}

QString MirelLaserSign::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

void MirelLaserSign::setValue(bool value) {
    const bool changed = value != _value;
    _value = value;
    if (changed)
        rescale();
    emit valueShownChanged(value);
}

MirelLaserSign::State MirelLaserSign::state() const {
    if (property(mirel::LinkStateLook::Property).toBool())
        return Unknown;
    return _value ? On : Off;
}

void MirelLaserSign::rescale() {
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
        if (unknown)
            painter.setOpacity(0.35);
        else if (!isEnabled())
            painter.setOpacity(0.4);
        painter.drawPixmap((width() - _scaled.width()) / 2, (height() - _scaled.height()) / 2, _scaled);
        painter.restore();
    }
    if (!unknown)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(8, int(height() * 0.6)));
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
}
