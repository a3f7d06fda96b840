#include "session.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef VELIC_CLI_INSTALLED_MODEL
#define VELIC_CLI_INSTALLED_MODEL "../share/velic-sdk/device.xml"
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
        deadline_ =
            seconds > 0 && std::isfinite(seconds)
                ? (steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds)))
                      .time_since_epoch()
                      .count()
                : 0;
        pthread_kill(thread_.native_handle(), SIGUSR1);
    }
    bool expired() const { return expired_; }
    int signal() const { return signal_; }

    // Checked and counted under the lock the signal is recorded under, so
    // that a signal is either seen here or sees the count.
    void enter_unattended() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (signal_) interrupted(); // it came just before
        ++unattended_;
    }
    void leave_unattended() {
        std::lock_guard<std::mutex> lock(mutex_);
        --unattended_;
    }
    [[noreturn]] static void interrupted() {
        static const char text[] = "velic: interrupted\n";
        if (::write(2, text, sizeof text - 1) < 0) {
        }
        _exit(exit_interrupted);
    }

    // Sleeps; false when a signal arrived first.
    bool pause(double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !woken_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return signal_ != 0; });
    }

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
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Outside the SDK's loop (reading the model or the input)
                    // nothing would look at the signal: the program ends here.
                    if (unattended_ > 0) interrupted();
                    signal_ = sig;
                }
                woken_.notify_all();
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
    int unattended_ = 0; // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable woken_;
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

// Log and trace lines carry the unit's bytes: shown escaped, one line each.
void on_log(int level, d_req*, d_object*, const char* message) {
    static const char* names[] = {"detail", "info", "warning", "error"};
    const char* name = level >= 0 && level < 4 ? names[level] : "log";
    std::fprintf(stderr, "velic: sdk %s: %s\n", name, shown(message ? message : "").c_str());
}

void on_comm(d_system*, int line, int direction, const char* data, int count) {
    std::string_view rest(data, std::size_t(std::max(count, 0)));
    do {
        auto end = rest.find('\n');
        std::string_view piece = rest.substr(0, end);
        std::fprintf(stderr, "%s %s %s\n", line ? "mon" : "cmd", direction ? "<<" : ">>", shown(piece).c_str());
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } while (!rest.empty());
}

std::string level_change_error(int rc, d_system* system) {
    switch (rc) {
    case D_ERR_CLASS: return "there is no such user level";
    case D_ERR_PARSE: return "the password cannot be sent (it holds a double quote or a control character)";
    case D_ERR_NO_COMMAND: return "the model has no command change-ul taking a level (integer) and a password (string)";
    case D_ERR_LEVEL: {
        int now = d_user_level(system);
        return std::string("the unit stays at level ") + (now >= 0 ? level_name(now) : "unknown") +
               " (wrong password?)";
    }
    case D_ERR_NOT_CONNECTED: return "Not connected";
    default: return "the unit refused the change";
    }
}

} // namespace

std::string default_model_path() {
    // Beside the program, where the SDK installs the product's model (the
    // build tree links the source's model to the same place).
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = (self.parent_path() / VELIC_CLI_INSTALLED_MODEL).lexically_normal();
        if (std::filesystem::exists(installed, ec)) return installed.string();
    }
    return "product/resources/device.xml";
}

std::string path_of(d_object* o) {
    int n = d_object_name(o, nullptr, 0, nullptr);
    std::string name(std::size_t(std::max(n, 0)) + 1, '\0');
    d_object_name(o, name.data(), unsigned(name.size()), nullptr);
    name.resize(std::size_t(std::max(n, 0)));
    return name;
}

std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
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
    Unattended reading; // a FIFO or a slow file system: a signal ends the program
    std::string model = options_.model.empty() ? default_model_path() : options_.model;
    int rc = d_build_model_from_file(system_, model.c_str());
    if (rc != 0)
        throw Failure(exit_usage, "cannot load the model '" + model + "' (error " + std::to_string(rc) + ")" +
                                      (options_.model.empty() ? "; name one with --model" : ""));
    text_.load(model);
}

