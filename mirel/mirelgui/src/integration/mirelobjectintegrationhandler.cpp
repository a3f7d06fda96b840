/*
 * Binds widgets that publish connection specifications to the device system's parameters, commands
 * and editors, and keeps their monitoring and no-link look in step. The static entry points
 * integrateTree and integrateWidget find or create the pool's handler, read each widget's specs
 * and dispatch them to bindParameter, bindCommand or bindEditor. Bound parameter widgets are kept
 * in _registered, where a Registration lists the parameters a widget uses and whether it is
 * active. Activation arrives either as signals or through the widget interface's listener, and
 * setMonitoring turns it into subscribe and unsubscribe calls. Command execution is handed to
 * CommandExecution, and a change in the system's connection refreshes parameter states and
 * reapplies the link look.
 */
#include "mirelobjectintegrationhandler.h"

#include <binding/connectionspecificationwidgetinterface.h>
#include <binding/linkstatelook.h>
#include <binding/specificationaccess.h>
#include <dialogs/editordialog.h>
#include "commandexecution.h"
#include "setpointlimits.h"
#include <trend/trendwidget.h>

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>
#include <velicparameter.h>
#include <velicsystem.h>

#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaMethod>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace mirel {

namespace {


// Walks from the widget up through its parents and prepends each quoted name, so the outermost
// ancestor comes first. For a widget b whose parent is a, the walk yields b, then a, and the
// result is 'a'>'b'>.
QString locationOf(const QObject* widget) {
    QStringList names;
    for (const QObject* o = widget; o; o = o->parent())
        names.prepend(QStringLiteral("'%1'>").arg(o->objectName()));
    return names.join(QString());
}

// An empty context gives an empty suffix, so log titles carry no stray brackets.
QString contextText(const QString& context) {
    return context.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(context);
}

// Returns the pool's handler. When none is set, or the one set is of another type, it creates one
// owned by the pool, installs it and logs a warning.
MirelObjectIntegrationHandler* handlerOf(ResourcePool* pool) {
    auto* handler = qobject_cast<MirelObjectIntegrationHandler*>(pool->integrationHandler());
    if (!handler) {
        LogMessage(LogMessage::Warning)
            .setInternal(true)
            .setTitle(QStringLiteral("No MirelObjectIntegrationHandler available in Resources, going to create one"))
            .dispatch();
        handler = new MirelObjectIntegrationHandler(pool, pool);
        pool->setIntegrationHandler(handler);
    }
    return handler;
}

} // namespace

MirelObjectIntegrationHandler::MirelObjectIntegrationHandler(ResourcePool* pool, QObject* parent)
    : QObject(parent), _pool(pool), _commands(new CommandExecution(pool, this)) {
    // Both the qualified and the unqualified type name are registered, so lookups by either
    // spelling resolve.
    qRegisterMetaType<mirel::ConnectionSpecs>("mirel::ConnectionSpecs");
    qRegisterMetaType<mirel::ConnectionSpecs>("ConnectionSpecs");
    registerVelicMetaTypes();
    VelicSystem* system = velicSystem(pool);
    if (system)
        connect(system, &AbstractSystem::connectedToggled, this,
                &MirelObjectIntegrationHandler::velicSystemConnectionToggled);
    // With no system, or no link at start, the link counts as down from now, so link looks show
    // offline until a connect arrives.
    if (!system || !system->isConnected())
        _link_down_since = QDateTime::currentDateTime();
}

MirelObjectIntegrationHandler::~MirelObjectIntegrationHandler() {
    // Device widgets' subscriptions end with the handler: nobody else would.
    // And they no longer tell it anything.
    const QList<QObject*> widgets = _registered.keys();
    for (QObject* widget : widgets) {
        // Only widgets whose activity listener is this handler are touched; a widget listening to
        // another handler keeps that one.
        if (!tellsItself(widget))
            continue;
        if (_registered.value(widget).active)
            unsubscribeAll(widget);
        deviceWidget(widget)->setActivityListener(nullptr);
    }
}

// Checks first, then the overflow list; add relies on this to keep each parameter listed once.
bool MirelObjectIntegrationHandler::Registration::contains(const VelicParameter* parameter) const {
    return first == parameter ||
           std::any_of(more.cbegin(), more.cend(),
                       [parameter](const QPointer<VelicParameter>& p) { return p == parameter; });
}

