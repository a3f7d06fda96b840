#pragma once

#include "subscriptionhandlingvelicparameter.h"

namespace mirel {

// Base of virtual parameters that compute their value themselves (rather
// than derive it from a source). Keeps the subscriber bookkeeping of real
// parameters; what a subscription does is the subclass's business.
class VirtualGenericParameter : public SubscriptionHandlingVelicParameter {
    Q_OBJECT
public:
    VirtualGenericParameter(QObject* parent, const QString& name);

    // The class name, e.g. "mirel::VirtualBoolAbstractSystemConnection".
    QString typeName() const override;
    int objectKind() const override;
    void stopQueryRetries() override;
    // Typed signals and write slots first, in the fixed type order of
    // connectVirtualTyped(), then the QVariant ones.
    bool connectToObject(QObject* object, const char* member) override;
    // Defaults: an invalid value with error -10000, and -10000.
    QVariant readValueMode(mirel::VelicRequestError* error, int mode) override;
    int setValueSync(QVariant value) override;
    void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                mirel::VelicRequestType* type) override;
};

} // namespace mirel
