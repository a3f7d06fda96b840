/*
 * Creates the main window's docks at setup and saves the shown state of two of them at close. Each
 * dock is made only when its show flag is on and the window exists, plus the settings for some and
 * the log dispatcher for the log dock. Every dock starts in the bottom area. The log and
 * communication docks get their first-shown size from giveRoomWhenFirstShown and their visibility
 * from the main settings. close writes their hidden state back, so the next setup restores it.
 */
#include "defaultdockwidgetsguicomponent.h"

#include <mirelmain/logdisplaywidgetlogmessagehandler.h>
#include <mirelmain/logmessagedispatcher.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <alarms/alarmlistwidget.h>
#include <alarms/alarmmonitor.h>
#include <dialogs/communicationdisplay.h>
#include <trend/trendwidget.h>

#include <resourcepoolvelic.h>

#include <QDockWidget>

namespace mirel {

namespace {
const QString logDockShownKey = QStringLiteral("MainWindow/LogDockWidgetShown");
const QString communicationDockShownKey = QStringLiteral("MainWindow/CommunicationDockWidgetShown");
// Below the pages, or beside them on a wide screen.
const Qt::DockWidgetAreas kDockAreas = Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea;

// A dock that opens for the first time gets a quarter of the window's height
// (at least 160 px and its own minimum), not the few lines its contents ask
// for; after that it keeps the size the user gives it.
void giveRoomWhenFirstShown(QMainWindow* window, QDockWidget* dock) {
    // The dock is the connection's context, so the handler ends with the dock; the _roomGiven
    // property makes it act only once per dock.
    QObject::connect(dock, &QDockWidget::visibilityChanged, dock, [window, dock](bool visible) {
        // Floating docks and a hidden window are skipped and keep their chance for a later show.
        if (!visible || dock->property("_roomGiven").toBool() || dock->isFloating() || !window->isVisible())
            return;
        dock->setProperty("_roomGiven", true);
        const bool below = window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea;
        // Example: a 1000-pixel-high window gives a bottom dock max(250, 160, its minimum height),
        // which is 250; a 400-pixel window gives 160.
        const int size = below ? qMax(qMax(window->height() / 4, 160), dock->minimumSizeHint().height())
                               : qMax(qMax(window->width() / 4, 160), dock->minimumSizeHint().width());
        window->resizeDocks({dock}, {size}, below ? Qt::Vertical : Qt::Horizontal);
    });
}
} // namespace

DefaultDockWidgetsGuiComponent::DefaultDockWidgetsGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

bool DefaultDockWidgetsGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    const bool system = pool()->checkSystem(0, componentName(), report);
    const bool settings = pool()->checkMainSettings(componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    // All three checks run before combining, so each missing resource is reported.
    return system && settings && window;
}

bool DefaultDockWidgetsGuiComponent::canClose(bool report) {
    // Close needs only the main settings, where the dock states are written.
    return checkPool(report) && pool()->checkMainSettings(componentName(), report);
}

void DefaultDockWidgetsGuiComponent::setup() {
    QMainWindow* window = pool()->mainWindowOrFail();
    MirelSettings* settings = pool()->mainSettingsOrFail();
    LogMessageDispatcher* dispatcher = LogMessageDispatcher::instance();
    if (_show_log_dock && dispatcher && window && settings) {
        _log_dock = new QDockWidget(QStringLiteral("Log"), window);
        _log_dock->setObjectName(QStringLiteral("LogDockWidget"));
        _log_dock->setAllowedAreas(kDockAreas);
        auto* view = new LogDisplayWidgetLogMessageHandler(_log_dock);
        // The debug level is offered only in developer mode.
        if (pool()->developerMode())
            view->addDebugLevel();
        _log_dock->setWidget(view);
        dispatcher->addHandler(view);
        window->addDockWidget(Qt::BottomDockWidgetArea, _log_dock);
        giveRoomWhenFirstShown(window, _log_dock);
        // A missing key means hidden.
        _log_dock->setVisible(settings->value(logDockShownKey, false).toBool());
    }
    if (_show_communication_dock && window && settings) {
        _communication_dock = new QDockWidget(QStringLiteral("Communication"), window);
        _communication_dock->setObjectName(QStringLiteral("CommunicationDockWidget"));
        _communication_dock->setAllowedAreas(kDockAreas);
        _communication_dock->setWidget(new CommunicationDisplay(velicSystem(pool()), _communication_dock));
        window->addDockWidget(Qt::BottomDockWidgetArea, _communication_dock);
        giveRoomWhenFirstShown(window, _communication_dock);
        _communication_dock->setVisible(settings->value(communicationDockShownKey, false).toBool());
    }
    if (_show_trend_docks && window)
        setupTrendAndAlarms(window);
}

// The "Trend" and "Alarms" docks (hidden at start; the main menu's dock
// entries show them). The alarm monitor lives with the alarm list.
void DefaultDockWidgetsGuiComponent::setupTrendAndAlarms(QMainWindow* window) {
    // The monitor is parented to the window, not the dock, and loads its settings before the list
    // and trend widgets get it.
    auto* alarms = new AlarmMonitor(pool(), window);
    alarms->setObjectName(QStringLiteral("AlarmMonitor"));
    alarms->loadSettings();
    _alarms_dock = new QDockWidget(QStringLiteral("Alarms"), window);
    _alarms_dock->setObjectName(QStringLiteral("AlarmsDockWidget"));
    _alarms_dock->setWidget(new AlarmListWidget(alarms, _alarms_dock));
    window->addDockWidget(Qt::BottomDockWidgetArea, _alarms_dock);
    _alarms_dock->hide();
    // When the second argument is true the dock is shown; the copied QPointer keeps a deleted dock
    // from being touched.
    connect(alarms, &AlarmMonitor::alarmChanged, _alarms_dock.data(), [dock = _alarms_dock](const QString&, bool outside) {
        if (outside && dock)
            dock->show();
    });
    _trend_dock = new QDockWidget(QStringLiteral("Trend"), window);
    _trend_dock->setObjectName(QStringLiteral("TrendDockWidget"));
    _trend_dock->setWidget(new TrendWidget(velicSystem(pool()), alarms, _trend_dock));
    window->addDockWidget(Qt::BottomDockWidgetArea, _trend_dock);
    _trend_dock->hide();
}

void DefaultDockWidgetsGuiComponent::close() {
    // The explicit state, not isVisible(): it holds whether or not the
    // window itself is on screen.
    if (_log_dock)
        pool()->mainSettingsOrFail()->setValue(logDockShownKey, !_log_dock->isHidden());
    if (_communication_dock)
        pool()->mainSettingsOrFail()->setValue(communicationDockShownKey, !_communication_dock->isHidden());
}

} // namespace mirel
