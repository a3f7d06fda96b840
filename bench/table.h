// Results of velic-bench: one row per figure, printed as a table at the end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using clock = std::chrono::steady_clock;

inline double seconds_since(clock::time_point start) {
    return std::chrono::duration<double>(clock::now() - start).count();
}

double median(std::vector<double> samples);

// CPU time of the calling thread, in seconds.
double thread_cpu_seconds();

// Keeps a result alive, so that the compiler cannot drop the work behind it.
void keep(std::size_t value);

// Runs `round` (returning something to keep) again and again for at least
// min_seconds; returns the seconds one round took.
template <class F> double seconds_per_round(double min_seconds, F&& round) {
    auto start = clock::now();
    std::size_t rounds = 0, sink = 0;
    double t = 0;
    do {
        sink += round();
        ++rounds;
        t = seconds_since(start);
    } while (t < min_seconds);
    keep(sink);
    return t / double(rounds);
}

// How a row's ratio is judged.
enum class goal {
    at_least, // ratio >= limit (speed against a baseline)
    at_most,  // ratio <= limit (cost against a baseline, growth)
    zero,     // the measured value itself must be 0 (a count of losses)
    below,    // the measured value itself must stay below limit (a latency)
    report,   // no target: the figure is reported only
};

struct row {
    std::string name;
    double value = 0;
    double baseline = 0;
    std::string unit; // unit of value and baseline
    goal kind = goal::report;
    double limit = 0;
    bool hard = true; // a target (missed: MISSED), or an aim (missed: below aim)
    // The ratio of each round, where a row is measured in rounds: the ratio
    // shown and judged is their median, and their range is the spread.
    std::vector<double> rounds{};
};

// Rows in the order they were added; run options shared by every group.
struct context {
    bool quick = false;
    std::string unit_binary;
    std::string test_model;
    std::vector<row> rows;

    void add(row r) { rows.push_back(std::move(r)); }
    // Repetitions of a measurement: fewer in a quick run.
    int reps(int normal) const { return quick ? (normal + 1) / 2 : normal; }
};

void print_table(const std::vector<row>& rows);

// The groups, each adding its rows (bench_*.cpp).
void run_literals(context& ctx);
void run_model(context& ctx);
void run_round_trip(context& ctx);
void run_async(context& ctx);
void run_engine(context& ctx);
void run_monitor(context& ctx);
// Part of group 1: the Python package against the C interface (bench_python.cpp).
void run_python(context& ctx);

} // namespace bench
