// The virtual unit as a child process on loopback with ephemeral ports, and
// its control channel (stdin/stdout).
#pragma once

#include "unit_launcher.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace bench {

class unit_process {
public:
    // Starts the unit with the model and waits for "ready"; throws on failure.
    unit_process(const std::string& binary, const std::string& model);
    ~unit_process();
    unit_process(const unit_process&) = delete;
    unit_process& operator=(const unit_process&) = delete;

    int cmd_port() const { return unit_->port("cmd-port"); }
    int mon_port() const { return unit_->port("mon-port"); }
    // One control command, its answer line ("ok", ...). Not while churning.
    std::string control(const std::string& command);

    // Sets parameters "<prefix>0000".."<prefix>(count-1)" to new integer
    // values every period_ms through the control channel, from a thread of
    // its own, until stop_churn(). The unit has no built-in way to make many
    // parameters change.
    void start_churn(const std::string& prefix, int count, int period_ms);
    void stop_churn();
    long long churn_sets() const { return sets_.load(); }

private:
    void churn_loop(std::string prefix, int count, int period_ms);

    std::unique_ptr<vu::launcher> unit_;
    std::thread churn_;
    std::atomic<bool> churning_{false};
    std::atomic<long long> sets_{0};
};

} // namespace bench
