/*
 * Builds one of two Qt state graphs for a spin box and drives it with custom events that carry a
 * code. The logic posts codes through sendEvent, each SpinBoxStateMachineTransition reacts only to
 * its own code, and timer senders post timeout codes while their state lasts. On entering a named
 * state, and on some transitions that keep the state, the machine calls its client to show the
 * device value or to open and close the popup. finishWhenIdle adds an exit from Idle to the final
 * state, so that a new machine can replace this one.
 */
#include "spinboxstatemachine.h"

#include <QFinalState>
#include <QState>

namespace {
// These are read when a machine builds its timers, so setTimerPeriods affects only machines built
// later.
int g_idle_ms = 1000;
int g_confirm_ms = 500;
} // namespace

void SpinBoxStateMachine::setTimerPeriods(int idle_ms, int confirm_ms) {
    g_idle_ms = idle_ms;
    g_confirm_ms = confirm_ms;
}

// Any other event type is rejected, so only events posted through sendEvent can trigger these
// transitions.
bool SpinBoxStateMachineTransition::eventTest(QEvent* event) {
    if (!event || event->type() != SpinBoxStateMachineTransitionEvent::EventType)
        return false;
    return static_cast<SpinBoxStateMachineTransitionEvent*>(event)->code() == _code;
}

SpinBoxStateMachineEventSender::SpinBoxStateMachineEventSender(SpinBoxStateMachine* machine, int interval_ms,
                                                               int code, bool single_use)
    : QTimer(machine), _machine(machine), _code(code), _single_use(single_use) {
    setSingleShot(true);
    setInterval(interval_ms);
    connect(this, &QTimer::timeout, this, &SpinBoxStateMachineEventSender::send);
}

// The code is dropped once the machine has stopped, for example after it reached its final state.
void SpinBoxStateMachineEventSender::send() {
    if (_machine && _machine->isRunning())
        _machine->sendEvent(_code);
    if (_single_use)
        deleteLater();
}

void SpinBoxStateMachineEventSender::stop() {
    QTimer::stop();
    if (_single_use)
        deleteLater();
}

// The graph is chosen once here. A change of the popup setting needs a new machine.
SpinBoxStateMachine::SpinBoxStateMachine(QObject* parent, SpinBoxStateMachineClient* client, bool value_popup_enabled)
    : QStateMachine(parent), _client(client), _popup(value_popup_enabled) {
    if (_popup)
        buildPopupGraph();
    else
        buildPlainGraph();
}

// Events sent to a machine that is not running are dropped, not queued.
void SpinBoxStateMachine::sendEvent(int code, EventPriority priority) {
    if (isRunning())
        postEvent(new SpinBoxStateMachineTransitionEvent(code), priority);
}

// Each named state reports its name to the client on entry. currentStateName reads the same object
// name.
QState* SpinBoxStateMachine::addNamedState(const QString& name) {
    auto* state = new QState(this);
    state->setObjectName(name);
    connect(state, &QState::entered, this, [this, name] { _client->stateEntered(name); });
    return state;
}

// Without a target, the transition only emits triggered. The state is neither left nor re-entered,
// so timers tied to entered and exited keep running.
QAbstractTransition* SpinBoxStateMachine::on(QState* from, int code, QState* to) {
    auto* transition = new SpinBoxStateMachineTransition(code, from);
    if (to)
        transition->setTargetState(to);
    return transition;
}

