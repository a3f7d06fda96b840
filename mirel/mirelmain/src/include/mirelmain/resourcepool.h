#pragma once

#include "logmessage.h"

#include <QMainWindow>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QVariant>

namespace mirel {

class MirelSettings;

// What GUI components share: the main window, the settings stores, device
// systems, the widget integration handler and numbered product widgets.
// Components never hold each other; they meet here.
//
// The check* functions answer whether something is there and, when asked to
// report, log an internal Error naming what is missing and who asked. The
// *OrFail accessors treat absence as a failed internal assertion (a Fatal
// Error that ends the application) and then return null.
class ResourcePool : public QObject {
    Q_OBJECT
public:
    // Numbered resources of the application frame.
    enum ResourceId { MainMenuButtonId = 1, HelpButtonId = 2, DeviceControlAreaId = 3 };

    explicit ResourcePool(QObject* parent = nullptr);

    // The first live pool of the process; a later pool becomes current only
    // once the earlier one is gone.
    static ResourcePool* instance();

    void setMainWindow(QMainWindow* window) { _mainwindow = window; }
    void setMainSettings(MirelSettings* settings);
    void setIntegrationHandler(QObject* handler) { _integration_handler = handler; }
    void setProductSettings(QSettings* settings) { _product_settings = settings; }
    void setSystem(QObject* system, int index) { _systems.insert(index, system); }
    // The pool does not own or guard `object`: it must outlive the pool's users.
    void setResource(QObject* object, int id) { _resources.insert(id, QVariant::fromValue(object)); }
    void setDeveloperMode(bool on) { _developer_mode = on; }

    QMainWindow* mainWindow() const { return _mainwindow.data(); }
    MirelSettings* mainSettings() const;
    QObject* integrationHandler() const { return _integration_handler.data(); }
    QSettings* productSettings() const { return _product_settings.data(); }
    QObject* system(int index) const { return _systems.value(index).data(); }
    // Whether `system` is one of the pool's systems (under any index).
    bool holdsSystem(const QObject* system) const;
    QObject* resource(int id) const { return _resources.value(id).value<QObject*>(); }
    bool hasResource(int id) const { return _resources.contains(id); }
    bool developerMode() const { return _developer_mode; }

    static bool checkPool(const ResourcePool* pool, const QString& component, bool report);
    bool checkMainWindow(const QString& component, bool report) const;
    bool checkMainSettings(const QString& component, bool report) const;
    bool checkIntegrationHandler(const QString& component, bool report) const;
    bool checkProductSettings(const QString& component, bool report) const;
    bool checkSystem(int index, const QString& component, bool report) const;
    bool checkProductSettingsKey(const QString& key, const QString& component, bool report) const;
    template <class T> bool checkResourceType(int id, const QString& component, bool report) const;
    // The device object `objectName` of system `systemIndex`, cast to T.
    // Defined with the device layer (mirelvelic's resourcepoolvelic.h), which
    // callers include; the frame itself does not depend on it.
    template <class T>
    bool checkVelicObject(int systemIndex, const QString& objectName, const QString& component, bool report) const;

    QMainWindow* mainWindowOrFail() const;
    MirelSettings* mainSettingsOrFail() const;
    QSettings* productSettingsOrFail() const;
    QObject* integrationHandlerOrFail() const;
    QObject* systemOrFail(int index) const;
    template <class T> T* getResourceAsQObjectCastOrFail(int id) const;
    template <class T> T* getVelicObjectOrFail(int systemIndex, const QString& objectName) const;

    // Internal Error "Resource not available" / "Resource is already occupied"
    // for the resource `label`, asked for by `component`.
    static void reportNotAvailable(const QString& label, const QString& component);
    static void reportOccupied(const QString& label, const QString& component);

private:
    static QString idLabel(int id) { return QStringLiteral("ID %1").arg(id); }
    static void reportWrongType(int id, const QString& component, const char* expected, const char* received);

    QPointer<QMainWindow> _mainwindow;
    QPointer<MirelSettings> _main_settings;
    QPointer<QObject> _integration_handler;
    QPointer<QSettings> _product_settings;
    QMap<int, QPointer<QObject>> _systems;
    QMap<int, QVariant> _resources;
    bool _developer_mode = false;
};

template <class T> bool ResourcePool::checkResourceType(int id, const QString& component, bool report) const {
    QObject* object = resource(id);
    if (qobject_cast<T*>(object))
        return true;
    if (report) {
        if (!hasResource(id))
            reportNotAvailable(idLabel(id), component);
        else
            reportWrongType(id, component, T::staticMetaObject.className(),
                            object ? object->metaObject()->className() : nullptr);
    }
    return false;
}

template <class T> T* ResourcePool::getResourceAsQObjectCastOrFail(int id) const {
    T* casted_obj = qobject_cast<T*>(resource(id));
    if (!casted_obj)
        LogMessage::assertionFailed(QStringLiteral("casted_obj"), __LINE__,
                                    QStringLiteral("mirel::ResourcePool::getResourceAsQObjectCastOrFail"),
                                    QStringLiteral(__FILE__));
    return casted_obj;
}

} // namespace mirel
