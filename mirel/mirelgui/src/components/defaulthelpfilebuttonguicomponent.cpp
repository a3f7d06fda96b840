/*
 * Connects the help button from the pool to a slot that opens the product's manual with the
 * desktop's default handler. The manual's file name comes from the product settings key
 * HelpFileName and is resolved by dataFilePath under data/manual/. A missing file shows a critical
 * message box instead.
 */
#include "defaulthelpfilebuttonguicomponent.h"

#include <mirelmain/datafile.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace mirel {

namespace {
const QString helpFileKey = QStringLiteral("HelpFileName");
}

DefaultHelpFileButtonGuiComponent::DefaultHelpFileButtonGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultHelpFileButtonGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    // Both checks run before combining, so each problem is reported.
    const bool key = pool()->checkProductSettingsKey(helpFileKey, componentName(), report);
    // Refuse rather than fail hard when the product has no help button.
    const bool button = pool()->checkResourceType<QPushButton>(ResourcePool::HelpButtonId, componentName(), report);
    return key && button;
}

void DefaultHelpFileButtonGuiComponent::setup() {
    auto* button = pool()->getResourceAsQObjectCastOrFail<QPushButton>(ResourcePool::HelpButtonId);
    connect(button, &QPushButton::clicked, this, &DefaultHelpFileButtonGuiComponent::_showHelpFile);
    MirelSettings::setStyleSheetRole(button, QStringLiteral("HelpButton"));
}

QString DefaultHelpFileButtonGuiComponent::helpFilePath() const {
    QSettings* product = pool() ? pool()->productSettings() : nullptr;
    // A missing pool, product settings or key gives an empty name rather than a failure.
    const QString name = product ? product->value(helpFileKey).toString() : QString();
    return dataFilePath(QStringLiteral("data/manual/") + name);
}

void DefaultHelpFileButtonGuiComponent::_showHelpFile() {
    const QString path = helpFilePath();
    // isFile, not exists, so a folder at the path also counts as missing.
    if (!QFileInfo(path).isFile()) {
        // The box is parented to the main window when the pool has one.
        QMessageBox::critical(pool() ? pool()->mainWindow() : nullptr, QStringLiteral("Manual not found"),
                              QStringLiteral("Could not find manual %1").arg(path));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace mirel
