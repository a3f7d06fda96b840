/*
 * Builds and runs the main menu attached to the pooled main menu push button. setup() fetches the
 * button, builds the menu through reloadMenu(), and reads the autosearch option from the main
 * settings. It also installs an event filter on the main window, so closing it asks first while
 * the laser is emitting. Menu entries call the protected slots, which connect, disconnect or open
 * dialogs through execAndDelete(); isEmitting() and confirmWhileEmitting() gate Exit and
 * Disconnect. QPointer guards recur because a modal dialog or question box runs a nested event
 * loop, during which this component, the system or the dialog may be deleted.
 */
#include "defaultmainmenubuttonguicomponent.h"

#include <mirelmain/logmessage.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <dialogs/aboutdialog.h>
#include <dialogs/velicsysteminfodialog.h>
#include <dialogs/velicsysteminfowidget.h>
#include <dialogs/storedconnectionsettings.h>

#include <resourcepoolvelic.h>
#include <velicparameter.h>

#include <QCloseEvent>
#include <QDockWidget>
#include <memory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace mirel {

namespace {
// Runs `dialog` modally and deletes it, unless its parent took it along meanwhile.
int execAndDelete(QDialog* dialog) {
    // If the dialog's parent deletes it during exec(), the guard turns null and the delete below
    // becomes a delete of nullptr, which does nothing.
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
    // All four checks run even after one fails, so with report set every missing resource is
    // reported, not just the first.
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
    // Only an existing key overrides the option; without it, whatever
    // setConnectionDialogAutosearchDisabled() set before setup is kept.
    if (pool()->mainSettingsOrFail()->contains(autosearch_key))
        _dialog_options.no_autosearch = pool()->mainSettingsOrFail()->value(autosearch_key).toBool();
    MirelSettings::setStyleSheetRole(_button, QStringLiteral("MainMenuButton"));
    // Closing the window is "Exit" too, however it is asked for.
    if (QMainWindow* window = pool()->mainWindow()) {
        // A repeated setup with the same window installs the filter only once, so one close event
        // is not handled twice.
        if (_watched_window != window) {
            _watched_window = window;
            window->installEventFilter(this);
        }
    }
}

bool DefaultMainMenuButtonGuiComponent::isEmitting() const {
    VelicSystem* system = velicSystem(pool());
    // Any missing piece counts as not emitting, and confirmation is then skipped. That covers no
    // parameter name, no system, not connected, parameter not found, or a read error with a
    // negative code.
    if (_emission_parameter.isEmpty() || !system || !system->isConnected())
        return false;
    auto* parameter = qobject_cast<VelicParameter*>(system->findObject(_emission_parameter));
    if (!parameter)
        return false;
    VelicRequestError error;
    const QVariant value = parameter->readCachedValue(&error);
    return error.code >= 0 && value.toBool();
}

bool DefaultMainMenuButtonGuiComponent::confirmWhileEmitting(const QString& action) {
    if (!isEmitting())
        return true;
    // One question at a time: a second close while it is open is the same one.
    if (_asking)
        return false;
    _asking = true;
    // The question box runs a nested event loop; if this component is deleted meanwhile, the guard
    // keeps _asking from being written on a dead object.
    QPointer<DefaultMainMenuButtonGuiComponent> self(this);
    // No is the default button, so simply pressing Enter does not let the action go ahead.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        pool() ? pool()->mainWindow() : nullptr, QStringLiteral("Laser emitting"),
        QStringLiteral("The laser is emitting. %1 anyway? The laser keeps emitting.").arg(action),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (self)
        _asking = false;
    return answer == QMessageBox::Yes;
}

bool DefaultMainMenuButtonGuiComponent::eventFilter(QObject* watched, QEvent* event) {
    // Only the watched main window's close is intercepted. A refused close is ignored and
    // consumed, so the window stays open; everything else passes to the base filter.
    if (event->type() == QEvent::Close && watched == _watched_window) {
        if (!confirmWhileEmitting(QStringLiteral("Exit"))) {
            event->ignore();
            return true;
        }
    }
    return DefaultGuiComponent::eventFilter(watched, event);
}

void DefaultMainMenuButtonGuiComponent::reloadMenu() {
    if (!_button)
        return;
    // Deleting the old menu first keeps a rebuild from leaving a second menu under the button. The
    // QPointer makes this a delete of nullptr on the first build or after the menu was already
    // deleted.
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
        // Only docks that are direct children of the main window get an entry, each through its
        // own toggle view action.
        const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QDockWidget* dock : docks)
            _menu->addAction(dock->toggleViewAction());
    }
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("System Information"), this,
                     &DefaultMainMenuButtonGuiComponent::_openSystemInformationDialog);
    _menu->addAction(QStringLiteral("About"), this, &DefaultMainMenuButtonGuiComponent::_openAboutDialog);
    // Exit just closes the main window, so it passes the event filter and the emission question
    // like any other close. Without a main window the entry is left unconnected.
    QAction* exit = _menu->addAction(QStringLiteral("Exit"));
    if (QMainWindow* window = pool() ? pool()->mainWindow() : nullptr)
        connect(exit, &QAction::triggered, window, &QMainWindow::close);

    _button->setMenu(_menu);
}

