#pragma once

#include <binding/connectionspecification.h>
#include <binding/connectionspecificationwidgetinterface.h>

#include <velictypes.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QVarLengthArray>

struct d_req;

namespace mirel {

class CommandExecution;
class LockDialog;
class ResourcePool;
class VelicCommand;
class VelicParameter;

// Binds device-aware widgets to the objects of system 0 that their
// connection specifications name, keeps their parameters monitored while
// they are visible, and hands command widgets' requests to the command
// execution (CommandExecution).
class MirelObjectIntegrationHandler : public QObject, public WidgetActivityListener {
    Q_OBJECT
public:
    explicit MirelObjectIntegrationHandler(ResourcePool* pool, QObject* parent = nullptr);
    ~MirelObjectIntegrationHandler() override;

    void setReport(bool report) { _report = report; }
    bool report() const { return _report; }

    // Binds every descendant of `root` that offers ConSpecs(), in the order of
    // Qt's recursive child search. `context` is added to binding records.
    static void integrateTree(ResourcePool* pool, QObject* root, bool force = false,
                              const QString& context = QString());
    // Binds one widget; false when it offers no specifications.
    static bool integrateWidget(ResourcePool* pool, QObject* widget, bool force = false,
                                const QString& context = QString());

    // The parameters registered for `widget` (for tests and diagnostics).
    QList<VelicParameter*> parametersOf(QObject* widget) const;
    // The widgets bound to `parameter` (the alarm look is set on them).
    QList<QObject*> widgetsBoundTo(const VelicParameter* parameter) const;
    bool isActive(QObject* widget) const {
        const auto it = _registered.constFind(widget);
        return it != _registered.cend() ? it->active : _active_unregistered.contains(widget);
    }
    // Command executions started and not yet answered.
    int pendingCommandCount() const;
    // The wait dialog of the running executions, or null.
    LockDialog* lockDialog() const;
    // Since when the link is down (null while connected).
    QDateTime linkDownSince() const { return _link_down_since; }
    // Gives `widget` the no-link look while the link is down (bound widgets
    // get it anyway; see LinkStateLook).
    void followLinkState(QWidget* widget);

public slots:
    // Without an argument the sender of the signal is meant.
    void activateMirelObject(QObject* mirel_object = nullptr);
    void deactivateMirelObject(QObject* mirel_object = nullptr);
    void genericExecuteCommand(mirel::CommandConnectionSpecification* command_specification = nullptr);
    void openMirelEditor(mirel::MirelEditorConnectionSpecification* editor_specification = nullptr);
    void velicSystemConnectionToggled(bool connection);
    void commandResponseByReqId(QVariant response, mirel::VelicRequestError error, const d_req* request);

protected:
    // "Add to trend" on the context menu of every bound parameter widget
    // that is not a device widget (those tell the handler themselves).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void widgetActivityChanged(QObject* widget, bool active) override;
    void widgetGone(QObject* widget) override;
    bool widgetContextMenu(QObject* widget, QContextMenuEvent* event) override;

private:
    void bindParameter(QObject* widget, ParameterConnectionSpecification* spec, const QString& location,
                       const QString& context);
    void bindCommand(QObject* widget, CommandConnectionSpecification* spec, const QString& location,
                     const QString& context);
    void bindEditor(QObject* widget, MirelEditorConnectionSpecification* spec);
    // Registers `widget` for `parameter`; true when the widget tells the
    // handler of its activity itself (a device widget), false when its
    // signals must be connected.
    bool registerWidget(QObject* widget, VelicParameter* parameter);
    // `widget` as a device widget (one that can tell its handler itself), or null.
    static ConnectionSpecificationWidgetInterface* deviceWidget(QObject* widget);
    // Whether `widget` is a device widget that tells this handler itself.
    bool tellsItself(QObject* widget) const;
    // Ends the subscriptions of `widget` to its registered parameters.
    void unsubscribeAll(QObject* widget);
    // Hands `widget` the limits the model gives its parameter, and watches
    // the parameter for writes the unit clips.
    void applyModelFacts(QObject* widget, VelicParameter* parameter);
    void setMonitoring(QObject* widget, bool on);
    // The widget whose activity signal called a slot.
    QObject* activitySender() const;
    VelicParameter* findParameter(const QString& name) const;
    VelicCommand* findCommand(const QString& name) const;
    QWidget* dialogParent() const;
    void applyLinkLook(QWidget* widget);

    QPointer<ResourcePool> _pool;
    bool _report = true;
    // A bound widget's parameters (nearly always one, kept in the node) and
    // whether it is monitored (it can be seen).
    struct Registration {
        QPointer<VelicParameter> first;
        QList<QPointer<VelicParameter>> more;
        bool active = false;

        bool contains(const VelicParameter* parameter) const;
        void add(VelicParameter* parameter);
        // The parameters that still exist.
        QVarLengthArray<VelicParameter*, 2> parameters() const;
    };
    QHash<QObject*, Registration> _registered;
    // Widgets monitored without being registered (activateMirelObject()
    // called for them by hand).
    QSet<QObject*> _active_unregistered;
    CommandExecution* _commands; // a child
    // Widgets following the link state that are not registered (those are
    // found through `_registered`).
    QList<QPointer<QWidget>> _link_look_widgets;
    QDateTime _link_down_since;
};

} // namespace mirel
