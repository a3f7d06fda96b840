/*
 * Holds the process-wide event loop, the callbacks, the cancel mode and the time-out table, and
 * drives the loop for callers. Each asynchronous completion bumps a counter through
 * count_completion, and every run/poll entry point reports the difference between the counter
 * before and after. nest_guard counts how deeply these entry points are nested, so run_for_wait
 * blocks only at the outermost level and the loop is restarted once the outermost call ends on a
 * stopped loop.
 */
#include "runtime.h"

#include "log.h"

#include <atomic>

namespace velic {
namespace {

std::atomic<d_req_callback> g_req_cb{nullptr};
std::atomic<d_output_callback> g_out_cb{nullptr};
std::atomic<d_comm_callback> g_comm_cb{nullptr};
// Starts at 1: a new asynchronous request supersedes only the last queued request, and only when
// that one is equivalent.
std::atomic<int> g_cancel_mode{1};

std::atomic<long long> g_completed{0};
std::atomic<int> g_nesting{0};

long long completed() { return g_completed.load(); }

// Counts active run/poll calls; the outermost one clears the stopped mark so
// that the loop can run again after d_stop or after running out of work.
struct nest_guard {
    nest_guard() : outer(g_nesting.fetch_add(1) == 0) {}
    ~nest_guard() {
        if (g_nesting.fetch_sub(1) == 1 && io().stopped()) io().restart();
    }
    bool outer;
};

// An exception from a handler ends this step with a warning instead of escaping to the caller;
// completions delivered before it still count.
template <class F> int drive(F&& step) {
    long long before = completed();
    nest_guard guard;
    try {
        step();
    } catch (const std::exception& e) {
        log(D_LOG_WARNING, nullptr, nullptr, e.what());
    }
    return int(completed() - before);
}

} // namespace

boost::asio::io_context& io() {
    // Never destroyed: sockets of systems still listed at exit close against it.
    static auto* ctx = new boost::asio::io_context();
    return *ctx;
}

timeout_table& timeouts() {
    static timeout_table t;
    return t;
}

std::chrono::milliseconds timeout_for(int type) {
    switch (type) {
    case D_REQ_EXEC: return timeouts().command;
    case D_REQ_DISCONNECT:
    // Zero means no time-out, so disconnects and browses are never cut short by a timer.
    case D_REQ_BROWSE: return std::chrono::milliseconds(0);
    default: return timeouts().request;
    }
}

d_req_callback req_callback() { return g_req_cb.load(); }
d_output_callback output_callback() { return g_out_cb.load(); }
d_comm_callback comm_callback() { return g_comm_cb.load(); }
int cancel_mode() { return g_cancel_mode.load(); }

void count_completion() { ++g_completed; }

void trace(d_system* sys, int line, int direction, const char* data, std::size_t count) {
    if (d_comm_callback cb = comm_callback(); cb && count > 0) cb(sys, line, direction, data, int(count));
}

std::size_t run_for_wait(d_req* req, d_object* obj) {
    nest_guard guard;
    try {
        // Only the outermost caller may block in run_one; a call nested inside another run or poll
        // uses poll_one and returns at once when nothing is ready.
        return guard.outer ? io().run_one() : io().poll_one();
    } catch (const std::exception& e) {
        log(D_LOG_ERROR, req, obj, e.what());
        // One handler did run before it threw, so the wait reports one.
        return 1;
    }
}

d_req_callback set_req_callback(d_req_callback cb) { return g_req_cb.exchange(cb); }
d_output_callback set_output_callback(d_output_callback cb) { return g_out_cb.exchange(cb); }
d_comm_callback set_comm_callback(d_comm_callback cb) { return g_comm_cb.exchange(cb); }

int set_cancel_mode(int mode) {
    int old = g_cancel_mode.load();
    // Out-of-range modes leave the mode as it is, and the current mode is still returned.
    if (mode >= 0 && mode <= 2) g_cancel_mode.store(mode);
    return old;
}

int run_loop() {
    return drive([] { io().run(); });
}

int poll_loop() {
    return drive([] { io().poll(); });
}

int run_loop_one() {
    long long before = completed();
    int total = 0;
    // One handler may complete nothing, such as a partial read, so handlers run until the counter
    // moves; three handlers followed by one completion give 1, and an idle or stopped loop ends
    // the loop at once.
    do {
        std::size_t ran = 0;
        total += drive([&] { ran = io().run_one(); });
        if (ran == 0) break;
    } while (completed() == before);
    return total;
}

int poll_loop_one() {
    long long before = completed();
    int total = 0;
    do {
        std::size_t ran = 0;
        total += drive([&] { ran = io().poll_one(); });
        if (ran == 0) break;
    } while (completed() == before);
    return total;
}

void stop_loop() {
    if (!io().stopped()) io().stop();
}

} // namespace velic
