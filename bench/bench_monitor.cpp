// Monitoring fan-in: pushed updates of many changing parameters through the
// SDK's callbacks against a plain socket reader subscribed to the same set.
#include "model_gen.h"
#include "plain_client.h"
#include "sdk_session.h"
#include "table.h"
#include "unit_process.h"

#include <cstdio>

namespace bench {
namespace {

constexpr int k_subscribed = 500;
constexpr unsigned k_interval_ms = 50; // the shortest the SDK asks for

struct phase {
    double rate = 0;    // updates (or lines) per second
    double cpu_us = 0;  // CPU of the receiving thread per update, microseconds
    long long lost = 0; // lines received that became no callback
};

phase plain_phase(const unit_process& unit, double warmup, double window) {
    plain_socket s(unit.mon_port());
    std::string adds;
    char line[64];
    for (int i = 0; i < k_subscribed; ++i) {
        std::snprintf(line, sizeof line, "(add 'p%04d %u 0)\n", i, k_interval_ms);
        adds += line;
    }
    s.send_all(adds);
    auto start = clock::now();
    while (seconds_since(start) < warmup)
        if (s.count_lines(50) < 0) return {};
    double cpu = thread_cpu_seconds();
    start = clock::now();
    long long lines = 0;
    double t = 0;
    while ((t = seconds_since(start)) < window) {
        long n = s.count_lines(50);
        if (n < 0) break;
        lines += n;
    }
    phase out;
    out.rate = double(lines) / t;
    out.cpu_us = lines ? (thread_cpu_seconds() - cpu) * 1e6 / double(lines) : 0;
    return out;
}

} // namespace

void run_monitor(context& ctx) {
    std::fprintf(stderr, "monitoring fan-in ...\n");
    std::string model = write_temp_file(int_model_xml(k_subscribed), "velic-bench-mon");
    unit_process unit(ctx.unit_binary, model);
    // Every subscribed value changes twice per push interval, so that each
    // check of the unit finds something to push.
    unit.start_churn("p", k_subscribed, int(k_interval_ms / 2));
    const double warmup = ctx.quick ? 0.3 : 0.5, window = ctx.quick ? 1.0 : 2.0;
    // Each round measures both sides; the rows show the rounds' median ratio
    // and their range.
    std::vector<double> sdk_rate, plain_rate, sdk_cpu, plain_cpu, rate_ratio, cpu_ratio;
    long long lost = 0;
    auto churn_start = clock::now();
    long long sets0 = unit.churn_sets();
    for (int r = 0; r < ctx.reps(5); ++r) {
        monitor_figures s =
            subscribed_updates(model, unit.cmd_port(), unit.mon_port(), k_subscribed, k_interval_ms, warmup, window);
        phase p = plain_phase(unit, warmup, window);
        sdk_rate.push_back(s.rate);
        sdk_cpu.push_back(s.cpu_us);
        lost += s.lost;
        plain_rate.push_back(p.rate);
        plain_cpu.push_back(p.cpu_us);
        rate_ratio.push_back(p.rate > 0 ? s.rate / p.rate : 0);
        cpu_ratio.push_back(p.cpu_us > 0 ? s.cpu_us / p.cpu_us : 0);
    }
    double sets_per_s = double(unit.churn_sets() - sets0) / seconds_since(churn_start);
    unit.stop_churn();
    std::remove(model.c_str());
    std::fprintf(stderr, "  values changed through the control channel: %.0f/s\n", sets_per_s);
    row rate{"3 updates/s, 500 params pushed (vs plain)", median(sdk_rate), median(plain_rate), "/s", goal::at_least,
             0.5};
    rate.rounds = rate_ratio;
    ctx.add(rate);
    ctx.add({"3 updates lost (lines - callbacks)", double(lost), 0, "", goal::zero});
    row cpu{"3 CPU per update (vs plain reader)", median(sdk_cpu), median(plain_cpu), "us", goal::at_most, 3};
    cpu.rounds = cpu_ratio;
    ctx.add(cpu);
}

} // namespace bench
