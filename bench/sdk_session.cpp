/*
 * Connects the SDK's callbacks to shared atomic counters and drives its event loop against
 * deadlines. The request callback counts completions and calls d_stop once a target set by drain
 * is reached. A detached watchdog thread calls d_stop when the deadline set by drain or run_for
 * has passed. install_callbacks must come first, since run_for ends only when the watchdog clears
 * the deadline. sdk_system owns one SDK system for its lifetime.
 */
#include "sdk_session.h"

#include "table.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

// Ends a d_run that has waited too long, so that a lost completion shows
// as an error instead of a hang.
std::atomic<long long> g_deadline_ns{0};

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void on_request(d_req* r, int code, const char*) {
    completion_counts& c = counts();
    // Subscription completions go only to updates and never to done, so drain waits for other
    // requests alone.
    if (d_request_type(r) == D_REQ_MONITOR) {
        if (code == 0) ++c.updates;
        return;
    }
    if (code != 0) ++c.failed;
    long long t = c.target.load(std::memory_order_relaxed);
    // A target of 0 never stops the loop; with target 5 the fifth completion calls d_stop.
    if (++c.done >= t && t > 0) d_stop();
}

void on_comm(d_system*, int line, int direction, const char* data, int count) {
    // Chunks that do not end in a newline are not counted, so only complete lines add to
    // mon_lines.
    if (line != 1 || direction != 1) return;
    // one call per received line on the monitoring line
    if (count > 0 && data[count - 1] == '\n') ++counts().mon_lines;
}

} // namespace

completion_counts& counts() {
    static completion_counts c;
    return c;
}

void install_callbacks() {
    d_set_req_callback(on_request);
    d_set_comm_callback(on_comm);
    d_set_log_level(D_LOG_OFF);
    // One watchdog for the whole run, however often the callbacks are set
    // again (after another user of the SDK's callbacks).
    static const bool watching = [] {
        // The static initialiser runs once even when install_callbacks is called again, so there
        // is one watchdog thread; it checks every 50 ms, so a deadline can be overrun by about
        // that much.
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                long long d = g_deadline_ns.load();
                if (d != 0 && now_ns() > d) {
                    // Clearing the deadline before d_stop is what lets the loops in drain and
                    // run_for see 0 and leave.
                    g_deadline_ns = 0;
                    d_stop();
                }
            }
        }).detach();
        return true;
    }();
    (void)watching;
}

bool drain(long long n, double timeout_s) {
    completion_counts& c = counts();
    long long goal = c.done.load() + n;
    // True at once when n is zero or negative.
    if (c.done.load() >= goal) return true;
    // The target lets on_request stop d_run exactly at the goal; timeout_s 60 puts the deadline
    // 6e10 ns ahead.
    c.target = goal;
    g_deadline_ns = now_ns() + (long long)(timeout_s * 1e9);
    while (c.done.load() < goal && g_deadline_ns.load() != 0)
        d_run();
    // Both are reset so that later completions and the watchdog do not stop a loop run by another
    // caller.
    g_deadline_ns = 0;
    c.target = 0;
    if (c.done.load() < goal) {
        std::fprintf(stderr, "  %lld completions missing after %.0f s\n", goal - c.done.load(), timeout_s);
        return false;
    }
    return true;
}

void run_for(double seconds) {
    g_deadline_ns = now_ns() + (long long)(seconds * 1e9);
    while (g_deadline_ns.load() != 0)
        d_run();
}

sdk_system::sdk_system(const std::string& model_file, int cmd_port, int mon_port, bool connect) {
    sys = d_system_new();
    if (d_build_model_from_file(sys, model_file.c_str()) != 0)
        throw std::runtime_error("model not built: " + model_file);
    // With no command port the model is built but no link is set up.
    if (cmd_port <= 0) return;
    if (d_tcp_conn(sys, "127.0.0.1", cmd_port, mon_port) != 0) throw std::runtime_error("d_tcp_conn failed");
    if (connect && d_connect(sys) != 0) throw std::runtime_error("d_connect failed");
}

sdk_system::~sdk_system() { d_system_delete(sys); }

d_object* sdk_system::obj(const std::string& path) const {
    // The system pointer is passed as the starting object of the search.
    d_object* o = d_find_object(reinterpret_cast<d_object*>(sys), path.c_str());
    if (!o) throw std::runtime_error("no object " + path);
    return o;
}

std::vector<d_object*> sdk_system::numbered(int n) const {
    std::vector<d_object*> out;
    char name[16];
    for (int i = 0; i < n; ++i) {
        // These match the names int_model_xml generates; a missing one throws through obj.
        std::snprintf(name, sizeof name, "p%04d", i);
        out.push_back(obj(name));
    }
    return out;
}

monitor_figures subscribed_updates(const std::string& model_file, int cmd_port, int mon_port, int count,
                                   unsigned interval_ms, double warmup, double window) {
    completion_counts& c = counts();
    // Taken before subscribing, so lost covers the warm-up too, while rate and cpu_us cover the
    // window only; 10,000 updates in 5 s with 0.05 s of CPU give a rate of 2000 and 5 µs each.
    long long lines0 = c.mon_lines.load(), updates0 = c.updates.load();
    monitor_figures out;
    {
        sdk_system sdk(model_file, cmd_port, mon_port);
        for (d_object* p : sdk.numbered(count))
            d_subscribe_param(p, interval_ms, 0);
        run_for(warmup);
        long long u = c.updates.load();
        double cpu = thread_cpu_seconds();
        auto start = clock::now();
        run_for(window);
        double t = seconds_since(start);
        long long got = c.updates.load() - u;
        out.rate = double(got) / t;
        // With no updates this is 0 rather than a division by zero.
        out.cpu_us = got ? (thread_cpu_seconds() - cpu) * 1e6 / double(got) : 0;
        out.lost = (c.mon_lines.load() - lines0) - (c.updates.load() - updates0);
    }
    return out;
}

} // namespace bench
