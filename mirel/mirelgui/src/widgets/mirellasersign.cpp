#include "widgets/mirellasersign.h"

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

void MirelLaserSign::rescale() {
    const QPixmap image(_value ? QStringLiteral(":/laser_warn_on.png") : QStringLiteral(":/laser_warn_off.png"));
    _scaled = image.isNull() ? QPixmap() : image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    update();
}

void MirelLaserSign::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rescale();
}

void MirelLaserSign::paintEvent(QPaintEvent*) {
    if (_scaled.isNull())
        return;
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.4);
    painter.drawPixmap((width() - _scaled.width()) / 2, (height() - _scaled.height()) / 2, _scaled);
}
