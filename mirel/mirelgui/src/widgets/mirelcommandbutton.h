#pragma once

#include <binding/connectionspecificationwidgetinterface.h>
#include "widgetactions.h"

#include <QPushButton>

// A button that runs a command of the unit through the widget integration,
// which asks first ("AskThisBeforeExec"), collects arguments
// ("ArgumentsSource": the dynamic properties "CommandArgument0",
// "CommandArgument1", ... or a dialog), shows "LockDialogText" while it runs
// and the result messages after.
class MirelCommandButton : public QPushButton,
                           public ConnectionSpecificationCommandWidgetInterface,
                           public WidgetBasicActionsForCommandStatesInterface {
    Q_OBJECT
    Q_PROPERTY(QString CommandName READ commandName WRITE setCommandName)
    Q_PROPERTY(QString AskThisBeforeExec READ askThisBeforeExec WRITE setAskThisBeforeExec)
    Q_PROPERTY(QString LockDialogText READ lockDialogText WRITE setLockDialogText)
    Q_PROPERTY(QString ResultMessageError READ resultMessageError WRITE setResultMessageError)
    Q_PROPERTY(QString ResultMessageWarning READ resultMessageWarning WRITE setResultMessageWarning)
    Q_PROPERTY(QString ResultMessageSuccess READ resultMessageSuccess WRITE setResultMessageSuccess)
    Q_PROPERTY(bool ShowSuccessResultValue READ showSuccessResultValue WRITE setShowSuccessResultValue)
    Q_PROPERTY(mirel::GenericCommandExecutionArgumentsSource::ArgumentsSource ArgumentsSource READ argumentsSource WRITE setArgumentsSource)
    Q_PROPERTY(WidgetBasicActions::Actions IntegrationFailedActions MEMBER integrationFailedActions)
    Q_PROPERTY(WidgetBasicActions::Actions DisconnectedActions MEMBER disconnectedActions)
    Q_PROPERTY(WidgetBasicActions::Actions NoAccessActions MEMBER noAccessActions)
    Q_PROPERTY(WidgetBasicActions::Actions ExecutableActions MEMBER executableActions)
    Q_PROPERTY(QString DocumentationInfoText READ documentationText WRITE setDocumentationInfoText)
public:
    explicit MirelCommandButton(QWidget* parent = nullptr);

    Q_INVOKABLE mirel::ConnectionSpecs ConSpecs() { return buildConSpecs(); }
    Q_INVOKABLE bool mirelObjectActive() const { return isMirelObjectActive(); }
    QString documentationText() const;

public slots:
    void commandStateChanged(MirelObjectCommandStates::State state) { applyCommandState(state); }
    void resetInitialState() override {}
    void setCurrentAsInitialState() override {}

signals:
    // The user asks to run the command.
    void exec();
    void activateMirelObject();
    void deactivateMirelObject();

};
