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

// Whether every digit of `font` is as wide as every other, also in a run:
// then a number's width depends only on its form. Most interface fonts draw
// digits so; asked once per font.
bool digitsAreEquallyWide(const QFont& font) {
    static QHash<QString, bool> known;
    const QString key = font.key();
    auto it = known.constFind(key);
    if (it != known.constEnd())
        return *it;
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QStringLiteral("0000000000"));
    bool equal = width > 0 && metrics.horizontalAdvance(QStringLiteral("0123456789")) == width;
    for (QChar digit = QLatin1Char('1'); equal && digit <= QLatin1Char('9'); digit = QChar(digit.unicode() + 1))
        equal = metrics.horizontalAdvance(QString(10, digit)) == width;
    known.insert(key, equal);
    return equal;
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

quint64 MirelLabel::hintDigest(bool tabular) const {
    const QString shown = text();
    std::u16string form(reinterpret_cast<const char16_t*>(shown.utf16()), std::size_t(shown.size()));
    if (tabular) {
        for (char16_t& c : form) {
            if (c >= u'1' && c <= u'9')
                c = u'0';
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
    const bool tabular = _hint_valid ? _hint_tabular : digitsAreEquallyWide(font());
    const quint64 digest = hintDigest(tabular);
    if (_hint_valid && digest == _hint_digest)
        return;
    _hint_valid = true;
    _hint_tabular = tabular;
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
