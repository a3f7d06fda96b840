#pragma once

#include <velictypes.h>

#include <QFlags>
#include <QObject>

class QWidget;

// What a widget does when its device object enters a state. Several flags may
// be combined; they are applied in the order of their values (reset first,
// enable last).
class WidgetBasicActions {
    Q_GADGET
public:
    enum Action { NO_ACTION = 0, RESET = 1, HIDE = 2, SHOW = 4, DISABLE = 8, ENABLE = 16 };
    Q_DECLARE_FLAGS(Actions, Action)
    Q_FLAG(Actions)
};
Q_DECLARE_OPERATORS_FOR_FLAGS(WidgetBasicActions::Actions)

// As WidgetBasicActions, for widgets that can be read-only without being
// disabled (spin boxes, the slider group).
class WidgetAdvancedActions {
    Q_GADGET
public:
    enum Action { NO_ACTION = 0, RESET = 1, HIDE = 2, SHOW = 4, DISABLE = 8, ENABLE_READONLY = 16, ENABLE_READWRITE = 32 };
    Q_DECLARE_FLAGS(Actions, Action)
    Q_FLAG(Actions)
};
Q_DECLARE_OPERATORS_FOR_FLAGS(WidgetAdvancedActions::Actions)

// The look a widget returns to (RESET) and records when integration starts.
class InitialStateInterface {
public:
    virtual ~InitialStateInterface() = default;
    virtual void resetInitialState() = 0;
    virtual void setCurrentAsInitialState() = 0;
};

// One basic action set per parameter state, as the widget's properties
// "IntegrationFailedActions", "DisconnectedActions", "NoAccessActions",
// "ReadOnlyActions", "ReadWriteActions".
class WidgetBasicActionsForParameterStatesInterface : public virtual InitialStateInterface {
public:
    explicit WidgetBasicActionsForParameterStatesInterface(QWidget* widget) : _widget(widget) {}

    void applyActions(int actions);
    // The basic table: reset, hide, show, disable, enable.
    void applyActionsTo(QWidget* widget, int actions);
    // Applies the set of `state` (0..4); other values change nothing.
    void applyParameterState(int state);
    // Setters under the property names, as forms call them.
    void setIntegrationFailedActions(WidgetBasicActions::Actions actions) { integrationFailedActions = actions; }
    void setDisconnectedActions(WidgetBasicActions::Actions actions) { disconnectedActions = actions; }
    void setNoAccessActions(WidgetBasicActions::Actions actions) { noAccessActions = actions; }
    void setReadOnlyActions(WidgetBasicActions::Actions actions) { readOnlyActions = actions; }
    void setReadWriteActions(WidgetBasicActions::Actions actions) { readWriteActions = actions; }

    WidgetBasicActions::Actions integrationFailedActions = WidgetBasicActions::RESET | WidgetBasicActions::DISABLE;
    WidgetBasicActions::Actions disconnectedActions = WidgetBasicActions::RESET | WidgetBasicActions::DISABLE;
    WidgetBasicActions::Actions noAccessActions = WidgetBasicActions::RESET | WidgetBasicActions::DISABLE;
    WidgetBasicActions::Actions readOnlyActions = WidgetBasicActions::ENABLE;
    WidgetBasicActions::Actions readWriteActions = WidgetBasicActions::ENABLE;

protected:
    QWidget* _widget;
};

class WidgetAdvancedActionsForParameterStatesInterface : public virtual InitialStateInterface {
public:
    explicit WidgetAdvancedActionsForParameterStatesInterface(QWidget* widget) : _widget(widget) {}

    virtual void setReadOnlyBehaviour(bool readonly) = 0;
    void applyActions(int actions);
    // Reset, hide, show, disable; ENABLE_READONLY / ENABLE_READWRITE enable
    // and switch the read-only behaviour.
    void applyActionsTo(QWidget* widget, int actions);
    void applyParameterState(int state);
    // Setters under the property names, as forms call them.
    void setIntegrationFailedActions(WidgetAdvancedActions::Actions actions) { integrationFailedActions = actions; }
    void setDisconnectedActions(WidgetAdvancedActions::Actions actions) { disconnectedActions = actions; }
    void setNoAccessActions(WidgetAdvancedActions::Actions actions) { noAccessActions = actions; }
    void setReadOnlyActions(WidgetAdvancedActions::Actions actions) { readOnlyActions = actions; }
    void setReadWriteActions(WidgetAdvancedActions::Actions actions) { readWriteActions = actions; }

    WidgetAdvancedActions::Actions integrationFailedActions = WidgetAdvancedActions::RESET | WidgetAdvancedActions::DISABLE;
    WidgetAdvancedActions::Actions disconnectedActions = WidgetAdvancedActions::RESET | WidgetAdvancedActions::DISABLE;
    WidgetAdvancedActions::Actions noAccessActions = WidgetAdvancedActions::RESET | WidgetAdvancedActions::DISABLE;
    WidgetAdvancedActions::Actions readOnlyActions = WidgetAdvancedActions::ENABLE_READONLY;
    WidgetAdvancedActions::Actions readWriteActions = WidgetAdvancedActions::ENABLE_READWRITE;

protected:
    QWidget* _widget;
};

// One basic action set per command state: "IntegrationFailedActions",
// "DisconnectedActions", "NoAccessActions", "ExecutableActions".
class WidgetBasicActionsForCommandStatesInterface : public virtual InitialStateInterface {
public:
    explicit WidgetBasicActionsForCommandStatesInterface(QWidget* widget) : _widget(widget) {}

    void applyActions(int actions);
    void applyCommandState(int state);
    // Setters under the property names, as forms call them.
    void setIntegrationFailedActions(WidgetBasicActions::Actions actions) { integrationFailedActions = actions; }
    void setDisconnectedActions(WidgetBasicActions::Actions actions) { disconnectedActions = actions; }
    void setNoAccessActions(WidgetBasicActions::Actions actions) { noAccessActions = actions; }
    void setExecutableActions(WidgetBasicActions::Actions actions) { executableActions = actions; }

    WidgetBasicActions::Actions integrationFailedActions = WidgetBasicActions::RESET | WidgetBasicActions::DISABLE;
    WidgetBasicActions::Actions disconnectedActions = WidgetBasicActions::RESET | WidgetBasicActions::DISABLE;
    WidgetBasicActions::Actions noAccessActions = WidgetBasicActions::RESET | WidgetBasicActions::DISABLE;
    WidgetBasicActions::Actions executableActions = WidgetBasicActions::ENABLE;

protected:
    QWidget* _widget;
};