// The common single-parameter case stays in first and only further parameters go to more; a
// duplicate is ignored.
void MirelObjectIntegrationHandler::Registration::add(VelicParameter* parameter) {
    if (contains(parameter))
        return;
    if (!first)
        first = parameter;
    else
        more.append(parameter);
}

// Skips null entries, so parameters whose guarded pointers were cleared are left out; up to two
// fit in the array's inline storage.
QVarLengthArray<VelicParameter*, 2> MirelObjectIntegrationHandler::Registration::parameters() const {
    QVarLengthArray<VelicParameter*, 2> live;
    if (first)
        live.append(first);
    for (const QPointer<VelicParameter>& parameter : more) {
        if (parameter)
            live.append(parameter);
    }
    return live;
}

// Accepts the interface only when its connectionWidget is the object itself, so an object
// implementing it for another widget is not taken as a device widget.
ConnectionSpecificationWidgetInterface* MirelObjectIntegrationHandler::deviceWidget(QObject* widget) {
    auto* device_widget = dynamic_cast<ConnectionSpecificationWidgetInterface*>(widget);
    return device_widget && device_widget->connectionWidget() == widget ? device_widget : nullptr;
}

// True when the widget reports its activity to this handler through the listener rather than by
// signals.
bool MirelObjectIntegrationHandler::tellsItself(QObject* widget) const {
    const ConnectionSpecificationWidgetInterface* device_widget = deviceWidget(widget);
    return device_widget && device_widget->activityListener() == this;
}

// A widget that is not registered gives an empty registration, so nothing is unsubscribed.
void MirelObjectIntegrationHandler::unsubscribeAll(QObject* widget) {
    for (VelicParameter* parameter : _registered.value(widget).parameters())
        parameter->unsubscribe(widget, nullptr);
}

void MirelObjectIntegrationHandler::integrateTree(ResourcePool* pool, QObject* root, bool force,
                                                  const QString& context) {
    if (!pool || !root)
        return;
    // Widgets are held as guarded pointers and checked before use, so one destroyed while an
    // earlier one is integrated is skipped.
    const QList<QObject*> all = root->findChildren<QObject*>();
    QList<QPointer<QObject>> widgets;
    for (QObject* object : all) {
        // An object counts as a connection widget when its meta-object has a ConSpecs() method.
        // Other widgets only follow the link state, and only when they carry the opt-in property.
        if (object->metaObject()->indexOfMethod("ConSpecs()") >= 0)
            widgets.append(object);
        else if (object->isWidgetType() && object->property(LinkStateLook::OptProperty).toBool())
            handlerOf(pool)->followLinkState(static_cast<QWidget*>(object));
    }
    for (const QPointer<QObject>& widget : widgets) {
        if (widget)
            integrateWidget(pool, widget, force, context);
        // A device widget a page drives itself (bound to no parameter by
        // name) can opt in as well, so that it never looks live without a link.
        if (widget && widget->isWidgetType() && widget->property(LinkStateLook::OptProperty).toBool())
            handlerOf(pool)->followLinkState(static_cast<QWidget*>(widget.data()));
    }
}

bool MirelObjectIntegrationHandler::integrateWidget(ResourcePool* pool, QObject* widget, bool force,
                                                    const QString& context) {
    // Returns false only on null input or when the specs cannot be fetched. Null specs, and specs
    // without autoConnect unless force is set, are skipped.
    if (!pool || !widget)
        return false;
    MirelObjectIntegrationHandler* handler = handlerOf(pool);
    const QString location = locationOf(widget);
    // Called before any binding below, so it runs before a parameter can push a value into the
    // widget.
    if (hasMethod(widget, "setCurrentAsInitialState()"))
        QMetaObject::invokeMethod(widget, "setCurrentAsInitialState", Qt::DirectConnection);
    ConnectionSpecs specs;
    if (!fetchSpecs(widget, &specs))
        return false;
    for (const QSharedPointer<ConnectionSpecification>& spec : specs) {
        if (!spec || (!spec->autoConnect && !force))
            continue;
        switch (spec->type) {
        case ConnectionSpecification::PARAMETER:
            // The spec's type tag selects the concrete specification class used for the cast.
            handler->bindParameter(widget, static_cast<ParameterConnectionSpecification*>(spec.data()), location,
                                   context);
            break;
        case ConnectionSpecification::COMMAND:
            handler->bindCommand(widget, static_cast<CommandConnectionSpecification*>(spec.data()), location,
                                 context);
            break;
        case ConnectionSpecification::EDITOR:
            handler->bindEditor(widget, static_cast<MirelEditorConnectionSpecification*>(spec.data()));
            break;
        default:
            LogMessage(LogMessage::Error)
                .setInternal(true)
                .setTitle(QStringLiteral("Unhandled ConnectionSpecificationType '%1'").arg(spec->type))
                .dispatch();
            break;
        }
    }
    return true;
}

