// control-gui-bench's GUI side: widgets bound to parameters of a connected
// device system, the lag probe and the memory figures.
#pragma once

#include "unit_process.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class MirelLabel;
class QWidget;

namespace mirel {
class MirelObjectIntegrationHandler;
class ResourcePool;
class VelicParameter;
class VelicSystem;
} // namespace mirel

namespace bench {

struct lag_stats {
    double p99_ms = 0;
    double max_ms = 0;
    std::size_t samples = 0;
};

// A 10 ms timer on the GUI thread: how late each of its turns comes is the
// time the event loop was busy with something else.
class lag_probe : public QObject {
public:
    lag_probe();
    void start();
    lag_stats stop();

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = -1;
    std::vector<double> lags_ms_;
};

// Runs the GUI thread's event loop for `seconds`.
void run_events(double seconds);

// The probe with nothing else to do.
lag_stats idle_lag(double seconds);

struct memory_figures {
    double bound_rss = 0, plain_rss = 0;   // bytes per widget, resident set
    double bound_heap = 0, plain_heap = 0; // bytes per widget, heap in use
};

// Resident set and heap growth per widget: `count` bound labels (shown,
// subscribed, values arrived) against as many plain labels showing a number.
memory_figures measure_memory(const std::string& model, unit_process& unit, int count);

struct gui_figures {
    double widget_updates_per_s = 0; // values reaching the widgets
    double cpu_us_per_update = 0;    // of the GUI thread, per value reaching a widget
    lag_stats lag;
    double shown_per_s = 0;          // values the widgets showed (painting is paced)
    lag_stats shown_age;             // from a value's arrival to its showing, ms
};

// Sorted samples: 99th percentile and maximum.
lag_stats percentiles(std::vector<double> samples);

struct show_hide_figures {
    double bound_show_ms = 0, bound_hide_ms = 0; // GUI thread CPU per show / hide of the page
    double plain_show_ms = 0, plain_hide_ms = 0; // the same page of plain labels
    int without_value = 0;                       // bound labels without a value 2 s after the first show
};

// A page of `count` labels in a shown window, shown and hidden `rounds`
// times: bound labels (each show subscribes them all, each hide unsubscribes)
// against as many plain labels.
show_hide_figures measure_show_hide(const std::string& model, unit_process& unit, int count, int rounds);

// A device system connected to the unit, with `count` labels in a shown
// window bound to "p0000".. and monitored at `interval_ms`, as the product's
// pages bind theirs.
class gui_load {
public:
    gui_load(const std::string& model, const unit_process& unit, int count, unsigned interval_ms);
    ~gui_load();
    gui_load(const gui_load&) = delete;
    gui_load& operator=(const gui_load&) = delete;

    // Updates shown per second and the lag over `window` seconds.
    gui_figures measure(double warmup, double window);
    // The lag while the unit answers nothing on its command line, the window
    // hidden and shown again (every widget unsubscribes and subscribes) and
    // every parameter read, every 250 ms.
    lag_stats measure_silent(unit_process& unit, double window);
    mirel::VelicSystem* system() const { return system_.get(); }
    // Stops the unit's churn and waits `settle` seconds: the labels that do
    // not show their parameter's newest value then.
    int stale_after_stop(unit_process& unit, double settle);

private:
    std::unique_ptr<mirel::ResourcePool> pool_;
    std::unique_ptr<mirel::VelicSystem> system_;
    std::unique_ptr<QWidget> window_;
    mirel::MirelObjectIntegrationHandler* handler_ = nullptr;
    std::vector<qint64> arrival_ns_; // per label, the last value's arrival
    std::vector<double> ages_ms_;
    bool recording_ = false;
    QElapsedTimer clock_;
    std::vector<std::pair<MirelLabel*, mirel::VelicParameter*>> bound_;
};

} // namespace bench
