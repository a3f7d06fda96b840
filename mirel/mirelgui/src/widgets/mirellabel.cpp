#include "mirellabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QMargins>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QPointer>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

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

// The characters a number is painted from without shaping: no ligature
// joins them, and none is a space (which Qt's alignment treats apart).
constexpr char16_t kNumberChars[] = u"0123456789.,-+eE:%";
constexpr int kNumberCharCount = int(std::size(kNumberChars)) - 1;

int numberCharIndex(char16_t c) {
    for (int i = 0; i < kNumberCharCount; ++i) {
        if (kNumberChars[i] == c)
            return i;
    }
    return -1;
}

// The number characters of one font at one resolution, as Qt's text layout
// places them: the glyph of each, its advance and, per pair, what the font's
// kerning adds between the two. Usable only when that model gives exactly the
// positions Qt's layout gives the whole set, in the font itself (no
// fallback, no substitution).
struct NumberGlyphs {
    QRawFont font;
    std::array<quint32, kNumberCharCount> glyph{};
    std::array<qreal, kNumberCharCount> advance{};
    std::array<std::array<qreal, kNumberCharCount>, kNumberCharCount> kerning{};
    qreal ascent = 0;
    qreal descent = 0;
    bool usable = false;

    NumberGlyphs(const QFont& font, QPaintDevice* device);
};

NumberGlyphs::NumberGlyphs(const QFont& requested, QPaintDevice* device) {
    const QString all = QString::fromUtf16(kNumberChars, kNumberCharCount);
    QTextLayout layout(all, requested, device);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return;
    font = runs.first().rawFont();
    const QVector<quint32> shaped = runs.first().glyphIndexes();
    if (shaped.size() != kNumberCharCount || shaped != font.glyphIndexesForString(all) || shaped.contains(0))
        return;
    const QFontMetricsF metrics(requested, device);
    for (int i = 0; i < kNumberCharCount; ++i) {
        glyph[std::size_t(i)] = shaped[i];
        advance[std::size_t(i)] = metrics.horizontalAdvance(QString(QChar(kNumberChars[i])));
    }
    for (int i = 0; i < kNumberCharCount; ++i) {
        for (int j = 0; j < kNumberCharCount; ++j) {
            const QString pair = QString(QChar(kNumberChars[i])) + QChar(kNumberChars[j]);
            kerning[std::size_t(i)][std::size_t(j)] =
                metrics.horizontalAdvance(pair) - advance[std::size_t(i)] - advance[std::size_t(j)];
        }
    }
    ascent = metrics.ascent();
    descent = metrics.descent();
    // The whole set laid out by Qt against the model.
    const QVector<QPointF> positions = runs.first().positions();
    qreal x = positions.first().x();
    for (int i = 0; i < kNumberCharCount; ++i) {
        if (positions[i] != QPointF(x, positions.first().y()))
            return;
        x += advance[std::size_t(i)] + (i + 1 < kNumberCharCount ? kerning[std::size_t(i)][std::size_t(i + 1)] : 0);
    }
    usable = true;
}

// The glyph sets of the fonts in use. Owned by the application object, so
// that fonts are released while Qt's font database still exists.
class NumberGlyphCache : public QObject {
public:
    static const NumberGlyphs* find(const QFont& font, QPaintDevice* device) {
        static QPointer<NumberGlyphCache> cache;
        if (!cache) {
            if (!QCoreApplication::instance())
                return nullptr;
            cache = new NumberGlyphCache;
        }
        return cache->lookUp(font, device);
    }

private:
    NumberGlyphCache() : QObject(QCoreApplication::instance()) {}

    const NumberGlyphs* lookUp(const QFont& font, QPaintDevice* device) {
        // A page's labels share one font: the last one answers most paints
        // without building a key.
        const int dpi = device->logicalDpiY();
        if (_last && dpi == _last_dpi && font == _last_font)
            return _last;
        const QString key = font.key() + QLatin1Char('@') + QString::number(dpi);
        auto it = _sets.find(key);
        if (it == _sets.end())
            it = _sets.emplace(key, std::make_unique<NumberGlyphs>(font, device)).first;
        _last = it->second.get();
        _last_font = font;
        _last_dpi = dpi;
        return _last;
    }

