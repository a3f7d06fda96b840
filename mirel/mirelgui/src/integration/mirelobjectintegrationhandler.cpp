#include "integration/mirelobjectintegrationhandler.h"

#include "binding/connectionspecificationwidgetinterface.h"
#include "dialogs/editordialog.h"
#include "integration/commandexecution.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>
#include <velicparameter.h>

#include <QMessageBox>
#include <QMetaMethod>
#include <QWidget>

namespace mirel {

namespace {

const char* const kStateProbe = "dummySigName(MirelObjectParameterStates::State)";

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
    if (VelicSystem* system = velicSystem(pool))
        connect(system, &AbstractSystem::connectedToggled, this,
                &MirelObjectIntegrationHandler::velicSystemConnectionToggled);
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
    // The widget's request to execute ("exec()") comes here, not to the command.
    if (hasMethod(widget, "exec()"))
        connect(widget, SIGNAL(exec()), this, SLOT(genericExecuteCommand()), Qt::UniqueConnection);
}

void MirelObjectIntegrationHandler::bindEditor(QObject* widget, MirelEditorConnectionSpecification*) {
    if (hasMethod(widget, "openEditor()"))
        connect(widget, SIGNAL(openEditor()), this, SLOT(openMirelEditor()), Qt::UniqueConnection);
}

void MirelObjectIntegrationHandler::registerWidget(QObject* widget, VelicParameter* parameter) {
    if (!_registered.contains(widget))
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
            _registered.remove(gone);
            _active.remove(gone);
        });
    QList<QPointer<VelicParameter>>& list = _registered[widget];
    if (!list.contains(parameter))
        list.append(parameter);
}

QList<VelicParameter*> MirelObjectIntegrationHandler::parametersOf(QObject* widget) const {
    QList<VelicParameter*> list;
    for (const QPointer<VelicParameter>& parameter : _registered.value(widget)) {
        if (parameter)
            list.append(parameter);
    }
    return list;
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

void MirelObjectIntegrationHandler::velicSystemConnectionToggled(bool) {
    for (auto it = _registered.cbegin(); it != _registered.cend(); ++it) {
        for (const QPointer<VelicParameter>& parameter : it.value()) {
            if (parameter)
                parameter->refreshState();
        }
    }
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