// Null when there is no system, no object of that name, or an object that is not a parameter.
VelicParameter* MirelObjectIntegrationHandler::findParameter(const QString& name) const {
    VelicSystem* system = velicSystem(_pool);
    return system ? qobject_cast<VelicParameter*>(system->findObject(name)) : nullptr;
}

VelicCommand* MirelObjectIntegrationHandler::findCommand(const QString& name) const {
    VelicSystem* system = velicSystem(_pool);
    return system ? qobject_cast<VelicCommand*>(system->findObject(name)) : nullptr;
}

void MirelObjectIntegrationHandler::bindParameter(QObject* widget, ParameterConnectionSpecification* spec,
                                                  const QString& location, const QString& context) {
    const QString name = spec->objectName;
    VelicParameter* parameter = nullptr;
    // The name none, in any letter case, leaves the widget unbound without a log entry. Like the
    // failure cases, it ends in pushFailedState.
    if (name.toLower() == QLatin1String("none")) {
        // Deliberately unbound.
    } else if (name.isEmpty()) {
        LogMessage(LogMessage::Warning)
            .setInternal(true)
            .setTitle(QStringLiteral("No VelicObject specified in '%1'%2").arg(location, contextText(context)))
            .setMessage(QStringLiteral("If you dont want it to be connected automatically, specify 'none'"))
            .dispatch();
    } else if (!(parameter = findParameter(name))) {
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("Could not find parameter '%1', specified in '%2'%3")
                          .arg(name, location, contextText(context)))
            .dispatch();
    }
    if (!parameter) {
        pushFailedState(widget, spec->signatures);
        return;
    }
    QString state_slot;
    // Every signature is connected. One that starts with '1' (the SLOT() prefix) and accepts the
    // state probe's arguments becomes the slot the state is pushed to; the last such signature
    // wins.
    for (const QString& signature : spec->signatures) {
        const QByteArray member = signature.toLatin1();
        parameter->connectToObject(widget, member.constData());
        if (member.startsWith('1') &&
            QMetaObject::checkConnectArgs(kParameterStateProbe, QMetaObject::normalizedSignature(member.constData() + 1)))
            state_slot = signature;
    }
    // Pushes the current state once, after all connections are made.
    if (!state_slot.isEmpty())
        parameter->pushStateTo(widget, state_slot.toLatin1().constData());
    const bool tells_itself = registerWidget(widget, parameter);
    if (widget->isWidgetType())
        followLinkState(static_cast<QWidget*>(widget));
    applyModelFacts(widget, parameter);
    // A widget that tells this handler itself gets no activate or deactivate signal connections,
    // so its activity does not arrive twice.
    if (!tells_itself && hasMethod(widget, "activateMirelObject()"))
        connect(widget, SIGNAL(activateMirelObject()), this, SLOT(activateMirelObject()), Qt::UniqueConnection);
    if (!tells_itself && hasMethod(widget, "deactivateMirelObject()"))
        connect(widget, SIGNAL(deactivateMirelObject()), this, SLOT(deactivateMirelObject()), Qt::UniqueConnection);
    // A widget that is already active when bound says so through mirelObjectActive(), and its
    // monitoring starts at once.
    bool active = false;
    if (hasMethod(widget, "mirelObjectActive()") &&
        QMetaObject::invokeMethod(widget, "mirelObjectActive", Qt::DirectConnection, Q_RETURN_ARG(bool, active)) &&
        active)
        activateMirelObject(widget);
}

