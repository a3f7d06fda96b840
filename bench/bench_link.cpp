// Request round trips over loopback: the SDK against a plain blocking socket
// doing the same telegram/reply/prompt exchange with the same unit.
#include "model_gen.h"
#include "plain_client.h"
#include "sdk_session.h"
#include "table.h"
#include "unit_process.h"

#include <charconv>
#include <cstdio>

namespace bench {
namespace {

// Exchanges per second for min_seconds of plain request/reply/prompt.
double plain_rate(int port, const std::vector<std::string>& telegrams, double min_seconds, long& bad) {
    plain_socket s(port);
    s.read_reply(); // greeting
    auto start = clock::now();
    std::size_t n = 0;
    double t = 0;
    do {
        // the baseline also reads the integer out of the reply
        std::string reply = s.exchange(telegrams[n % telegrams.size()]);
        int v = 0;
        if (std::from_chars(reply.data(), reply.data() + reply.size(), v).ec != std::errc()) ++bad;
        ++n;
        t = seconds_since(start);
    } while (t < min_seconds || n < telegrams.size());
    return double(n) / t;
}

} // namespace

void run_round_trip(context& ctx) {
    // Rounds of short alternating slices, so that load from elsewhere on the
    // machine falls on both sides alike; each round gives a ratio, and the
    // rounds' median and range are what the row shows.
    const int rounds = ctx.reps(5), slices = 3;
    const double t = 0.15;
    long bad = 0;
    std::fprintf(stderr, "round trip ...\n");
    {
        unit_process unit(ctx.unit_binary, ctx.test_model);
        sdk_system sdk(ctx.test_model, unit.cmd_port(), unit.mon_port());
        d_object* count = sdk.obj("count");
        std::vector<std::string> telegram{"(param-ref 'count)\n"};
        std::vector<double> sdk_rounds, plain_rounds, ratios;
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> sdk_rates, plain_rates;
            for (int r = 0; r < slices; ++r) {
                auto start = clock::now();
                long n = 0;
                double s = 0;
                do {
                    if (d_value_type(d_get_param(count)) != D_INT) ++bad;
                    ++n;
                    s = seconds_since(start);
                } while (s < t);
                sdk_rates.push_back(double(n) / s);
                plain_rates.push_back(plain_rate(unit.cmd_port(), telegram, t, bad));
            }
            sdk_rounds.push_back(median(sdk_rates));
            plain_rounds.push_back(median(plain_rates));
            ratios.push_back(sdk_rounds.back() / plain_rounds.back());
        }
        row r{"1 round trip d_get_param (vs plain socket)", median(sdk_rounds), median(plain_rounds), "/s",
              goal::at_least, 0.9};
        r.rounds = ratios;
        ctx.add(r);
    }
    if (bad) std::fprintf(stderr, "  %ld requests failed or gave no integer\n", bad);
}

void run_async(context& ctx) {
    long bad = 0;
    std::fprintf(stderr, "asynchronous throughput ...\n");
    {
        const int n = 10000;
        std::string model = write_temp_file(int_model_xml(n), "velic-bench-ints");
        unit_process unit(ctx.unit_binary, model);
        sdk_system sdk(model, unit.cmd_port(), unit.mon_port());
        std::vector<d_object*> params = sdk.numbered(n);
        std::vector<std::string> telegrams;
        char line[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "(param-ref 'p%04d)\n", i);
            telegrams.emplace_back(line);
        }
        std::vector<double> sdk_rates, plain_rates;
        for (int r = 0; r < ctx.reps(5); ++r) {
            long long failed = counts().failed.load();
            auto start = clock::now();
            for (d_object* p : params)
                d_get_param_async(p);
            drain(n);
            sdk_rates.push_back(n / seconds_since(start));
            bad += long(counts().failed.load() - failed);
            plain_rates.push_back(plain_rate(unit.cmd_port(), telegrams, 0, bad));
        }
        std::remove(model.c_str());
        ctx.add({"2 10k d_get_param_async + d_run (vs plain)", median(sdk_rates), median(plain_rates), "/s",
                 goal::at_least, 0.9});
    }
    if (bad) std::fprintf(stderr, "  %ld requests failed or gave no integer\n", bad);
}

} // namespace bench
