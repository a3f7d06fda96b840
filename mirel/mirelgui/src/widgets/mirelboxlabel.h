#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "widgetactions.h"

#include <QLineEdit>
#include <QVariant>

// An editable text box for a parameter of any type: shows
// "textBeforeValue" + value + "textAfterValue" and sends what the user
// entered when editing ends (Return or leaving the box). A value from the
// device never replaces text the user is still editing.
class MirelBoxLabel : public QLineEdit,
                      public ConnectionSpecificationParameterWidgetInterface,
                      public WidgetBasicActionsForParameterStatesInterface {
    Q_OBJECT
    Q_PROPERTY(QString textBeforeValue MEMBER _before)
    Q_PROPERTY(QString textAfterValue MEMBER _after)
    Q_PROPERTY(int FloatPrecision MEMBER _precision)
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
    explicit MirelBoxLabel(QWidget* parent = nullptr);
    // Setters under the property names, as forms call them.
    void setTextBeforeValue(const QString& value) { _before = value; }
    void setTextAfterValue(const QString& value) { _after = value; }
    void setFloatPrecision(int value) { _precision = value; }

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;

public slots:
    void setValue(QVariant value);
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    void resetInitialState() override;
    void setCurrentAsInitialState() override { _initial = text(); }

signals:
    void valueChanged(QVariant value);
    void activateMirelObject();
    void deactivateMirelObject();

private slots:
    void _editingFinished();

private:
    void show(const QVariant& value);

    QString _before;
    QString _after;
    int _precision = 2;
    QString _initial;
    QVariant _held;
    bool _holding = false;
};
