/*
 * Each typed parameter class wraps an SDK object handle in ActualVelicParameter and gives its
 * value one Qt type: bool, int, double, QString, QByteArray or QVariantList for atomic lists. The
 * base's QVariant write slot and value signals stay available through the using-declarations.
 * Without them, declaring a typed setValue or valueChanged in the subclass would hide every base
 * overload of that name. Widgets can therefore bind either to the variant signatures or to the
 * typed ones of the concrete class.
 */
#pragma once

#include "actualvelicparameter.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

namespace mirel {

// One class per SDK parameter type. Each adds the value signals in its own Qt
// type, a write slot of that type and a blocking read returning it (the
// type's default value when the read fails).
class VelicBoolParameter : public ActualVelicParameter {
    Q_OBJECT
public:
    // The handle and name are passed on to ActualVelicParameter, and parent owns the object in the
    // usual QObject way.
    VelicBoolParameter(QObject* parent, d_object* handle, const QString& name);

    QByteArray valueTypeName() const override;
    // A failed read also returns false, so a caller that must tell a real false from a failure has
    // to pass error and check it.
    bool readTypedValue(mirel::VelicRequestError* error = nullptr);

    using ActualVelicParameter::setValue;
    using ActualVelicParameter::valueChanged;

public slots:
    // This overloads the base's QVariant setValue, so a function-pointer connect needs
    // qOverload<bool> to choose it.
    bool setValue(bool value);

signals:
    // The timestamped form carries the request's outcome and kind, so a receiver can ignore error
    // answers or act only on subscription updates.
    void valueChanged(bool value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    // This form carries only the value and suits slots that just display it.
    void valueChanged(bool value);
};

class VelicIntParameter : public ActualVelicParameter {
    Q_OBJECT
public:
    VelicIntParameter(QObject* parent, d_object* handle, const QString& name);

    QByteArray valueTypeName() const override;
    int readTypedValue(mirel::VelicRequestError* error = nullptr);

    using ActualVelicParameter::setValue;
    using ActualVelicParameter::valueChanged;

public slots:
    // This is the same overload set as the bool class, so function-pointer connects need
    // qOverload<int>.
    bool setValue(int value);

signals:
    void valueChanged(int value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(int value);
};

class VelicRealParameter : public ActualVelicParameter {
    Q_OBJECT
public:
    VelicRealParameter(QObject* parent, d_object* handle, const QString& name);

    QByteArray valueTypeName() const override;
    double readTypedValue(mirel::VelicRequestError* error = nullptr);

    using ActualVelicParameter::setValue;
    using ActualVelicParameter::valueChanged;

public slots:
    // A double written here is passed on as the unit's real value type.
    bool setValue(double value);

signals:
    void valueChanged(double value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(double value);
};

class VelicStringParameter : public ActualVelicParameter {
    Q_OBJECT
public:
    VelicStringParameter(QObject* parent, d_object* handle, const QString& name);

    QByteArray valueTypeName() const override;
    // A failed read yields an empty QString, so callers should check error before treating empty
    // text as the unit's value.
    QString readTypedValue(mirel::VelicRequestError* error = nullptr);
    // Writes `text` as the unit's literal text, blocking; the SDK's code.
    int setStringLiteral(const QString& text);

    using ActualVelicParameter::setValue;
    using ActualVelicParameter::valueChanged;

public slots:
    bool setValue(QString value);

signals:
    void valueChanged(QString value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QString value);
};

class VelicBinaryParameter : public ActualVelicParameter {
    Q_OBJECT
public:
    VelicBinaryParameter(QObject* parent, d_object* handle, const QString& name);

    QByteArray valueTypeName() const override;
    // A failed read yields an empty QByteArray, which cannot be told apart from empty data without
    // error.
    QByteArray readTypedValue(mirel::VelicRequestError* error = nullptr);

    using ActualVelicParameter::setValue;
    using ActualVelicParameter::valueChanged;

public slots:
    bool setValue(QByteArray value);

signals:
    void valueChanged(QByteArray value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QByteArray value);
};

class VelicAtomicParameter : public ActualVelicParameter {
    Q_OBJECT
public:
    VelicAtomicParameter(QObject* parent, d_object* handle, const QString& name);

    QByteArray valueTypeName() const override;
    // An atomic list comes back as a QVariantList, and a failed read yields an empty list.
    QVariantList readTypedValue(mirel::VelicRequestError* error = nullptr);

    using ActualVelicParameter::setValue;
    using ActualVelicParameter::valueChanged;

public slots:
    bool setValue(QVariantList value);

signals:
    // Queued connections carrying QVariantList rely on the name registered by
    // registerVelicMetaTypes().
    void valueChanged(QVariantList value, QDateTime timestamp, mirel::VelicRequestError error,
                      mirel::VelicParameterRequestType request_type);
    void valueChanged(QVariantList value);
};

} // namespace mirel
