#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "mirelswitchlogic.h"
#include "widgetactions.h"

#include <QPushButton>
#include <QDateTime>

// A switch for a boolean parameter (a checkable push button). What the user
// clicks goes to the device at once; for 500 ms afterwards the device's
// echoes are held back (MirelValueDelayer), then the button shows what the
// device last confirmed.
class MirelToggleButton : public QPushButton,
                         public ConnectionSpecificationParameterWidgetInterface,
                         public WidgetBasicActionsForParameterStatesInterface {
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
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
    explicit MirelToggleButton(QWidget* parent = nullptr);
    QString labelText() const { return text(); }
    void setLabelText(const QString& text) { setText(text); }

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;
    MirelValueDelayer* delayer() const { return _logic.delayer(); }

public slots:
    // A value from the device, or the answer to a write.
    void setValue(bool value, QDateTime timestamp, mirel::VelicRequestError error);
    // Shows `value` without it counting as the user's input.
    void setValueShown(bool value);
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    void resetInitialState() override { _logic.resetInitialState(); }
    void setCurrentAsInitialState() override { _logic.setCurrentAsInitialState(); }

signals:
    // The user's choice, for the device.
    void valueChanged(bool value);
    // Whatever is shown now, from the user or the device.
    void valueShownChanged(bool value);
    void activateMirelObject();
    void deactivateMirelObject();

private slots:
    void _toggledSlot(bool checked);
    void _delayerTimerFired() {}

private:
    MirelSwitchLogic<MirelToggleButton> _logic;
};
