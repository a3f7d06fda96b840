#include "integration/mirelobjectintegrationhandler.h"

#include "binding/connectionspecificationwidgetinterface.h"
#include "binding/linkstatelook.h"
#include "dialogs/editordialog.h"
#include "integration/commandexecution.h"
#include "trend/trendwidget.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>
#include <velicparameter.h>
#include <velicsystem.h>

#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QWidget>

#include <memory>

namespace mirel {

namespace {

const char* const kStateProbe = "dummySigName(MirelObjectParameterStates::State)";
const char* const kRangeSlot = "setDeviceRange(double,double)";
const char* const kClipNoticeSlot = "showClippedNotice(QVariant,QString)";
// The SDK's status of a write whose value the unit clipped to a limit.
const int kClippedStatus = 2;

QString locationOf(const QObject* widget) {
    QStringList names;
    for (const QObject* o = widget; o; o = o->parent())
        names.prepend(QStringLiteral("'%1'>").arg(o->objectName()));
    return names.join(QString());
}

QString contextText(const QString& context) {
    return context.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(context);
}

bool hasMethod(const QObject* object, const char* signature) {
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

// The widget's specifications, or none (with an Error) when it offers none.
bool fetchSpecs(QObject* widget, ConnectionSpecs* specs) {
    if (!QMetaObject::invokeMethod(widget, "ConSpecs", Qt::DirectConnection,
                                   Q_RETURN_ARG(mirel::ConnectionSpecs, *specs))) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("invokeMethod 'ConSpecs' on '%1' failed").arg(widget->objectName()))
            .dispatch();
        return false;
    }
    return true;
}

// The specifications of `type` among `specs`, in their order.
QList<ConnectionSpecification*> specificationsOf(const ConnectionSpecs& specs, ConnectionSpecification::Type type) {
    QList<ConnectionSpecification*> found;
    for (const QSharedPointer<ConnectionSpecification>& spec : specs) {
        if (spec && spec->type == type)
            found.append(spec.data());
    }
    return found;
}

// A copy of the widget's first specification of `type`, or null.
template <class Spec>
QSharedPointer<Spec> firstSpecification(QObject* widget, ConnectionSpecification::Type type) {
    ConnectionSpecs specs;
    if (!fetchSpecs(widget, &specs))
        return {};
    const QList<ConnectionSpecification*> found = specificationsOf(specs, type);
    return found.isEmpty() ? QSharedPointer<Spec>() : QSharedPointer<Spec>::create(*static_cast<Spec*>(found.first()));
}

// Applies "IntegrationFailedActions" through every state slot the widget offers.
void pushFailedState(QObject* widget, const QStringList& signatures) {
    for (const QString& signature : signatures) {
        const QByteArray member = signature.toLatin1();
        if (!member.startsWith('1'))
            continue;
        const QByteArray slot = QMetaObject::normalizedSignature(member.constData() + 1);
        if (!QMetaObject::checkConnectArgs(kStateProbe, slot.constData()))
            continue;
        const int index = widget->metaObject()->indexOfMethod(slot.constData());
        if (index < 0)
            continue;
        const QMetaMethod method = widget->metaObject()->method(index);
        if (method.parameterCount() == 0)
            method.invoke(widget, Qt::DirectConnection);
        else if (slot.contains("MirelObjectCommandStates"))
            method.invoke(widget, Qt::DirectConnection,
                          Q_ARG(MirelObjectCommandStates::State, MirelObjectCommandStates::NO_SYSTEM));
        else
            method.invoke(widget, Qt::DirectConnection,
                          Q_ARG(MirelObjectParameterStates::State, MirelObjectParameterStates::NO_SYSTEM));
    }
}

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
    qRegisterMetaType<mirel::ConnectionSpecs>("mirel::ConnectionSpecs");
    qRegisterMetaType<mirel::ConnectionSpecs>("ConnectionSpecs");
    registerVelicMetaTypes();
    VelicSystem* system = velicSystem(pool);
    if (system)
        connect(system, &AbstractSystem::connectedToggled, this,
                &MirelObjectIntegrationHandler::velicSystemConnectionToggled);
    if (!system || !system->isConnected())
        _link_down_since = QDateTime::currentDateTime();
}

MirelObjectIntegrationHandler::~MirelObjectIntegrationHandler() = default;

void MirelObjectIntegrationHandler::integrateTree(ResourcePool* pool, QObject* root, bool force,
                                                  const QString& context) {
    if (!pool || !root)
        return;
    const QList<QObject*> all = root->findChildren<QObject*>();
    QList<QPointer<QObject>> widgets;
    for (QObject* object : all) {
        if (object->metaObject()->indexOfMethod("ConSpecs()") >= 0)
            widgets.append(object);
        else if (object->isWidgetType() && object->property(LinkStateLook::OptProperty).toBool())
            handlerOf(pool)->followLinkState(static_cast<QWidget*>(object));
    }
    for (const QPointer<QObject>& widget : widgets) {
        if (widget)
            integrateWidget(pool, widget, force, context);
    }
}

