#pragma once

#include "velicparameter.h"

#include <QByteArray>
#include <QVariantList>

namespace mirel {

// A parameter the unit does not have, without an SDK handle. It offers the
// value signals and write slots of every value type, so that a widget binds
// to it by name exactly as to a real parameter of that type.
class VirtualGenericProxyBase : public VelicParameter {
    Q_OBJECT
public:
    VirtualGenericProxyBase(QObject* parent, const QString& name);

    // The class name, e.g. "mirel::VirtualRealFromIntProxy".
    QString typeName() const override;
    int objectKind() const override;
    void stopQueryRetries() override;
    // Tries the typed value signals and write slots in a fixed type order
    // (bool, int, double, QString, QByteArray, QVariantList) before the
    // QVariant ones; see connectVirtualTyped().
    bool connectToObject(QObject* object, const char* member) override;
    // Virtual parameters have no requests of their own.
    void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                mirel::VelicRequestType* type) override;

    // The Qt type name of the typed signals for `value` ("bool", "int",
    // "double", "QString", "QByteArray", "QVariantList"), or empty.
    static QByteArray typedSignalName(const QVariant& value);

    using VelicParameter::setValue;
    using VelicParameter::valueChanged;

public slots:
    bool setValue(bool value);
    bool setValue(int value);
    bool setValue(double value);
    bool setValue(QString value);
    bool setValue(QByteArray value);
    bool setValue(QVariantList value);

signals:
    void valueChanged(bool value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(bool value);
    void valueChanged(int value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(int value);
    void valueChanged(double value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(double value);
    void valueChanged(QString value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QString value);
    void valueChanged(QByteArray value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QByteArray value);
    void valueChanged(QVariantList value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QVariantList value);
};

} // namespace mirel
