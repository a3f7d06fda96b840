// A connected system against a freshly started virtual unit, with the SDK's
// callbacks recorded.
#pragma once

#include "runtime.h"
#include "velic.h"
#include "unit_launcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef TEST_UNIT_MODEL
#error TEST_UNIT_MODEL must name the model description of the test unit
#endif

namespace sdk_test {

struct completion {
    d_req* req;
    int id;
    int type;
    int code;
    std::string text;
    std::string value; // the result formatted for comparison
    d_object* object;
};

struct traffic {
    int line;
    int direction;
    std::string data;
};

// Callbacks may come from any thread that drives the loop.
struct recorder {
    std::recursive_mutex mu;
    std::vector<completion> completions;
    std::vector<std::pair<d_req*, std::string>> output;
    std::vector<traffic> comm;
    std::vector<std::pair<int, std::string>> log;
    void clear() {
        std::lock_guard<std::recursive_mutex> lk(mu);
        completions.clear();
        output.clear();
        comm.clear();
        log.clear();
    }
    // Everything written on a line, concatenated.
    std::string sent(int line) const;
    bool logged(int level, const std::string& text) const;
};

recorder& rec();

// Shortens the time-outs for one test: the shipped ones come back when the
// guard goes, also when a failed assertion leaves the test early.
class timeout_guard {
public:
    timeout_guard() = default;
    timeout_guard(const timeout_guard&) = delete;
    timeout_guard& operator=(const timeout_guard&) = delete;
    ~timeout_guard() { restore(); }
    // Back to the shipped values before the test ends (e.g. to reconnect).
    void restore() { velic::timeouts() = velic::timeout_table{}; }
};

// Whether the time-outs are the shipped ones.
bool shipped_timeouts();
void install_callbacks();

// Starts the virtual unit on loopback with ephemeral ports (a monitoring
// port unless the arguments say otherwise) and discovery on a free port.
std::unique_ptr<vu::launcher> start_unit(std::vector<std::string> args);

// Runs the loop until `done` or the time is up.
void run_until(const std::function<bool()>& done, int timeout_ms = 10000);

// Formats a value for comparison: kind and literal text.
std::string show(const d_value* v);

class UnitTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override;
    // (Re)starts the unit and connects a system built from the test model.
    void start(std::vector<std::string> unit_args = {}, bool with_monitor = true, const char* model = TEST_UNIT_MODEL);
    d_object* obj(const char* path);
    // Runs the loop until n more asynchronous completions have arrived.
    void drain(std::size_t n, int timeout_ms = 10000);

    std::unique_ptr<vu::launcher> unit;
    d_system* sys = nullptr;
    std::vector<d_value*> owned;
};

} // namespace sdk_test
