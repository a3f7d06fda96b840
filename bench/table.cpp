/*
 * Turns the collected benchmark rows into a fixed-width table on stdout, and supplies the timing
 * helpers that the header's templates call. A row's ratio comes from ratio_of. It takes the median
 * of the per-round ratios when there are rounds, and value over baseline otherwise. The ratio
 * column and verdict both read that same figure, so they always agree. The spread column is
 * printed only when at least one row has rounds, and the dash rule under the header is sized to
 * match.
 */
#include "table.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

double median(std::vector<double> s) {
    // An empty sample set gives 0 instead of indexing an empty vector; the vector is taken by
    // value, so sorting leaves the caller's copy as it was.
    if (s.empty()) return 0;
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    // An odd count takes the middle element and an even count averages the two middle ones, e.g.
    // {1,2,3,4} gives (2+3)/2 = 2.5.
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

double thread_cpu_seconds() {
    timespec ts{};
    // Only CPU time used by this thread is counted, so time spent blocked or sleeping does not
    // show.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

namespace {
// A volatile store cannot be removed by the optimiser, so whatever produced the value must really
// be computed.
volatile std::size_t g_kept;
}

void keep(std::size_t value) { g_kept = value; }

namespace {

// 3 significant digits with a k/M suffix, so that rates of very different
// sizes fit one column.
std::string number(double v) {
    char buf[32];
    double a = std::fabs(v);
    // 1234567 prints "1.23 M", 56789 prints "56.8 k", 2500 prints "2500" in full, and anything
    // under 1000 gets three significant digits.
    if (a >= 1e6)
        std::snprintf(buf, sizeof buf, "%.3g M", v / 1e6);
    else if (a >= 1e4)
        std::snprintf(buf, sizeof buf, "%.3g k", v / 1e3);
    else if (a >= 1e3)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

double ratio_of(const row& r) {
    if (!r.rounds.empty()) return median(r.rounds);
    // A zero baseline gives 0 instead of a division by zero; print_table shows "-" in the ratio
    // column for such rows.
    return r.baseline != 0 ? r.value / r.baseline : 0;
}

// "0.871-0.934 (5)": the lowest and highest round's ratio and the number of
// rounds; "-" for a row measured in one piece.
std::string spread_text(const row& r) {
    if (r.rounds.empty()) return "-";
    auto [lo, hi] = std::minmax_element(r.rounds.begin(), r.rounds.end());
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3g-%.3g (%zu)", *lo, *hi, r.rounds.size());
    return buf;
}

std::string target_text(const row& r) {
    char buf[32];
    switch (r.kind) {
    case goal::at_least: std::snprintf(buf, sizeof buf, ">= %.2f", r.limit); break;
    case goal::at_most: std::snprintf(buf, sizeof buf, "<= %.2f", r.limit); break;
    case goal::zero: return "= 0";
    case goal::below: std::snprintf(buf, sizeof buf, "< %.4g %s", r.limit, r.unit.c_str()); break;
    case goal::report: return "report";
    }
    // The zero and report kinds return earlier, so only the formatted limits can get the "aim "
    // prefix.
    if (!r.hard) return std::string("aim ") + buf;
    return buf;
}

std::string verdict(const row& r) {
    bool ok = true;
    switch (r.kind) {
    case goal::at_least: ok = ratio_of(r) >= r.limit; break;
    case goal::at_most: ok = ratio_of(r) <= r.limit; break;
    case goal::zero: ok = r.value == 0; break;
    // zero and below judge the raw value, not the ratio, so they need no baseline.
    case goal::below: ok = r.value < r.limit; break;
    case goal::report: return "-";
    }
    if (ok) return "met";
    return r.hard ? "MISSED" : "below aim";
}

} // namespace

void print_table(const std::vector<row>& rows) {
    // The spread column only where some row was measured in rounds.
    bool spread = std::any_of(rows.begin(), rows.end(), [](const row& r) { return !r.rounds.empty(); });
    std::printf("%-44s %16s %16s %9s", "benchmark", "measured", "baseline", "ratio");
    if (spread) std::printf(" %19s", "spread (rounds)");
    std::printf(" %11s  %s\n", "target", "verdict");
    // The rule's width is each column's width plus its separator; the spread column adds 19 plus
    // its leading space.
    std::printf("%s\n", std::string(44 + 1 + 16 + 1 + 16 + 1 + 9 + 1 + 11 + 2 + 9 + (spread ? 20 : 0), '-').c_str());
    for (const row& r : rows) {
        std::string value = number(r.value) + " " + r.unit;
        std::string base = r.baseline == 0 ? std::string("-") : number(r.baseline) + " " + r.unit;
        char ratio[32] = "-";
        if (r.baseline != 0) std::snprintf(ratio, sizeof ratio, "%.3g", ratio_of(r));
        std::printf("%-44s %16s %16s %9s", r.name.c_str(), value.c_str(), base.c_str(), ratio);
        if (spread) std::printf(" %19s", spread_text(r).c_str());
        std::printf(" %11s  %s\n", target_text(r).c_str(), verdict(r).c_str());
    }
    // Flushing sends the table out at once even when stdout is fully buffered, as it is on a pipe.
    std::fflush(stdout);
}

} // namespace bench
