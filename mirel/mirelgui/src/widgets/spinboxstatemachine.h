#pragma once

#include <QAbstractTransition>
#include <QEvent>
#include <QStateMachine>
#include <QTimer>

class QState;

// What the state machine asks of its spin box.
class SpinBoxStateMachineClient {
public:
    virtual ~SpinBoxStateMachineClient() = default;
    virtual void openOverlay() = 0;
    virtual void closeOverlay() = 0;
    // Puts the last device value into the editor / the popup.
    virtual void updateSpinBoxValue() = 0;
    virtual void updateOverlayValue() = 0;
    // The machine entered the state of this name ("Idle", "Stepping", ...).
    virtual void stateEntered(const QString& name) = 0;
};

// The codes posted to the machine.
enum SpinBoxEventCode {
    FocusInOrEnter = 0,
    FocusOutOrLeave = 1,
    Stepping = 2,
    Typing = 3,
    Escape = 4,
    EditingFinished = 5,
    DeviceValue = 6,
    DeviceError = 7,
    PopupIdleTimeout = 8,
    SteppingIdleTimeout = 9,
    ConfirmTimeout = 10
};

class SpinBoxStateMachineTransitionEvent : public QEvent {
public:
    static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(1001);
    explicit SpinBoxStateMachineTransitionEvent(int code) : QEvent(EventType), _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};

// Fires on a transition event carrying its code.
class SpinBoxStateMachineTransition : public QAbstractTransition {
    Q_OBJECT
public:
    SpinBoxStateMachineTransition(int code, QState* source = nullptr) : QAbstractTransition(source), _code(code) {}

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent*) override {}

private:
    int _code;
};

// Fires at once, whatever happens: lets the machine end as soon as it is in
// its source state.
class UnconditionalTransition : public QAbstractTransition {
    Q_OBJECT
public:
    using QAbstractTransition::QAbstractTransition;

protected:
    bool eventTest(QEvent*) override { return true; }
    void onTransition(QEvent*) override {}
};

class SpinBoxStateMachine;

// A timer that posts its code to the machine when it fires (while the
// machine runs). A single-use sender deletes itself after firing or stopping.
class SpinBoxStateMachineEventSender : public QTimer {
    Q_OBJECT
public:
    SpinBoxStateMachineEventSender(SpinBoxStateMachine* machine, int interval_ms, int code, bool single_use);

public slots:
    void send();
    void stop();

private:
    SpinBoxStateMachine* _machine;
    int _code;
    bool _single_use;
};

// Arbitrates between the user and the device for a spin box: the device's
// value reaches the editor only while the user is not stepping or typing.
// Without the value popup: Idle, Stepping, Editing, Confirming. With it:
// Idle, Active, Editing, and the device's value shows in the popup meanwhile.
class SpinBoxStateMachine : public QStateMachine {
    Q_OBJECT
public:
    // The periods of the idle and confirmation timers (1000 and 500 ms).
    static void setTimerPeriods(int idle_ms, int confirm_ms);

    SpinBoxStateMachine(QObject* parent, SpinBoxStateMachineClient* client, bool value_popup_enabled);

    void sendEvent(int code, EventPriority priority = NormalPriority);
    bool valuePopupEnabled() const { return _popup; }
    // Ends the machine once it is in (or next enters) Idle.
    void finishWhenIdle();
    QString currentStateName() const;

private:
    QState* addNamedState(const QString& name);
    QAbstractTransition* on(QState* from, int code, QState* to);
    void buildPlainGraph();
    void buildPopupGraph();

    SpinBoxStateMachineClient* _client;
    bool _popup;
    QState* _idle = nullptr;
    bool _finishing = false;
};
