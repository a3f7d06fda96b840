#pragma once

// Device systems for tests: the real SDK, connected over loopback to the
// project's virtual unit.

#include "virtualunit.h"

#include <veliccontroller.h>
#include <velicsystem.h>

#include <QFile>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline QByteArray readModel(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The product model with each (pattern, replacement) applied (a pattern's
// "." matches line ends too), written into `dir` as `name`; its path, or
// empty when it cannot be written.
inline QString writeProductModelVariant(const QTemporaryDir& dir, const QString& name,
                                        const QList<QPair<QString, QString>>& changes) {
    QString xml = QString::fromUtf8(readModel(QStringLiteral(PRODUCT_MODEL_PATH)));
    for (const auto& change : changes)
        xml.replace(QRegularExpression(change.first, QRegularExpression::DotMatchesEverythingOption), change.second);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0)
        return QString();
    return path;
}

// A system working at the unit's user level "USER" (3) without asking the
// unit, as the product's system does: the product model has no user level.
class UserLevelSystem : public mirel::VelicSystem {
public:
    using mirel::VelicSystem::VelicSystem;
    int userLevel() const override { return mirel::USER; }
};

// A system with `model` built, not yet connected.
template <class System = mirel::VelicSystem>
std::unique_ptr<System> makeSystem(const QString& model = QStringLiteral(PRODUCT_MODEL_PATH)) {
    mirel::VelicController::instance()->start();
    auto system = std::make_unique<System>(nullptr);
    const QByteArray xml = readModel(model);
    if (!system->buildModel(xml.constData()))
        return nullptr;
    return system;
}

// Connects `system` to `unit` and waits until the connection is announced.
inline bool connectTo(mirel::VelicSystem* system, VirtualUnit& unit) {
    QSignalSpy toggled(system, &mirel::AbstractSystem::connectedToggled);
    if (!system->connectTcpAsync(QStringLiteral("127.0.0.1"), unit.cmdPort(), unit.monPort()))
        return false;
    return toggled.wait(5000) && toggled.last().at(0).toBool();
}

// A virtual unit playing `model` (the product's when empty) with its
// simulation paused (when the model has one), so that values change only
// when a test says so, and `system` connected to it; the trace starts after
// the connection. Null when the unit does not start or the connection fails.
inline std::unique_ptr<VirtualUnit> connectedPausedUnit(mirel::VelicSystem* system, const QString& model = QString()) {
    auto unit = std::make_unique<VirtualUnit>(model);
    if (!system || !unit->isReady())
        return nullptr;
    unit->control(QStringLiteral("pause"));
    if (!connectTo(system, *unit))
        return nullptr;
    unit->clearTrace();
    return unit;
}
