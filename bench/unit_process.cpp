/*
 * Runs the virtual unit as a child process through the launcher and adds a thread that keeps
 * changing parameters over the control channel. The constructor asks for ephemeral ports and
 * throws unless both are reported back. The churn thread shares only the atomic flag and the set
 * counter with callers. control() must not run during churn, because both use the unit's one
 * control channel.
 */
#include "unit_process.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace bench {

unit_process::unit_process(const std::string& binary, const std::string& model)
    : unit_(std::make_unique<vu::launcher>(
          binary, std::vector<std::string>{"--host", "127.0.0.1", "--cmd-port", "0", "--mon-port", "0",
                                           "--discovery-port", "-1", "--quiet", "--model", model})) {
    // Port 0 asks for an ephemeral port, so the real numbers are known only once the unit reports
    // them; a non-positive number means none was reported.
    if (cmd_port() <= 0 || mon_port() <= 0) throw std::runtime_error("virtual unit printed no ports");
}

// Joining here keeps the churn thread from outliving unit_, which it uses.
unit_process::~unit_process() { stop_churn(); }

std::string unit_process::control(const std::string& command) { return unit_->control(command); }

void unit_process::start_churn(const std::string& prefix, int count, int period_ms) {
    // Any earlier churn thread is stopped and joined first; assigning to a still-joinable
    // std::thread would call std::terminate.
    stop_churn();
    churning_ = true;
    churn_ = std::thread([this, prefix, count, period_ms] { churn_loop(prefix, count, period_ms); });
}

void unit_process::stop_churn() {
    churning_ = false;
    if (churn_.joinable()) churn_.join();
}

void unit_process::churn_loop(std::string prefix, int count, int period_ms) {
    auto next = std::chrono::steady_clock::now();
    long long round = 0;
    std::string batch;
    while (churning_) {
        ++round;
        batch.clear();
        char line[96];
        for (int i = 0; i < count; ++i) {
            // every value differs from the one before it in each round
            int n = std::snprintf(line, sizeof line, "set %s%04d %lld\n", prefix.c_str(), i, (round * 7 + i) % 1000000);
            batch.append(line, std::size_t(n));
        }
        // A failed send, or an empty answer within the 10 s read limit, ends the thread quietly;
        // churn_sets then stops growing.
        if (!unit_->send(batch)) return;
        // One answer per set; they are read before the next round so that
        // neither pipe fills up.
        for (int i = 0; i < count; ++i)
            if (unit_->read_line(10000).empty()) return;
        sets_ += count;
        // Ticks are counted from the start, not from each wake-up, so the period does not drift by
        // the time a round takes.
        next += std::chrono::milliseconds(period_ms);
        auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now; // behind: no burst to catch up
    }
}

} // namespace bench
