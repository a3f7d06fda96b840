#include "integration/mirelobjectintegrationhandler.h"

#include "dialogs/editordialog.h"
#include "dialogs/genericcommandconfirmdialog.h"
#include "dialogs/lockdialog.h"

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
    : QObject(parent), _pool(pool) {
    qRegisterMetaType<mirel::ConnectionSpecs>("mirel::ConnectionSpecs");
    qRegisterMetaType<mirel::ConnectionSpecs>("ConnectionSpecs");
    registerVelicMetaTypes();
    if (VelicSystem* system = velicSystem(pool))
        connect(system, &AbstractSystem::connectedToggled, this,
                &MirelObjectIntegrationHandler::velicSystemConnectionToggled);
}

MirelObjectIntegrationHandler::~MirelObjectIntegrationHandler() { delete _lock_dialog.data(); }

LockDialog* MirelObjectIntegrationHandler::lockDialog() const { return _lock_dialog.data(); }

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

void MirelObjectIntegrationHandler::activateMirelObject(QObject* mirel_object) {
    if (!mirel_object)
        mirel_object = sender();
    if (mirel_object)
        setMonitoring(mirel_object, true);
}

void MirelObjectIntegrationHandler::deactivateMirelObject(QObject* mirel_object) {
    if (!mirel_object)
        mirel_object = sender();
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
    for (const QSharedPointer<ConnectionSpecification>& spec : specs) {
        if (!spec || spec->type != ConnectionSpecification::PARAMETER)
            continue;
        auto* parameter_spec = static_cast<ParameterConnectionSpecification*>(spec.data());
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

void MirelObjectIntegrationHandler::genericExecuteCommand(CommandConnectionSpecification* command_specification) {
    QObject* widget = sender();
    QSharedPointer<CommandConnectionSpecification> spec;
    if (command_specification) {
        spec.reset(new CommandConnectionSpecification(*command_specification));
    } else if (widget) {
        ConnectionSpecs specs;
        if (!fetchSpecs(widget, &specs))
            return;
        for (const QSharedPointer<ConnectionSpecification>& s : specs) {
            if (s && s->type == ConnectionSpecification::COMMAND) {
                spec.reset(new CommandConnectionSpecification(*static_cast<CommandConnectionSpecification*>(s.data())));
                break;
            }
        }
    }
    if (spec)
        execute(widget, spec);
}

void MirelObjectIntegrationHandler::execute(QObject* widget, QSharedPointer<CommandConnectionSpecification> spec) {
    QPointer<QObject> sender_widget(widget);
    QPointer<VelicCommand> command = findCommand(spec->objectName);
    if (!command) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Command '%1' in CommandConnectionSpecification could not be found, skipping "
                                     "execution")
                          .arg(spec->objectName))
            .dispatch();
        return;
    }
    const QString name = command->objectName();
    const QList<QPair<QString, int>> arguments = command->getCommandArgumentsSpecification();
    QVariantList values;
    bool from_user = spec->argumentsSource == GenericCommandExecutionArgumentsSource::USER_DIALOG;

    if (!spec->askBeforeExecute.isEmpty()) {
        GenericCommandConfirmDialog confirm(name, spec->askBeforeExecute, arguments, from_user && !arguments.isEmpty(),
                                            dialogParent());
        if (confirm.exec() != QDialog::Accepted)
            return;
        if (from_user && !arguments.isEmpty()) {
            values = confirm.values();
            from_user = false;
        }
    }
    if (!command)
        return; // the tree was rebuilt while the user answered
    switch (spec->argumentsSource) {
    case GenericCommandExecutionArgumentsSource::NONE:
        if (!arguments.isEmpty())
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("Command '%1' has arguments, but will be executed without").arg(name))
                .dispatch();
        break;
    case GenericCommandExecutionArgumentsSource::SENDER_PROPERTIES: {
        if (!sender_widget) {
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("Command '%1' should be executed with arguments from sender properties, but "
                                         "sender is not available")
                              .arg(name))
                .dispatch();
            break;
        }
        // "CommandArgument0", "CommandArgument1", ... until the first that is missing.
        for (int i = 0;; ++i) {
            const QVariant value = sender_widget->property(QStringLiteral("CommandArgument%1").arg(i).toLatin1());
            if (!value.isValid())
                break;
            values.append(value);
        }
        if (values.size() != arguments.size()) {
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("Command '%1' will be executed with arguments from sender properties (from "
                                         "'%2'), but command count differs")
                              .arg(name, sender_widget->objectName()))
                .dispatch();
            LogMessage(LogMessage::Debug)
                .setInternal(true)
                .setTitle(QStringLiteral("Command:%1 SenderProperties:%2").arg(arguments.size()).arg(values.size()))
                .dispatch();
        }
        break;
    }
    case GenericCommandExecutionArgumentsSource::USER_DIALOG:
        if (from_user && !arguments.isEmpty()) {
            GenericCommandArgumentsDialog dialog(name, arguments, dialogParent());
            if (dialog.exec() != QDialog::Accepted)
                return;
            values = dialog.values();
        }
        break;
    }
    if (!command)
        return;

    connect(command, &VelicCommand::responseByReqId, this, &MirelObjectIntegrationHandler::commandResponseByReqId,
            Qt::UniqueConnection);
    const d_req* request = command->exec(values, QByteArray(), sender_widget.data());
    if (!request) {
        // Nothing runs, so nothing would ever close a wait dialog.
        const QString text = spec->resultMessageError.isEmpty()
                                 ? QStringLiteral("Command '%1' could not be executed").arg(name)
                                 : spec->resultMessageError;
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Command execution error"))
            .setMessage(QStringLiteral("%1\nError-Msg: Internal Error").arg(text))
            .dispatch();
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Command execution error"),
                                    QStringLiteral("%1\nError-Msg: Internal Error").arg(text), QMessageBox::Ok,
                                    dialogParent());
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    _pending.insert(request, Pending{name, spec});
    const QString wait_text =
        spec->lockDialogText.isEmpty() ? QStringLiteral("Waiting for command execution") : spec->lockDialogText;
    if (!_lock_dialog) {
        _lock_dialog = new LockDialog(wait_text, dialogParent());
        _lock_dialog->setWindowModality(Qt::ApplicationModal);
    } else {
        _lock_dialog->setText(wait_text);
    }
    _lock_dialog->show();
}

