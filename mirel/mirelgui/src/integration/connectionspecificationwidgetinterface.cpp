/*
 * Turns a widget's configured connection fields into connection specifications and tracks whether
 * the widget counts as shown. The parameter variant builds one shared
 * ParameterConnectionSpecification and can describe its monitoring settings as text. The command
 * variant builds one raw CommandConnectionSpecification, which buildConSpecs wraps in a shared
 * pointer. changesActivity reports a change only when the state differs from the last one it
 * accepted.
 */
#include "integration/connectionspecificationwidgetinterface.h"

#include <QWidget>

bool ConnectionSpecificationWidgetInterface::isMirelObjectActive() const {
    return _connection_widget && _connection_widget->isVisible();
}

// Returns true only for a real transition, so a caller notifies once per show or hide. A repeated
// value returns false and leaves _active as it was.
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

// Returns a raw pointer that the caller owns; buildConSpecs hands it straight to a QSharedPointer.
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
