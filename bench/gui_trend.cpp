/*
 * Measures what an open trend window costs the GUI thread. Each round runs the event loop with the
 * existing widgets alone, then again with a trend widget subscribed to `params` parameters. The
 * medians over the rounds become table rows beside their no-trend baselines. A separate row fills
 * a day of history for 20 parameters and compares the heap growth with the size the histories
 * report and with a 200 MB budget.
 */
#include "gui_trend.h"

#include <trend/trendhistory.h>
#include <trend/trendmodel.h>
#include <trend/trendplot.h>
#include <trend/trendwidget.h>
#include <velicsystem.h>

#include <malloc.h>

#include <QString>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

namespace {

struct load_figures {
    lag_stats lag;
    double cpu_ms_per_s = 0; // GUI thread CPU per second of wall time
};

// Events run for `warmup` first so start-up work stays out of the figures; CPU is thread CPU over
// wall time, so 0.25 s of CPU across a 5 s window gives 50 ms/s.
load_figures measure_load(double warmup, double window) {
    run_events(warmup);
    lag_probe probe;
    const double cpu = thread_cpu_seconds();
    const auto start = clock::now();
    probe.start();
    run_events(window);
    load_figures f;
    f.lag = probe.stop();
    f.cpu_ms_per_s = (thread_cpu_seconds() - cpu) * 1e3 / seconds_since(start);
    return f;
}

// Takes the vector by value so sorting leaves the caller's data alone; for an even count it picks
// the upper middle, e.g. {1,3,5,7} gives 5, and an empty vector gives 0.
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

void add_trend_rows(context& ctx, gui_load& load, int params, double warmup, double window) {
    std::vector<double> lag_without, lag_with, cpu_without, cpu_with;
    for (int r = 0; r < ctx.reps(3); ++r) {
        std::fprintf(stderr, "trend round %d: widgets alone ...\n", r + 1);
        load_figures without = measure_load(warmup, window);
        std::fprintf(stderr, "trend round %d: widgets and the trend ...\n", r + 1);
        load_figures with;
        {
            // The widget lives only in this block, so it is destroyed before the next round
            // measures its baseline.
            mirel::TrendWidget trend(load.system(), nullptr);
            // 50 ms between samples is the 20 Hz named in the row labels.
            trend.model()->setIntervalMs(50);
            // Names are zero-padded to four digits: p0000, p0001 and so on.
            for (int i = 0; i < params; ++i)
                trend.model()->add(QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')));
            trend.plot()->setSpanMs(60000);
            trend.resize(1200, 600);
            trend.show();
            with = measure_load(warmup, window);
        }
        lag_without.push_back(without.lag.p99_ms);
        lag_with.push_back(with.lag.p99_ms);
        cpu_without.push_back(without.cpu_ms_per_s);
        cpu_with.push_back(with.cpu_ms_per_s);
    }
    const std::string n = std::to_string(params);
    ctx.add({"GUI lag p99, trend of " + n + " at 20 Hz (vs without)", median_of(lag_with), median_of(lag_without),
             "ms", goal::below, 16});
    ctx.add({"GUI thread CPU, trend of " + n + " at 20 Hz (vs without)", median_of(cpu_with),
             median_of(cpu_without), "ms/s", goal::report});
}

void add_trend_memory_row(context& ctx) {
    std::fprintf(stderr, "trend memory: 24 h of 20 parameters at 10 Hz ...\n");
    // Freed memory is returned first so the baseline is taken from a trimmed heap; in-use heap is
    // arena bytes in use plus mmapped bytes.
    malloc_trim(0);
    const struct mallinfo2 before = mallinfo2();
    std::size_t held = 0;
    {
        std::vector<std::unique_ptr<mirel::TrendHistory>> day;
        const qint64 start = 1760000000000;
        for (int p = 0; p < 20; ++p) {
            day.push_back(std::make_unique<mirel::TrendHistory>());
            // One sample per 100 ms for 24 h is 864,000 samples per parameter, 17,280,000 in all.
            for (qint64 t = start; t < start + 24LL * 3600 * 1000; t += 100)
                day.back()->append(t, 20.0 + p + std::sin(double(t) / 1e5));
            held += day.back()->memoryBytes();
        }
        // Taken while the histories are still alive, so their allocations are counted.
        const struct mallinfo2 after = mallinfo2();
        const double heap = double(after.uordblks + after.hblkhd) - double(before.uordblks + before.hblkhd);
        ctx.add({"heap for 24 h of 20 parameters at 10 Hz (vs what the history counts)", heap / 1e6, held / 1e6, "MB",
                 goal::report});
        ctx.add({"heap for 24 h of 20 parameters at 10 Hz (budget 200 MB)", heap / 1e6, 200, "MB", goal::below,
                 200});
    }
}

} // namespace bench
