/*
 * Defines the free function velicSystem and two member templates of ResourcePool. Both templates
 * find an object the same way: they take the pool's system at an index, cast it to VelicObject,
 * look the object up by name and cast it to T. checkVelicObject answers yes or no and can
 * optionally report what it checks and why it failed. getVelicObjectOrFail returns the object and
 * logs a FatalError when it is missing.
 */
#pragma once

// The resource pool's typed look-ups of device objects. They live with the
// device layer so that the application frame does not depend on it.

#include "velicsystem.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

namespace mirel {

// System `index` of the pool as a device system, or null.
inline VelicSystem* velicSystem(const ResourcePool* pool, int index = 0) {
    // A null pool and a system of another class both give null.
    return pool ? qobject_cast<VelicSystem*>(pool->system(index)) : nullptr;
}

template <class T>
bool ResourcePool::checkVelicObject(int systemIndex, const QString& objectName, const QString& component,
                                    bool report) const {
    if (report)
        LogMessage(LogMessage::Debug)
            .setInternal(true)
            .setTitle(QStringLiteral("ResourcePool checking VelicObject(%1) for component(%2)").arg(objectName, component))
            .dispatch();
    if (!checkSystem(systemIndex, component, report))
        return false;
    auto* system = qobject_cast<VelicObject*>(this->system(systemIndex));
    // Three cases fail here alike and get the same error: a system that is not a VelicObject, an
    // unknown name, and an object that is not a T.
    if (system && qobject_cast<T*>(system->findObject(objectName)))
        return true;
    if (report)
        LogMessage(LogMessage::Error)
            .setInternal(true)
            .setTitle(QStringLiteral("VelicObject not found (or cast failed)"))
            .setMessage(QStringLiteral("Object-Name: '%1', VelicSystemIndex: '%2', Expected-Type: '%3', Component: '%4'")
                            .arg(objectName)
                            .arg(systemIndex)
                            .arg(QString::fromLatin1(T::staticMetaObject.className()), component))
            .dispatch();
    return false;
}

template <class T> T* ResourcePool::getVelicObjectOrFail(int systemIndex, const QString& objectName) const {
    auto* system = qobject_cast<VelicObject*>(this->system(systemIndex));
    T* object = system ? qobject_cast<T*>(system->findObject(objectName)) : nullptr;
    // The FatalError is only logged here: null is still returned, so callers must check the
    // result.
    if (!object)
        LogMessage(LogMessage::FatalError)
            .setInternal(true)
            .setTitle(QStringLiteral("Cannot find VelicObject '%1' of type '%2'")
                          .arg(objectName, QString::fromLatin1(T::staticMetaObject.className())))
            .dispatch();
    return object;
}

} // namespace mirel
