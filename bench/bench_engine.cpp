// The request queue's cost as it grows, and the superseding scans of the
// cancel modes.
#include "model_gen.h"
#include "sdk_session.h"
#include "table.h"
#include "unit_process.h"

#include <cstdio>

namespace bench {
namespace {

// Microseconds per request to enqueue `depth` requests and drain them all;
// median over rounds that together hold at least `total` requests.
double per_request_us(const std::vector<d_object*>& params, std::size_t depth, std::size_t total, int reps) {
    std::vector<double> samples;
    for (int r = 0; r < reps; ++r) {
        std::size_t rounds = std::max<std::size_t>(1, total / depth);
        auto start = clock::now();
        for (std::size_t k = 0; k < rounds; ++k) {
            for (std::size_t i = 0; i < depth; ++i)
                d_get_param_async(params[(k * depth + i) % params.size()]);
            drain((long long)depth);
        }
        samples.push_back(seconds_since(start) * 1e6 / double(rounds * depth));
    }
    return median(samples);
}

// Microseconds per enqueue alone, `depth` requests behind one that runs;
// same_param makes every request equivalent to the ones before it.
double enqueue_us(const std::vector<d_object*>& params, std::size_t depth, bool same_param, int reps) {
    std::vector<double> samples;
    for (int r = 0; r < reps; ++r) {
        auto start = clock::now();
        for (std::size_t i = 0; i < depth; ++i)
            d_get_param_async(params[same_param ? 0 : i % params.size()]);
        samples.push_back(seconds_since(start) * 1e6 / double(depth));
        drain((long long)depth);
    }
    return median(samples);
}

void add_growth(context& ctx, const std::string& name, double at_n, double at_1) {
    ctx.add({name, at_n, at_1, "us", goal::at_most, 1.5});
}

} // namespace

void run_engine(context& ctx) {
    std::fprintf(stderr, "request engine ...\n");
    const int n = 10000;
    const int reps = ctx.reps(3);
    std::string model = write_temp_file(int_model_xml(n), "velic-bench-ints");
    unit_process unit(ctx.unit_binary, model);

    {
        // A link that is set up but never connected: every request runs
        // through the queue and fails at once, so that what is measured is
        // the queue and the event loop without the network.
        sdk_system off(model, unit.cmd_port(), 0, false);
        std::vector<d_object*> params = off.numbered(n);
        std::size_t total = ctx.quick ? 10000 : 20000;
        double one = per_request_us(params, 1, total, reps);
        add_growth(ctx, "6 queue cost, 100 queued, no network (vs 1)", per_request_us(params, 100, total, reps), one);
        add_growth(ctx, "6 queue cost, 10k queued, no network (vs 1)", per_request_us(params, 10000, total, reps), one);

        int old = d_set_req_cancel_mode(1);
        double small = enqueue_us(params, 100, true, reps * 10);
        add_growth(ctx, "6 enqueue, mode 1, 10k same param (vs 100)", enqueue_us(params, 10000, true, reps), small);
        d_set_req_cancel_mode(2);
        small = enqueue_us(params, 100, false, reps * 10);
        add_growth(ctx, "6 enqueue, mode 2, 10k distinct (vs 100)", enqueue_us(params, 10000, false, reps), small);
        small = enqueue_us(params, 100, true, reps * 10);
        add_growth(ctx, "6 enqueue, mode 2, 10k same param (vs 100)", enqueue_us(params, 10000, true, reps), small);
        d_set_req_cancel_mode(old);
    }

    {
        sdk_system sdk(model, unit.cmd_port(), unit.mon_port());
        std::vector<d_object*> params = sdk.numbered(n);
        std::size_t total = ctx.quick ? 3000 : 10000;
        double one = per_request_us(params, 1, total, reps);
        add_growth(ctx, "6 time per request, 100 queued (vs 1)", per_request_us(params, 100, total, reps), one);
        add_growth(ctx, "6 time per request, 10k queued (vs 1)", per_request_us(params, 10000, total, reps), one);
    }
    std::remove(model.c_str());
}

} // namespace bench