    std::unordered_map<QString, std::unique_ptr<NumberGlyphs>> _sets;
    const NumberGlyphs* _last = nullptr;
    QFont _last_font;
    int _last_dpi = 0;
};

quint64 glyph_paints = 0;
quint64 values_received = 0;
quint64 values_shown = 0;

} // namespace

MirelLabel::MirelLabel(QWidget* parent)
    : QLabel(parent),
      ConnectionSpecificationParameterWidgetInterface(this, labelSignatures()),
      WidgetBasicActionsForParameterStatesInterface(this) {
    // Values come from the unit: shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    // A desktop window has no screen cut-outs to keep clear of, and Qt would
    // look for them, up to the window, on every contents rectangle asked for:
    // several times per value.
    setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
}

QString MirelLabel::documentationText() const {
    const QString text = documentationInfoText();
    return text.isEmpty() ? parameterDescription().trimmed() : text;
}

QString MirelLabel::textFor(const QVariant& value) const { return _before + mirelValueText(value, _precision) + _after; }

void MirelLabel::setValue(QVariant value) {
    ++values_received;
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
        // A text of the same shape keeps the label's hints, so the page has
        // nothing to lay out; QLabel would still ask for a layout pass over
        // every widget of the page. Qt asks none for a hidden widget, and the
        // label is hidden to the layout for as long as QLabel takes the text.
        const bool same_shape = _hint_valid && hintDigest(shown, _hint_zero_digits) == _hint_digest;
        if (same_shape)
            setAttribute(Qt::WA_WState_Hidden, true);
        setText(shown);
        if (same_shape)
            setAttribute(Qt::WA_WState_Hidden, false);
        setAttribute(Qt::WA_UpdatesDisabled, false);
        parent->update(contentsRect().translated(pos()));
    }
    ++values_shown;
    emit valueShownChanged(value);
}

namespace {

void mix(quint64& digest, quint64 value) {
    digest ^= value + 0x9e3779b97f4a7c15ull + (digest << 6) + (digest >> 2);
}

} // namespace

quint64 MirelLabel::hintDigest(const QString& shown, quint16 zero_digits) const {
    // Read in place: this runs for every value a label shows.
    const QChar* const text = shown.constData();
    const int size = shown.size();
    const auto folds = [&](int i) {
        const char16_t c = text[i].unicode();
        return c >= u'0' && c <= u'9' && (zero_digits >> (c - u'0') & 1u);
    };
    // A digit next to a character it was not measured with stays itself, and
    // so does the whole text then.
    bool fold = zero_digits != 0;
    for (int i = 0; fold && i < size; ++i) {
        if (folds(i))
            fold = (i == 0 || isNumberNeighbour(text[i - 1])) && (i + 1 == size || isNumberNeighbour(text[i + 1]));
    }
    // FNV-1a over the text as it measures.
    quint64 digest = 0xcbf29ce484222325ull;
    for (int i = 0; i < size; ++i) {
        digest ^= fold && folds(i) ? quint64(u'0') : quint64(text[i].unicode());
        digest *= 0x100000001b3ull;
    }
    const QMargins contents = contentsMargins();
    for (int value : {size, contents.left(), contents.top(), contents.right(), contents.bottom(),
                      margin(), indent(), frameWidth(), int(alignment()), int(wordWrap()), int(textFormat())})
        mix(digest, quint64(unsigned(value)));
    return digest;
}

bool MirelLabel::showsPicture() const {
    // QLabel drops a text for a picture and a picture for a text: a label
    // with a text shows nothing else.
    return text().isEmpty() &&
           (!pixmap(Qt::ReturnByValue).isNull() || !picture(Qt::ReturnByValue).isNull() || movie());
}

