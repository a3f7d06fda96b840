/*
 * Implements the command button: a click is re-emitted as exec, which the integration acts on. The
 * documentation text is either the configured info text or a summary of every command setting,
 * followed by the dynamic properties whose names begin with CommandArgument.
 */
#include "mirelcommandbutton.h"

#include <QMetaEnum>

MirelCommandButton::MirelCommandButton(QWidget* parent)
    : QPushButton(parent),
      ConnectionSpecificationCommandWidgetInterface(
          this, {QStringLiteral("1commandStateChanged(MirelObjectCommandStates::State)")}),
      WidgetBasicActionsForCommandStatesInterface(this) {
    // The button runs nothing itself; clicked is only forwarded as the exec signal.
    connect(this, &QPushButton::clicked, this, &MirelCommandButton::exec);
}

QString MirelCommandButton::documentationText() const {
    if (!documentationInfoText().isEmpty())
        return documentationInfoText();
    QString text = QStringLiteral("Command: %1\n\n").arg(commandName());
    text += QStringLiteral("AskThisBeforeExec: %1\n").arg(askThisBeforeExec());
    text += QStringLiteral("LockDialogText: %1\n").arg(lockDialogText());
    text += QStringLiteral("ResultMessageError: %1\n").arg(resultMessageError());
    text += QStringLiteral("ResultMessageWarning: %1\n").arg(resultMessageWarning());
    text += QStringLiteral("ResultMessageSuccess: %1\n").arg(resultMessageSuccess());
    text += QStringLiteral("ShowSuccessResultValue: %1\n").arg(showSuccessResultValue() ? "true" : "false");
    text += QStringLiteral("ArgumentsSource: %1")
                .arg(QString::fromLatin1(QMetaEnum::fromType<mirel::GenericCommandExecutionArgumentsSource::ArgumentsSource>()
                                             .valueToKey(argumentsSource())));
    // Adds a line such as "CommandArgument0: 5" for each such dynamic property, in the order
    // dynamicPropertyNames returns them.
    for (const QByteArray& name : dynamicPropertyNames()) {
        if (name.startsWith("CommandArgument"))
            text += QStringLiteral("\n%1: %2").arg(QString::fromLatin1(name), property(name).toString());
    }
    return text;
}
