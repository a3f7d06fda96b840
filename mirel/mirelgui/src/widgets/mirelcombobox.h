#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "mirelvaluedelayer.h"
#include "widgetactions.h"

#include <QComboBox>
#include <QDateTime>

// A combo box for a parameter of any type: an item's user data (or its
// index) is the value. Has the toggle button's delay after a choice
// (MirelValueDelayer).
class MirelComboBox : public QComboBox,
                     public ConnectionSpecificationParameterWidgetInterface,
                     public WidgetBasicActionsForParameterStatesInterface {
    Q_OBJECT
    Q_PROPERTY(bool SendIndexNotUserData MEMBER _send_index)
    Q_PROPERTY(bool ReceiveIndexNotUserData MEMBER _receive_index)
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
    explicit MirelComboBox(QWidget* parent = nullptr);
    // Setters under the property names, as forms call them.
    void setSendIndexNotUserData(bool value) { _send_index = value; }
    void setReceiveIndexNotUserData(bool value) { _receive_index = value; }

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;
    // The item that shows `value`: by index or by user data; -1 if none.
    int indexFor(const QVariant& value) const;
    MirelValueDelayer* delayer() const { return _delayer; }

public slots:
    // A value from the device, or the answer to a write.
    void setValue(QVariant value, QDateTime timestamp, mirel::VelicRequestError error);
    // Shows `value` without it counting as the user's input.
    void setValueShown(QVariant value);
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    void resetInitialState() override;
    void setCurrentAsInitialState() override;

signals:
    // The user's choice, for the device.
    void valueChanged(QVariant value);
    // Whatever is shown now, from the user or the device.
    void valueShownChanged(QVariant value);
    void activateMirelObject();
    void deactivateMirelObject();

private slots:
    void _currentIndexChangedSlot(int index);
    void _delayerTimerFired() {}

private:
    int _initial = -1;
    bool _send_index = false;
    bool _receive_index = false;
    MirelValueDelayer* _delayer;
};
