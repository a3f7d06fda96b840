/*
 * Declares the boolean lamp, which binds one parameter through the connection-specification
 * interface and reacts to parameter states through the basic-actions interface. Its properties
 * expose the two styles, the initial value, parameter name, monitoring settings, per-state action
 * sets and documentation text to forms. Values come in through the setValue slot, whose signature
 * is given as a "1"-prefixed string in Qt's SLOT form. resetInitialState and
 * setCurrentAsInitialState move between the shown value and the stored initial one.
 */
#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "mirelled.h"
#include "widgetactions.h"

// A lamp for a boolean parameter: "trueStyle" when it is true, "falseStyle"
// when it is false.
class MirelBistateLED : public MirelLED,
                        public ConnectionSpecificationParameterWidgetInterface,
                        public WidgetBasicActionsForParameterStatesInterface {
    Q_OBJECT
    Q_PROPERTY(MirelLED::LedStyles trueStyle READ trueStyle WRITE setTrueStyle)
    Q_PROPERTY(MirelLED::LedStyles falseStyle READ falseStyle WRITE setFalseStyle)
    Q_PROPERTY(bool InitialValue READ initialValue WRITE setInitialValue)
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
    explicit MirelBistateLED(QWidget* parent = nullptr);

    // Invocable so that the binding can be fetched through Qt's meta-object system.
    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;

    LedStyles trueStyle() const { return _true_style; }
    void setTrueStyle(LedStyles style);
    LedStyles falseStyle() const { return _false_style; }
    void setFalseStyle(LedStyles style);
    bool initialValue() const { return _initial; }
    void setInitialValue(bool value);
    bool value() const { return _value; }

public slots:
    void setValue(bool value);
    // Delegates to the actions interface; the lamp adds no state handling of its own.
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    // Goes through setValue, so the style is re-applied along with the stored value.
    void resetInitialState() override { setValue(_initial); }
    // Only copies the value; the lamp already shows _value, so nothing needs repainting.
    void setCurrentAsInitialState() override { _initial = _value; }

signals:
    void activateMirelObject();
    void deactivateMirelObject();

private:
    // Defaults are green lit for true and green dark for false, until the style setters replace
    // them.
    LedStyles _true_style = GreenOn;
    LedStyles _false_style = GreenOff;
    bool _initial = false;
    bool _value = false;
};
