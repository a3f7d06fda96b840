#pragma once

#include <QColor>
#include <QWidget>

// A lamp: a circle filled with a radial gradient in one of a fixed set of
// colour styles. Its size comes from the style sheet
// ("qproperty-StyleSheetAdjustedLedSize") or from "CustomLedSize".
class MirelLED : public QWidget {
    Q_OBJECT
    Q_PROPERTY(LedStyles ledStyle READ ledStyle WRITE setLedStyle)
    Q_PROPERTY(bool UseLedSizeFromStyleSheet READ useLedSizeFromStyleSheet WRITE setUseLedSizeFromStyleSheet)
    Q_PROPERTY(int StyleSheetAdjustedLedSize READ styleSheetAdjustedLedSize WRITE setStyleSheetAdjustedLedSize)
    Q_PROPERTY(int CustomLedSize READ customLedSize WRITE setCustomLedSize)
public:
    enum LedStyles {
        GreenOn,
        GreenOff,
        RedOn,
        RedOff,
        OrangeOn,
        OrangeOff,
        YellowOn,
        YellowOff,
        BlueOn,
        BlueOff,
        WhiteOn,
        WhiteOff,
        Grey,
        Transparent,
        _Default
    };
    Q_ENUM(LedStyles)

    explicit MirelLED(QWidget* parent = nullptr);

    LedStyles ledStyle() const { return _style; }
    void setLedStyle(LedStyles style);
    bool useLedSizeFromStyleSheet() const { return _use_style_sheet_size; }
    void setUseLedSizeFromStyleSheet(bool on);
    int styleSheetAdjustedLedSize() const { return _style_sheet_size; }
    void setStyleSheetAdjustedLedSize(int size);
    int customLedSize() const { return _custom_size; }
    void setCustomLedSize(int size);
    int ledSize() const { return _use_style_sheet_size ? _style_sheet_size : _custom_size; }

    // The three gradient stops (0, 0.2, 1) of `style`; greyed when `disabled`.
    static QList<QColor> stopColors(LedStyles style, bool disabled = false);
    // Paints a lamp of `style` filling `rect`.
    static void paintLed(QPainter* painter, const QRectF& rect, LedStyles style, bool disabled);
    // Paints the lamp of a state nobody knows (no link to the unit): neither
    // on nor off, a grey disc with a dashed rim and a question mark.
    static void paintUnknownLed(QPainter* painter, const QRectF& rect);
    // Whether the lamp shows "unknown" (the no-link look, LinkStateLook).
    bool isUnknown() const;

    QSize sizeHint() const override;

signals:
    void needsPaintUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applySize();

    LedStyles _style = Grey;
    bool _use_style_sheet_size = true;
    int _style_sheet_size = 21;
    int _custom_size = 21;
};
