#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "widgetactions.h"

#include <QPixmap>
#include <QWidget>

// The laser warning sign: ":/laser_warn_on.png" while the bound boolean is
// true, ":/laser_warn_off.png" while it is false, scaled to the widget. A
// third state, unknown, while there is no link to the unit (LinkStateLook):
// the "on" sign faded behind a question mark — an emitting laser must never
// look off because the program lost sight of it.
class MirelLaserSign : public QWidget,
                       public ConnectionSpecificationParameterWidgetInterface,
                       public WidgetBasicActionsForParameterStatesInterface {
    Q_OBJECT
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
    explicit MirelLaserSign(QWidget* parent = nullptr);

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;
    bool value() const { return _value; }
    enum State { Off, On, Unknown };
    State state() const;
    QSize sizeHint() const override { return QSize(48, 42); }

public slots:
    void setValue(bool value);
    void parameterStateChanged(MirelObjectParameterStates::State state) { applyParameterState(state); }
    void resetInitialState() override { setValue(_initial); }
    void setCurrentAsInitialState() override { _initial = _value; }

signals:
    void valueShownChanged(bool value);
    void activateMirelObject();
    void deactivateMirelObject();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rescale();

    bool _value = false;
    bool _initial = false;
    QPixmap _scaled;
};
