/*
 * Declares the slider-and-spin-box group for a real parameter: its Designer properties, the slots
 * and signals facing the device, and the private state that ties the two controls to the send
 * timer. valueChanged leaves the widget only on the timer's timeout. setValue is the way in from
 * the device and may be held back while the user works the controls.
 */
#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "widgetactions.h"

#include <QGroupBox>
#include <QTimer>

class QDoubleSpinBox;
class QLabel;
class QSlider;

// A titled box with a slider, a spin box and a unit for a real parameter.
// Slider and spin box follow each other; what the user sets goes to the
// device once the user has paused for a moment ("SendDelay", 200 ms).
// Values from the device do not move the controls while the user works them.
class MirelDoubleGroupHSliderSpinbox : public QGroupBox,
                                       public ConnectionSpecificationParameterWidgetInterface,
                                       public WidgetAdvancedActionsForParameterStatesInterface {
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
    Q_PROPERTY(QString unitText READ unitText WRITE setUnitText)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int doubleDecimals READ doubleDecimals WRITE setDoubleDecimals)
    Q_PROPERTY(int SendDelay READ sendDelay WRITE setSendDelay)
    Q_PROPERTY(QString ParameterName READ parameterName WRITE setParameterName)
    Q_PROPERTY(bool MonitoringRequired READ monitoringRequired WRITE setMonitoringRequired)
    Q_PROPERTY(int MonitoringInterval READ monitoringInterval WRITE setMonitoringInterval)
    Q_PROPERTY(double MonitoringTreshold READ monitoringThreshold WRITE setMonitoringThreshold)
    Q_PROPERTY(WidgetAdvancedActions::Actions IntegrationFailedActions MEMBER integrationFailedActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions DisconnectedActions MEMBER disconnectedActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions NoAccessActions MEMBER noAccessActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions ReadOnlyActions MEMBER readOnlyActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions ReadWriteActions MEMBER readWriteActions)
    Q_PROPERTY(QString DocumentationInfoText READ documentationText WRITE setDocumentationInfoText)
public:
    // Starts with a 0..100 range and a 200 ms send delay.
    explicit MirelDoubleGroupHSliderSpinbox(QWidget* parent = nullptr);
    QString labelText() const { return title(); }
    void setLabelText(const QString& text) { setTitle(text); }

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;

    QString unitText() const;
    void setUnitText(const QString& text);
    double minValue() const;
    void setMinValue(double value);
    double maxValue() const;
    void setMaxValue(double value);
    void setRange(double minimum, double maximum);
    int doubleDecimals() const;
    void setDoubleDecimals(int decimals);
    // The send delay is the send timer's interval: how long the controls must rest before the
    // value is emitted.
    int sendDelay() const { return _send_timer.interval(); }
    void setSendDelay(int ms) { _send_timer.setInterval(ms); }

    double value() const;
    // These are the raw children. Their own signals still reach the private slots, so changing
    // them directly starts a send just as a user's change would.
    QSlider* slider() const { return _slider; }
    QDoubleSpinBox* spinBox() const { return _spin_box; }

public slots:
    // A value from the device.
    void setValue(double value);
    // Shows `value` without it counting as the user's input.
    void setValueShown(double value);
    void setReadOnlyBehaviour(bool readonly) override;
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    void resetInitialState() override;
    void setCurrentAsInitialState() override;

signals:
    // Emitted only when the send timer runs out with the slider released, carrying the spin box's
    // value.
    void valueChanged(double value);
    void activateMirelObject();
    void deactivateMirelObject();

private slots:
    void _sliderValueChanged(int position);
    void _spinboxValueChanged(double value);
    void _timerFired();

private:
    // Map between the spin box's real value and the slider's integer position over the same range.
    int positionOf(double value) const;
    double valueAt(int position) const;
    void updateSliderRange();
    // True while the user's input has priority over device values.
    bool userBusy() const;

    QSlider* _slider;
    QDoubleSpinBox* _spin_box;
    QLabel* _unit;
    // Single-shot; every change restarts it, so it times the pause after the last change.
    QTimer _send_timer;
    // The newest device value that arrived while userBusy() was true; it is meaningful only while
    // _holding is set.
    double _held = 0.0;
    bool _holding = false;
    // The value resetInitialState returns to, recorded by setCurrentAsInitialState.
    double _initial = 0.0;
};
