// The SDK's side: a system on a model, connected or not, and a completion
// counter that stops the event loop when enough requests have completed.
#pragma once

#include <velic.h>

#include <atomic>
#include <string>
#include <vector>

namespace bench {

struct completion_counts {
    std::atomic<long long> done{0};      // requests other than subscriptions
    std::atomic<long long> failed{0};    // of those, completed with a non-zero code
    std::atomic<long long> updates{0};   // subscription completions with code 0
    std::atomic<long long> mon_lines{0}; // lines received on the monitoring line
    std::atomic<long long> target{0};    // d_stop once done reaches it (0: never)
};
completion_counts& counts();

// Installs the request and comm callbacks, and the watchdog on the first call.
void install_callbacks();

// Runs the loop until `n` more requests have completed; false when the
// watchdog ended it first (after timeout_s).
bool drain(long long n, double timeout_s = 60);

// Runs the loop for `seconds` (subscriptions keep it busy).
void run_for(double seconds);

struct monitor_figures {
    double rate = 0;    // updates per second
    double cpu_us = 0;  // CPU of the calling thread per update, microseconds
    long long lost = 0; // lines received on the monitoring line that became no callback
};

// A system connected to the unit with "p0000".."p(count-1)" subscribed at
// interval_ms: the updates through the request callback over `window`
// seconds, after `warmup`, with the loop run on the calling thread.
monitor_figures subscribed_updates(const std::string& model_file, int cmd_port, int mon_port, int count,
                                   unsigned interval_ms, double warmup, double window);

class sdk_system {
public:
    // Builds the model from a file; with cmd_port > 0 sets up a TCP link to
    // 127.0.0.1 (mon_port 0: none) and, when connect is true, connects.
    sdk_system(const std::string& model_file, int cmd_port = 0, int mon_port = 0, bool connect = true);
    ~sdk_system();
    sdk_system(const sdk_system&) = delete;
    sdk_system& operator=(const sdk_system&) = delete;

    d_object* obj(const std::string& path) const;
    // "p0000".."p(n-1)" of a generated integer model.
    std::vector<d_object*> numbered(int n) const;
    d_system* sys = nullptr;
};

} // namespace bench
