/*
 * Adds a "Firmware Update" entry to the product's main menu and runs the update dialog from it.
 * Opening the dialog needs a device system, a configured serial port and a confirmation. The
 * dialog also gets a callback that frees the port by closing the device connection before the
 * update tool takes it.
 */
#include "sorvanduzizmainmenubuttonguicomponent.h"

#include "mspdebugfirmwareupdatedialog.h"

#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

SorvanDuzizMainMenuButtonGuiComponent::SorvanDuzizMainMenuButtonGuiComponent(mirel::ResourcePool* pool,
                                                                             QObject* parent)
    : DefaultMainMenuButtonGuiComponent(pool, parent) {}

void SorvanDuzizMainMenuButtonGuiComponent::addProductEntries(QMenu* menu) {
    // The slot is connected with this component as context, so the action stops calling it once
    // the component is destroyed.
    menu->addAction(QStringLiteral("Firmware Update"), this,
                    &SorvanDuzizMainMenuButtonGuiComponent::_openFirmwareUpdateDialog);
    menu->addSeparator();
}

void SorvanDuzizMainMenuButtonGuiComponent::_openFirmwareUpdateDialog() {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    // Without a pool the message boxes still open, only without a parent window.
    QWidget* window = pool() ? pool()->mainWindow() : nullptr;
    if (!system)
        return;
    // Checked first, so that a missing setting never costs the connection.
    const QString port = system->serialPortName();
    if (port.isEmpty()) {
        QMessageBox::information(window, QStringLiteral("Serial port config missing"),
                                 QStringLiteral("Please use the 'Connection Settings' dialog to specify a serial port "
                                                "first"),
                                 QMessageBox::Ok);
        return;
    }
    // The confirmation can keep the event loop running, so this guard tells whether the component
    // outlived it. A refusal or a destroyed component ends here.
    QPointer<SorvanDuzizMainMenuButtonGuiComponent> self(this);
    if (!confirmWhileEmitting(QStringLiteral("Update the firmware")) || !self)
        return;
    MspDebugFirmwareUpdateDialog dialog(port, window);
    // The tool needs the serial port for itself: once the file has been
    // checked, the program lets go of the line, and waits for it, so that
    // the two never share the port.
    QPointer<mirel::VelicSystem> guarded(system);
    // Returns true when the port is free: no system left, a link already idle, or a synchronous
    // disconnect that leaves it neither connected nor connecting. The system is checked again
    // after disconnectSync(), which may give it time to be deleted. Any other outcome shows a box
    // over the dialog and returns false.
    dialog.setReleasePort([guarded, &dialog] {
        if (!guarded || !(guarded->isConnecting() || guarded->isConnected()))
            return true;
        if (guarded->disconnectSync() && guarded && !guarded->isConnected() && !guarded->isConnecting())
            return true;
        QMessageBox::information(&dialog, QStringLiteral("Firmware Update"),
                                 QStringLiteral("The connection to the device could not be closed, so the serial port "
                                                "is not free for the update."),
                                 QMessageBox::Ok);
        return false;
    });
    dialog.exec();
}
