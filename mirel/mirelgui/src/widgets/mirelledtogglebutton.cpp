/*
 * Puts a lamp inside a toggle button. A hidden MirelBistateLED keeps the lamp's value, style and
 * size, and the button's paintEvent draws it with MirelLED::paintLed at the place ledRect
 * computes. The lamp shows the button's displayed value unless AutoCreateLed is on and
 * AutoLedParameterName is anything other than "none", in any case of letters. Then ConSpecs adds a
 * connection for that parameter to setLedValue. Changes in the hidden lamp reach the button
 * through needsPaintUpdate, which calls update.
 */
#include "mirelledtogglebutton.h"

#include <QPainter>
#include <QStyleOptionButton>

QRect LedButtonBase::ledRect(const QWidget* button, const QRect& contents, int text_width, int size) const {
    // The lamp is centred in the whole button height, not the contents rect: a height of 30 with a
    // 15 px lamp gives y = 7.
    const int y = (button->height() - size) / 2;
    int x;
    // Next to the text, it sits right after the text or before the contents start, with the gap
    // between. Otherwise it is measured from the button's edge: a 120-wide button, a 15 px lamp
    // and a distance of 8 on the right give x = 97.
    if (stickLedToTextNotPadding)
        x = ledRightNotLeft ? contents.left() + text_width + ledDistanceToText
                            : contents.left() - ledDistanceToText - size;
    else
        x = ledRightNotLeft ? button->width() - ledDistanceToPadding - size : ledDistanceToPadding;
    return QRect(x, y, size, size);
}

// The lamp becomes a hidden child, so the button deletes it, and it is drawn only by the button's
// paintEvent.
MirelLedToggleButton::MirelLedToggleButton(QWidget* parent) : MirelToggleButton(parent), _led(new MirelBistateLED(nullptr)) {
    // Painted by the button, never shown on its own.
    _led->setParent(this);
    _led->hide();
    // Both sizes are set to 15, so the lamp is 15 px whichever size mode is in effect.
    _led->setCustomLedSize(15);
    _led->setStyleSheetAdjustedLedSize(15);
    // qOverload<> picks the argument-free update, so a size change on the lamp repaints the
    // button.
    connect(_led, &MirelLED::needsPaintUpdate, this, qOverload<>(&QWidget::update));
    connect(this, &MirelToggleButton::valueShownChanged, this, [this](bool shown) {
        // When the lamp has a parameter of its own, setLedValue drives it and the button's value
        // is ignored.
        if (!ledFollowsParameter())
            _led->setValue(shown);
    });
}

bool MirelLedToggleButton::ledFollowsParameter() const {
    return _auto_create_led && _led_parameter_name.toLower() != QLatin1String("none");
}

mirel::ConnectionSpecs MirelLedToggleButton::ConSpecs() {
    mirel::ConnectionSpecs specs = buildConSpecs();
    if (ledFollowsParameter()) {
        // The extra specification binds the lamp's parameter name to the setLedValue slot.
        auto spec = QSharedPointer<mirel::ParameterConnectionSpecification>::create();
        spec->objectName = _led_parameter_name;
        spec->signatures = QStringList{QStringLiteral("1setLedValue(bool)")};
        specs.append(spec);
    }
    return specs;
}

QString MirelLedToggleButton::documentationText() const {
    QString text = MirelToggleButton::documentationText() + QStringLiteral("\n-- LED --\n");
    // Without a lamp no lamp text is asked for.
    if (!_auto_create_led)
        return text + QStringLiteral("No LED registered!");
    const QString led_text = _led->documentationText();
    return text + (led_text.isEmpty() ? QStringLiteral("No DocumentationInfoText from LED!") : led_text);
}

void MirelLedToggleButton::setLedValue(bool value) { _led->setValue(value); }

MirelLED::LedStyles MirelLedToggleButton::autoTrueStyle() const { return _led->trueStyle(); }
void MirelLedToggleButton::setAutoTrueStyle(MirelLED::LedStyles style) { _led->setTrueStyle(style); }
MirelLED::LedStyles MirelLedToggleButton::autoFalseStyle() const { return _led->falseStyle(); }
void MirelLedToggleButton::setAutoFalseStyle(MirelLED::LedStyles style) { _led->setFalseStyle(style); }
int MirelLedToggleButton::styleSheetAdjustedLedSize() const { return _led->styleSheetAdjustedLedSize(); }
// Only this setter repaints here. The other size setters reach update through the lamp's applySize
// and needsPaintUpdate.
void MirelLedToggleButton::setStyleSheetAdjustedLedSize(int size) {
    _led->setStyleSheetAdjustedLedSize(size);
    update();
}
bool MirelLedToggleButton::useLedSizeFromStyleSheet() const { return _led->useLedSizeFromStyleSheet(); }
void MirelLedToggleButton::setUseLedSizeFromStyleSheet(bool on) { _led->setUseLedSizeFromStyleSheet(on); }
int MirelLedToggleButton::customLedSize() const { return _led->customLedSize(); }
void MirelLedToggleButton::setCustomLedSize(int size) { _led->setCustomLedSize(size); }

void MirelLedToggleButton::paintEvent(QPaintEvent* event) {
    // The base button is painted first, so the lamp lies on top of it.
    MirelToggleButton::paintEvent(event);
    if (!_auto_create_led)
        return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The text width comes from the button's font, and the contents rect from its style's padding.
    const QRect rect = ledRect(this, contents, fontMetrics().horizontalAdvance(text()), _led->ledSize());
    QPainter painter(this);
    // The lamp's greying follows the button's enabled state, not the hidden lamp's.
    MirelLED::paintLed(&painter, rect, _led->ledStyle(), !isEnabled());
}
