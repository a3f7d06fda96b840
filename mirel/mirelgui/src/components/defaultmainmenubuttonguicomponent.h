#pragma once

#include <dialogs/connectionsettingsdialog.h>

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

    // What the connection settings dialog offers and starts from.
    ConnectionSettingsDialog::Options connectionDialogOptions() const { return _dialog_options; }
    void setConnectionDialogOptions(const ConnectionSettingsDialog::Options& options) { _dialog_options = options; }
    void setTcpAllowed(bool allowed) { _dialog_options.tcp_allowed = allowed; }
    void setSerialAllowed(bool allowed) { _dialog_options.serial_allowed = allowed; }
    // Set from the main settings key "DisableConnectionDialogAutosearch" at
    // setup when that key holds a value.
    void setConnectionDialogAutosearchDisabled(bool disabled) { _dialog_options.no_autosearch = disabled; }
    bool connectionDialogAutosearchDisabled() const { return _dialog_options.no_autosearch; }
    void setSerialPortsDescending(bool descending) { _dialog_options.serial_ports_descending = descending; }
    void setDefaultBaudrate(uint baudrate) { _dialog_options.default_baudrate = baudrate; }
    void setDefaultSerialSettings(const QString& settings) { _dialog_options.default_serial_settings = settings; }
    // A regular expression a found unit's system type must match as a whole; empty: any.
    void setSystemTypeFilter(const QString& filter) { _dialog_options.system_type_filter = filter; }

    // The boolean parameter through which the unit reports emission (empty:
    // none). While it reports true, Exit (also closing the window),
    // Disconnect and the product's own risky entries ask first.
    void setEmissionParameterName(const QString& name) { _emission_parameter = name; }
    QString emissionParameterName() const { return _emission_parameter; }
    // Connected and the unit's last report says the laser is emitting.
    bool isEmitting() const;
    // Whether `action` ("Exit", "Disconnect", ...) may go ahead: while
    // emitting, asks "The laser is emitting. <action> anyway? The laser keeps
    // emitting.".
    bool confirmWhileEmitting(const QString& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Entries a product adds between the connection and the view entries.
    virtual void addProductEntries(QMenu* menu);

protected slots:
    void _connectSystem();
    void _openConnectionSetupDialog();
    void _disconnectSystem();
    void _openAboutDialog();
    // The identity of the connected unit (the dialog a search result shows).
    void _openSystemInformationDialog();

private:
    void warn(const QString& title, const QString& text);

    QPointer<QPushButton> _button;
    QPointer<QMenu> _menu;
    ConnectionSettingsDialog::Options _dialog_options;
    QString _emission_parameter;
    QPointer<QWidget> _watched_window;
    bool _asking = false;
};

} // namespace mirel
