/*
 * Implements the shared test fixture. A process-wide recorder collects every completion, output
 * chunk, line transfer and log message that the SDK passes to the installed callbacks, each one
 * taken under the recorder's mutex. UnitTest::start launches a virtual unit on loopback, builds a
 * system from the model file and connects it. It then clears the recorder, so a test sees only its
 * own traffic. drain and run_until pump the SDK loop one handler at a time until a condition holds
 * or a deadline passes. TearDown restores the shipped time-outs, deletes the system and the owned
 * values, stops the unit and only then removes the callbacks.
 */
#include "sdk_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace sdk_test {

// A function-local static exists from its first use, before any callback can fire, and lives until
// the process ends.
recorder& rec() {
    static recorder r;
    return r;
}

std::string recorder::sent(int line) const {
    // The mutex is not mutable, so this const method casts the const away in order to lock it.
    std::lock_guard<std::recursive_mutex> lk(const_cast<std::recursive_mutex&>(mu));
    std::string all;
    // Only direction 0 is collected: two chunks "a" and "b" on the line in that direction give
    // "ab".
    for (auto& t : comm)
        if (t.line == line && t.direction == 0) all += t.data;
    return all;
}

bool recorder::logged(int level, const std::string& text) const {
    std::lock_guard<std::recursive_mutex> lk(const_cast<std::recursive_mutex&>(mu));
    for (auto& l : log)
        if (l.first == level && l.second == text) return true;
    return false;
}

// The result is the kind's number, a colon, then the value text. Reals use %.17g, so any two
// distinct doubles print differently. Kinds not listed, such as empty, give only the prefix.
std::string show(const d_value* v) {
    if (!v) return "null";
    std::string out = std::to_string(d_value_type(v)) + ":";
    switch (d_value_type(v)) {
    case D_BOOL: out += d_value_bool(v) ? "#t" : "#f"; break;
    case D_INT: out += std::to_string(d_value_int(v)); break;
    case D_REAL: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", d_value_real(v));
        out += buf;
        break;
    }
    case D_STRING:
    case D_BINARY: out += std::string(d_value_str(v), d_value_len(v)); break;
    // Elements are formatted recursively, separated by single spaces and enclosed in parentheses.
    case D_ATOMIC:
        out += "(";
        for (unsigned i = 0; i < d_value_atomic_size(v); ++i)
            out += (i ? " " : "") + show(d_value_atomic_element_const(v, i));
        out += ")";
        break;
    case D_ERROR: out += std::to_string(d_value_error_code(v)) + " " + d_value_error_text(v); break;
    default: break;
    }
    return out;
}

namespace {
void on_request(d_req* r, int code, const char* text) {
    std::lock_guard<std::recursive_mutex> lk(rec().mu);
    // The result is formatted while the callback runs. A null text is stored as an empty string.
    rec().completions.push_back({r, d_request_id(r), d_request_type(r), code, text ? text : "",
                                 show(d_request_result(r)), d_request_object(r)});
}
void on_output(d_req* r, const char* data, int count) {
    std::lock_guard<std::recursive_mutex> lk(rec().mu);
    rec().output.emplace_back(r, std::string(data, count));
}
void on_comm(d_system*, int line, int direction, const char* data, int count) {
    std::lock_guard<std::recursive_mutex> lk(rec().mu);
    rec().comm.push_back({line, direction, std::string(data, count)});
}
void on_log(int level, d_req*, d_object*, const char* message) {
    std::lock_guard<std::recursive_mutex> lk(rec().mu);
    rec().log.emplace_back(level, message);
}
} // namespace

void install_callbacks() {
    d_set_req_callback(on_request);
    d_set_output_callback(on_output);
    d_set_comm_callback(on_comm);
    d_set_log_callback(on_log);
    // Every start resets the log level to 0 and the cancel mode to 1, so each test begins with the
    // same settings.
    d_set_log_level(0);
    d_set_req_cancel_mode(1);
}

std::unique_ptr<vu::launcher> start_unit(std::vector<std::string> args) {
    // A port of 0 asks the unit for an ephemeral port, which is read back later through port().
    std::vector<std::string> all = {"--host", "127.0.0.1", "--cmd-port", "0", "--discovery-port", "0", "--quiet"};
    bool has_mon = false;
    // If the caller names any monitoring option, the default "--mon-port 0" is left out, so only
    // the caller's choice applies.
    for (auto& a : args) has_mon = has_mon || a == "--mon-port" || a == "--no-mon" || a == "--serial";
    if (!has_mon) all.insert(all.end(), {"--mon-port", "0"});
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<vu::launcher>(VIRTUAL_UNIT_PATH, all);
}

void UnitTest::start(std::vector<std::string> unit_args, bool with_monitor, const char* model) {
    // A restart drops the old system before the old unit, and reinstalls the callbacks that an
    // earlier TearDown may have cleared.
    if (sys) d_system_delete(sys);
    sys = nullptr;
    unit.reset();
    install_callbacks();
    std::vector<std::string> args = {"--model", TEST_UNIT_MODEL};
    if (!with_monitor) args.push_back("--no-mon");
    args.insert(args.end(), unit_args.begin(), unit_args.end());
    unit = start_unit(args);
    sys = d_system_new();
    ASSERT_EQ(d_build_model_from_file(sys, model), 0);
    // Without a monitor the monitoring port passed is 0.
    ASSERT_EQ(d_tcp_conn(sys, "127.0.0.1", unit->port("cmd-port"), with_monitor ? unit->port("mon-port") : 0), 0);
    ASSERT_EQ(d_connect(sys), 0);
    // Clearing after connect keeps the connection's own traffic out of what the test inspects.
    rec().clear();
}

bool shipped_timeouts() {
    // A default-constructed table holds the shipped values.
    velic::timeout_table shipped, now = velic::timeouts();
    return now.request == shipped.request && now.command == shipped.command &&
           now.serial_recovery == shipped.serial_recovery;
}

void UnitTest::TearDown() {
    // Shortened time-outs belong to one test (timeout_guard); leaked into the
    // next ones they would make those fail for no fault of theirs.
    EXPECT_TRUE(shipped_timeouts()) << "the test left shortened time-outs behind";
    // The shipped values are put back even when the expectation above failed.
    velic::timeouts() = velic::timeout_table{};
    if (sys) {
        EXPECT_EQ(d_system_delete(sys), 0);
    }
    sys = nullptr;
    for (d_value* v : owned) d_value_delete(v);
    owned.clear();
    d_poll(); // let closed sockets finish their handlers
    unit.reset();
    // The callbacks are removed only after the unit is gone, so traffic from the shutdown is still
    // recorded.
    d_set_req_callback(nullptr);
    d_set_output_callback(nullptr);
    d_set_comm_callback(nullptr);
    d_set_log_callback(nullptr);
}

d_object* UnitTest::obj(const char* path) {
    // The system pointer is passed as the root of the search. EXPECT lets the test go on, so a
    // missing path yields null.
    d_object* o = d_find_object(reinterpret_cast<d_object*>(sys), path);
    EXPECT_NE(o, nullptr) << path;
    return o;
}

void run_until(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (d_poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void UnitTest::drain(std::size_t n, int timeout_ms) {
    // The target counts from the present total, so completions recorded earlier do not count
    // toward n.
    std::size_t target = rec().completions.size() + n;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (rec().completions.size() < target && std::chrono::steady_clock::now() < deadline) {
        if (d_poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(rec().completions.size(), target) << "completions did not arrive";
}

} // namespace sdk_test