void SpinBoxStateMachine::buildPlainGraph() {
    QState* idle = addNamedState(QStringLiteral("Idle"));
    QState* stepping = addNamedState(QStringLiteral("Stepping"));
    QState* editing = addNamedState(QStringLiteral("Editing"));
    QState* confirming = addNamedState(QStringLiteral("Confirming"));
    _idle = idle;
    // Both senders are reusable rather than single-use. They start and stop with their states.
    auto* stepping_timer = new SpinBoxStateMachineEventSender(this, g_idle_ms, SteppingIdleTimeout, false);
    auto* confirm_timer = new SpinBoxStateMachineEventSender(this, g_confirm_ms, ConfirmTimeout, false);

    // Every return to Idle puts the last device value into the editor.
    connect(idle, &QState::entered, this, [this] { _client->updateSpinBoxValue(); });
    on(idle, Stepping, stepping);
    on(idle, Typing, editing);
    // In Idle, a device value updates the editor at once without leaving the state.
    connect(on(idle, DeviceValue, nullptr), &QAbstractTransition::triggered, this,
            [this] { _client->updateSpinBoxValue(); });

    // Leaving Stepping by any route stops the timer.
    connect(stepping, &QState::entered, stepping_timer, qOverload<>(&QTimer::start));
    connect(stepping, &QState::exited, stepping_timer, &QTimer::stop);
    on(stepping, Typing, editing);
    on(stepping, Escape, idle);
    on(stepping, FocusOutOrLeave, idle);
    on(stepping, SteppingIdleTimeout, idle);
    // Each further step restarts the timer. With 1000 ms, steps at 0 and 800 ms return the machine
    // to Idle at 1800 ms.
    connect(on(stepping, Stepping, nullptr), &QAbstractTransition::triggered, stepping_timer,
            qOverload<>(&QTimer::start));

    // Focus-out does not leave Editing. Only EditingFinished, Escape or Stepping do.
    on(editing, EditingFinished, confirming);
    on(editing, Escape, idle);
    on(editing, Stepping, stepping);

    connect(confirming, &QState::entered, confirm_timer, qOverload<>(&QTimer::start));
    connect(confirming, &QState::exited, confirm_timer, &QTimer::stop);
    // Confirming waits for the device's answer to the entered value for at most g_confirm_ms. Then
    // Idle shows the device value again.
    on(confirming, DeviceValue, idle);
    on(confirming, ConfirmTimeout, idle);
    on(confirming, Stepping, stepping);
    on(confirming, Typing, editing);

    // The final state can be reached only through the transition that finishWhenIdle adds.
    // Reaching it emits finished.
    new QFinalState(this);
    setInitialState(idle);
}

void SpinBoxStateMachine::buildPopupGraph() {
    QState* idle = addNamedState(QStringLiteral("Idle"));
    QState* active = addNamedState(QStringLiteral("Active"));
    QState* editing = addNamedState(QStringLiteral("Editing"));
    _idle = idle;
    auto* timer = new SpinBoxStateMachineEventSender(this, g_idle_ms, PopupIdleTimeout, false);

    // Returning to Idle hides the popup and puts the last device value into the editor.
    connect(idle, &QState::entered, this, [this] {
        _client->closeOverlay();
        _client->updateSpinBoxValue();
    });
    // Focus, hover or a step opens the popup and enters Active.
    for (int code : {FocusInOrEnter, Stepping})
        connect(on(idle, code, active), &QAbstractTransition::triggered, this, [this] { _client->openOverlay(); });
    // Typing in Idle also opens the popup, but it goes straight to Editing, which has no idle
    // timer.
    connect(on(idle, Typing, editing), &QAbstractTransition::triggered, this, [this] { _client->openOverlay(); });
    connect(on(idle, DeviceValue, nullptr), &QAbstractTransition::triggered, this,
            [this] { _client->updateSpinBoxValue(); });

    // Active ends on its own after g_idle_ms without a step.
    connect(active, &QState::entered, timer, qOverload<>(&QTimer::start));
    connect(active, &QState::exited, timer, &QTimer::stop);
    on(active, Typing, editing);
    on(active, Escape, idle);
    on(active, FocusOutOrLeave, idle);
    on(active, PopupIdleTimeout, idle);
    // In Active, a step restarts the idle timer and a device value refreshes only the popup,
    // leaving the editor untouched.
    connect(on(active, Stepping, nullptr), &QAbstractTransition::triggered, timer, qOverload<>(&QTimer::start));
    connect(on(active, DeviceValue, nullptr), &QAbstractTransition::triggered, this,
            [this] { _client->updateOverlayValue(); });

    // This graph has no Confirming state: finishing the edit returns straight to Idle, whose entry
    // writes back the last device value.
    on(editing, EditingFinished, idle);
    on(editing, Escape, idle);
    on(editing, Stepping, active);
    // While the user types, device values reach only the popup.
    connect(on(editing, DeviceValue, nullptr), &QAbstractTransition::triggered, this,
            [this] { _client->updateOverlayValue(); });

    new QFinalState(this);
    setInitialState(idle);
}

// Runs at most once per machine.
void SpinBoxStateMachine::finishWhenIdle() {
    if (_finishing || !_idle)
        return;
    _finishing = true;
    QFinalState* final_state = findChild<QFinalState*>();
    // The transition is attached to Idle. Once the machine is in Idle and handles an event, it
    // goes to the final state. The code -1 matches no other transition.
    auto* transition = new UnconditionalTransition(_idle);
    transition->setTargetState(final_state);
    // The machine looks at its transitions when it handles an event: give it one.
    sendEvent(-1);
}

// Only states made by addNamedState carry a name, and the graph has one active state at a time.
// The result is empty before start and after finishing.
QString SpinBoxStateMachine::currentStateName() const {
    for (QAbstractState* state : configuration()) {
        if (!state->objectName().isEmpty())
            return state->objectName();
    }
    return QString();
}
