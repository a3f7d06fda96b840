#pragma once

#include <mirelmain/defaultguicomponent.h>

#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace mirel {

// Id 8: the main menu behind the push button registered as resource 1:
// connection entries, product entries, one show/hide entry per dock, "About"
// and "Exit".
class DefaultMainMenuButtonGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultMainMenuButtonGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    void setup() override;

    // Builds the menu anew, e.g. after docks were added.
    void reloadMenu();
    QMenu* menu() const { return _menu.data(); }
    bool connectionDialogAutosearchDisabled() const { return _disable_autosearch; }

protected:
    // Entries a product adds between the connection and the view entries.
    virtual void addProductEntries(QMenu* menu);

protected slots:
    void _connectSystem();
    void _openConnectionSetupDialog();
    void _disconnectSystem();
    void _openAboutDialog();

private:
    // An entry whose dialog is not part of this version explains itself
    // instead of acting.
    void refuseDeviceEntry(const QString& entry);
    void warn(const QString& title, const QString& text);
    QString productLine() const;

    QPointer<QPushButton> _button;
    QPointer<QMenu> _menu;
    bool _disable_autosearch = false;
};

} // namespace mirel