// Empty here; a subclass adds its entries at this position of the menu.
void DefaultMainMenuButtonGuiComponent::addProductEntries(QMenu*) {}

void DefaultMainMenuButtonGuiComponent::warn(const QString& title, const QString& text) {
    QMessageBox::warning(pool() ? pool()->mainWindow() : nullptr, title, text);
}

// Checks run in order: no system returns silently, then already connected, already connecting and
// unusable stored settings each warn and return. Only when all pass does a connection attempt
// start.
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
    // Returns at once; the outcome of the attempt is not awaited here.
    system->connectAsync();
}

void DefaultMainMenuButtonGuiComponent::_openConnectionSetupDialog() {
    QPointer<DefaultMainMenuButtonGuiComponent> self(this);
    const int result =
        execAndDelete(new ConnectionSettingsDialog(pool(), _dialog_options, pool() ? pool()->mainWindow() : nullptr));
    // If this component died during the dialog's event loop, or the dialog was not accepted,
    // nothing more happens.
    if (!self || result != QDialog::Accepted)
        return;
    // "Connect" stored the settings; now they are used. Connected, the user
    // has agreed in the dialog to leave the old link for the new one.
    VelicSystem* system = velicSystem(pool());
    if (system && (system->isConnected() || system->isConnecting())) {
        // The shared handle lets the lambda disconnect itself on the first disconnected signal, so
        // a later disconnect does not trigger another connect.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(system, &AbstractSystem::disconnected, this, [this, once]() {
            disconnect(*once);
            _connectSystem();
        });
        // If the disconnect cannot start, the one-shot connection is removed at once and no
        // connect follows.
        if (!system->disconnectAsync())
            disconnect(*once);
        return;
    }
    _connectSystem();
}

void DefaultMainMenuButtonGuiComponent::_disconnectSystem() {
    VelicSystem* system = velicSystem(pool());
    if (!system)
        return;
    // Not connected is what was asked for: nothing to do, nothing to say.
    if (!system->isConnected() && !system->isConnecting())
        return;
    // The question box may run long enough for the system to be deleted; the guard catches that
    // before disconnectAsync() is called.
    QPointer<VelicSystem> guarded(system);
    if (!confirmWhileEmitting(QStringLiteral("Disconnect")) || !guarded)
        return;
    guarded->disconnectAsync();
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
    // exec() is skipped if the dialog was deleted while it was being filled from the unit.
    QPointer<VelicSystemInfoDialog> guarded(dialog);
    dialog->infoWidget()->fillFromUnit(system);
    if (guarded)
        execAndDelete(dialog);
}

void DefaultMainMenuButtonGuiComponent::_openAboutDialog() {
    execAndDelete(new AboutDialog(pool(), pool() ? pool()->mainWindow() : nullptr));
}

} // namespace mirel
