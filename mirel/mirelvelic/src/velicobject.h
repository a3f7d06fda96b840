#pragma once

#include "velictypes.h"

#include <QObject>

struct d_object;
struct d_req;

namespace mirel {

class AbstractSystem;

// One node of the GUI's mirror of the SDK's system model. It holds the SDK
// object's handle and is registered as that object's user data, so that
// completions of the SDK find it (VelicController routes them here). The
// handle stays valid as long as the SDK system exists.
class VelicObject : public QObject {
    Q_OBJECT
public:
    VelicObject(QObject* parent, d_object* handle, const QString& name);
    ~VelicObject() override;

    // The names below the system joined with ':' ("laser:en").
    virtual QString fullName() const;
    virtual QString typeName() const = 0;
    // 0 plain/node, 1 system, 2 command, 3..8 bool, int, real, string, binary
    // and atomic parameters, 9 virtual parameters.
    virtual int objectKind() const;
    virtual bool isLockedForUserLevel(int level) const;
    virtual bool isLockedForCurrentUserLevel() const;
    // Completion of a request on this object (called by VelicController).
    virtual void _handleCallbackRequest(d_req* request, d_object* object, mirel::VelicRequestError* error,
                                        mirel::VelicRequestType* type) = 0;
    // Called on every descendant when the system connects (0), disconnects
    // (1) or has changed its user level (2).
    virtual void systemStateChanged(int state) = 0;

    // The topmost VelicObject above this one as a system, or null.
    AbstractSystem* rootSystem() const;
    // Case-insensitive lookup of a ':'-separated path below this object;
    // only the first child of a name is followed.
    VelicObject* findObject(const QString& path) const;
    d_object* handle() const { return _velic_object; }

protected:
    // Unregisters from the SDK object and forgets the handle (a system does
    // this before it deletes its SDK system).
    void releaseHandle();

    d_object* _velic_object;
};

} // namespace mirel
