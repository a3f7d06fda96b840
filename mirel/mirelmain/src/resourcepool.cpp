/*
 * Registry of shared resources: the main window, main and product settings, an integration
 * handler, and systems keyed by index. Each is held through a guarded pointer, so a destroyed
 * object reads as missing. The first pool constructed becomes the one instance() returns. check*
 * methods answer availability and, when report is set, dispatch an internal Error record naming
 * the asking component. *OrFail accessors report an assertion failure when the resource is absent
 * and still return whatever pointer they hold, which may be null.
 */
#include <mirelmain/resourcepool.h>

#include <mirelmain/mirelsettings.h>

#include <QMainWindow>

namespace mirel {

namespace {
// The guarded pointer turns null when the current pool is destroyed, so the next pool constructed
// becomes current.
QPointer<ResourcePool> s_current;

void reportInternalError(const QString& title, const QString& message) {
    LogMessage(LogMessage::Error).setInternal(true).setTitle(title).setMessage(message).dispatch();
}

// A failed OrFail condition of this file.
void failed(const char* condition, int line, const char* function) {
    // The function name is prefixed with the class, e.g. "mirel::ResourcePool::systemOrFail".
    LogMessage::assertionFailed(QString::fromLatin1(condition), line,
                                QStringLiteral("mirel::ResourcePool::") + QLatin1String(function),
                                QStringLiteral(__FILE__));
}
} // namespace

ResourcePool::ResourcePool(QObject* parent) : QObject(parent) {
    // A second pool made while one exists does not replace it.
    if (s_current.isNull())
        s_current = this;
}

ResourcePool* ResourcePool::instance() { return s_current.data(); }

void ResourcePool::setMainSettings(MirelSettings* settings) { _main_settings = settings; }

MirelSettings* ResourcePool::mainSettings() const { return _main_settings.data(); }

void ResourcePool::reportNotAvailable(const QString& label, const QString& component) {
    reportInternalError(QStringLiteral("Resource not available"),
                        QStringLiteral("Resource: %1, Component: '%2'").arg(label, component));
}

void ResourcePool::reportOccupied(const QString& label, const QString& component) {
    reportInternalError(QStringLiteral("Resource is already occupied"),
                        QStringLiteral("Resource: %1, Component: '%2'").arg(label, component));
}

void ResourcePool::reportWrongType(int id, const QString& component, const char* expected, const char* received) {
    // idLabel turns the numeric id into the label shown in the message.
    QString message = QStringLiteral("Resource: %1, Component: '%2', Expected-Type: '%3'")
                          .arg(idLabel(id), component, QLatin1String(expected));
    // The received type is optional; a null pointer leaves that part out.
    if (received)
        message += QStringLiteral(", Received-Type: '%1'").arg(QLatin1String(received));
    reportInternalError(QStringLiteral("Resource has wrong type"), message);
}

// Checks the pool pointer itself, so callers can test a pool before using any member.
bool ResourcePool::checkPool(const ResourcePool* pool, const QString& component, bool report) {
    if (pool)
        return true;
    if (report)
        reportInternalError(QStringLiteral("Resource pointer invalid"),
                            QStringLiteral("Component: '%1'").arg(component));
    return false;
}

namespace {
// Shared by the four fixed resources: it reports only a missing resource, and only when asked.
bool present(bool available, const char* label, const QString& component, bool report) {
    if (!available && report)
        ResourcePool::reportNotAvailable(QLatin1String(label), component);
    return available;
}
} // namespace

bool ResourcePool::checkMainWindow(const QString& component, bool report) const {
    return present(!_mainwindow.isNull(), "MainWindow", component, report);
}

bool ResourcePool::checkMainSettings(const QString& component, bool report) const {
    return present(!_main_settings.isNull(), "MainSettings", component, report);
}

bool ResourcePool::checkIntegrationHandler(const QString& component, bool report) const {
    return present(!_integration_handler.isNull(), "IntegrationHandler", component, report);
}

bool ResourcePool::checkProductSettings(const QString& component, bool report) const {
    return present(!_product_settings.isNull(), "ProductSettings", component, report);
}

// A linear search over the held systems; null is never reported as held, even when a system's
// guarded pointer has gone null.
bool ResourcePool::holdsSystem(const QObject* system) const {
    if (!system)
        return false;
    for (const QPointer<QObject>& held : _systems) {
        if (held.data() == system)
            return true;
    }
    return false;
}

bool ResourcePool::checkSystem(int index, const QString& component, bool report) const {
    if (system(index))
        return true;
    if (report)
        reportNotAvailable(QStringLiteral("VelicSystem(%1)").arg(index), component);
    return false;
}

bool ResourcePool::checkProductSettingsKey(const QString& key, const QString& component, bool report) const {
    // A missing ProductSettings is reported as such, not as a missing key.
    if (!checkProductSettings(component, report))
        return false;
    if (productSettings()->contains(key))
        return true;
    if (report)
        reportInternalError(QStringLiteral("Key not found in ProductSettings"),
                            QStringLiteral("Key-Name: %1, Component: '%2'").arg(key, component));
    return false;
}

QMainWindow* ResourcePool::mainWindowOrFail() const {
    if (_mainwindow.isNull())
        failed("!_mainwindow.isNull()", __LINE__, "mainWindowOrFail");
    return _mainwindow.data();
}

MirelSettings* ResourcePool::mainSettingsOrFail() const {
    if (_main_settings.isNull())
        failed("!_main_settings.isNull()", __LINE__, "mainSettingsOrFail");
    return mainSettings();
}

QSettings* ResourcePool::productSettingsOrFail() const {
    if (_product_settings.isNull())
        failed("!_product_settings.isNull()", __LINE__, "productSettingsOrFail");
    return productSettings();
}

QObject* ResourcePool::integrationHandlerOrFail() const {
    if (_integration_handler.isNull())
        failed("!_integration_handler.isNull()", __LINE__, "integrationHandlerOrFail");
    return _integration_handler.data();
}

QObject* ResourcePool::systemOrFail(int index) const {
    // An index that was never registered and a system that has been destroyed are reported as two
    // different failures.
    if (!_systems.contains(index)) {
        failed("_systems.contains(index)", __LINE__, "systemOrFail");
        // Returns at once so one missing index gives only one report.
        return nullptr;
    }
    QObject* sys = _systems.value(index).data();
    if (!sys)
        failed("sys", __LINE__, "systemOrFail");
    return sys;
}

} // namespace mirel
