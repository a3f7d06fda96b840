/*
 * Registers the product's virtual parameters on device system 0. canSetup() checks that the system
 * and the parameters it names exist with their types. setup() then wraps unit parameters in proxy
 * objects under fixed "Virtual..." names. Two proxies use the functions in the anonymous
 * namespace: one shifts the micro-mover position by one on read, and the other reads the laser's
 * hardware state from the unit before letting a write to "hw-input-dis" through.
 */
#include "sorvanduzizvirtualvelicobjectscomponent.h"

#include <dialogs/plainmessagebox.h>

#include <mirelmain/busycursor.h>
#include <resourcepoolvelic.h>
#include <velictypedparameters.h>
#include <virtualboolabstractsystemconnection.h>
#include <virtualboolfromintflagsproxy.h>
#include <virtualrealfromintproxy.h>
#include <virtualtimestringfromsecondsproxy.h>

#include <QMessageBox>
#include <QPointer>

using namespace mirel;

namespace {

// "VirtualReal.MicroMoverPosIncByOne": the unit counts positions from 0,
// people from 1.
VirtualValueRecord microMoverPosition(const VirtualValueRecord& record, void*) {
    VirtualValueRecord out = record;
    if (record.carriesNoValue()) {
        // Keeps the request type, so that a clipped write is told from a value.
        out.value = 0;
        return out;
    }
    // A record that carries a value leaves with the request type PARAM_UNKNOWN.
    out.request_type = VelicParameterRequestType::PARAM_UNKNOWN;
    if (record.value.userType() == QMetaType::Int) {
        // For example, 0 from the unit becomes 1 and 41 becomes 42. The addition is done unsigned,
        // so the largest int wraps round instead of overflowing.
        out.value = static_cast<int>(static_cast<uint>(record.value.toInt()) + 1u);
    } else {
        out.value = 0;
        // A non-int value becomes 0, with error code -10000 and a message.
        out.error = VelicRequestError(-10000, QStringLiteral("Non-integer value received"));
    }
    return out;
}

VirtualValueRecord unchanged(const VirtualValueRecord& record, void*) { return record; }

void warnEmissionActive(const QString& text) {
    QMessageBox::warning(nullptr, QStringLiteral("Laser emission still active"), text, QMessageBox::Ok);
}

// Shown as a plain box without a parent. The message holds both the parameter name and the error
// text.
void warnRequestError(const QString& parameter, const VelicRequestError& error) {
    mirel::plainMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Request Error"),
                           QStringLiteral("Could not get value of '%1' parameter (to check if hardware-controlled "
                                          "laser emission is enabled)\n\n%2")
                               .arg(parameter, error.toString()));
}

// A blocking read of a bool parameter of `system`; a parameter the model
// lacks reads as the unit's "no such parameter".
bool readFlag(VelicSystem* system, const QString& name, VelicRequestError* error) {
    // An absent object and an object that is not a bool parameter both end in code -3.
    auto* parameter = qobject_cast<VelicBoolParameter*>(system->findObject(name));
    if (!parameter) {
        *error = VelicRequestError(-3, QStringLiteral("No such parameter"));
        return false;
    }
    // The busy cursor stays only for the blocking read.
    const BusyCursor busy;
    return parameter->readTypedValue(error);
}

// "VirtualBool.HardwareInputDisable": switching the hardware inputs while
// hardware-controlled emission is on is refused with a box; a refused
// switch re-reads "hw-input-dis", so that bound widgets fall back to the
// unit's value.
QVariant guardedHardwareInputWrite(const QVariant& value, void* context) {
    // A non-bool write gets an invalid QVariant, the same result a refusal gives.
    if (value.userType() != QMetaType::Bool)
        return QVariant();
    const bool disable = value.toBool();
    // Guarded so that a system deleted while a box or a blocking read runs is seen as null.
    QPointer<VelicSystem> system(static_cast<VelicSystem*>(context));
    if (!system)
        return QVariant();
    const auto refuse = [&system]() {
        // The boxes run the event loop: the system may be gone by now.
        if (system)
            if (auto* target = qobject_cast<VelicParameter*>(system->findObject(QStringLiteral("hw-input-dis"))))
                target->query();
        return QVariant();
    };
    VelicRequestError error;
    const bool hardware_on = readFlag(system, QStringLiteral("laser:hw-laser-on"), &error);
    // Codes of 0 and above count as a read that worked. With hardware emission off, the write goes
    // through with the requested value. With it on, the write is refused with a box whose text
    // names the direction.
    if (error.code >= 0) {
        if (!hardware_on)
            return QVariant(disable);
        warnEmissionActive(QStringLiteral("Please deactivate hardware-controlled laser emission before switching %1 "
                                          "software remote control!")
                               .arg(disable ? QStringLiteral("to") : QStringLiteral("off")));
        return refuse();
    }
    // Any failure other than -3 is shown and refuses the write.
    if (error.code != -3) {
        warnRequestError(QStringLiteral("laser:hw-laser-on"), error);
        return refuse();
    }
    // A unit without the hardware signal: switching the inputs back on is
    // always safe, switching them off only while emission is off.
    if (!disable)
        return QVariant(false);
    // The read above was blocking, so the system is checked again before the second read.
    if (!system)
        return QVariant();
    // A missing "laser:en" is not excused here: any code below 0, -3 included, refuses the write.
    const bool emission = readFlag(system, QStringLiteral("laser:en"), &error);
    if (error.code < 0) {
        warnRequestError(QStringLiteral("laser:en"), error);
        return refuse();
    }
    // With emission on, switching the inputs off is refused. With emission off, it is accepted as
    // true.
    if (emission) {
        warnEmissionActive(QStringLiteral(
            "Please deactivate hardware-controlled laser emission before switching to software remote control!"));
        return refuse();
    }
    return QVariant(true);
}

} // namespace

