#pragma once

#include "connectionspecification.h"

#include <memory>

class QContextMenuEvent;
class QWidget;

namespace mirel {

// What binds a device widget (the integration handler) hears from it
// directly: a page of a thousand widgets with two signal connections and a
// destroyed connection each paid more for them than for the widgets.
class WidgetActivityListener {
public:
    virtual ~WidgetActivityListener();
    // The widget became visible (true) or hidden (false).
    virtual void widgetActivityChanged(QObject* widget, bool active) = 0;
    // The widget is being destroyed (its QObject is still there).
    virtual void widgetGone(QObject* widget) = 0;
    // A context menu was asked for on the widget or a child of it; true when
    // the listener showed one.
    virtual bool widgetContextMenu(QObject* widget, QContextMenuEvent* event) = 0;
};

} // namespace mirel

// The widget side of the widget integration. A device-aware widget derives
// from one of these and exposes to Qt's meta-object system: the invokable
// `mirel::ConnectionSpecs ConSpecs()` (built by buildConSpecs), its name
// property ("ParameterName" / "CommandName", "none" binds nothing), for
// parameter widgets "MonitoringRequired", "MonitoringInterval" and
// "MonitoringTreshold", the signals activateMirelObject() /
// deactivateMirelObject() (emitted for it by this interface when it becomes
// visible / hidden, so its parameter is monitored only while it can be seen)
// and the invokable `bool mirelObjectActive()`.
class ConnectionSpecificationWidgetInterface {
public:
    explicit ConnectionSpecificationWidgetInterface(QWidget* widget);
    virtual ~ConnectionSpecificationWidgetInterface();

    virtual mirel::ConnectionSpecs buildConSpecs() const = 0;
    bool isMirelObjectActive() const;
    // The widget whose activateMirelObject() / deactivateMirelObject() this
    // interface is emitting right now, or null. A receiver of many widgets
    // (the integration handler) asks this instead of QObject::sender(), which
    // searches the receiver's whole list of senders.
    static QObject* activityEmitter();

    QString documentationInfoText() const { return _documentation_info_text; }
    void setDocumentationInfoText(const QString& text) { _documentation_info_text = text; }

    // The listener told of activity changes, the end and context menus, in
    // addition to the signals. One listener per widget: the last one set; a
    // listener that goes first sets null (a guarded pointer per widget would
    // cost more than this).
    void setActivityListener(mirel::WidgetActivityListener* listener) { _listener = listener; }
    mirel::WidgetActivityListener* activityListener() const { return _listener; }
    QWidget* connectionWidget() const { return _connection_widget; }

protected:
    QWidget* _connection_widget;

private:
    class ActivityFilter;

    // Whether a show (true) or hide (false) changes the active state.
    bool changesActivity(bool shown);

    QString _documentation_info_text;
    mirel::WidgetActivityListener* _listener = nullptr;
    bool _active = false; // last: a derived class's small members fill the padding
};

class ConnectionSpecificationParameterWidgetInterface : public ConnectionSpecificationWidgetInterface {
public:
    ConnectionSpecificationParameterWidgetInterface(QWidget* widget, const QStringList& signatures)
        : ConnectionSpecificationWidgetInterface(widget), _signatures(signatures) {}

    mirel::ConnectionSpecs buildConSpecs() const override;
    // "Parameter: %1\n..." lines describing the binding.
    QString parameterDescription() const;

    QString parameterName() const { return _parameter_name; }
    void setParameterName(const QString& name) { _parameter_name = name; }
    bool monitoringRequired() const { return _monitoring_required; }
    void setMonitoringRequired(bool on) { _monitoring_required = on; }
    int monitoringInterval() const { return _monitoring_interval; }
    void setMonitoringInterval(int ms) { _monitoring_interval = ms; }
    double monitoringThreshold() const { return _monitoring_threshold; }
    void setMonitoringThreshold(double threshold) { _monitoring_threshold = threshold; }

private:
    bool _monitoring_required = true;
    int _monitoring_interval = -1;

protected:
    QStringList _signatures;

private:
    QString _parameter_name = QStringLiteral("none");
    double _monitoring_threshold = -1.0;
};

class ConnectionSpecificationCommandWidgetInterface : public ConnectionSpecificationWidgetInterface {
public:
    ConnectionSpecificationCommandWidgetInterface(QWidget* widget, const QStringList& signatures)
        : ConnectionSpecificationWidgetInterface(widget), _signatures(signatures) {}

    mirel::ConnectionSpecs buildConSpecs() const override;
    mirel::CommandConnectionSpecification* buildCommandSpec() const;

    QString commandName() const { return _command_name; }
    void setCommandName(const QString& name) { _command_name = name; }
    QString askThisBeforeExec() const { return _ask; }
    void setAskThisBeforeExec(const QString& text) { _ask = text; }
    QString lockDialogText() const { return _lock_text; }
    void setLockDialogText(const QString& text) { _lock_text = text; }
    QString resultMessageError() const { return _error_text; }
    void setResultMessageError(const QString& text) { _error_text = text; }
    QString resultMessageWarning() const { return _warning_text; }
    void setResultMessageWarning(const QString& text) { _warning_text = text; }
    QString resultMessageSuccess() const { return _success_text; }
    void setResultMessageSuccess(const QString& text) { _success_text = text; }
    bool showSuccessResultValue() const { return _show_result; }
    void setShowSuccessResultValue(bool on) { _show_result = on; }
    mirel::GenericCommandExecutionArgumentsSource::ArgumentsSource argumentsSource() const { return _arguments_source; }
    void setArgumentsSource(mirel::GenericCommandExecutionArgumentsSource::ArgumentsSource source) {
        _arguments_source = source;
    }

protected:
    QStringList _signatures;

private:
    QString _command_name = QStringLiteral("none");
    QString _ask;
    QString _lock_text;
    QString _error_text;
    QString _warning_text;
    QString _success_text;
    bool _show_result = false;
    mirel::GenericCommandExecutionArgumentsSource::ArgumentsSource _arguments_source =
        mirel::GenericCommandExecutionArgumentsSource::NONE;
};