const ObjectText* Session::text(d_object* o) const { return text_.find(path_of(o)); }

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

std::string Session::link_text(bool monitoring) const {
    if (!options_.serial.empty())
        return "serial port " + options_.serial + " (" + std::to_string(options_.baud) + " baud, " +
               options_.settings + ")";
    std::string text = options_.host + " port " + std::to_string(options_.cmd_port);
    return monitoring && options_.mon_port ? text + "/" + std::to_string(options_.mon_port) : text;
}

void Session::connect(bool monitoring) {
    int rc = options_.serial.empty()
                 ? d_tcp_conn(system_, options_.host.c_str(), options_.cmd_port, monitoring ? options_.mon_port : 0)
                 : d_serial_conn(system_, options_.serial.c_str(), options_.baud, options_.settings.c_str());
    std::string link = link_text(monitoring);
    if (rc != 0)
        throw Failure(exit_no_connection, "cannot set up the link to " + link + " (error " + std::to_string(rc) + ")");
    set_deadline(options_.connect_timeout);
    Completion c;
    Stop stop = wait(d_connect_async(system_), c, true);
    set_deadline(0);
    if (stop == Stop::signal) throw Failure(exit_interrupted, "interrupted");
    if (stop == Stop::deadline)
        throw Failure(exit_no_connection,
                      "no answer from " + link + " within " + seconds_text(options_.connect_timeout));
    if (c.code != 0)
        throw Failure(exit_no_connection,
                      "cannot connect to " + link + ": error " + std::to_string(c.code) + ": " + shown(c.text));
    if (options_.level >= 0) {
        rc = d_change_user_level(system_, options_.level, options_.password.c_str());
        if (rc != 0)
            throw Failure(rc == D_ERR_NOT_CONNECTED ? exit_no_connection : exit_unit_error,
                          std::string("cannot change to user level ") + level_name(options_.level) + ": error " +
                              std::to_string(rc) + ": " + level_change_error(rc, system_));
    }
}

void Session::disconnect() {
    if (d_connection_state(system_) == 0) return;
    set_deadline(2);
    try {
        Completion ignored;
        wait(d_disconnect_async(system_), ignored, false);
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

Session::Stop Session::wait(d_req* req, Completion& result, bool stop_on_signal) {
    if (!req) throw Failure(exit_usage, "the SDK refused the request");
    bool done = false;
    track(req, [&](d_req* r, int code, const char* text) {
        result.code = code;
        result.text = text;
        result.value = from_sdk(d_request_result(r));
        done = true;
        forget(r);
    });
    Stop stop = run_until([&] { return done; }, stop_on_signal);
    if (stop != Stop::done) {
        // The cancel completes through the loop, and only then has the link
        // given up what the request held (a connect its half-open line): a
        // caller that connects again before would find the link busy.
        track(req, [&](d_req* r, int, const char*) {
            done = true;
            forget(r);
        });
        d_request_cancel(req);
        set_deadline(2);
        try {
            run_until([&] { return done; }, false);
        } catch (const Failure&) {
            // nothing left to run: the cancel is through
        }
        set_deadline(0);
        forget(req);
    }
    return stop;
}

Completion Session::request(d_req* req, const std::string& what) {
    set_deadline(options_.request_timeout);
    Completion result;
    Stop stop = wait(req, result, true);
    set_deadline(0);
    if (stop == Stop::signal) throw Failure(exit_interrupted, "interrupted");
    if (stop == Stop::deadline)
        throw Failure(exit_no_connection,
                      what + ": no answer within " + seconds_text(options_.request_timeout) + " (--timeout)");
    return result;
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

bool Session::pause(double seconds) { return g_waker->pause(seconds); }

Unattended::Unattended() {
    if (g_waker) g_waker->enter_unattended();
}

Unattended::~Unattended() {
    if (g_waker) g_waker->leave_unattended();
}

int Session::signal() const { return g_waker->signal(); }

} // namespace velic_cli
