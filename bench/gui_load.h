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

class QWidget;

namespace mirel {
class MirelObjectIntegrationHandler;
class ResourcePool;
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
    double widget_updates_per_s = 0;
    double cpu_us_per_update = 0; // of the GUI thread
    lag_stats lag;
};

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

private:
    std::unique_ptr<mirel::ResourcePool> pool_;
    std::unique_ptr<mirel::VelicSystem> system_;
    std::unique_ptr<QWidget> window_;
    mirel::MirelObjectIntegrationHandler* handler_ = nullptr;
    long long shown_ = 0;
};

} // namespace bench
