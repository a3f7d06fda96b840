#include "mirellabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QMargins>
#include <QPixmap>

#include <algorithm>
#include <functional>
#include <string_view>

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

// The characters a digit may stand next to and still be counted as '0'.
const QString& numberNeighbours() {
    static const QString neighbours = QStringLiteral("0123456789.,-+eE :%");
    return neighbours;
}

bool isNumberNeighbour(QChar c) { return numberNeighbours().contains(c); }

// The digits that measure as '0' in `font`, alone and next to every number
// character (a bit per digit): then a number's width depends only on its
// form. Most interface fonts draw digits equally wide, but some kern pairs
// ("11" in Arial), and such a digit stays itself in the hint key. Asked once
// per font.
quint16 digitsMeasuringAsZero(const QFont& font) {
    static QHash<QString, quint16> known;
    const QString key = font.key();
    auto it = known.constFind(key);
    if (it != known.constEnd())
        return *it;
    const QFontMetricsF metrics(font);
    const QChar zero = QLatin1Char('0');
    const qreal zero_width = metrics.horizontalAdvance(zero);
    quint16 digits = 0;
    for (int d = 0; d <= 9 && zero_width > 0; ++d) {
        const QChar digit(u'0' + d);
        bool same = metrics.horizontalAdvance(digit) == zero_width;
        for (int i = 0; same && i < numberNeighbours().size(); ++i) {
            const QChar c = numberNeighbours().at(i);
            same = metrics.horizontalAdvance(QString(digit) + c) == metrics.horizontalAdvance(QString(zero) + c) &&
                   metrics.horizontalAdvance(QString(c) + digit) == metrics.horizontalAdvance(QString(c) + zero);
        }
        if (same)
            digits |= quint16(1u << d);
    }
    known.insert(key, digits);
    return digits;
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
    const QString shown = textFor(value);
    QWidget* const parent = parentWidget();
    if (shown == text() || !parent || isWindow() || !isVisible() || !updatesEnabled() || graphicsEffect() ||
        testAttribute(Qt::WA_NativeWindow)) {
        setText(shown);
    } else {
        // The area is repainted as a part of the parent's, not as a widget of
        // its own: Qt's repaint of a single widget walks every sibling above
        // it, which on a page of hundreds costs more than the text.
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(shown);
        setAttribute(Qt::WA_UpdatesDisabled, false);
        parent->update(contentsRect().translated(pos()));
    }
    emit valueShownChanged(value);
}

namespace {

void mix(quint64& digest, quint64 value) {
    digest ^= value + 0x9e3779b97f4a7c15ull + (digest << 6) + (digest >> 2);
}

} // namespace

quint64 MirelLabel::hintDigest(quint16 zero_digits) const {
    const QString shown = text();
    std::u16string form(reinterpret_cast<const char16_t*>(shown.utf16()), std::size_t(shown.size()));
    const auto folds = [&](std::size_t i) {
        const char16_t c = form[i];
        return c >= u'0' && c <= u'9' && (zero_digits >> (c - u'0') & 1u);
    };
    // A digit next to a character it was not measured with stays itself, and
    // so does the whole text then.
    bool fold = zero_digits != 0;
    for (std::size_t i = 0; fold && i < form.size(); ++i) {
        if (folds(i))
            fold = (i == 0 || isNumberNeighbour(QChar(form[i - 1]))) &&
                   (i + 1 == form.size() || isNumberNeighbour(QChar(form[i + 1])));
    }
    if (fold) {
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (folds(i))
                form[i] = u'0';
        }
    }
    quint64 digest = std::hash<std::u16string>()(form);
    const QMargins contents = contentsMargins();
    for (int value : {int(form.size()), contents.left(), contents.top(), contents.right(), contents.bottom(),
                      margin(), indent(), frameWidth(), int(alignment()), int(wordWrap()), int(textFormat()),
                      int(!pixmap(Qt::ReturnByValue).isNull())})
        mix(digest, quint64(unsigned(value)));
    return digest;
}

void MirelLabel::updateHints() const {
    // The font's digits are looked at once per font, not per value.
    const quint16 zero_digits = _hint_valid ? _hint_zero_digits : digitsMeasuringAsZero(font());
    const quint64 digest = hintDigest(zero_digits);
    if (_hint_valid && digest == _hint_digest)
        return;
    _hint_valid = true;
    _hint_zero_digits = zero_digits;
    _hint_digest = digest;
    _hint = QLabel::sizeHint();
    _minimum_hint = QLabel::minimumSizeHint();
}

QSize MirelLabel::sizeHint() const {
    updateHints();
    return _hint;
}

QSize MirelLabel::minimumSizeHint() const {
    updateHints();
    return _minimum_hint;
}

void MirelLabel::changeEvent(QEvent* event) {
    // A style sheet or a style can change what the key does not show.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        _hint_valid = false;
    QLabel::changeEvent(event);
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
