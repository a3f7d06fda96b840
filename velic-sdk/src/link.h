// A system's connection to its unit. The engine starts one request at a
// time on it; the link carries it out on the event loop and calls back into
// the engine only with its own lock released (lock order: engine, link).
#pragma once

#include "request.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velic {

class tcp_link;

enum link_state : int {
    ls_disconnected = 0,
    ls_connecting = 1,
    ls_monitor_up = 2, // TCP: monitoring line up, command line still connecting; serial: waiting for the prompt
    ls_idle = 3,
    ls_busy = 4,
    ls_disconnecting = 5,
};

class link : public std::enable_shared_from_this<link> {
public:
    explicit link(d_system* sys);
    virtual ~link();

    int state() const { return state_.load(); }
    bool has_monitor_line() const { return !no_monitor_.load(); }
    std::string conn_str() const;

    // Takes a request in state 2 and carries it out; never blocks and never
    // completes the request from inside this call.
    virtual void start_request(const std::shared_ptr<d_req>& r) = 0;
    // Sends text on the monitoring line as it is (user-level announcement).
    virtual void write_monitor_raw(const std::string&) {}
    virtual tcp_link* tcp() { return nullptr; }
    // Native handles worth watching while connected.
    virtual void sockets(std::vector<int>&) {}
    // The system goes away: close everything without telling the engine.
    virtual void close() = 0;

protected:
    // Calls into the engine; must be made with mu_ released.
    void engine_next();
    void engine_up();
    void engine_closed();
    // Asks the engine for the next request after the line went idle; a line
    // that stays idle gives up its time-out wait.
    void next_or_rest();
    // Completes a refused request through the event loop.
    void post_failure(const std::shared_ptr<d_req>& r, int code, std::string text);
    void trace(int line, int direction, const char* data, std::size_t count);
    // A received chunk of the command line was split: hands the running
    // request its output and, once the prompt was seen, ends its run, goes
    // idle when nothing else is outstanding and reads its reply. Releases lk.
    void deliver_chunk(std::unique_lock<std::mutex>& lk, const std::string& chunk, std::vector<std::string>& output,
                       bool prompt);
    // The request time-out is one long-lived wait that re-arms itself for a
    // later deadline, so that starting and ending a request costs no timer
    // call. All three are called with mu_ held.
    void arm_timer(std::chrono::milliseconds after); // deadline := now + after
    void cancel_timer();                             // no deadline; the wait finds nothing to do
    void stop_timer();                               // also ends the wait, so that d_run can return
    // The deadline passed; called with mu_ held.
    virtual void on_deadline() = 0;
    d_system* system() const { return sys_.load(); }
    void detach() { sys_.store(nullptr); }

    mutable std::mutex mu_;
    std::atomic<int> state_{ls_disconnected};
    std::atomic<bool> no_monitor_{true};
    std::string conn_str_;           // guarded by str_mu_, so that callbacks may read it any time
    mutable std::mutex str_mu_;
    std::string held_;
    int outstanding_ = 0;
    std::shared_ptr<d_req> running_; // the request on the command line
    bool timed_out_ = false;

private:
    using time_point = std::chrono::steady_clock::time_point;
    void start_wait(time_point until);
    void on_timer(unsigned gen, const boost::system::error_code& ec);

    std::atomic<d_system*> sys_;
    boost::asio::steady_timer timer_;
    unsigned timer_gen_ = 0; // a handler of an older wait is stale
    time_point deadline_ = time_point::max();
    time_point wait_until_;
    bool waiting_ = false;
};

// Sets the process-wide locale to "C" so that no number is formatted with a
// local decimal separator.
void use_classic_locale();

} // namespace velic
