/*
 * Runs a unit's commands for the GUI as a CommandConnectionSpecification describes them. execute()
 * finds the command by name, asks for confirmation and arguments, and starts it. It records the
 * request in _pending under its request pointer while an application-modal LockDialog waits.
 * commandResponseByReqId() takes the entry back for each response, closes the wait dialog once
 * nothing is pending and shows the result as the specification asks. Dialogs run nested event
 * loops, so the command and the sender are held through QPointers and checked again after each
 * dialog.
 */
#include "commandexecution.h"

#include <dialogs/genericcommandconfirmdialog.h>
#include <dialogs/lockdialog.h>

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>

#include <QMessageBox>
#include <QWidget>

namespace mirel {

CommandExecution::CommandExecution(ResourcePool* pool, QObject* parent) : QObject(parent), _pool(pool) {}

// The QPointer is null when the dialog was already deleted, and deleting null does nothing.
CommandExecution::~CommandExecution() { delete _lock_dialog.data(); }

LockDialog* CommandExecution::lockDialog() const { return _lock_dialog.data(); }

// Null when there is no pool, so dialogs then open without a parent.
QWidget* CommandExecution::dialogParent() const { return _pool ? _pool->mainWindow() : nullptr; }

VelicCommand* CommandExecution::findCommand(const QString& name) const {
    VelicSystem* system = velicSystem(_pool);
    return system ? qobject_cast<VelicCommand*>(system->findObject(name)) : nullptr;
}

void CommandExecution::execute(QObject* widget, QSharedPointer<CommandConnectionSpecification> spec) {
    QPointer<QObject> sender_widget(widget);
    // Null both when the pool has no system and when the object of that name is not a
    // VelicCommand.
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
    const VelicCommandArguments arguments = command->getCommandArgumentsSpecification();
    QVariantList values;
    bool from_user = spec->argumentsSource == GenericCommandExecutionArgumentsSource::USER_DIALOG;

    if (!spec->askBeforeExecute.isEmpty()) {
        // The confirm dialog shows the argument form only when arguments come from the user dialog
        // and the command takes some.
        GenericCommandConfirmDialog confirm(name, spec->askBeforeExecute, arguments, from_user && !arguments.isEmpty(),
                                            dialogParent());
        if (confirm.exec() != QDialog::Accepted) return;
        if (from_user && !arguments.isEmpty()) {
            values = confirm.values();
            // The arguments are already collected, so collectArguments() must not open a second
            // form.
            from_user = false;
        }
    }
    if (!command) return; // the tree was rebuilt while the user answered
    // A false result means the user cancelled the arguments dialog. The command is checked again
    // because that dialog also ran an event loop.
    if (!collectArguments(name, *spec, sender_widget.data(), from_user, arguments, &values) || !command) return;

    // UniqueConnection keeps repeated runs of the same command from connecting the slot more than
    // once.
    connect(command, &VelicCommand::responseByReqId, this, &CommandExecution::commandResponseByReqId,
            Qt::UniqueConnection);
    // A null request means the command did not start; it is reported without a wait dialog.
    const d_req* request = command->exec(values, QByteArray(), sender_widget.data());
    if (!request) {
        reportNotStarted(name, *spec);
        return;
    }
    _pending.add(request, Pending{name, spec});
    const QString wait_text =
        spec->lockDialogText.isEmpty() ? QStringLiteral("Waiting for command execution") : spec->lockDialogText;
    // A dialog still up for an earlier pending command is reused with the new text, so one dialog
    // covers all pending requests.
    if (!_lock_dialog) {
        _lock_dialog = new LockDialog(wait_text, dialogParent());
        _lock_dialog->setWindowModality(Qt::ApplicationModal);
    } else {
        _lock_dialog->setText(wait_text);
    }
    _lock_dialog->show();
}

bool CommandExecution::collectArguments(const QString& name, const CommandConnectionSpecification& spec,
                                        QObject* widget, bool from_user, const VelicCommandArguments& arguments,
                                        QVariantList* values) {
    switch (spec.argumentsSource) {
    case GenericCommandExecutionArgumentsSource::NONE:
        // With no argument source the command runs with an empty argument list.
        if (!arguments.isEmpty())
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("Command '%1' has arguments, but will be executed without").arg(name))
                .dispatch();
        break;
    case GenericCommandExecutionArgumentsSource::SENDER_PROPERTIES: {
        if (!widget) {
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
            // Values come from dynamic properties on the sender. A widget with CommandArgument0
            // and CommandArgument1 set gives two values; if CommandArgument1 is missing, reading
            // stops after one.
            const QVariant value = widget->property(QStringLiteral("CommandArgument%1").arg(i).toLatin1());
            if (!value.isValid()) break;
            values->append(value);
        }
        // A differing count is only logged; the command still runs with the values found.
        if (values->size() != arguments.size()) {
            LogMessage(LogMessage::Warning)
                .setInternal(true)
                .setTitle(QStringLiteral("Command '%1' will be executed with arguments from sender properties (from "
                                         "'%2'), but command count differs")
                              .arg(name, widget->objectName()))
                .dispatch();
            LogMessage(LogMessage::Debug)
                .setInternal(true)
                .setTitle(QStringLiteral("Command:%1 SenderProperties:%2").arg(arguments.size()).arg(values->size()))
                .dispatch();
        }
        break;
    }
    case GenericCommandExecutionArgumentsSource::USER_DIALOG:
        // from_user is false here when the confirm dialog already collected the values.
        if (from_user && !arguments.isEmpty()) {
            GenericCommandArgumentsDialog dialog(name, arguments, dialogParent());
            // Cancelling this dialog returns false, so the command is not executed.
            if (dialog.exec() != QDialog::Accepted) return false;
            *values = dialog.values();
        }
        break;
    }
    return true;
}