void MirelObjectIntegrationHandler::closeLockDialogIfIdle() {
    if (_pending.isEmpty() && _lock_dialog) {
        _lock_dialog->accept();
        _lock_dialog->deleteLater();
        _lock_dialog = nullptr;
    }
}

void MirelObjectIntegrationHandler::commandResponseByReqId(QVariant response, VelicRequestError error,
                                                           const d_req* request) {
    auto it = _pending.find(request);
    if (it == _pending.end())
        return;
    const Pending pending = it.value();
    _pending.erase(it);
    closeLockDialogIfIdle();
    showResult(pending, response, error);
}

void MirelObjectIntegrationHandler::showResult(const Pending& pending, const QVariant& response,
                                               const VelicRequestError& error) {
    const CommandConnectionSpecification& spec = *pending.spec;
    const QString title = QStringLiteral("'%1' command execution").arg(pending.command);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    if (error.code < 0) {
        // Every failure is on record, whether or not the button has a text for it.
        LogMessage(LogMessage::Error)
            .setTitle(title)
            .setMessage(QStringLiteral("Error-Nr: %1\nError-Msg: %2").arg(error.code).arg(error.text))
            .dispatch();
        if (!spec.resultMessageError.isEmpty()) {
            icon = QMessageBox::Critical;
            text = QStringLiteral("%1\n\nError-Nr: %2\nError-Msg: %3")
                       .arg(spec.resultMessageError)
                       .arg(error.code)
                       .arg(error.text);
        }
    } else if (error.code > 0) {
        if (!spec.resultMessageWarning.isEmpty()) {
            icon = QMessageBox::Warning;
            text = QStringLiteral("%1\n\nWarning-Nr: %2\nWarning-Msg: %3")
                       .arg(spec.resultMessageWarning)
                       .arg(error.code)
                       .arg(error.text);
        }
    } else if (!spec.resultMessageSuccess.isEmpty() || spec.showSuccessResultValue) {
        icon = QMessageBox::Information;
        text = spec.resultMessageSuccess;
        if (spec.showSuccessResultValue)
            text += QStringLiteral("\n\nResult: '%1'").arg(response.toString());
    }
    if (icon == QMessageBox::NoIcon)
        return;
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, dialogParent());
    box->setTextFormat(Qt::PlainText); // the unit's result and error texts
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MirelObjectIntegrationHandler::openMirelEditor(MirelEditorConnectionSpecification* editor_specification) {
    QSharedPointer<MirelEditorConnectionSpecification> spec;
    if (editor_specification) {
        spec.reset(new MirelEditorConnectionSpecification(*editor_specification));
    } else if (QObject* widget = sender()) {
        ConnectionSpecs specs;
        if (!fetchSpecs(widget, &specs))
            return;
        for (const QSharedPointer<ConnectionSpecification>& s : specs) {
            if (s && s->type == ConnectionSpecification::EDITOR) {
                spec.reset(new MirelEditorConnectionSpecification(
                    *static_cast<MirelEditorConnectionSpecification*>(s.data())));
                break;
            }
        }
    }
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
