// The Python package (python/velic) against the C interface it wraps, on the
// same units in the same run: unit.get round trips against d_get_param, and
// a watch's cost per update against the request callback. The Python side is
// bench/python_bench.py, run under the unit launcher (it answers one line per
// command); slices of both sides alternate.
#include "model_gen.h"
#include "sdk_session.h"
#include "table.h"
#include "unit_launcher.h"
#include "unit_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace bench {

// Built without the interpreter, package path and script defines, this adds no rows.
void run_python(context& ctx) {
#if defined(VELIC_PYTHON) && defined(VELIC_PYTHON_PATH) && defined(PYTHON_BENCH_SCRIPT)
    // A missing or non-executable interpreter leaves the Python rows out instead of failing the
    // run.
    if (access(VELIC_PYTHON, X_OK) != 0) {
        std::fprintf(stderr, "python: %s not found; no Python rows\n", VELIC_PYTHON);
        return;
    }
    std::fprintf(stderr, "python package ...\n");
    const int watched = 200;
    // Two units: the test model serves the get round trips, and a generated 200-parameter model
    // serves the watch figures.
    unit_process unit(ctx.unit_binary, ctx.test_model);
    std::string model = write_temp_file(int_model_xml(watched), "velic-bench-py");
    unit_process churned(ctx.unit_binary, model);
    // The package of the build tree finds the library of the build tree.
    setenv("PYTHONPATH", VELIC_PYTHON_PATH, 1);
    unsetenv("VELIC_SDK_LIBRARY");
    vu::launcher py(VELIC_PYTHON, {PYTHON_BENCH_SCRIPT, "--cmd-port", std::to_string(unit.cmd_port()), "--mon-port",
                                   std::to_string(unit.mon_port()), "--model", ctx.test_model, "--watch-cmd-port",
                                   std::to_string(churned.cmd_port()), "--watch-mon-port",
                                   std::to_string(churned.mon_port()), "--watch-model", model, "--watch-count",
                                   std::to_string(watched)});
    long bad = 0;
    {
        sdk_system sdk(ctx.test_model, unit.cmd_port(), unit.mon_port());
        d_object* count = sdk.obj("count");
        std::vector<double> c_rates, py_rates;
        const double t = 0.15;
        // Each repetition runs a C slice of t seconds and then asks the script for a Python slice
        // of the same length, so both sides share the same load.
        for (int r = 0; r < ctx.reps(15); ++r) {
            auto start = clock::now();
            long n = 0;
            double s = 0;
            do {
                if (d_value_type(d_get_param(count)) != D_INT) ++bad;
                ++n;
                s = seconds_since(start);
            } while (s < t);
            c_rates.push_back(double(n) / s);
            // The script answers the get command with a rate and a failure count on one line.
            std::istringstream answer(py.control("get " + std::to_string(t)));
            double rate = 0;
            long py_bad = 0;
            // An answer that does not parse aborts the whole run, because nothing can be compared
            // without it.
            if (!(answer >> rate >> py_bad)) throw std::runtime_error("python_bench.py gave no rate");
            bad += py_bad;
            py_rates.push_back(rate);
        }
        // The Python rate comes first and the C rate second, so the row sets the package against
        // the C interface it wraps.
        ctx.add({"1 Python unit.get (vs C d_get_param)", median(py_rates), median(c_rates), "/s", goal::at_least,
                 0.6});
    }
    // Each of the 200 values changes every 25 ms, twice per 50 ms subscription interval, so every
    // check finds a change to push.
    churned.start_churn("p", watched, 25);
    const double warmup = ctx.quick ? 0.3 : 0.5, window = ctx.quick ? 1.0 : 2.0;
    std::vector<double> c_rate, py_rate, c_cpu, py_cpu;
    for (int r = 0; r < ctx.reps(3); ++r) {
        monitor_figures c = subscribed_updates(model, churned.cmd_port(), churned.mon_port(), watched, 50, warmup,
                                               window);
        std::ostringstream command;
        // The script gets the same warmup and window as the C side, so both count updates over
        // equal spans.
        command << "watch " << warmup << " " << window;
        std::istringstream answer(py.control(command.str()));
        double rate = 0, cpu = 0;
        // The answer carries the update rate and the CPU per update.
        if (!(answer >> rate >> cpu)) throw std::runtime_error("python_bench.py gave no watch figures");
        c_rate.push_back(c.rate);
        c_cpu.push_back(c.cpu_us);
        py_rate.push_back(rate);
        py_cpu.push_back(cpu);
    }
    // Churn is stopped before the launcher quits and the model file is removed.
    churned.stop_churn();
    py.quit(5000);
    std::remove(model.c_str());
    if (bad) std::fprintf(stderr, "  %ld reads failed or gave no integer\n", bad);
    // Both watch rows are reports only, with no target.
    ctx.add({"1 Python watch updates/s, 200 params (vs C callback)", median(py_rate), median(c_rate), "/s",
             goal::report, 0});
    ctx.add({"1 Python CPU per watch update (vs C callback)", median(py_cpu), median(c_cpu), "us", goal::report, 0});
#else
    (void)ctx;
#endif
}

} // namespace bench
