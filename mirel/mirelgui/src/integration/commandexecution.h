#pragma once

#include <binding/connectionspecification.h>

#include <pendingrequests.h>
#include <velictypes.h>

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QVariant>

struct d_req;

namespace mirel {

class LockDialog;
class ResourcePool;
class VelicCommand;

// Executes the command a command widget names: asks first when the widget
// has a question, collects the arguments (none, the widget's properties or
// a dialog), shows a wait dialog while executions run and a result box
// when each is answered.
class CommandExecution : public QObject {
    Q_OBJECT
public:
    explicit CommandExecution(ResourcePool* pool, QObject* parent = nullptr);
    ~CommandExecution() override;

    // `widget` is the sender, for its argument properties; it may be null.
    void execute(QObject* widget, QSharedPointer<CommandConnectionSpecification> spec);
    // Executions started and not yet answered.
    int pendingCount() const { return _pending.size(); }
    // The wait dialog of the running executions, or null.
    LockDialog* lockDialog() const;

public slots:
    void commandResponseByReqId(QVariant response, mirel::VelicRequestError error, const d_req* request);

private:
    struct Pending {
        QString command;
        QSharedPointer<CommandConnectionSpecification> spec;
    };

    VelicCommand* findCommand(const QString& name) const;
    // False when the user cancelled.
    bool collectArguments(const QString& name, const CommandConnectionSpecification& spec, QObject* widget,
                          bool from_user, const VelicCommandArguments& arguments, QVariantList* values);
    void reportNotStarted(const QString& name, const CommandConnectionSpecification& spec);
    void showResult(const Pending& pending, const QVariant& response, const VelicRequestError& error);
    void closeLockDialogIfIdle();
    QWidget* dialogParent() const;

    QPointer<ResourcePool> _pool;
    PendingRequests<Pending> _pending;
    QPointer<LockDialog> _lock_dialog;
};

} // namespace mirel
