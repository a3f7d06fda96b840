/*
 * Maps the frame's component ids to new default components, each parented to the factory.
 * componentIds lists every id from 0 to LastDefaultId, including 5, 11 and 13, for which
 * createComponent returns null.
 */
#include "defaultguicomponentfactory.h"

#include "defaultautoconnectonstartupguicomponent.h"
#include "defaultautosetuserlevelonconnectguicomponent.h"
#include "defaultdockwidgetsguicomponent.h"
#include "defaulthelpfilebuttonguicomponent.h"
#include "defaultlogguicomponent.h"
#include "defaultmainmenubuttonguicomponent.h"
#include "defaultmainsettingsguicomponent.h"
#include "defaultmainwindowsettingsguicomponent.h"
#include "defaultmainwindowshowerguicomponent.h"
#include "defaultproductsettingsguicomponent.h"
#include "defaultstatusbarguicomponent.h"
#include "defaultstylesheetguicomponent.h"
#include "defaultveliccontrollerguicomponent.h"
#include "defaultvelicsystemguicomponent.h"
#include "defaultwidgetintegratorguicomponent.h"

namespace mirel {

DefaultGuiComponentFactory::DefaultGuiComponentFactory(ResourcePool* pool, QObject* parent)
    : GuiComponentFactory(pool, parent) {}

QList<int> DefaultGuiComponentFactory::componentIds() {
    QList<int> ids;
    // Example: LastDefaultId 17 gives the 18 ids 0 to 17 in rising order, gaps included.
    for (int id = 0; id <= LastDefaultId; ++id)
        ids.append(id);
    return ids;
}

GuiComponent* DefaultGuiComponentFactory::createComponent(int id) {
    switch (id) {
    // Every component gets the same pool and the factory as its QObject parent, so it is deleted
    // with the factory.
    case LogId: return new DefaultLogGuiComponent(pool(), this);
    case ProductSettingsId: return new DefaultProductSettingsGuiComponent(pool(), this);
    case MainSettingsId: return new DefaultMainSettingsGuiComponent(pool(), this);
    case VelicControllerId: return new DefaultVelicControllerGuiComponent(pool(), this);
    case VelicSystemId: return new DefaultVelicSystemGuiComponent(pool(), this);
    case MainWindowSettingsId: return new DefaultMainWindowSettingsGuiComponent(pool(), this);
    case DockWidgetsId: return new DefaultDockWidgetsGuiComponent(pool(), this);
    case MainMenuButtonId: return new DefaultMainMenuButtonGuiComponent(pool(), this);
    case HelpFileButtonId: return new DefaultHelpFileButtonGuiComponent(pool(), this);
    case StatusBarId: return new DefaultStatusBarGuiComponent(pool(), this);
    case WidgetIntegratorId: return new DefaultWidgetIntegratorGuiComponent(pool(), this);
    case StyleSheetId: return new DefaultStyleSheetGuiComponent(pool(), this);
    case MainWindowShowerId: return new DefaultMainWindowShowerGuiComponent(pool(), this);
    case AutoconnectOnStartupId: return new DefaultAutoconnectOnStartupGuiComponent(pool(), this);
    case AutosetUserlevelOnConnectId: return new DefaultAutosetUserlevelOnConnectGuiComponent(pool(), this);
    // Ids 5, 11 and 13, and any id outside 0 to 17, yield null.
    default: return nullptr;
    }
}

} // namespace mirel