// Unlike bindParameter, this connects only slot signatures (prefix '1'), and each gets the
// command's current state right away.
void MirelObjectIntegrationHandler::bindCommand(QObject* widget, CommandConnectionSpecification* spec,
                                                const QString& location, const QString& context) {
    const QString name = spec->objectName;
    VelicCommand* command = nullptr;
    if (name.toLower() == QLatin1String("none")) {
    } else if (name.isEmpty()) {
        LogMessage(LogMessage::Warning)
            .setInternal(true)
            .setTitle(QStringLiteral("No VelicObject specified in %1%2").arg(location, contextText(context)))
            .setMessage(QStringLiteral("If you dont want it to be connected automatically, specify 'none'"))
            .dispatch();
    } else if (!(command = findCommand(name))) {
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("Could not find command '%1', specified in '%2'%3")
                          .arg(name, location, contextText(context)))
            .dispatch();
    }
    if (!command) {
        pushFailedState(widget, spec->signatures);
        return;
    }
    for (const QString& signature : spec->signatures) {
        const QByteArray member = signature.toLatin1();
        if (member.startsWith('1')) {
            command->connectToObject(widget, member.constData());
            command->pushStateTo(widget, member.constData());
        }
    }
    if (widget->isWidgetType())
        followLinkState(static_cast<QWidget*>(widget));
    // The widget's request to execute ("exec()") comes here, not to the command.
    if (hasMethod(widget, "exec()"))
        connect(widget, SIGNAL(exec()), this, SLOT(genericExecuteCommand()), Qt::UniqueConnection);
}

void MirelObjectIntegrationHandler::bindEditor(QObject* widget, MirelEditorConnectionSpecification*) {
    if (hasMethod(widget, "openEditor()"))
        connect(widget, SIGNAL(openEditor()), this, SLOT(openMirelEditor()), Qt::UniqueConnection);
}

// Returns whether the widget reports its activity through the listener. On first registration, a
// device widget without a listener gets this handler. Any other widget, including a device widget
// already listening to another handler, gets event filters for context menus and a destroyed
// connection for cleanup. Later calls only add the parameter.
bool MirelObjectIntegrationHandler::registerWidget(QObject* widget, VelicParameter* parameter) {
    if (!_registered.contains(widget)) {
        ConnectionSpecificationWidgetInterface* device_widget = deviceWidget(widget);
        // A widget bound by another handler too keeps telling that one.
        if (device_widget && !device_widget->activityListener()) {
            device_widget->setActivityListener(this);
        } else {
            // Children too: a spin box's context menu opens on its line edit.
            widget->installEventFilter(this);
            for (QWidget* child : widget->findChildren<QWidget*>())
                child->installEventFilter(this);
            connect(widget, &QObject::destroyed, this, [this](QObject* gone) { widgetGone(gone); });
        }
    }
    _registered[widget].add(parameter);
    return tellsItself(widget);
}

// Listener entry point for device widgets; unregistered objects are ignored.
void MirelObjectIntegrationHandler::widgetActivityChanged(QObject* widget, bool active) {
    if (_registered.contains(widget))
        setMonitoring(widget, active);
}

void MirelObjectIntegrationHandler::widgetGone(QObject* widget) {
    // A device widget's subscriptions do not watch its end (they would cost
    // a connection each): they end here. Only the object's address is used;
    // the widget is half destroyed.
    if (_registered.value(widget).active)
        unsubscribeAll(widget);
    // Both containers forget the address, so a later object at the same address starts clean.
    _registered.remove(widget);
    _active_unregistered.remove(widget);
}

// Offers the widget's live parameters to the main window's trend widget. It returns false, letting
// the event go on, when there is no main window, no trend widget, or the widget is not registered.
bool MirelObjectIntegrationHandler::widgetContextMenu(QObject* widget, QContextMenuEvent* event) {
    TrendWidget* trend = _pool && _pool->mainWindow() ? _pool->mainWindow()->findChild<TrendWidget*>() : nullptr;
    return trend && _registered.contains(widget) &&
           TrendWidget::offerAddToTrend(trend, parametersOf(widget), event->globalPos());
}

// Applies the model's set-point limits; only widgets that show a clipped notice also get a
// clipping watch.
void MirelObjectIntegrationHandler::applyModelFacts(QObject* widget, VelicParameter* parameter) {
    SetPointLimits::applyModelLimits(widget, velicSystem(_pool), parameter->fullName());
    if (!SetPointLimits::showsClippedNotice(widget))
        return;
    // The callback holds a guarded pointer, so after the handler is gone it does nothing.
    // Otherwise it reports to every widget bound to the clipped parameter.
    QPointer<MirelObjectIntegrationHandler> self(this);
    SetPointLimits::watchClipping(parameter, [self](VelicParameter* source, const QVariant& kept) {
        if (!self)
            return;
        const VelicSystem* system = velicSystem(self->_pool);
        SetPointLimits::reportClipped(source, kept, system ? system->parameterFacts(source->fullName()).unit : QString(),
                                      self->widgetsBoundTo(source));
    });
}

