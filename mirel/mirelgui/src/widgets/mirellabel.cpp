#include "mirellabel.h"

#include <QGraphicsDropShadowEffect>

#include <algorithm>

QString mirelValueText(const QVariant& value, int precision) {
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble(), 'f', precision);
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QByteArray: return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts << mirelValueText(element, precision);
        return parts.join(QStringLiteral(", "));
    }
    default: return value.toString();
    }
}

namespace {

// One list shared by every label (pages hold hundreds).
const QStringList& labelSignatures() {
    static const QStringList signatures = {QStringLiteral("1setValue(QVariant)"),
                                           QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")};
    return signatures;
}

} // namespace

MirelLabel::MirelLabel(QWidget* parent)
    : QLabel(parent),
      ConnectionSpecificationParameterWidgetInterface(this, labelSignatures()),
      WidgetBasicActionsForParameterStatesInterface(this) {
    // Values come from the unit: shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
}

QString MirelLabel::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

QString MirelLabel::textFor(const QVariant& value) const { return _before + mirelValueText(value, _precision) + _after; }

void MirelLabel::setValue(QVariant value) {
    _pending = std::move(value);
    // Unseen, a new text costs no paint: the latest is there at once.
    MirelDisplayPacer::instance()->request(this, isVisible() ? _display_period_ms : 0);
}

void MirelLabel::showPendingValue() {
    const QVariant value = std::move(_pending);
    _pending = QVariant();
    setTextFormat(Qt::PlainText); // a form's property may have said otherwise
    setText(textFor(value));
    emit valueShownChanged(value);
}

void MirelLabel::resetInitialState() {
    // A value still waiting belongs to the state being left.
    if (MirelDisplayPacer* pacer = MirelDisplayPacer::existing())
        pacer->cancel(this);
    _pending = QVariant();
    setText(_initial);
}

void MirelLabel::setDisplayRate(double per_second) {
    _display_period_ms = per_second > 0 ? std::max(1, int(1000.0 / per_second + 0.5)) : 0;
}

void MirelLabel::setDropShadow(bool on) {
    _drop_shadow = on;
    if (on) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(QStringLiteral("#000000")));
        shadow->setBlurRadius(4);
        shadow->setOffset(1, 1);
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
}
