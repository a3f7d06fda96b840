#pragma once

#include "mirelbistateled.h"
#include "mireltogglebutton.h"

// A lamp painted inside a button, at its padding or next to its text, on
// the left or the right.
class LedButtonBase {
public:
    virtual ~LedButtonBase() = default;

    bool stickLedToTextNotPadding = false;
    bool ledRightNotLeft = false;
    int ledDistanceToText = 6;
    int ledDistanceToPadding = 8;

protected:
    // Where the lamp goes in `button`, of `size` pixels.
    QRect ledRect(const QWidget* button, const QRect& contents, int text_width, int size) const;
};

// A toggle button with a lamp: the lamp shows the button's state, or, with
// "AutoLedParameterName", a boolean parameter of its own.
class MirelLedToggleButton : public MirelToggleButton, public LedButtonBase {
    Q_OBJECT
    Q_PROPERTY(bool AutoCreateLed MEMBER _auto_create_led)
    Q_PROPERTY(QString AutoLedParameterName MEMBER _led_parameter_name)
    Q_PROPERTY(MirelLED::LedStyles AutoTrueStyle READ autoTrueStyle WRITE setAutoTrueStyle)
    Q_PROPERTY(MirelLED::LedStyles AutoFalseStyle READ autoFalseStyle WRITE setAutoFalseStyle)
    Q_PROPERTY(bool StickLedToTextNotPadding MEMBER stickLedToTextNotPadding)
    Q_PROPERTY(bool LedRightNotLeft MEMBER ledRightNotLeft)
    Q_PROPERTY(int StyleSheetAdjustedLedSize READ styleSheetAdjustedLedSize WRITE setStyleSheetAdjustedLedSize)
    Q_PROPERTY(bool UseLedSizeFromStyleSheet READ useLedSizeFromStyleSheet WRITE setUseLedSizeFromStyleSheet)
    Q_PROPERTY(int CustomLedSize READ customLedSize WRITE setCustomLedSize)
    Q_PROPERTY(int LedDistanceToText MEMBER ledDistanceToText)
    Q_PROPERTY(int LedDistanceToPadding MEMBER ledDistanceToPadding)
public:
    explicit MirelLedToggleButton(QWidget* parent = nullptr);
    // Setters under the property names, as forms call them.
    void setAutoCreateLed(bool value) { _auto_create_led = value; }
    void setAutoLedParameterName(const QString& value) { _led_parameter_name = value; }
    void setStickLedToTextNotPadding(bool value) { stickLedToTextNotPadding = value; }
    void setLedRightNotLeft(bool value) { ledRightNotLeft = value; }
    void setLedDistanceToText(int value) { ledDistanceToText = value; }
    void setLedDistanceToPadding(int value) { ledDistanceToPadding = value; }

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs();
    QString documentationText() const;

    MirelBistateLED* led() const { return _led; }
    MirelLED::LedStyles autoTrueStyle() const;
    void setAutoTrueStyle(MirelLED::LedStyles style);
    MirelLED::LedStyles autoFalseStyle() const;
    void setAutoFalseStyle(MirelLED::LedStyles style);
    int styleSheetAdjustedLedSize() const;
    void setStyleSheetAdjustedLedSize(int size);
    bool useLedSizeFromStyleSheet() const;
    void setUseLedSizeFromStyleSheet(bool on);
    int customLedSize() const;
    void setCustomLedSize(int size);

public slots:
    // The lamp's own parameter.
    void setLedValue(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ledFollowsParameter() const;

    MirelBistateLED* _led = nullptr;
    bool _auto_create_led = true;
    QString _led_parameter_name = QStringLiteral("none");
};
