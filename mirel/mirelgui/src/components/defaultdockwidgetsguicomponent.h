#pragma once

#include <mirelmain/defaultguicomponent.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>

namespace mirel {

// Id 7: the main window's bottom docks. The "Log" dock holds a log view
// registered with the log dispatcher, the "Communication" dock the raw
// traffic with system 0; "Alarms" and "Trend" (hidden at start). The
// visibility of the first two is kept in the main
// settings between runs.
class DefaultDockWidgetsGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultDockWidgetsGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    bool canClose(bool report) override;
    void setup() override;
    void close() override;

    void setShowLogDock(bool show) { _show_log_dock = show; }
    void setShowCommunicationDock(bool show) { _show_communication_dock = show; }
    // The "Trend" and "Alarms" docks (and the alarm monitor behind them).
    void setShowTrendDocks(bool show) { _show_trend_docks = show; }
    QDockWidget* logDock() const { return _log_dock.data(); }
    QDockWidget* communicationDock() const { return _communication_dock.data(); }
    QDockWidget* trendDock() const { return _trend_dock.data(); }
    QDockWidget* alarmsDock() const { return _alarms_dock.data(); }

private:
    void setupTrendAndAlarms(QMainWindow* window);

    bool _show_log_dock = true;
    bool _show_communication_dock = true;
    bool _show_trend_docks = true;
    QPointer<QDockWidget> _log_dock;
    QPointer<QDockWidget> _communication_dock;
    QPointer<QDockWidget> _trend_dock;
    QPointer<QDockWidget> _alarms_dock;
};

} // namespace mirel