QList<VelicParameter*> MirelObjectIntegrationHandler::parametersOf(QObject* widget) const {
    QList<VelicParameter*> list;
    for (VelicParameter* parameter : _registered.value(widget).parameters())
        list.append(parameter);
    return list;
}

// Handles only context-menu events. It walks up from the receiving object to the nearest
// registered ancestor, so a child's menu opens for the bound widget. The event is consumed only
// when the trend offer accepts it.
bool MirelObjectIntegrationHandler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    while (watched && !_registered.contains(watched))
        watched = watched->parent();
    if (!watched)
        return false;
    return widgetContextMenu(watched, static_cast<QContextMenuEvent*>(event)) ||
           QObject::eventFilter(watched, event);
}

// Scans every registration; the clipping report uses it to reach all widgets showing a parameter.
QList<QObject*> MirelObjectIntegrationHandler::widgetsBoundTo(const VelicParameter* parameter) const {
    QList<QObject*> widgets;
    for (auto it = _registered.cbegin(); it != _registered.cend(); ++it) {
        if (it.value().contains(parameter))
            widgets.append(it.key());
    }
    return widgets;
}

QObject* MirelObjectIntegrationHandler::activitySender() const {
    // QObject::sender() searches every connection made to this handler, two
    // or three per bound widget: on a page of a thousand that dominated the
    // page's show and hide.
    if (QObject* widget = ConnectionSpecificationWidgetInterface::activityEmitter())
        return widget;
    return sender();
}

// Called with an explicit widget from bindParameter, or as a slot with null; in that case the
// emitting widget comes from activitySender.
void MirelObjectIntegrationHandler::activateMirelObject(QObject* mirel_object) {
    if (!mirel_object)
        mirel_object = activitySender();
    if (mirel_object)
        setMonitoring(mirel_object, true);
}

void MirelObjectIntegrationHandler::deactivateMirelObject(QObject* mirel_object) {
    if (!mirel_object)
        mirel_object = activitySender();
    if (mirel_object)
        setMonitoring(mirel_object, false);
}

// Records the activity first: on the registration, or in _active_unregistered for an unregistered
// object. It then subscribes or unsubscribes each parameter spec that requires monitoring. Specs
// naming no existing parameter are skipped, and an object whose specs cannot be fetched is left
// unchanged.
void MirelObjectIntegrationHandler::setMonitoring(QObject* widget, bool on) {
    ConnectionSpecs specs;
    if (!fetchSpecs(widget, &specs))
        return;
    const auto registration = _registered.find(widget);
    const bool registered = registration != _registered.end();
    if (registered)
        registration->active = on;
    else if (on)
        _active_unregistered.insert(widget);
    else
        _active_unregistered.remove(widget);
    // Only a registered device widget ends its subscriptions itself (through
    // widgetGone); anything else is watched by the parameter.
    const bool ends_itself = registered && tellsItself(widget);
    for (ConnectionSpecification* spec : specificationsOf(specs, ConnectionSpecification::PARAMETER)) {
        auto* parameter_spec = static_cast<ParameterConnectionSpecification*>(spec);
        if (!parameter_spec->monitoringRequired)
            continue;
        VelicParameter* parameter = findParameter(parameter_spec->objectName);
        if (!parameter)
            continue;
        if (on && ends_itself) {
            // A parameter named since the binding must end with it too.
            _registered[widget].add(parameter);
            parameter->subscribeUntilUnsubscribed(widget, nullptr,
                                                  static_cast<uint>(parameter_spec->effectiveInterval()),
                                                  parameter_spec->effectiveThreshold());
        } else if (on)
            parameter->subscribe(widget, nullptr, static_cast<uint>(parameter_spec->effectiveInterval()),
                                 parameter_spec->effectiveThreshold());
        else
            parameter->unsubscribe(widget, nullptr);
    }
}

