// A system's connection to its unit. The engine starts one request at a
// time on it; the link carries it out on the event loop through its
// command-line exchange and calls back into the engine only with its own
// lock released (lock order: engine, link).
#pragma once

#include "exchange.h"
#include "request.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    link(d_system* sys, exchange_options options);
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
    // Gives `r` up if it runs on the command line: it finishes with -26 at
    // once, and its reply is dropped when it comes.
    void cancel_running(const std::shared_ptr<d_req>& r);

protected:
    using lock = std::unique_lock<std::mutex>;

    // Starts a request on the command line through the exchange.
    void start_exchange(lock& lk, const std::shared_ptr<d_req>& r);
    // Time to send `bytes` on top of a request's time-out.
    virtual std::chrono::milliseconds transmission_time(std::size_t) const { return std::chrono::milliseconds(0); }
    // A new connection begins: a request that the old one left running
    // (its line broke before its read noticed) fails through the loop.
    void forget_exchange();
    // The line is open: waits for the greeting that completes `connect`.
    void open_exchange(lock& lk, const std::shared_ptr<d_req>& connect, std::string text,
                       std::chrono::milliseconds timeout);
    // Carries out what the exchange answered: the I/O now, with mu_ held;
    // the trace, logs, output, completion and the engine after releasing it.
    void act(lock& lk, exchange_actions&& a, std::string received = {});
    // The links' own I/O, called with mu_ held. send_command returns true
    // when the whole text went out at once.
    // They log nothing under mu_: records go to deferred_log_, which act()
    // writes out after releasing it.
    virtual bool send_command(std::string text) = 0;
    // The exchange lost the line: close everything, state 0.
    virtual void close_lines() = 0;
    // Completions of the links' I/O; they take mu_.
    void command_written(const boost::system::error_code& ec);
    // Hands the bytes to the exchange, then calls `read_on` (which may start
    // the next read into the same buffer) before anything else.
    template <class F> void command_received(lock& lk, const char* data, std::size_t n, F&& read_on) {
        exchange_actions a = ex_.received(data, n);
        std::string in = traced_copy(data, n);
        read_on();
        act(lk, std::move(a), std::move(in));
    }
    static std::string traced_copy(const char* data, std::size_t n);
    void command_broken(lock& lk, const std::string& why);
    // The link closed its line for the disconnect `r`: ends what still runs
    // (a connect in progress too), tells the engine, then completes `r`, so
    // that its callback finds the subscriptions ended and the cache reset.
    // Releases the lock.
    void finish_disconnect(lock& lk, const std::shared_ptr<d_req>& r);
    // The deadline passed while no exchange runs (a connect in progress).
    virtual void on_connect_deadline() {}

    // Calls into the engine; must be made with mu_ released.
    void engine_next();
    void engine_up();
    void engine_closed();
    // Completes a refused request through the event loop.
    void post_failure(const std::shared_ptr<d_req>& r, int code, std::string text);
    void trace(int line, int direction, const char* data, std::size_t count);
    // The request time-out is one long-lived wait that re-arms itself for a
    // later deadline, so that starting and ending a request costs no timer
    // call. All three are called with mu_ held.
    void arm_timer(steady_time at); // max(): no deadline
    void stop_timer();               // also ends the wait, so that d_run can return
    d_system* system() const { return sys_.load(); }
    void detach() { sys_.store(nullptr); }

    mutable std::mutex mu_;
    std::atomic<int> state_{ls_disconnected};
    std::atomic<bool> no_monitor_{true};
    std::string conn_str_; // guarded by str_mu_, so that callbacks may read it any time
    mutable std::mutex str_mu_;
    command_exchange ex_;
    std::vector<std::pair<int, std::string>> deferred_log_; // guarded by mu_
    // A sent telegram's string, kept for the next one so that a request
    // costs no allocation for its text (guarded by mu_).
    std::string spare_;
    std::shared_ptr<d_req> connecting_; // a connect whose line is not open yet
    unsigned conn_gen_ = 0;             // handlers of an earlier connection are stale

private:
    void start_wait(steady_time until);
    void on_timer(unsigned gen, const boost::system::error_code& ec);

    std::atomic<d_system*> sys_;
    boost::asio::steady_timer timer_;
    unsigned timer_gen_ = 0; // a handler of an older wait is stale
    steady_time deadline_ = steady_time::max();
    steady_time wait_until_;
    bool waiting_ = false;
};

// Sets the process-wide locale to "C" so that no number is formatted with a
// local decimal separator.
void use_classic_locale();

} // namespace velic
