#include "session.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#ifndef VELIC_CLI_DEFAULT_MODEL
#define VELIC_CLI_DEFAULT_MODEL "product/resources/device.xml"
#endif

namespace velic_cli {

namespace {

using steady = std::chrono::steady_clock;

// SIGINT, SIGTERM and deadlines all end up as d_stop(), which is the only
// way to make a blocked d_run_one() return. Signals are blocked in every
// thread and taken by one thread of ours with sigtimedwait, so nothing runs
// in a signal handler. SIGUSR1 tells that thread to look at its deadline
// again, or to end.
class Waker {
public:
    Waker() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        // Before the SDK starts any thread, so that every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this] { loop(); });
    }
    ~Waker() {
        quit_ = true;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

    void set_deadline(double seconds) {
        expired_ = false;
        deadline_ = seconds > 0 ? (steady::now() + std::chrono::duration_cast<steady::duration>(
                                                        std::chrono::duration<double>(seconds)))
                                      .time_since_epoch()
                                      .count()
                                : 0;
        pthread_kill(thread_.native_handle(), SIGUSR1);
    }
    bool expired() const { return expired_; }
    int signal() const { return signal_; }

private:
    void loop() {
        while (!quit_) {
            long long deadline = deadline_;
            int sig;
            if (deadline) {
                auto left = steady::duration(deadline - steady::now().time_since_epoch().count());
                if (left <= steady::duration::zero()) {
                    deadline_ = 0;
                    expired_ = true;
                    d_stop();
                    continue;
                }
                auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
                sig = sigtimedwait(&set_, nullptr, &ts);
            } else {
                sig = sigwaitinfo(&set_, nullptr);
            }
            if (sig == SIGINT || sig == SIGTERM) {
                // A second signal means the user does not want to wait for a tidy end.
                if (signal_) _exit(128 + sig);
                signal_ = sig;
                d_stop();
            }
        }
    }

    sigset_t set_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<long long> deadline_{0}; // steady clock ticks, 0: none
    std::atomic<bool> expired_{false};
    std::atomic<int> signal_{0};
};

Waker* g_waker = nullptr;
std::map<d_req*, Session::Handler> g_handlers;
std::map<d_req*, Session::OutputHandler> g_outputs;

void on_request(d_req* req, int code, const char* text) {
    auto it = g_handlers.find(req);
    if (it == g_handlers.end()) return;
    Session::Handler handler = it->second; // the handler may forget the request
    handler(req, code, text ? text : "");
}

void on_output(d_req* req, const char* data, int count) {
    auto it = g_outputs.find(req);
    if (it != g_outputs.end() && count > 0) it->second(data, count);
}

void on_log(int level, d_req*, d_object*, const char* message) {
    static const char* names[] = {"detail", "info", "warning", "error"};
    const char* name = level >= 0 && level < 4 ? names[level] : "log";
    std::fprintf(stderr, "velic: sdk %s: %s\n", name, message ? message : "");
}

void on_comm(d_system*, int line, int direction, const char* data, int count) {
    std::fprintf(stderr, "%s %s %.*s%s", line ? "mon" : "cmd", direction ? "<<" : ">>", count, data,
                 count > 0 && data[count - 1] == '\n' ? "" : "\n");
}

} // namespace

std::string default_model_path() {
    const char* local = "product/resources/device.xml";
    if (std::filesystem::exists(local)) return local;
    return VELIC_CLI_DEFAULT_MODEL;
}

Session::Session(const Options& options) : options_(options) {
    g_waker = new Waker();
    d_set_log_callback(on_log);
    d_set_log_level(options.trace ? D_LOG_DETAIL : options.verbose ? D_LOG_INFO : D_LOG_WARNING);
    if (options.trace) d_set_comm_callback(on_comm);
    d_set_req_callback(on_request);
    d_set_output_callback(velic_cli::on_output);
    // Every request the user names is sent, even the same one twice.
    d_set_req_cancel_mode(0);

    system_ = d_system_new();
}

void Session::load_model() {
    std::string model = options_.model.empty() ? default_model_path() : options_.model;
    int rc = d_build_model_from_file(system_, model.c_str());
    if (rc != 0) throw Failure(exit_usage, "cannot load the model '" + model + "' (error " + std::to_string(rc) + ")");
}

Session::~Session() {
    if (system_) d_system_delete(system_);
    d_set_req_callback(nullptr);
    d_set_output_callback(nullptr);
    d_set_comm_callback(nullptr);
    d_set_log_callback(nullptr);
    g_handlers.clear();
    g_outputs.clear();
    delete g_waker;
    g_waker = nullptr;
}

d_object* Session::find(const std::string& path) const {
    d_object* o = path.empty() ? nullptr : d_find_object(reinterpret_cast<d_object*>(system_), path.c_str());
    if (!o) throw Failure(exit_usage, "unknown path '" + path + "' (velic tree lists the model's objects)");
    return o;
}

std::string Session::link_text() const {
    if (!options_.serial.empty())
        return "serial port " + options_.serial + " (" + std::to_string(options_.baud) + " baud, " +
               options_.settings + ")";
    std::string text = options_.host + " port " + std::to_string(options_.cmd_port);
    return options_.mon_port ? text + "/" + std::to_string(options_.mon_port) : text;
}

void Session::connect() {
    int rc = options_.serial.empty()
                 ? d_tcp_conn(system_, options_.host.c_str(), options_.cmd_port, options_.mon_port)
                 : d_serial_conn(system_, options_.serial.c_str(), options_.baud, options_.settings.c_str());
    if (rc != 0)
        throw Failure(exit_no_connection, "cannot set up the link to " + link_text() + " (error " +
                                              std::to_string(rc) + ")");
    set_deadline(options_.connect_timeout);
    Completion c;
    try {
        c = finish(d_connect_async(system_));
    } catch (const Failure& f) {
        if (f.status != exit_no_connection) throw;
        std::ostringstream seconds;
        seconds << options_.connect_timeout;
        throw Failure(exit_no_connection, "no answer from " + link_text() + " within " + seconds.str() + " s");
    }
    set_deadline(0);
    if (c.code != 0)
        throw Failure(exit_no_connection, "cannot connect to " + link_text() + ": error " + std::to_string(c.code) +
                                              ": " + c.text);
    if (options_.level >= 0) {
        rc = d_change_user_level(system_, options_.level, options_.password.c_str());
        if (rc != 0)
            throw Failure(exit_unit_error, std::string("cannot change to user level ") + level_name(options_.level) +
                                               " (error " + std::to_string(rc) + ")" +
                                               (rc == D_ERR_LEVEL ? ": wrong password?" : ""));
    }
}

void Session::disconnect() {
    if (d_connection_state(system_) == 0) return;
    set_deadline(2);
    try {
        finish(d_disconnect_async(system_), false);
    } catch (const Failure&) {
        // leaving anyway: the unit notices the closed socket
    }
    set_deadline(0);
}

void Session::track(d_req* req, Handler handler) {
    if (req) g_handlers[req] = std::move(handler);
}

void Session::on_output(d_req* req, OutputHandler handler) {
    if (req) g_outputs[req] = std::move(handler);
}

void Session::forget(d_req* req) {
    g_handlers.erase(req);
    g_outputs.erase(req);
}

Completion Session::finish(d_req* req, bool stop_on_signal) {
    if (!req) throw Failure(exit_usage, "the SDK refused the request");
    Completion result;
    bool done = false;
    track(req, [&](d_req* r, int code, const char* text) {
        result.code = code;
        result.text = text;
        result.value = from_sdk(d_request_result(r));
        done = true;
        forget(r);
    });
    Stop stop = run_until([&] { return done; }, stop_on_signal);
    if (stop == Stop::done) return result;
    forget(req);
    d_request_cancel(req);
    if (stop == Stop::signal) throw Failure(exit_interrupted, "interrupted");
    throw Failure(exit_no_connection, "no answer in time");
}

Session::Stop Session::run_until(const std::function<bool()>& done, bool stop_on_signal) {
    int idle = 0;
    while (!done()) {
        if (stop_on_signal && g_waker->signal()) return Stop::signal;
        if (g_waker->expired()) return Stop::deadline;
        if (d_run_one() > 0) {
            idle = 0;
            continue;
        }
        // d_run_one returns 0 when stopped or out of work. A stop left over
        // from an earlier wait is used up by the first return, so a second
        // one in a row means nothing is pending that could ever complete.
        if (++idle >= 2 && !done() && !(stop_on_signal && g_waker->signal()) && !g_waker->expired())
            throw Failure(exit_no_connection, "the SDK has nothing left to wait for");
    }
    return Stop::done;
}

void Session::set_deadline(double seconds) { g_waker->set_deadline(seconds); }

int Session::signal() const { return g_waker->signal(); }

} // namespace velic_cli
