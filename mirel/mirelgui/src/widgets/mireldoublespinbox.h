#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "mirelspinboxlogic.h"
#include "widgetactions.h"

#include <QDoubleSpinBox>
#include <QDateTime>

// A spin box bound to a real parameter. While the user steps or types,
// values arriving from the device do not overwrite the number being entered
// (see SpinBoxStateMachine); what the user finishes goes to the device
// through valueChanged(double). With "ValuePopupEnabled" the device's value
// shows in a popup above the spin box meanwhile.
class MirelDoubleSpinBox : public QDoubleSpinBox,
                          public ConnectionSpecificationParameterWidgetInterface,
                          public WidgetAdvancedActionsForParameterStatesInterface,
                          public MirelSpinBoxLogic<QDoubleSpinBox, double> {
    Q_OBJECT
    Q_PROPERTY(QString ParameterName READ parameterName WRITE setParameterName)
    Q_PROPERTY(bool MonitoringRequired READ monitoringRequired WRITE setMonitoringRequired)
    Q_PROPERTY(int MonitoringInterval READ monitoringInterval WRITE setMonitoringInterval)
    Q_PROPERTY(double MonitoringTreshold READ monitoringThreshold WRITE setMonitoringThreshold)
    Q_PROPERTY(bool ValuePopupEnabled READ valuePopupEnabled WRITE setValuePopupEnabled)
    Q_PROPERTY(int DefaultCursorPosition READ defaultCursorPosition WRITE setDefaultCursorPosition)
    Q_PROPERTY(WidgetAdvancedActions::Actions IntegrationFailedActions MEMBER integrationFailedActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions DisconnectedActions MEMBER disconnectedActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions NoAccessActions MEMBER noAccessActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions ReadOnlyActions MEMBER readOnlyActions)
    Q_PROPERTY(WidgetAdvancedActions::Actions ReadWriteActions MEMBER readWriteActions)
    Q_PROPERTY(QString DocumentationInfoText READ documentationText WRITE setDocumentationInfoText)
public:
    explicit MirelDoubleSpinBox(QWidget* parent = nullptr);

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;
    QString deviceNotice() const { return notice(); }

    int defaultCursorPosition() const { return _default_cursor_position; }
    void setDefaultCursorPosition(int position) { _default_cursor_position = position; }
    QString valueText(double value) const override { return textFromValue(value); }

public slots:
    void velicSetValue(double value, QDateTime timestamp, mirel::VelicRequestError error);
    void velicSetOnlyValue(double value);
    void openOverlay() override { MirelSpinBoxLogic::openOverlay(); }
    void closeOverlay() override { MirelSpinBoxLogic::closeOverlay(); }
    void updateSpinBoxValue() override { MirelSpinBoxLogic::updateSpinBoxValue(); }
    void updateOverlayValue() override { MirelSpinBoxLogic::updateOverlayValue(); }
    void setReadOnlyBehaviour(bool readonly) override { applyReadOnly(readonly); }
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    // The limits the unit keeps the value within (NaN: none); they narrow
    // the form's range.
    void setDeviceRange(double minimum, double maximum) { narrowRange(minimum, maximum); }
    // The unit clipped a written value and kept `kept`.
    void showClippedNotice(QVariant kept, QString unit) { clipped(kept, unit); }
    void resetInitialState() override { resetToInitial(); }
    void setCurrentAsInitialState() override { recordInitial(); }

signals:
    void activateMirelObject();
    void deactivateMirelObject();

private slots:
    void _editingFinished() { post(EditingFinished); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
