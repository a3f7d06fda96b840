#pragma once

#include "sorvanduzizuserleveldialog.h"

#include <mirelmain/defaultguicomponent.h>

#include <QPointer>
#include <QShortcut>

#include <memory>

namespace mirel {
class UserlevelPasswordStore;
}

// The product's GUI user level: 1 "User" (every run starts there), 2
// "Service" and 3 "SuperUser", which unlock further device pages. A raised
// level needs its password once; a correct password is saved, and one
// level can be taken at start-up without asking. The dialog opens only with
// the key sequence Ctrl+J, Ctrl+J, Ctrl+Q on the main window. The unit's
// own user level is not touched.
class SorvanDuzizUserlevelComponent : public mirel::DefaultGuiComponent {
    Q_OBJECT
public:
    // Creates the dialog on the pool's main window.
    SorvanDuzizUserlevelComponent(mirel::ResourcePool* pool, QObject* parent = nullptr);
    ~SorvanDuzizUserlevelComponent() override;

    // Needs the main window for the key sequence.
    bool canSetup(bool report) override;
    // Takes the saved default level (when its saved password is right) and
    // installs the key sequence.
    void setup() override;

    int userlevel() const { return _userlevel; }
    SorvanDuzizUserlevelDialog* dialog() const { return _dialog.data(); }
    QShortcut* shortcut() const { return _shortcut.data(); }
    // Level 1 always; 2 and 3 when the saved password is the expected one.
    bool isAuthorised(int userlevel) const;

    // "User", "Service", "SuperUser"; empty for other levels.
    static QString levelName(int userlevel);

signals:
    void userlevelChanged(int userlevel);

private slots:
    void _secretKeyCombiActivated();
    void _dialogDefaultUserlevelChanged(int userlevel);
    void _dialogDeleteUserPasswordRequested(int userlevel);
    void _dialogActivateUserlevelRequested(int userlevel);

private:
    static QString expectedPassword(int userlevel);
    // Asks for the password of level 2 or 3 and saves a correct one.
    bool askPassword(int userlevel);
    void refreshDialog();
    void setUserlevel(int userlevel);
    // The communication display sends custom telegrams from Service on.
    void allowCustomTelegrams();

    std::unique_ptr<mirel::UserlevelPasswordStore> _store;
    QPointer<SorvanDuzizUserlevelDialog> _dialog;
    QPointer<QShortcut> _shortcut;
    int _userlevel = 1;
};
