#include "widgets/mirellabel.h"

#include <QGraphicsDropShadowEffect>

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

MirelLabel::MirelLabel(QWidget* parent)
    : QLabel(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("1setValue(QVariant)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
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
    setTextFormat(Qt::PlainText); // a form's property may have said otherwise
    setText(textFor(value));
    emit valueShownChanged(value);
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
