#include "components/defaultmainmenubuttonguicomponent.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include "dialogs/aboutdialog.h"
#include "dialogs/velicsysteminfodialog.h"
#include "dialogs/velicsysteminfowidget.h"
#include "dialogs/storedconnectionsettings.h"

#include <resourcepoolvelic.h>

#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace mirel {

namespace {
// Runs `dialog` modally and deletes it, unless its parent took it along meanwhile.
int execAndDelete(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    const int result = dialog->exec();
    delete guard.data();
    return result;
}
} // namespace

DefaultMainMenuButtonGuiComponent::DefaultMainMenuButtonGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob) {}

bool DefaultMainMenuButtonGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    const bool system = pool()->checkSystem(0, componentName(), report);
    const bool button = pool()->checkResourceType<QPushButton>(ResourcePool::MainMenuButtonId, componentName(), report);
    const bool settings = pool()->checkMainSettings(componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    return system && button && settings && window;
}

void DefaultMainMenuButtonGuiComponent::setup() {
    _button = pool()->getResourceAsQObjectCastOrFail<QPushButton>(ResourcePool::MainMenuButtonId);
    reloadMenu();
    const QString autosearch_key = QStringLiteral("DisableConnectionDialogAutosearch");
    if (pool()->mainSettingsOrFail()->contains(autosearch_key))
        _dialog_options.no_autosearch = pool()->mainSettingsOrFail()->value(autosearch_key).toBool();
    MirelSettings::setStyleSheetRole(_button, QStringLiteral("MainMenuButton"));
}

void DefaultMainMenuButtonGuiComponent::reloadMenu() {
    if (!_button)
        return;
    delete _menu.data();
    _menu = new QMenu(_button);
    _menu->setObjectName(QStringLiteral("MainMenu"));

    _menu->addAction(QStringLiteral("Connect"), this, &DefaultMainMenuButtonGuiComponent::_connectSystem);
    _menu->addAction(QStringLiteral("Connection Settings"), this,
                     &DefaultMainMenuButtonGuiComponent::_openConnectionSetupDialog);
    _menu->addAction(QStringLiteral("Disconnect"), this, &DefaultMainMenuButtonGuiComponent::_disconnectSystem);
    _menu->addSeparator();
    addProductEntries(_menu);
    if (QMainWindow* window = pool() ? pool()->mainWindow() : nullptr) {
        const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QDockWidget* dock : docks)
            _menu->addAction(dock->toggleViewAction());
    }
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("System Information"), this,
                     &DefaultMainMenuButtonGuiComponent::_openSystemInformationDialog);
    _menu->addAction(QStringLiteral("About"), this, &DefaultMainMenuButtonGuiComponent::_openAboutDialog);
    QAction* exit = _menu->addAction(QStringLiteral("Exit"));
    if (QMainWindow* window = pool() ? pool()->mainWindow() : nullptr)
        connect(exit, &QAction::triggered, window, &QMainWindow::close);

    _button->setMenu(_menu);
}

void DefaultMainMenuButtonGuiComponent::addProductEntries(QMenu*) {}

void DefaultMainMenuButtonGuiComponent::warn(const QString& title, const QString& text) {
    QMessageBox::warning(pool() ? pool()->mainWindow() : nullptr, title, text);
}

void DefaultMainMenuButtonGuiComponent::_connectSystem() {
    VelicSystem* system = velicSystem(pool());
    if (!system)
        return;
    if (system->isConnected()) {
        warn(QStringLiteral("Already connected"), QStringLiteral("A connection to the device is already established"));
        return;
    }
    if (system->isConnecting()) {
        warn(QStringLiteral("Already connecting"),
             QStringLiteral("A connection attempt to the device is already in progress"));
        return;
    }
    if (!StoredConnectionSettings::apply(pool()->mainSettings(), system)) {
        warn(QStringLiteral("Connection settings invalid"),
             QStringLiteral("Cannot apply connection settings.\nEither they are missing or incomplete, please use "
                            "the menu entry 'Connection Settings' to specify them."));
        return;
    }
    system->connectAsync();
}

void DefaultMainMenuButtonGuiComponent::_openConnectionSetupDialog() {
    QPointer<DefaultMainMenuButtonGuiComponent> self(this);
    const int result =
        execAndDelete(new ConnectionSettingsDialog(pool(), _dialog_options, pool() ? pool()->mainWindow() : nullptr));
    // "Connect" stored the settings; now they are used.
    if (self && result == QDialog::Accepted)
        _connectSystem();
}

void DefaultMainMenuButtonGuiComponent::_disconnectSystem() {
    VelicSystem* system = velicSystem(pool());
    if (!system)
        return;
    // Not connected is what was asked for: nothing to do, nothing to say.
    if (!system->isConnected() && !system->isConnecting())
        return;
    system->disconnectAsync();
}

void DefaultMainMenuButtonGuiComponent::_openSystemInformationDialog() {
    VelicSystem* system = velicSystem(pool());
    if (!system)
        return;
    if (!system->isConnected()) {
        warn(QStringLiteral("Not connected"), QStringLiteral("Not connected to a device"));
        return;
    }
    auto* dialog = new VelicSystemInfoDialog(system, pool() ? pool()->mainWindow() : nullptr);
    QPointer<VelicSystemInfoDialog> guarded(dialog);
    dialog->infoWidget()->fillFromUnit(system);
    if (guarded)
        execAndDelete(dialog);
}

void DefaultMainMenuButtonGuiComponent::_openAboutDialog() {
    execAndDelete(new AboutDialog(pool(), pool() ? pool()->mainWindow() : nullptr));
}

} // namespace mirel