bool MirelObjectIntegrationHandler::integrateWidget(ResourcePool* pool, QObject* widget, bool force,
                                                    const QString& context) {
    if (!pool || !widget)
        return false;
    MirelObjectIntegrationHandler* handler = handlerOf(pool);
    const QString location = locationOf(widget);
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

VelicParameter* MirelObjectIntegrationHandler::findParameter(const QString& name) const {
    VelicSystem* system = velicSystem(_pool);
    if (!system)
        return nullptr;
    if (_found_in != system) {
        _found.clear();
        _found_in = system;
    }
    const QString key = name.toLower();
    const auto it = _found.constFind(key);
    if (it != _found.cend() && it.value())
        return it.value();
    auto* parameter = qobject_cast<VelicParameter*>(system->findObject(name));
    if (parameter)
        _found.insert(key, parameter);
    return parameter;
}

VelicCommand* MirelObjectIntegrationHandler::findCommand(const QString& name) const {
    VelicSystem* system = velicSystem(_pool);
    return system ? qobject_cast<VelicCommand*>(system->findObject(name)) : nullptr;
}

void MirelObjectIntegrationHandler::bindParameter(QObject* widget, ParameterConnectionSpecification* spec,
                                                  const QString& location, const QString& context) {
    const QString name = spec->objectName;
    VelicParameter* parameter = nullptr;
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
    for (const QString& signature : spec->signatures) {
        const QByteArray member = signature.toLatin1();
        parameter->connectToObject(widget, member.constData());
        if (member.startsWith('1') &&
            QMetaObject::checkConnectArgs(kStateProbe, QMetaObject::normalizedSignature(member.constData() + 1)))
            state_slot = signature;
    }
    if (!state_slot.isEmpty())
        parameter->pushStateTo(widget, state_slot.toLatin1().constData());
    registerWidget(widget, parameter);
    if (widget->isWidgetType())
        followLinkState(static_cast<QWidget*>(widget));
    applyModelFacts(widget, parameter);
    if (hasMethod(widget, "activateMirelObject()"))
        connect(widget, SIGNAL(activateMirelObject()), this, SLOT(activateMirelObject()), Qt::UniqueConnection);
    if (hasMethod(widget, "deactivateMirelObject()"))
        connect(widget, SIGNAL(deactivateMirelObject()), this, SLOT(deactivateMirelObject()), Qt::UniqueConnection);
    bool active = false;
    if (hasMethod(widget, "mirelObjectActive()") &&
        QMetaObject::invokeMethod(widget, "mirelObjectActive", Qt::DirectConnection, Q_RETURN_ARG(bool, active)) &&
        active)
        activateMirelObject(widget);
}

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

void MirelObjectIntegrationHandler::registerWidget(QObject* widget, VelicParameter* parameter) {
    if (!_registered.contains(widget)) {
        // Children too: a spin box's context menu opens on its line edit.
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
            _registered.remove(gone);
            _active.remove(gone);
        });
    }
    QList<QPointer<VelicParameter>>& list = _registered[widget];
    if (!list.contains(parameter))
        list.append(parameter);
}

void MirelObjectIntegrationHandler::applyModelFacts(QObject* widget, VelicParameter* parameter) {
    if (hasMethod(widget, kRangeSlot)) {
        VelicSystem* system = velicSystem(_pool);
        const ParameterFacts facts = system ? system->parameterFacts(parameter->fullName()) : ParameterFacts();
        if (facts.minimum || facts.maximum)
            QMetaObject::invokeMethod(widget, "setDeviceRange", Qt::DirectConnection,
                                      Q_ARG(double, facts.minimum.value_or(qQNaN())),
                                      Q_ARG(double, facts.maximum.value_or(qQNaN())));
    }
    if (hasMethod(widget, kClipNoticeSlot))
        watchClipping(parameter);
}

