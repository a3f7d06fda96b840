/*
 * Holds the GUI user level and decides when it may be raised. setup() creates the password store,
 * takes the saved default level when its saved password matches, and installs the key sequence
 * that opens the dialog. The dialog's signals come back to the private slots, which ask for, save
 * or delete passwords and switch the level. Every switch goes through setUserlevel(), which
 * updates the communication displays and emits userlevelChanged.
 */
#include "sorvanduzizuserlevelcomponent.h"

#include "sorvanduzizuserleveldialog.h"

#include <components/userlevelpasswordstore.h>
#include <dialogs/communicationdisplay.h>
#include <dialogs/plainmessagebox.h>
#include <mirelmain/resourcepool.h>

#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QShortcut>

using mirel::UserlevelPasswordStore;

// The dialog is parented to the main window, not to this component, so the destructor has to
// delete it.
SorvanDuzizUserlevelComponent::SorvanDuzizUserlevelComponent(mirel::ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent),
      _dialog(new SorvanDuzizUserlevelDialog(pool ? pool->mainWindow() : nullptr)) {
    connect(_dialog, &SorvanDuzizUserlevelDialog::defaultUserChanged, this,
            &SorvanDuzizUserlevelComponent::_dialogDefaultUserlevelChanged);
    connect(_dialog, &SorvanDuzizUserlevelDialog::deleteUserPassword, this,
            &SorvanDuzizUserlevelComponent::_dialogDeleteUserPasswordRequested);
    connect(_dialog, &SorvanDuzizUserlevelDialog::activateUser, this,
            &SorvanDuzizUserlevelComponent::_dialogActivateUserlevelRequested);
}

// QPointer::data() is null for an object already destroyed elsewhere, and deleting null does
// nothing, so either order of teardown is handled.
SorvanDuzizUserlevelComponent::~SorvanDuzizUserlevelComponent() {
    delete _shortcut.data();
    delete _dialog.data();
}

QString SorvanDuzizUserlevelComponent::levelName(int userlevel) {
    switch (userlevel) {
    case 1: return QStringLiteral("User");
    case 2: return QStringLiteral("Service");
    case 3: return QStringLiteral("SuperUser");
    default: return QString();
    }
}

// isAuthorised() grants level 1 before consulting this, and askPassword() refuses levels other
// than 2 and 3 before comparing.
QString SorvanDuzizUserlevelComponent::expectedPassword(int userlevel) {
    switch (userlevel) {
    case 2: return QStringLiteral("lantern");
    case 3: return QStringLiteral("51Morvane37");
    default: return QString();
    }
}

bool SorvanDuzizUserlevelComponent::canSetup(bool report) {
    return checkPool(report) && pool()->checkMainWindow(componentName(), report);
}

void SorvanDuzizUserlevelComponent::setup() {
    // The store is created only on the first setup(), so a repeated setup keeps it.
    if (!_store)
        _store = std::make_unique<UserlevelPasswordStore>();
    // -1 means no default. For example, a default of 3 whose saved password no longer matches
    // leaves the level at 1.
    const int standard = _store->autosetLevel();
    if (standard != -1 && isAuthorised(standard))
        setUserlevel(standard);
    allowCustomTelegrams();
    // The shortcut is made only once, so a repeated setup adds no second shortcut to the window.
    if (!_shortcut) {
        _shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_J, Qt::CTRL + Qt::Key_J, Qt::CTRL + Qt::Key_Q),
                                  pool()->mainWindow(), nullptr, nullptr, Qt::WindowShortcut);
        connect(_shortcut, &QShortcut::activated, this, &SorvanDuzizUserlevelComponent::_secretKeyCombiActivated);
    }
    refreshDialog();
}

bool SorvanDuzizUserlevelComponent::isAuthorised(int userlevel) const {
    // Before setup() there is no store, and every level is refused, level 1 included.
    if (!_store)
        return false;
    if (userlevel == 1)
        return true;
    return _store->contains(userlevel) && _store->savedPassword(userlevel) == expectedPassword(userlevel);
}

// Authorisation is not checked here, so callers must check first. The signal is emitted even when
// the level is unchanged.
void SorvanDuzizUserlevelComponent::setUserlevel(int userlevel) {
    _userlevel = userlevel;
    allowCustomTelegrams();
    emit userlevelChanged(userlevel);
}

void SorvanDuzizUserlevelComponent::allowCustomTelegrams() {
    // Raw telegrams to the unit are service work: Service (2) and above.
    QMainWindow* window = pool() ? pool()->mainWindow() : nullptr;
    if (!window)
        return;
    // Only displays present under the main window at this moment are updated. Displays created
    // later keep their own setting until the next switch.
    for (mirel::CommunicationDisplay* display : window->findChildren<mirel::CommunicationDisplay*>())
        display->setCustomCommandsAllowed(_userlevel >= 2);
}

void SorvanDuzizUserlevelComponent::refreshDialog() {
    if (!_dialog)
        return;
    // Row 1 is never set here, so its buttons keep their initial enabled state.
    _dialog->setLevelEnabled(2, isAuthorised(2));
    _dialog->setLevelEnabled(3, isAuthorised(3));
    _dialog->showDefaultLevel(_store ? _store->autosetLevel() : -1);
}

void SorvanDuzizUserlevelComponent::_secretKeyCombiActivated() {
    // Skipped while the dialog is already open, so the sequence cannot start a nested exec().
    if (_dialog && !_dialog->isVisible())
        _dialog->exec();
}

bool SorvanDuzizUserlevelComponent::askPassword(int userlevel) {
    if (userlevel != 2 && userlevel != 3)
        return false;
    QPointer<SorvanDuzizUserlevelComponent> self(this);
    bool ok = false;
    const QString password = QInputDialog::getText(
        pool() ? pool()->mainWindow() : nullptr, QStringLiteral("Password needed"),
        QStringLiteral("Please enter the password for userlevel '%1'").arg(levelName(userlevel)), QLineEdit::Password,
        QString(), &ok);
    // The input dialog runs a modal event loop. A destroyed component, Cancel or an empty entry
    // each count as a refusal.
    if (!self || !ok || password.isEmpty())
        return false;
    if (password == expectedPassword(userlevel)) {
        if (_store)
            _store->savePassword(userlevel, password);
        return true;
    }
    mirel::plainMessageBox(pool() ? pool()->mainWindow() : nullptr, QMessageBox::Information,
                           QStringLiteral("Authentication failed"), QStringLiteral("Wrong password"));
    return false;
}

void SorvanDuzizUserlevelComponent::_dialogActivateUserlevelRequested(int userlevel) {
    // An unauthorised level needs a correct password first. refreshDialog() then enables that
    // row's default and delete buttons.
    if (!isAuthorised(userlevel)) {
        QPointer<SorvanDuzizUserlevelComponent> self(this);
        const bool granted = askPassword(userlevel);
        if (!self || !granted)
            return;
        refreshDialog();
    }
    setUserlevel(userlevel);
}

void SorvanDuzizUserlevelComponent::_dialogDefaultUserlevelChanged(int userlevel) {
    if (_store)
        _store->setAutoset(userlevel, true);
}

void SorvanDuzizUserlevelComponent::_dialogDeleteUserPasswordRequested(int userlevel) {
    if (!_store)
        return;
    // Both the password and the default flag are removed, so the level is not taken at the next
    // start. The current level is not lowered.
    _store->removePassword(userlevel);
    _store->setAutoset(userlevel, false);
    refreshDialog();
}
