/*
 * Keeps the device control area built for one model name. setup restores the last stored model and
 * builds at once. After that, each successful read of the unit's system-model parameter that
 * brings a new, acceptable name stores it and rebuilds. Every rebuild goes through
 * rebuildDeviceControl, which turns requests made during a build, or while holds are active, into
 * a pending flag and loops until none is left. The job interface offers this as the single job
 * "setup".
 */
#include "basedevicecontrolbuilder.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>

#include <resourcepoolvelic.h>
#include <velictypedparameters.h>

#include <cstring>

namespace mirel {

namespace {
const QString lastModelKey = QStringLiteral("DeviceControlBuild/LastModel");

// What is shown of a refused name in the log: short, one line.
QString excerpt(const QString& text) {
    // Example: a 100-character name shows its first 40 characters, with non-printables as '?',
    // followed by "...".
    QString shown = text.left(40);
    for (QChar& c : shown) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return text.size() > shown.size() ? shown + QStringLiteral("...") : shown;
}
} // namespace

bool BaseDeviceControlBuilder::isModelName(const QString& name) {
    // An empty name passes as the "no model" value; 65 characters or more are refused.
    if (name.size() > MaxModelNameLength)
        return false;
    for (const QChar c : name) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

BaseDeviceControlBuilder::BaseDeviceControlBuilder(ResourcePool* pool, QObject* parent) : GuiComponent(pool, parent) {}

bool BaseDeviceControlBuilder::isJobExecutable(const char* job, bool report) {
    // Only "setup" is checked; any other name, null included, counts as executable here, though
    // executeJob refuses it.
    if (job && std::strcmp(job, "setup") == 0)
        return canSetup(report);
    return true;
}

bool BaseDeviceControlBuilder::executeJob(const char* job) {
    if (!job || std::strcmp(job, "setup") != 0)
        return false;
    setup();
    return true;
}

void BaseDeviceControlBuilder::setupHook() {}

bool BaseDeviceControlBuilder::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    // A placeholder until setup reads the stored model.
    _current_model = QStringLiteral("<SYSTEM-MODEL-NOTFOUND>");
    // Both checks run before combining, so with report set each missing resource is reported, not
    // only the first.
    const bool area = pool()->checkResourceType<QWidget>(ResourcePool::DeviceControlAreaId, componentName(), report);
    const bool system = pool()->checkSystem(0, componentName(), report);
    return area && system;
}

VelicStringParameter* BaseDeviceControlBuilder::systemModelParameter() const {
    return qobject_cast<VelicStringParameter*>(_system_model_parameter.data());
}

void BaseDeviceControlBuilder::setup() {
    _device_control_area = pool()->getResourceAsQObjectCastOrFail<QWidget>(ResourcePool::DeviceControlAreaId);
    if (!_device_control_area)
        LogMessage::assertionFailed(QStringLiteral("_device_control_area"), 47,
                                    QStringLiteral("mirel::BaseDeviceControlBuilder::_setup"),
                                    QStringLiteral(__FILE__));
    VelicSystem* system = velicSystem(pool());
    if (system)
        connect(system, &AbstractSystem::connectedToggled, this,
                &BaseDeviceControlBuilder::_velicSystemConnectionToggled, Qt::UniqueConnection);
    // A missing system or parameter leaves _system_model_parameter null, so the connection handler
    // then sends no query.
    auto* parameter = system ? qobject_cast<VelicStringParameter*>(system->findObject(QStringLiteral("system-model")))
                             : nullptr;
    _system_model_parameter = parameter;
    if (!parameter) {
        LogMessage::assertionFailed(QStringLiteral("_system_model_parameter"), 54,
                                    QStringLiteral("mirel::BaseDeviceControlBuilder::_setup"),
                                    QStringLiteral(__FILE__));
    } else {
        // String-based connect: the slot takes three of the signal's four arguments;
        // UniqueConnection keeps a repeated setup from connecting twice.
        connect(parameter,
                SIGNAL(valueChanged(QString, QDateTime, mirel::VelicRequestError, mirel::VelicParameterRequestType)),
                this, SLOT(_systemModelSlot(QString, QDateTime, mirel::VelicRequestError)), Qt::UniqueConnection);
    }
    MirelSettings* settings = pool()->mainSettings();
    _current_model = settings ? settings->value(lastModelKey, QString()).toString() : QString();
    // Without settings the model is empty and passes this check, so the remove below only runs
    // with settings present.
    if (!isModelName(_current_model)) {
        // Stored by an older program from whatever the unit sent: not kept.
        _current_model.clear();
        settings->remove(lastModelKey);
    }
    setupHook();
    rebuildDeviceControl();
}

void BaseDeviceControlBuilder::rebuildDeviceControl() {
    // Re-entrant calls (a build that processes events) and calls while held only set the flag; the
    // running loop or the last release picks it up.
    if (_building || _rebuild_holds > 0) {
        _rebuild_pending = true;
        return;
    }
    // Guards against buildDeviceControl deleting this builder; in that case the loop returns
    // without touching members.
    QPointer<BaseDeviceControlBuilder> self(this);
    do {
        _rebuild_pending = false;
        _building = true;
        buildDeviceControl(_device_control_area.data(), _current_model);
        // Each pass clears the pending flag first, so any number of requests during one build
        // cause exactly one more pass.
        if (!self)
            return;
        _building = false;
    } while (_rebuild_pending);
}

bool BaseDeviceControlBuilder::releaseRebuilds() {
    // An unmatched release leaves the count at zero.
    if (_rebuild_holds > 0)
        --_rebuild_holds;
    // Example: with holds at 2, one release leaves 1 and returns false; the second leaves 0 and
    // rebuilds only if a request came in meanwhile.
    if (_rebuild_holds > 0 || _building || !_rebuild_pending)
        return false;
    rebuildDeviceControl();
    return true;
}

void BaseDeviceControlBuilder::_velicSystemConnectionToggled(bool connection) {
    // Nothing else reads the unit's model: the pages follow the unit connected.
    if (connection && systemModelParameter())
        systemModelParameter()->queryUntilSuccessOrTimeout();
}

void BaseDeviceControlBuilder::_systemModelSlot(QString model_string, QDateTime time, VelicRequestError error) {
    // Negative codes are read failures and positive codes are write notices; only zero carries a
    // value to use.
    if (error.code < 0) {
        systemModelReadFailed(time, error, model_string);
        return;
    }
    if (error.code > 0)
        return; // a notice of a write; the read-back follows
    // An unchanged name neither rewrites the settings nor rebuilds.
    if (model_string == _current_model)
        return;
    // The name goes into the settings file and the window: a unit's
    // arbitrary text (huge, multi-line) is no model to build or remember.
    if (!isModelName(model_string)) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("The device reported an invalid system model"))
            .setMessage(QStringLiteral("%1 characters, starting '%2'").arg(model_string.size()).arg(excerpt(model_string)))
            .dispatch();
        return;
    }
    _current_model = model_string;
    // pool() may be null here, in which case the settings write is skipped.
    if (MirelSettings* settings = pool() ? pool()->mainSettings() : nullptr)
        settings->setValue(lastModelKey, model_string);
    rebuildDeviceControl();
}

void BaseDeviceControlBuilder::systemModelReadFailed(const QDateTime&, const VelicRequestError&, const QString&) {
    LogMessage(LogMessage::Error)
        .setTitle(QStringLiteral("Cannot get system-model parameter to build device control user interface"))
        .dispatch();
}

} // namespace mirel
