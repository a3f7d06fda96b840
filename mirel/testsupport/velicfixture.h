#pragma once

// Device systems for tests: the real SDK, connected over loopback to the
// project's virtual unit.

#include "virtualunit.h"

#include <veliccontroller.h>
#include <velicsystem.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

inline QByteArray readModel(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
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
