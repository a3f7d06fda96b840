#pragma once

#include <mirelmain/guicomponentfactory.h>

namespace mirel {

// The frame's components under the ids 0 to 17, in start-up order:
//    0 log                      9 help button
//    1 product settings        10 status bar
//    2 main settings           11 (none)
//    3 device controller       12 widget integrator
//    4 device system           13 (product's device control builder)
//    5 (product component)     14 style sheet
//    6 main window settings    15 main window shower
//    7 dock widgets            16 auto-connect on start-up
//    8 main menu button        17 user level on connect
class DefaultGuiComponentFactory : public GuiComponentFactory {
    Q_OBJECT
public:
    enum ComponentId {
        LogId = 0,
        ProductSettingsId = 1,
        MainSettingsId = 2,
        VelicControllerId = 3,
        VelicSystemId = 4,
        ProductComponentId = 5,
        MainWindowSettingsId = 6,
        DockWidgetsId = 7,
        MainMenuButtonId = 8,
        HelpFileButtonId = 9,
        StatusBarId = 10,
        WidgetIntegratorId = 12,
        DeviceControlBuilderId = 13,
        StyleSheetId = 14,
        MainWindowShowerId = 15,
        AutoconnectOnStartupId = 16,
        AutosetUserlevelOnConnectId = 17,
        LastDefaultId = 17
    };

    DefaultGuiComponentFactory(ResourcePool* pool, QObject* parent = nullptr);

    QList<int> componentIds() override;
    GuiComponent* createComponent(int id) override;
};

} // namespace mirel
