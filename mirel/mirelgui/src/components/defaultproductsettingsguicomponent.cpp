/*
 * Opens the product settings file as INI settings, hands them to the pool and names the
 * application after their ProductFullName value. canSetup returns false when the file does not
 * exist and, with report set, logs an Error naming the file and this component.
 */
#include "defaultproductsettingsguicomponent.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

namespace mirel {

DefaultProductSettingsGuiComponent::DefaultProductSettingsGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultProductSettingsGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    if (QFile::exists(productSettingsFile()))
        return true;
    if (report)
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("File does not exist"))
            .setMessage(QStringLiteral("File: %1, Component: '%2'").arg(productSettingsFile(), componentName()))
            .dispatch();
    return false;
}

void DefaultProductSettingsGuiComponent::setup() {
    // Parented to this component. A missing ProductFullName key sets an empty application name.
    auto* settings = new QSettings(productSettingsFile(), QSettings::IniFormat, this);
    pool()->setProductSettings(settings);
    QCoreApplication::setApplicationName(settings->value(QStringLiteral("ProductFullName")).toString());
}

} // namespace mirel
