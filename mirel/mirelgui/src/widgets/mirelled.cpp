/*
 * Paints a lamp as an ellipse filled with a style's three gradient colours, or, while the
 * LinkStateLook dynamic property is true, a grey disc with a dashed rim and a question mark. The
 * two painters are static so that other widgets can draw a lamp without showing one; the toggle
 * button paints its own this way. Size setters go through applySize, which fixes the widget to a
 * ledSize square. applySize, style changes and enabled changes emit needsPaintUpdate, so whoever
 * draws the lamp elsewhere knows to repaint.
 */
#include "mirelled.h"

#include <binding/linkstatelook.h>

#include <QEvent>
#include <QFont>
#include <QPen>
#include <QVariant>
#include <QPainter>
#include <QRadialGradient>

MirelLED::MirelLED(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // With the defaults this fixes the widget at 21x21 before any property is set.
    applySize();
}

// Grey, _Default and any value not listed get the same light grey.
QList<QColor> MirelLED::stopColors(LedStyles style, bool disabled) {
    QList<QColor> stops;
    switch (style) {
    case GreenOn: stops = {QColor(150, 255, 150), QColor(0, 255, 0), QColor(0, 50, 0)}; break;
    case GreenOff: stops = {QColor(94, 143, 94), QColor(48, 76, 48), QColor(0, 100, 0)}; break;
    case RedOn: stops = {QColor(205, 100, 100), QColor(200, 0, 0), QColor(100, 0, 0)}; break;
    case RedOff: stops = {QColor(73, 50, 50), QColor(50, 0, 0), QColor(100, 0, 0)}; break;
    case OrangeOn: stops = {QColor(255, 170, 0), QColor(255, 85, 0), QColor(100, 0, 0)}; break;
    case OrangeOff: stops = {QColor(73, 50, 50), QColor(50, 20, 0), QColor(100, 50, 0)}; break;
    case YellowOn: stops = {QColor(255, 255, 176), QColor(234, 227, 15), QColor(177, 177, 0)}; break;
    case YellowOff: stops = {QColor(125, 124, 91), QColor(80, 78, 30), QColor(71, 71, 43)}; break;
    case BlueOn: stops = {QColor(0, 170, 255), QColor(52, 140, 255), QColor(0, 0, 127)}; break;
    case BlueOff: stops = {QColor(50, 50, 89), QColor(45, 50, 71), QColor(0, 0, 70)}; break;
    case WhiteOn: stops = {QColor(255, 255, 255), QColor(240, 240, 240), QColor(200, 200, 200)}; break;
    case WhiteOff: stops = {QColor(110, 110, 110), QColor(80, 80, 80), QColor(100, 100, 100)}; break;
    // Stays invisible when disabled as well, since the washed alpha is 0 * 3 / 5 = 0.
    case Transparent: stops = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)}; break;
    case Grey:
    case _Default:
    default: stops = {QColor(240, 240, 240), QColor(230, 230, 230), QColor(150, 150, 150)}; break;
    }
    if (disabled) {
        // A lamp of a disabled control tells nothing: washed out towards grey.
        for (QColor& c : stops) {
            // Each colour becomes one third its own grey and two thirds the grey 200, with 3/5 of
            // its alpha. GreenOn's (0, 255, 0) has qGray 127 and becomes (175, 175, 175) with
            // alpha 153.
            const int grey = qGray(c.rgb());
            c = QColor((grey + 2 * 200) / 3, (grey + 2 * 200) / 3, (grey + 2 * 200) / 3, c.alpha() * 3 / 5);
        }
    }
    return stops;
}

void MirelLED::paintLed(QPainter* painter, const QRectF& rect, LedStyles style, bool disabled) {
    const QList<QColor> stops = stopColors(style, disabled);
    // The centre is in the middle with radius 0.6, and the focal point at (0.3, 0.3) puts the
    // highlight up and to the left. The bounding-box mode scales the gradient to whatever rect is
    // painted.
    QRadialGradient gradient(QPointF(0.5, 0.5), 0.6, QPointF(0.3, 0.3));
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    // stopColors always returns three colours, so these indices hold for every style.
    gradient.setColorAt(0, stops[0]);
    gradient.setColorAt(0.2, stops[1]);
    gradient.setColorAt(1, stops[2]);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(rect);
    painter->restore();
}

void MirelLED::paintUnknownLed(QPainter* painter, const QRectF& rect) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the 1.2 px dashed rim inside the rect.
    const QRectF disc = rect.adjusted(1, 1, -1, -1);
    painter->setBrush(QColor(225, 225, 225));
    QPen rim(QColor(90, 90, 90), 1.2, Qt::DashLine);
    painter->setPen(rim);
    painter->drawEllipse(disc);
    QFont font = painter->font();
    font.setBold(true);
    // The mark is 70% of the disc height, at least 6 px. A 21 px lamp gives a 20 px area and an 18
    // px disc, so the mark is 12 px.
    font.setPixelSize(qMax(6, int(disc.height() * 0.7)));
    painter->setFont(font);
    painter->setPen(QColor(70, 70, 70));
    painter->drawText(disc, Qt::AlignCenter, QStringLiteral("?"));
    painter->restore();
}

// A widget without the property reads false from the invalid QVariant and paints a normal lamp.
bool MirelLED::isUnknown() const { return property(mirel::LinkStateLook::Property).toBool(); }

void MirelLED::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isUnknown())
        paintUnknownLed(&painter, area);
    else
        paintLed(&painter, area, _style, !isEnabled());
}

void MirelLED::changeEvent(QEvent* event) {
    // The signal lets a host that paints this lamp itself redraw it greyed or not.
    if (event->type() == QEvent::EnabledChange) {
        update();
        emit needsPaintUpdate();
    }
    QWidget::changeEvent(event);
}

void MirelLED::setLedStyle(LedStyles style) {
    // Setting the same style again neither repaints nor signals.
    if (style == _style)
        return;
    _style = style;
    update();
    emit needsPaintUpdate();
}

void MirelLED::setUseLedSizeFromStyleSheet(bool on) {
    // Every size setter reapplies, even when the value it changes is not the one ledSize currently
    // uses.
    _use_style_sheet_size = on;
    applySize();
}

void MirelLED::setStyleSheetAdjustedLedSize(int size) {
    _style_sheet_size = size;
    applySize();
}

void MirelLED::setCustomLedSize(int size) {
    _custom_size = size;
    applySize();
}

void MirelLED::applySize() {
    // A fixed size sets both the minimum and the maximum, so layouts cannot stretch the lamp.
    setFixedSize(ledSize(), ledSize());
    emit needsPaintUpdate();
}

QSize MirelLED::sizeHint() const { return QSize(ledSize(), ledSize()); }