void CommandExecution::reportNotStarted(const QString& name, const CommandConnectionSpecification& spec) {
    // Nothing runs, so nothing would ever close a wait dialog.
    const QString text = spec.resultMessageError.isEmpty()
                             ? QStringLiteral("Command '%1' could not be executed").arg(name)
                             : spec.resultMessageError;
    LogMessage(LogMessage::Error)
        .setTitle(QStringLiteral("Command execution error"))
        .setMessage(QStringLiteral("%1\nError-Msg: Internal Error").arg(text))
        .dispatch();
    // open() does not block, and WA_DeleteOnClose frees the box when it is closed.
    auto* box =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Command execution error"),
                        QStringLiteral("%1\nError-Msg: Internal Error").arg(text), QMessageBox::Ok, dialogParent());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CommandExecution::closeLockDialogIfIdle() {
    if (_pending.isEmpty() && _lock_dialog) {
        // accept() closes the LockDialog, which a user close cannot. The pointer is cleared so the
        // next execute() makes a new dialog.
        _lock_dialog->accept();
        _lock_dialog->deleteLater();
        _lock_dialog = nullptr;
    }
}

void CommandExecution::commandResponseByReqId(QVariant response, VelicRequestError error, const d_req* request) {
    const std::optional<Pending> pending = _pending.take(request);
    // Responses to requests this object did not start, or has already answered, are ignored.
    if (!pending) return;
    // The wait dialog is closed before the result box opens.
    closeLockDialogIfIdle();
    showResult(*pending, response, error);
}

void CommandExecution::showResult(const Pending& pending, const QVariant& response, const VelicRequestError& error) {
    const CommandConnectionSpecification& spec = *pending.spec;
    const QString title = QStringLiteral("'%1' command execution").arg(pending.command);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // Negative codes are failures, positive codes are warnings and zero is success. Failures and
    // warnings show a box only when their specification text is set.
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
        // With an empty success text and showSuccessResultValue set, a response of 42 gives two
        // line breaks followed by Result: '42'.
        if (spec.showSuccessResultValue) text += QStringLiteral("\n\nResult: '%1'").arg(response.toString());
    }
    // NoIcon means no box was asked for.
    if (icon == QMessageBox::NoIcon) return;
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, dialogParent());
    box->setTextFormat(Qt::PlainText); // the unit's result and error texts
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace mirel
