#include "binding/connectionspecificationwidgetinterface.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

// Emits the widget's activateMirelObject() / deactivateMirelObject() when a
// show or hide changes whether it can be seen.
class ConnectionSpecificationWidgetInterface::ActivityFilter : public QObject {
public:
    explicit ActivityFilter(ConnectionSpecificationWidgetInterface* owner) : _owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _owner->_connection_widget)
            return false;
        if (event->type() == QEvent::Show && _owner->changesActivity(true))
            QMetaObject::invokeMethod(watched, "activateMirelObject", Qt::DirectConnection);
        else if (event->type() == QEvent::Hide && _owner->changesActivity(false))
            QMetaObject::invokeMethod(watched, "deactivateMirelObject", Qt::DirectConnection);
        return false;
    }

private:
    ConnectionSpecificationWidgetInterface* _owner;
};

ConnectionSpecificationWidgetInterface::ConnectionSpecificationWidgetInterface(QWidget* widget)
    : _connection_widget(widget), _activity_filter(std::make_unique<ActivityFilter>(this)) {
    if (widget)
        widget->installEventFilter(_activity_filter.get());
}

ConnectionSpecificationWidgetInterface::~ConnectionSpecificationWidgetInterface() = default;

bool ConnectionSpecificationWidgetInterface::isMirelObjectActive() const {
    return _connection_widget && _connection_widget->isVisible();
}

bool ConnectionSpecificationWidgetInterface::changesActivity(bool shown) {
    if (shown == _active)
        return false;
    // A show while the window is not visible is none: wait for the real one.
    if (shown && !isMirelObjectActive())
        return false;
    _active = shown;
    return true;
}

mirel::ConnectionSpecs ConnectionSpecificationParameterWidgetInterface::buildConSpecs() const {
    auto spec = QSharedPointer<mirel::ParameterConnectionSpecification>::create();
    spec->objectName = _parameter_name;
    spec->signatures = _signatures;
    spec->monitoringRequired = _monitoring_required;
    spec->monitoringInterval = _monitoring_interval;
    spec->monitoringThreshold = _monitoring_treshold;
    return {spec};
}

QString ConnectionSpecificationParameterWidgetInterface::parameterDescription() const {
    QString text = QStringLiteral("Parameter: %1\n").arg(_parameter_name);
    if (_monitoring_required)
        text += QStringLiteral("Monitoring: %1 ms, threshold %2\n")
                    .arg(_monitoring_interval > 0 ? _monitoring_interval : 300)
                    .arg(_monitoring_treshold >= 0 ? _monitoring_treshold : 0.0);
    else
        text += QStringLiteral("Monitoring: off\n");
    return text;
}

mirel::CommandConnectionSpecification* ConnectionSpecificationCommandWidgetInterface::buildCommandSpec() const {
    auto* spec = new mirel::CommandConnectionSpecification;
    spec->objectName = _command_name;
    spec->signatures = _signatures;
    spec->askBeforeExecute = _ask;
    spec->lockDialogText = _lock_text;
    spec->resultMessageError = _error_text;
    spec->resultMessageWarning = _warning_text;
    spec->resultMessageSuccess = _success_text;
    spec->showSuccessResultValue = _show_result;
    spec->argumentsSource = _arguments_source;
    return spec;
}

mirel::ConnectionSpecs ConnectionSpecificationCommandWidgetInterface::buildConSpecs() const {
    return {QSharedPointer<mirel::ConnectionSpecification>(buildCommandSpec())};
}
