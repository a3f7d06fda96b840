#include "sorvanduzizmainmenubuttonguicomponent.h"

#include "mspdebugfirmwareupdatedialog.h"

#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>

#include <QMenu>
#include <QMessageBox>

SorvanDuzizMainMenuButtonGuiComponent::SorvanDuzizMainMenuButtonGuiComponent(mirel::ResourcePool* pool,
                                                                             QObject* parent)
    : DefaultMainMenuButtonGuiComponent(pool, parent) {}

void SorvanDuzizMainMenuButtonGuiComponent::addProductEntries(QMenu* menu) {
    menu->addAction(QStringLiteral("Firmware Update"), this,
                    &SorvanDuzizMainMenuButtonGuiComponent::_openFirmwareUpdateDialog);
    menu->addSeparator();
}

void SorvanDuzizMainMenuButtonGuiComponent::_openFirmwareUpdateDialog() {
    mirel::VelicSystem* system = mirel::velicSystem(pool());
    QWidget* window = pool() ? pool()->mainWindow() : nullptr;
    if (!system)
        return;
    // The tool needs the serial port for itself: the program lets go of the
    // line first, and waits for it, so that the two never share the port.
    if (system->isConnecting() || system->isConnected()) {
        if (!system->disconnectSync() || system->isConnected() || system->isConnecting()) {
            QMessageBox::information(window, QStringLiteral("Firmware Update"),
                                     QStringLiteral("The connection to the device could not be closed, so the "
                                                    "serial port is not free for the update."),
                                     QMessageBox::Ok);
            return;
        }
    }
    const QString port = system->serialPortName();
    if (port.isEmpty()) {
        QMessageBox::information(window, QStringLiteral("Serial port config missing"),
                                 QStringLiteral("Please use the 'Connection Settings' dialog to specify a serial port "
                                                "first"),
                                 QMessageBox::Ok);
        return;
    }
    MspDebugFirmwareUpdateDialog dialog(port, window);
    dialog.exec();
}