void MirelLabel::updateHints() const {
    if (showsPicture()) {
        // Two pictures may differ in size without a digest telling them apart.
        _hint_valid = false;
        _hint = QLabel::sizeHint();
        _minimum_hint = QLabel::minimumSizeHint();
        return;
    }
    // The font's digits are looked at once per font, not per value.
    const quint16 zero_digits = _hint_valid ? _hint_zero_digits : digitsMeasuringAsZero(font());
    const quint64 digest = hintDigest(text(), zero_digits);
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

quint64 MirelLabel::glyphPaintCount() { return glyph_paints; }
quint64 MirelLabel::valuesReceivedCount() { return values_received; }
quint64 MirelLabel::valuesShownCount() { return values_shown; }

void MirelLabel::paintEvent(QPaintEvent* event) {
    if (!paintNumber())
        QLabel::paintEvent(event);
}

bool MirelLabel::paintNumber() {
    // Only the plain case, where QLabel draws one line of text in the
    // widget's own text colour: its palette holds what a style sheet gives
    // the label enabled, in an active or inactive window. A disabled label,
    // or one a style sheet may colour otherwise under the mouse or with the
    // focus, is QLabel's.
    constexpr int longest = 40;
    const QString shown = text();
    const int n = int(shown.size());
    if (n == 0 || n > longest || textFormat() != Qt::PlainText || wordWrap() || !isEnabled() || hasFocus() ||
        underMouse() || testAttribute(Qt::WA_Hover) ||
        (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)))
        return false;
    std::array<int, longest> chars;
    for (int i = 0; i < n; ++i) {
        chars[std::size_t(i)] = numberCharIndex(shown.at(i).unicode());
        if (chars[std::size_t(i)] < 0)
            return false;
    }
    // Between device pixels (a fractional scale) Qt rounds otherwise.
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio))
        return false;
    const NumberGlyphs* glyphs = NumberGlyphCache::find(font(), this);
    if (!glyphs || !glyphs->usable)
        return false;

    // Where QLabel lays its text out: the contents less margin and indent.
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    int inset = indent();
    if (inset < 0 && frameWidth())
        inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (inset > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + inset);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - inset);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + inset);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - inset);
    }

    std::array<quint32, longest> indexes;
    std::array<QPointF, longest> positions;
    qreal width = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t c = std::size_t(chars[std::size_t(i)]);
        indexes[std::size_t(i)] = glyphs->glyph[c];
        positions[std::size_t(i)] = QPointF(width, 0);
        width += glyphs->advance[c] + (i + 1 < n ? glyphs->kerning[c][std::size_t(chars[std::size_t(i + 1)])] : 0);
    }
    const qreal height = glyphs->ascent + glyphs->descent;
    qreal x = area.x();
    qreal y = area.y();
    if (align & Qt::AlignRight)
        x += area.width() - width;
    else if (align & Qt::AlignHCenter)
        x += (area.width() - width) / 2;
    if (align & Qt::AlignBottom)
        y += area.height() - height;
    else if (align & Qt::AlignVCenter)
        y += (area.height() - height) / 2;
    // Qt's layout places a line on its 1/64 pixel grid, cutting off the rest.
    const auto onGrid = [](qreal v) { return int(v * 64) / 64.0; };

    QPainter painter(this);
    if (!painter.isActive())
        return false;
    // The glyphs are laid out for the screen: a printer, a picture or a
    // vector format lays text out for itself.
    if (painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.end();
        return false;
    }
    // A frame of no shape draws nothing in any style (a style sheet's border
    // is the widget's background), and asking the style costs a style option.
    // Without a frame the painter still has the pen it began with: the
    // widget's text colour, 1 wide.
    if (frameShape() != QFrame::NoFrame) {
        drawFrame(&painter);
        painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    }
    // A text that does not fit is cut off at the area, as QLabel does.
    if (!QRectF(area).contains(QRectF(x, y, width, height)))
        painter.setClipRect(area, Qt::IntersectClip);
    QGlyphRun run;
    run.setRawFont(glyphs->font);
    run.setRawData(indexes.data(), positions.data(), n);
    painter.drawGlyphRun(QPointF(onGrid(x), onGrid(y) + glyphs->ascent), run);
    ++glyph_paints;
    return true;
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
