/*
 * Turns a parameter or command state into a set of action flags taken from the interface's own
 * fields, then carries them out on a widget. The flags are applied in a fixed order: reset, hide,
 * show, disable, then enable. The advanced version instead enables with read-only or read-write
 * behaviour. A set holding both DISABLE and an enable flag therefore leaves the widget enabled.
 */
#include "widgetactions.h"

#include <QWidget>

namespace {

// Reset, hide, show and disable, shared by both tables.
void applyCommon(InitialStateInterface* owner, QWidget* widget, int actions) {
    // The reset runs before any change of visibility or enablement.
    if (actions & WidgetBasicActions::RESET)
        owner->resetInitialState();
    if (actions & WidgetBasicActions::HIDE)
        widget->hide();
    if (actions & WidgetBasicActions::SHOW)
        widget->show();
    if (actions & WidgetBasicActions::DISABLE)
        widget->setEnabled(false);
}

// Maps a parameter state to its field. Unknown states give -1, which the callers skip, so the
// widget is left unchanged.
template <class Sets> int setOf(const Sets& sets, int state) {
    switch (state) {
    case MirelObjectParameterStates::NO_SYSTEM: return int(sets.integrationFailedActions);
    case MirelObjectParameterStates::DISCONNECTED: return int(sets.disconnectedActions);
    case MirelObjectParameterStates::LOCKED: return int(sets.noAccessActions);
    case MirelObjectParameterStates::READ_ONLY: return int(sets.readOnlyActions);
    case MirelObjectParameterStates::READ_WRITE: return int(sets.readWriteActions);
    default: return -1;
    }
}

} // namespace

// Does nothing without a widget. applyActionsTo can apply the same flags to another widget.
void WidgetBasicActionsForParameterStatesInterface::applyActions(int actions) {
    if (_widget)
        applyActionsTo(_widget, actions);
}

void WidgetBasicActionsForParameterStatesInterface::applyActionsTo(QWidget* widget, int actions) {
    if (!widget)
        return;
    // The interface itself is passed as the owner, so RESET restores this interface's initial
    // state even when the flags are applied to another widget.
    applyCommon(this, widget, actions);
    if (actions & WidgetBasicActions::ENABLE)
        widget->setEnabled(true);
}

void WidgetBasicActionsForParameterStatesInterface::applyParameterState(int state) {
    const int actions = setOf(*this, state);
    if (actions >= 0)
        applyActions(actions);
}

void WidgetAdvancedActionsForParameterStatesInterface::applyActions(int actions) {
    if (_widget)
        applyActionsTo(_widget, actions);
}

void WidgetAdvancedActionsForParameterStatesInterface::applyActionsTo(QWidget* widget, int actions) {
    if (!widget)
        return;
    applyCommon(this, widget, actions);
    // If both read-only and read-write flags are set, read-write is applied last and wins.
    if (actions & WidgetAdvancedActions::ENABLE_READONLY) {
        widget->setEnabled(true);
        setReadOnlyBehaviour(true);
    }
    if (actions & WidgetAdvancedActions::ENABLE_READWRITE) {
        widget->setEnabled(true);
        setReadOnlyBehaviour(false);
    }
}

void WidgetAdvancedActionsForParameterStatesInterface::applyParameterState(int state) {
    const int actions = setOf(*this, state);
    if (actions >= 0)
        applyActions(actions);
}

void WidgetBasicActionsForCommandStatesInterface::applyActions(int actions) {
    if (!_widget)
        return;
    applyCommon(this, _widget, actions);
    if (actions & WidgetBasicActions::ENABLE)
        _widget->setEnabled(true);
}

// Command states use their own set of fields, with EXECUTABLE in place of the read-only and
// read-write sets. Unknown states change nothing.
void WidgetBasicActionsForCommandStatesInterface::applyCommandState(int state) {
    switch (state) {
    case MirelObjectCommandStates::NO_SYSTEM: applyActions(int(integrationFailedActions)); break;
    case MirelObjectCommandStates::DISCONNECTED: applyActions(int(disconnectedActions)); break;
    case MirelObjectCommandStates::LOCKED: applyActions(int(noAccessActions)); break;
    case MirelObjectCommandStates::EXECUTABLE: applyActions(int(executableActions)); break;
    default: break;
    }
}
