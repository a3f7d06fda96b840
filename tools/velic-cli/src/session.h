// One unit as the client uses it: its model, its link, and the SDK's event
// loop driven until a request completes, a signal arrives or time runs out.
#pragma once

#include "model_text.h"
#include "values.h"

#include <velic.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace velic_cli {

// Exit statuses; --help lists them.
enum Exit {
    exit_ok = 0,
    exit_unit_error = 1,    // the unit (or the SDK) answered a request with an error
    exit_usage = 2,         // bad option, subcommand, path or value; unreadable model
    exit_no_connection = 3, // cannot connect, no answer in time, or the connection was lost
    exit_none_found = 4,    // discover: no unit answered
    exit_output = 5,        // watch --csv: the recording cannot be written (full disk, unwritable directory)
    exit_interrupted = 130  // SIGINT/SIGTERM while a request was running
};

// A reason to stop, with the exit status it gives; main prints the message.
struct Failure : std::runtime_error {
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

struct Options {
    std::string host = "127.0.0.1";
    int cmd_port = 1998;
    int mon_port = 1999;
    std::string serial; // port name; empty: TCP
    int baud = 9600;
    std::string settings = "8N1";
    double connect_timeout = 10;
    double request_timeout = 0; // seconds per request; 0: the SDK's own limits
    int level = -1;             // user level to change to after connecting, -1: keep
    std::string password;
    std::string model;
    bool json = false;
    bool verbose = false;
    bool trace = false;
};

// The result of one completion of a request.
struct Completion {
    int code = 0;
    std::string text;
    Value value;
};

class Session {
public:
    explicit Session(const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Builds the model from --model or the default one; throws Failure.
    void load_model();
    const Options& options() const { return options_; }
    d_system* system() const { return system_; }
    // The object at path; throws Failure (exit_usage) naming the path.
    d_object* find(const std::string& path) const;
    // The description and unit the model file gives the object, or null.
    const ObjectText* text(d_object* o) const;

    // Sets up the link and connects, then changes the user level if asked.
    // The monitoring line is opened only when asked for: everything but a
    // pushed watch works on the command line alone.
    void connect(bool monitoring = false);
    std::string link_text(bool monitoring = false) const;
    bool connected() const { return d_connection_state(system_) == 2; }
    // Disconnects, waiting a short while at most; for a tidy end at the unit.
    void disconnect();

    using Handler = std::function<void(d_req* req, int code, const char* text)>;
    using OutputHandler = std::function<void(const char* data, int count)>;
    // Routes every completion of req to handler until forget(req).
    void track(d_req* req, Handler handler);
    void on_output(d_req* req, OutputHandler handler);
    void forget(d_req* req);

    // Waits for the single completion of a request about `what`, for
    // --timeout at most; throws Failure when a signal or the time-out comes
    // first (the request is cancelled then).
    Completion request(d_req* req, const std::string& what);

    enum class Stop { done, signal, deadline };
    // Drives the SDK's loop until done() holds, a signal arrives or the
    // deadline passes. Throws Failure when the loop runs out of work.
    Stop run_until(const std::function<bool()>& done, bool stop_on_signal = true);
    void set_deadline(double seconds); // 0: none
    // Sleeps for the given time; false when a signal cut it short.
    bool pause(double seconds);
    int signal() const; // the signal that arrived, or 0

private:
    // Waits for req to complete; cancels it when it does not.
    Stop wait(d_req* req, Completion& result, bool stop_on_signal);

    Options options_;
    d_system* system_ = nullptr;
    ModelText text_;
};

// Work outside the SDK's loop, where no wait looks at signals (reading the
// model or the input): SIGINT/SIGTERM then end the program at once with 130.
class Unattended {
public:
    Unattended();
    ~Unattended();
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;
};

// Where the model comes from when --model is not given.
std::string default_model_path();
// The full name of an object ("laser:en").
std::string path_of(d_object* o);
// "3 s", "0.25 s"
std::string seconds_text(double seconds);

} // namespace velic_cli