// Refreshes states, then updates the link-down time and reapplies the look. _link_down_since keeps
// the time of the first drop across repeated disconnects, and a connect clears it.
void MirelObjectIntegrationHandler::velicSystemConnectionToggled(bool connection) {
    // Every live parameter of each registration gets refreshState, once per registration it
    // appears in.
    for (auto it = _registered.cbegin(); it != _registered.cend(); ++it) {
        for (VelicParameter* parameter : it.value().parameters())
            parameter->refreshState();
    }
    // After the states: what a widget does on a disconnect (reset, disable)
    // happens first, the no-link look goes over it.
    if (connection)
        _link_down_since = QDateTime();
    else if (!_link_down_since.isValid())
        _link_down_since = QDateTime::currentDateTime();
    // Destroyed entries are pruned first, and the loop runs over a copy, so a change to the list
    // meanwhile does not affect it.
    _link_look_widgets.removeAll(nullptr);
    const QList<QPointer<QWidget>> widgets = _link_look_widgets;
    for (const QPointer<QWidget>& widget : widgets)
        applyLinkLook(widget);
    // Bound widgets by address: one that goes meanwhile leaves `_registered`
    // (a guarded pointer each would cost every widget a block for good).
    const QList<QObject*> bound = _registered.keys();
    for (QObject* object : bound) {
        if (_registered.contains(object) && object->isWidgetType() &&
            LinkStateLook::follows(static_cast<QWidget*>(object)))
            applyLinkLook(static_cast<QWidget*>(object));
    }
}

// Registered widgets are not added to _link_look_widgets, because velicSystemConnectionToggled
// already reaches them through _registered. The look is applied at once either way.
void MirelObjectIntegrationHandler::followLinkState(QWidget* widget) {
    if (!widget || !LinkStateLook::follows(widget))
        return;
    if (!_registered.contains(widget) && !_link_look_widgets.contains(widget))
        _link_look_widgets.append(widget);
    applyLinkLook(widget);
}

// An invalid _link_down_since means the link is up; the timestamp is passed along as well.
void MirelObjectIntegrationHandler::applyLinkLook(QWidget* widget) {
    if (widget)
        LinkStateLook::apply(widget, _link_down_since.isValid(), _link_down_since);
}

QWidget* MirelObjectIntegrationHandler::dialogParent() const {
    return _pool ? _pool->mainWindow() : nullptr;
}

int MirelObjectIntegrationHandler::pendingCommandCount() const { return _commands->pendingCount(); }

LockDialog* MirelObjectIntegrationHandler::lockDialog() const { return _commands->lockDialog(); }

void MirelObjectIntegrationHandler::commandResponseByReqId(QVariant response, VelicRequestError error,
                                                           const d_req* request) {
    _commands->commandResponseByReqId(response, error, request);
}

// An explicit specification is copied into a shared pointer owned by the execution. Without one,
// the sending widget's first command spec is used, and with neither nothing runs.
void MirelObjectIntegrationHandler::genericExecuteCommand(CommandConnectionSpecification* command_specification) {
    QObject* widget = sender();
    QSharedPointer<CommandConnectionSpecification> spec;
    if (command_specification)
        spec.reset(new CommandConnectionSpecification(*command_specification));
    else if (widget)
        spec = firstSpecification<CommandConnectionSpecification>(widget, ConnectionSpecification::COMMAND);
    if (spec)
        _commands->execute(widget, spec);
}

// Uses a copy of an explicit spec, or else the sender's first editor spec. It needs a connected
// system; otherwise a warning box is shown and no editor is created.
void MirelObjectIntegrationHandler::openMirelEditor(MirelEditorConnectionSpecification* editor_specification) {
    QSharedPointer<MirelEditorConnectionSpecification> spec;
    if (editor_specification)
        spec.reset(new MirelEditorConnectionSpecification(*editor_specification));
    else if (QObject* widget = sender())
        spec = firstSpecification<MirelEditorConnectionSpecification>(widget, ConnectionSpecification::EDITOR);
    if (!spec)
        return;
    VelicSystem* system = velicSystem(_pool);
    if (!system || !system->isConnected()) {
        QMessageBox::warning(dialogParent(), QStringLiteral("Not connected"), QStringLiteral("Not connected to a device"));
        return;
    }
    // The dialog is parented to the main window but deleted explicitly after it closes or fails to
    // initialize, so no dialog is left behind after each opening.
    QPointer<EditorDialog> editor = new EditorDialog(_pool, dialogParent());
    if (!editor->initialize(spec->readCommand, spec->writeCommand, spec->startCommand, spec->stopCommand,
                            spec->fileFilter)) {
        LogMessage(LogMessage::Error).setTitle(QStringLiteral("Cannot open MirelEditor - initializing failed")).dispatch();
        QMessageBox::warning(dialogParent(), QStringLiteral("Editor"),
                             QStringLiteral("Cannot open MirelEditor - initializing failed"));
        delete editor.data();
        return;
    }
    editor->exec();
    delete editor.data();
}

} // namespace mirel