SorvanDuzizVirtualVelicObjectsComponent::SorvanDuzizVirtualVelicObjectsComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent) {}

bool SorvanDuzizVirtualVelicObjectsComponent::canSetup(bool report) {
    // Besides the base checks, system 0 must exist and be a VelicSystem, and six parameters must
    // exist with the stated types.
    if (!DefaultGuiComponent::canSetup(report) || !checkPool(report))
        return false;
    const QString me = componentName();
    ResourcePool* p = pool();
    if (!p->checkSystem(0, me, report))
        return false;
    if (!velicSystem(p)) {
        if (report)
            ResourcePool::reportNotAvailable(QStringLiteral("VelicSystem(0)"), me);
        return false;
    }
    return p->checkVelicObject<VelicIntParameter>(0, QStringLiteral("status"), me, report) &&
           p->checkVelicObject<VelicStringParameter>(0, QStringLiteral("laseron:time"), me, report) &&
           p->checkVelicObject<VelicStringParameter>(0, QStringLiteral("uptime"), me, report) &&
           p->checkVelicObject<VelicIntParameter>(0, QStringLiteral("tec1:temp"), me, report) &&
           p->checkVelicObject<VelicIntParameter>(0, QStringLiteral("tec2:temp"), me, report) &&
           p->checkVelicObject<VelicIntParameter>(0, QStringLiteral("info:board_a_temp"), me, report);
}

void SorvanDuzizVirtualVelicObjectsComponent::setup() {
    ResourcePool* p = pool();
    VelicSystem* system = velicSystem(p);
    const auto integer = [p](const char* name) {
        return p->getVelicObjectOrFail<VelicIntParameter>(0, QString::fromLatin1(name));
    };
    const auto text = [p](const char* name) {
        return p->getVelicObjectOrFail<VelicStringParameter>(0, QString::fromLatin1(name));
    };
    // Each proxy gets the system, the unit parameter it wraps and the name that pages bind to. The
    // trailing numbers are passed through as the proxy's own arguments.
    new VirtualRealFromIntProxy(system, integer("tec1:temp"), QStringLiteral("VirtualReal.Tec1.Temperature"), 10.0);
    new VirtualRealFromIntProxy(system, integer("tec2:temp"), QStringLiteral("VirtualReal.Tec2.Temperature"), 10.0);
    new VirtualRealFromIntProxy(system, integer("tec2:temp-sp"), QStringLiteral("VirtualReal.Tec2.TemperatureSetpoint"),
                                10.0);
    new VirtualRealFromIntProxy(system, integer("info:board_a_temp"), QStringLiteral("VirtualReal.Info.BoardATemp"),
                                10.0);
    new VirtualTimeStringFromSecondsProxy(system, text("laseron:time"), QStringLiteral("VirtualTimeString.LaserOnTime"));
    new VirtualTimeStringFromSecondsProxy(system, text("uptime"), QStringLiteral("VirtualTimeString.Uptime"));
    // Three flag proxies read the same "status" parameter, each with its own mask and last
    // argument.
    new VirtualBoolFromIntFlagsProxy(system, integer("status"), QStringLiteral("VirtualBool.ClipError"), 4, false);
    new VirtualBoolFromIntFlagsProxy(system, integer("status"), QStringLiteral("VirtualBool.Tec1NoError"), 8, true);
    new VirtualBoolFromIntFlagsProxy(system, integer("status"), QStringLiteral("VirtualBool.ModuleError"), ~0u, false);
    new VirtualBoolAbstractSystemConnection(system, QStringLiteral("VirtualBool.SystemConnection"), false);
    new VirtualRealFromIntProxy(system, integer("laser:i"), QStringLiteral("VirtualReal.LaserCurrentPercentage"), 9.0);
    new VirtualRealFromIntProxy(system, integer("poti-pos"), QStringLiteral("VirtualReal.PotiPosition"), 100.0);
    // Reads of the stepper position go through microMoverPosition.
    new VirtualGenericParameterProxy(system, integer("stepper:pos"), QStringLiteral("VirtualReal.MicroMoverPosIncByOne"),
                                     &microMoverPosition, nullptr);
    // The write function receives the system as its context pointer, which
    // guardedHardwareInputWrite casts back to a VelicSystem.
    new VirtualGenericParameterProxy(system, p->getVelicObjectOrFail<VelicBoolParameter>(0, QStringLiteral("hw-input-dis")),
                                     QStringLiteral("VirtualBool.HardwareInputDisable"), &unchanged, nullptr,
                                     &guardedHardwareInputWrite, system);
}
