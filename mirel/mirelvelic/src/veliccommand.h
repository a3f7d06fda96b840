#pragma once

#include "velicobject.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QVariant>

namespace mirel {

// A command of the unit. Executions run asynchronously (several at once,
// each known by its request) or blocking; the result goes to every
// listener, to the object that started the execution and by request.
// Output bytes the unit streams meanwhile collect in outputData().
class VelicCommand : public VelicObject {
    Q_OBJECT
public:
    VelicCommand(QObject* parent, d_object* handle, const QString& name);

    QString typeName() const override;
    int objectKind() const override;
    bool isLockedForUserLevel(int level) const override;
    void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                mirel::VelicRequestType* type) override;
    void systemStateChanged(int state) override;
    // Binds a slot ("1...") to the response or state signals, or a signal
    // ("2...") to exec(); false (with a Warning) when nothing fits.
    virtual bool connectToObject(QObject* object, const char* member);
    virtual bool disconnectFromObject(QObject* object, const char* member);

    // Blocking execution; an error leaves an invalid result and *error set.
    QVariant execSync(const QVariantList& arguments, mirel::VelicRequestError* error = nullptr);
    QVariant execSync(const QVariant& argument, mirel::VelicRequestError* error = nullptr);

    QByteArray outputData() const { return _output_data; }
    // (name, SDK type) of each argument, in order.
    VelicCommandArguments getCommandArgumentsSpecification() const;

    MirelObjectCommandStates::State currentState() const;
    void refreshState();
    bool pushStateTo(QObject* receiver, const char* member);

    // For VelicController: output bytes of a running execution.
    void _addCmdOutputData(d_object* object, const char* data, int length);

public slots:
    // The request, or null when none was made (then responseToSender
    // reports -10000 to the sender). A null sender_obj means the Qt sender
    // of the signal that called the slot.
    const d_req* exec(QVariantList arguments, QByteArray input, QObject* sender_obj);
    const d_req* exec(QVariantList arguments, QByteArray input);
    const d_req* exec(QVariantList arguments);
    const d_req* exec(QVariant argument, QByteArray input, QObject* sender_obj);
    const d_req* exec(QVariant argument, QByteArray input);
    const d_req* exec(QVariant argument);
    const d_req* exec();

signals:
    void responseReceived(QVariant response, mirel::VelicRequestError error);
    void responseToSender(QVariant response, mirel::VelicRequestError error, const QObject* sender);
    void responseByReqId(QVariant response, mirel::VelicRequestError error, const d_req* req);
    void stateChanged(MirelObjectCommandStates::State state);

private:
    const d_req* start(const QVariantList& arguments, const QByteArray& input, QObject* sender_obj);
    // Emits the three response signals; false when the command was deleted meanwhile.
    bool respond(const QVariant& response, const mirel::VelicRequestError& error, const d_req* request,
                 const QObject* sender_obj);

    QByteArray _output_data;
    QByteArray _input_data;
    QMap<const d_req*, const QObject*> _senders;
};

} // namespace mirel
