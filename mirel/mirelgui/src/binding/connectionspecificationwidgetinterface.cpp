/*
 * Turns the show and hide events of device widgets into their activateMirelObject() /
 * deactivateMirelObject() emissions and listener calls, and sends context menus to the nearest
 * device widget's listener, all through one filter on the application that the first interface
 * constructed installs. While a signal is being emitted, the global emitter holds that widget so
 * receivers can ask activityEmitter() instead of sender(). The interfaces also build their
 * connection specifications from the values their widgets hold, each time they are asked.
 */
#include "connectionspecificationwidgetinterface.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace {

// The widget whose activity signal is being invoked right now; null outside an emission.
QObject* g_activity_emitter = nullptr;

// The two activity signals of a widget class, looked up once per class: a
// page of many widgets emits one per widget at every show and hide.
struct ActivitySignals {
    QMetaMethod activate, deactivate;
};

// A class without one of the two signals keeps an invalid QMetaMethod for it, which emitActivity
// skips, so the lookup is still done only once for that class.
const ActivitySignals& activitySignalsOf(const QMetaObject* meta) {
    static QHash<const QMetaObject*, ActivitySignals> known;
    auto it = known.find(meta);
    if (it == known.end()) {
        ActivitySignals found;
        const int activate = meta->indexOfMethod("activateMirelObject()");
        const int deactivate = meta->indexOfMethod("deactivateMirelObject()");
        if (activate >= 0)
            found.activate = meta->method(activate);
        if (deactivate >= 0)
            found.deactivate = meta->method(deactivate);
        it = known.insert(meta, found);
    }
    return it.value();
}

} // namespace

// Emits a device widget's activateMirelObject() / deactivateMirelObject()
// when a show or hide changes whether it can be seen. One filter on the
// application serves every device widget: a filter object per widget cost
// a QObject per widget on pages of a thousand.
class ConnectionSpecificationWidgetInterface::ActivityFilter : public QObject {
public:
    using QObject::QObject;

    // Without an application nothing is installed and the pointer stays null, so the next
    // interface constructed tries again.
    static void watch() {
        static QPointer<ActivityFilter> filter;
        if (filter || !QCoreApplication::instance())
            return;
        filter = new ActivityFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }

    // Show and hide always pass on (false); only a context menu can be consumed, and only when a
    // listener shows one.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ContextMenu)
            return offerContextMenu(watched, static_cast<QContextMenuEvent*>(event));
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
            return false;
        auto* owner = ownerOf(watched);
        if (!owner)
            return false;
        // Show and hide only count when they change the stored state: a second show, or a show
        // while the widget is not yet visible, emits nothing.
        if (type == QEvent::Show && owner->changesActivity(true)) {
            emitActivity(watched, activitySignalsOf(watched->metaObject()).activate);
            if (auto* listener = owner->activityListener())
                listener->widgetActivityChanged(watched, true);
        } else if (type == QEvent::Hide && owner->changesActivity(false)) {
            emitActivity(watched, activitySignalsOf(watched->metaObject()).deactivate);
            if (auto* listener = owner->activityListener())
                listener->widgetActivityChanged(watched, false);
        }
        return false;
    }

private:
    // The cast alone is not enough: the object must also be the widget its interface was
    // constructed with.
    static ConnectionSpecificationWidgetInterface* ownerOf(QObject* object) {
        if (!object->isWidgetType())
            return nullptr;
        auto* owner = dynamic_cast<ConnectionSpecificationWidgetInterface*>(object);
        return owner && owner->_connection_widget == object ? owner : nullptr;
    }

    // A context menu on a device widget, or on a child of one (a spin box's
    // editor), goes to the nearest one's listener first.
    static bool offerContextMenu(QObject* watched, QContextMenuEvent* event) {
        // The walk stops at the first device widget even when it has no listener, so an outer
        // device widget is never offered the menu.
        for (QObject* object = watched; object; object = object->parent()) {
            if (auto* owner = ownerOf(object)) {
                auto* listener = owner->activityListener();
                return listener && listener->widgetContextMenu(object, event);
            }
        }
        return false;
    }

    // The signal is invoked directly on the widget, so every receiver runs before the saved
    // emitter is put back.
    static void emitActivity(QObject* widget, const QMetaMethod& signal) {
        if (!signal.isValid())
            return;
        // Nested emissions (a receiver showing another widget) restore it.
        QObject* const outer = g_activity_emitter;
        g_activity_emitter = widget;
        signal.invoke(widget, Qt::DirectConnection);
        g_activity_emitter = outer;
    }
};

QObject* ConnectionSpecificationWidgetInterface::activityEmitter() { return g_activity_emitter; }

ConnectionSpecificationWidgetInterface::ConnectionSpecificationWidgetInterface(QWidget* widget)
    : _connection_widget(widget) {
    ActivityFilter::watch();
}

ConnectionSpecificationWidgetInterface::~ConnectionSpecificationWidgetInterface() {
    if (auto* listener = activityListener())
        listener->widgetGone(_connection_widget);
}

mirel::WidgetActivityListener::~WidgetActivityListener() = default;

// A widget whose window is hidden is not visible, even when it was itself shown.
bool ConnectionSpecificationWidgetInterface::isMirelObjectActive() const {
    return _connection_widget && _connection_widget->isVisible();
}

// Example: _active false, a show while the window is hidden returns false and leaves _active
// false; the later real show returns true and sets it; a hide then returns true once, and a second
// hide returns false.
bool ConnectionSpecificationWidgetInterface::changesActivity(bool shown) {
    if (shown == _active)
        return false;
    // A show while the window is not visible is none: wait for the real one.
    if (shown && !isMirelObjectActive())
        return false;
    _active = shown;
    return true;
}

// The -1 defaults are copied as they are; the specification's effectiveInterval() and
// effectiveThreshold() resolve them to 300 ms and 0.0.
mirel::ConnectionSpecs ConnectionSpecificationParameterWidgetInterface::buildConSpecs() const {
    auto spec = QSharedPointer<mirel::ParameterConnectionSpecification>::create();
    spec->objectName = _parameter_name;
    spec->signatures = _signatures;
    spec->monitoringRequired = _monitoring_required;
    spec->monitoringInterval = _monitoring_interval;
    spec->monitoringThreshold = _monitoring_threshold;
    return {spec};
}

// Uses the same defaults as MonitoringSpecification: interval -1 shows 300, threshold -1 shows 0.
QString ConnectionSpecificationParameterWidgetInterface::parameterDescription() const {
    QString text = QStringLiteral("Parameter: %1\n").arg(_parameter_name);
    if (_monitoring_required)
        text += QStringLiteral("Monitoring: %1 ms, threshold %2\n")
                    .arg(_monitoring_interval > 0 ? _monitoring_interval : 300)
                    .arg(_monitoring_threshold >= 0 ? _monitoring_threshold : 0.0);
    else
        text += QStringLiteral("Monitoring: off\n");
    return text;
}

// The caller owns the returned object; buildConSpecs hands it to a shared pointer.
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
