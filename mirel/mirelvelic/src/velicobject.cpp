#include "velicobject.h"

#include "abstractsystem.h"

#include <velic.h>

namespace mirel {

VelicObject::VelicObject(QObject* parent, d_object* handle, const QString& name)
    : QObject(parent), _velic_object(handle) {
    registerVelicMetaTypes();
    setObjectName(name);
    if (_velic_object)
        d_object_set_user_data(_velic_object, this);
}

VelicObject::~VelicObject() { releaseHandle(); }

void VelicObject::releaseHandle() {
    if (_velic_object && d_object_user_data(_velic_object) == this)
        d_object_set_user_data(_velic_object, nullptr);
    _velic_object = nullptr;
}

QString VelicObject::fullName() const {
    auto* parent_object = qobject_cast<const VelicObject*>(parent());
    if (parent_object) {
        const QString prefix = parent_object->fullName();
        if (!prefix.isEmpty())
            return prefix + QLatin1Char(':') + objectName();
    }
    return objectName();
}

int VelicObject::objectKind() const { return 0; }

bool VelicObject::isLockedForUserLevel(int) const { return false; }

bool VelicObject::isLockedForCurrentUserLevel() const {
    const AbstractSystem* system = qobject_cast<const AbstractSystem*>(this);
    if (!system)
        system = rootSystem();
    if (!system)
        return false;
    return isLockedForUserLevel(system->userLevel());
}

AbstractSystem* VelicObject::rootSystem() const {
    const QObject* top = this;
    while (qobject_cast<const VelicObject*>(top->parent()))
        top = top->parent();
    return qobject_cast<AbstractSystem*>(const_cast<QObject*>(top));
}

VelicObject* VelicObject::findObject(const QString& path) const {
    // The SDK's index first, for the names as the model spells them: pages
    // look up every bound widget's parameter on each show. The object is
    // its handle's user data (cleared when it goes); it counts only when it
    // sits in this tree under the name asked for. Anything else (objects
    // without a handle, other spellings) is searched in the tree.
    if (_velic_object && !path.isEmpty()) {
        const QByteArray name = path.toUtf8();
        if (d_object* handle = d_find_object(_velic_object, name.constData())) {
            auto* found = static_cast<VelicObject*>(d_object_user_data(handle));
            const int colon = path.lastIndexOf(QLatin1Char(':'));
            if (found && found != this &&
                found->objectName().compare(QStringView(path).mid(colon + 1), Qt::CaseInsensitive) == 0) {
                for (const QObject* up = found->parent(); up; up = up->parent()) {
                    if (up == this)
                        return found;
                }
            }
        }
    }
    const QStringList parts = path.toLower().split(QLatin1Char(':'));
    const QObject* level = this;
    for (int i = 0; i < parts.size(); ++i) {
        QObject* match = nullptr;
        for (QObject* child : level->children()) {
            if (child->objectName().toLower() == parts[i]) {
                match = child;
                break;
            }
        }
        if (!match)
            return nullptr;
        if (i == parts.size() - 1)
            return qobject_cast<VelicObject*>(match);
        level = match;
    }
    return nullptr;
}

} // namespace mirel
