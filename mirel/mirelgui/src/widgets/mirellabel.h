#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "mireldisplaypacer.h"
#include "widgetactions.h"

#include <QLabel>
#include <QVariant>

#include <cstddef>

// Shows a parameter's value as "textBeforeValue" + value + "textAfterValue";
// reals with "FloatPrecision" decimals. While it can be seen it shows at most
// "DisplayRate" values a second (10; 0 shows every value): a newer value
// replaces one still waiting, and the newest is always shown in the end.
class MirelLabel : public QLabel,
                   public ConnectionSpecificationParameterWidgetInterface,
                   public WidgetBasicActionsForParameterStatesInterface,
                   private MirelDisplayPacer::Client {
    Q_OBJECT
    Q_PROPERTY(QString textBeforeValue MEMBER _before)
    Q_PROPERTY(QString textAfterValue MEMBER _after)
    Q_PROPERTY(int FloatPrecision MEMBER _precision)
    Q_PROPERTY(bool dropShadow READ dropShadow WRITE setDropShadow)
    Q_PROPERTY(double DisplayRate READ displayRate WRITE setDisplayRate)
    Q_PROPERTY(QString ParameterName READ parameterName WRITE setParameterName)
    Q_PROPERTY(bool MonitoringRequired READ monitoringRequired WRITE setMonitoringRequired)
    Q_PROPERTY(int MonitoringInterval READ monitoringInterval WRITE setMonitoringInterval)
    Q_PROPERTY(double MonitoringTreshold READ monitoringThreshold WRITE setMonitoringThreshold)
    Q_PROPERTY(WidgetBasicActions::Actions IntegrationFailedActions MEMBER integrationFailedActions)
    Q_PROPERTY(WidgetBasicActions::Actions DisconnectedActions MEMBER disconnectedActions)
    Q_PROPERTY(WidgetBasicActions::Actions NoAccessActions MEMBER noAccessActions)
    Q_PROPERTY(WidgetBasicActions::Actions ReadOnlyActions MEMBER readOnlyActions)
    Q_PROPERTY(WidgetBasicActions::Actions ReadWriteActions MEMBER readWriteActions)
    Q_PROPERTY(QString DocumentationInfoText READ documentationText WRITE setDocumentationInfoText)
public:
    explicit MirelLabel(QWidget* parent = nullptr);
    // Setters under the property names, as forms call them.
    void setTextBeforeValue(const QString& value) { _before = value; }
    void setTextAfterValue(const QString& value) { _after = value; }
    void setFloatPrecision(int value) { _precision = value; }

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;

    bool dropShadow() const { return _drop_shadow; }
    // Values shown per second at most while visible; 0 or less: every value.
    double displayRate() const { return _display_period_ms > 0 ? 1000.0 / _display_period_ms : 0.0; }
    void setDisplayRate(double per_second);
    void setDropShadow(bool on);
    // The text shown for `value`.
    QString textFor(const QVariant& value) const;

    // QLabel's hints, computed again only when the text's shape changes: a
    // new value of the same form ("12.5 mA" after "13.1 mA") keeps its size
    // in a font whose digits are equally wide, so a value that changes costs
    // no text measurement, and the page does not jitter.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many paints drew the text from cached glyphs (see paintEvent), and
    // how many values all labels received and showed: what a load test
    // counts without a receiver of its own on every label.
    static quint64 glyphPaintCount();
    static quint64 valuesReceivedCount();
    static quint64 valuesShownCount();

public slots:
    void setValue(QVariant value);
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    void resetInitialState() override;
    void setCurrentAsInitialState() override { _initial = text(); }

signals:
    void valueShownChanged(QVariant value);
    void activateMirelObject();
    void deactivateMirelObject();

protected:
    void changeEvent(QEvent* event) override;
    // A number ("-12.50", "98%") is drawn from glyphs cached per font, placed
    // as Qt's text layout places them, instead of being shaped again on every
    // paint; anything else is QLabel's own paint.
    void paintEvent(QPaintEvent* event) override;

private:
    void showPendingValue() override;
    QWidget* pacedWidget() override { return this; }
    // What QLabel's hints depend on, as a 64-bit digest: the text `shown` (the
    // digits in `zero_digits`, which measure as '0' in the font, counted as
    // '0'), the margins, indent, frame, alignment, wrapping and text format
    // (rich text of the same characters measures otherwise), for the label
    // showing text (a picture set in between asks for a layout pass of its
    // own). A font or style change clears it (changeEvent).
    quint64 hintDigest(const QString& shown, quint16 zero_digits) const;
    void updateHints() const;
    // Whether it shows a pixmap, picture or movie instead of a text: then its
    // hints are QLabel's, asked each time.
    bool showsPicture() const;
    bool paintNumber();

    // The small members first, where the bases leave padding: pages hold a
    // thousand labels.
    bool _drop_shadow = false;
    mutable bool _hint_valid = false;
    mutable quint16 _hint_zero_digits = 0; // a bit per digit that measures as '0' in the font
    int _display_period_ms = 100;
    int _precision = 2;
    mutable quint64 _hint_digest = 0;
    mutable QSize _hint, _minimum_hint;
    QVariant _pending; // the newest value received, until shown
    QString _before;
    QString _after;
    QString _initial;
};

// The text of a value as the value widgets show it: reals with `precision`
// decimals, booleans as "true"/"false", binary as its length.
QString mirelValueText(const QVariant& value, int precision);