void MirelObjectIntegrationHandler::watchClipping(VelicParameter* parameter) {
    // One watch per parameter, whatever the number of its widgets and of the
    // handlers that bind it; it goes with the parameter.
    const QString name = QStringLiteral("_MirelClipWatch");
    if (parameter->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* watch = new QObject(parameter);
    watch->setObjectName(name);
    auto pending = std::make_shared<bool>(false);
    QPointer<MirelObjectIntegrationHandler> self(this);
    QPointer<VelicParameter> source(parameter);
    connect(parameter,
            static_cast<void (VelicParameter::*)(QVariant, QDateTime, VelicRequestError, VelicParameterRequestType)>(
                &VelicParameter::valueChanged),
            watch,
            [self, source, pending](QVariant value, QDateTime, VelicRequestError error, VelicParameterRequestType type) {
                if (type == VelicParameterRequestType::PARAM_SET) {
                    // The clip warning carries no value: the read-back follows.
                    *pending = error.code == kClippedStatus;
                } else if (error.code < 0) {
                    *pending = false;
                } else if (*pending && value.isValid()) {
                    *pending = false;
                    if (self && source)
                        self->reportClipped(source, value);
                }
            });
}

void MirelObjectIntegrationHandler::reportClipped(VelicParameter* parameter, const QVariant& kept) {
    VelicSystem* system = velicSystem(_pool);
    const QString unit = system ? system->parameterFacts(parameter->fullName()).unit : QString();
    const QString value = unit.isEmpty() ? kept.toString() : QStringLiteral("%1 %2").arg(kept.toString(), unit);
    LogMessage(LogMessage::Warning)
        .setTitle(QStringLiteral("'%1' clipped to %2 by the unit").arg(parameter->fullName(), value))
        .dispatch();
    const QList<QObject*> widgets = _registered.keys();
    for (QObject* widget : widgets) {
        if (_registered.contains(widget) && _registered.value(widget).contains(parameter) &&
            hasMethod(widget, kClipNoticeSlot))
            QMetaObject::invokeMethod(widget, "showClippedNotice", Qt::DirectConnection, Q_ARG(QVariant, kept),
                                      Q_ARG(QString, unit));
    }
}

QList<VelicParameter*> MirelObjectIntegrationHandler::parametersOf(QObject* widget) const {
    QList<VelicParameter*> list;
    for (const QPointer<VelicParameter>& parameter : _registered.value(widget)) {
        if (parameter)
            list.append(parameter);
    }
    return list;
}

bool MirelObjectIntegrationHandler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    while (watched && !_registered.contains(watched))
        watched = watched->parent();
    if (!watched)
        return false;
    QMainWindow* window = _pool ? _pool->mainWindow() : nullptr;
    TrendWidget* trend = window ? window->findChild<TrendWidget*>() : nullptr;
    const QList<VelicParameter*> parameters = parametersOf(watched);
    if (!trend || parameters.isEmpty())
        return QObject::eventFilter(watched, event);
    QMenu menu;
    for (VelicParameter* parameter : parameters) {
        const QString path = parameter->fullName();
        QAction* action = menu.addAction(parameters.size() == 1 ? QStringLiteral("Add to trend")
                                                                : QStringLiteral("Add '%1' to trend").arg(path));
        const QByteArray type = parameter->valueTypeName();
        action->setEnabled(type == "bool" || type == "int" || type == "double");
        QPointer<TrendWidget> target = trend;
        connect(action, &QAction::triggered, trend, [target, path] {
            if (target)
                target->addToTrend(path);
        });
    }
    menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
}

QList<QObject*> MirelObjectIntegrationHandler::widgetsBoundTo(const VelicParameter* parameter) const {
    QList<QObject*> widgets;
    for (auto it = _registered.cbegin(); it != _registered.cend(); ++it) {
        for (const QPointer<VelicParameter>& p : it.value()) {
            if (p == parameter) {
                widgets.append(it.key());
                break;
            }
        }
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

void MirelObjectIntegrationHandler::setMonitoring(QObject* widget, bool on) {
    ConnectionSpecs specs;
    if (!fetchSpecs(widget, &specs))
        return;
    if (on)
        _active.insert(widget);
    else
        _active.remove(widget);
    for (ConnectionSpecification* spec : specificationsOf(specs, ConnectionSpecification::PARAMETER)) {
        auto* parameter_spec = static_cast<ParameterConnectionSpecification*>(spec);
        if (!parameter_spec->monitoringRequired)
            continue;
        VelicParameter* parameter = findParameter(parameter_spec->objectName);
        if (!parameter)
            continue;
        if (on)
            parameter->subscribe(widget, nullptr, static_cast<uint>(parameter_spec->effectiveInterval()),
                                 parameter_spec->effectiveThreshold());
        else
            parameter->unsubscribe(widget, nullptr);
    }
}

void MirelObjectIntegrationHandler::velicSystemConnectionToggled(bool connection) {
    for (auto it = _registered.cbegin(); it != _registered.cend(); ++it) {
        for (const QPointer<VelicParameter>& parameter : it.value()) {
            if (parameter)
                parameter->refreshState();
        }
    }
    // After the states: what a widget does on a disconnect (reset, disable)
    // happens first, the no-link look goes over it.
    if (connection)
        _link_down_since = QDateTime();
    else if (!_link_down_since.isValid())
        _link_down_since = QDateTime::currentDateTime();
    _link_look_widgets.removeAll(nullptr);
    const QList<QPointer<QWidget>> widgets = _link_look_widgets;
    for (const QPointer<QWidget>& widget : widgets)
        applyLinkLook(widget);
}

void MirelObjectIntegrationHandler::followLinkState(QWidget* widget) {
    if (!widget || !LinkStateLook::follows(widget))
        return;
    if (!_link_look_widgets.contains(widget))
        _link_look_widgets.append(widget);
    applyLinkLook(widget);
}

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
