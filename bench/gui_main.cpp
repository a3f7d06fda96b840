// control-gui-bench: control-gui's device layer and bound widgets under a
// load of continuously changing parameters, against the SDK alone on the same
// load in the same run; the GUI thread's event-loop lag under load and while
// the unit is silent; memory per bound widget.
#include "gui_load.h"
#include "gui_trend.h"
#include "model_gen.h"
#include "sdk_session.h"
#include "table.h"
#include "unit_process.h"

#include <veliccontroller.h>

#include <mirelmain/mirelsettings.h>
#include <widgets/mirellabel.h>

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifndef VIRTUAL_UNIT_PATH
#error VIRTUAL_UNIT_PATH must name the virtual unit binary
#endif

namespace {

// Printed to stdout with exit code 0 for --help or -h, to stderr with exit code 2 for any unknown
// option or for an option missing its value, and appended to the error for a bad --widgets or
// --profile value.
const char* k_usage = R"(Usage: control-gui-bench [--quick] [--widgets N] [--unit PATH]

Binds N widgets (default 200) to as many parameters, subscribed at 50 ms, while
the virtual unit changes all of them continuously, and prints a table:
  updates reaching widgets per second vs plain d_* subscriptions (same load)
  the GUI thread's lag (10 ms probe timer) under load and with the unit silent
  memory per bound widget vs a plain label

  --quick        shorter runs, fewer repetitions
  --widgets N    the number of widgets and parameters (1 to 1000)
  --unit PATH    the virtual unit binary (default: the one built beside)
  --profile S    only the bound widgets under load, for S seconds (to run
                 under a profiler); prints their figures, no table
  --memory-only  only the memory per widget (to run under a heap profiler)
  --product-style
                 everything under the product's style sheet, as the product
                 shows its pages (default: Qt's own style)
)";

// Used as both the labels' monitoring interval and the SDK subscriptions' interval, so both sides
// of each round see the same load; the churn runs at half of it, 25 ms.
constexpr unsigned k_interval_ms = 50; // the shortest the SDK asks for

// The offscreen platform says on every shown window that it has no window
// manager hints; everything else goes through.
QtMessageHandler g_previous_handler = nullptr;

// Messages with that prefix are dropped, and the rest go to whatever handler was installed before
// this one; if that pointer is null, the message is dropped as well.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (g_previous_handler)
        g_previous_handler(type, context, text);
}

// What the labels painted while values arrived faster than they paint.
struct paced_figures {
    // One entry per measured round; addPacedRows reports their medians, so one slow round cannot
    // set a row.
    std::vector<double> shown, delivered, age_p99, age_max;
    // Stays -1 unless the last round measures it.
    int stale = -1;
    void add(const bench::gui_figures& g) {
        shown.push_back(g.shown_per_s);
        delivered.push_back(g.widget_updates_per_s);
        age_p99.push_back(g.shown_age.p99_ms);
        age_max.push_back(g.shown_age.max_ms);
    }
};

// Each row pairs this side's median with a reference median or a fixed figure; only the p99 age
// has a limit, 100 ms.
void addPacedRows(bench::context& ctx, const paced_figures& p) {
    ctx.add({"values painted/s (vs reaching widgets)", bench::median(p.shown), bench::median(p.delivered), "/s",
             bench::goal::report});
    ctx.add({"age of a value when painted, p99", bench::median(p.age_p99), 100, "ms", bench::goal::below, 100});
    ctx.add({"age of a value when painted, max", bench::median(p.age_max), 100, "ms", bench::goal::report});
    // Converted to double for the row; this counts labels still stale after the 0.3 s settle
    // passed to stale_after_stop.
    ctx.add({"labels not showing the newest 0.3 s after the load", double(p.stale), 0, "", bench::goal::zero});
}

void addShowHideRows(bench::context& ctx, const bench::show_hide_figures& f) {
    ctx.add({"GUI thread per page show (vs plain QLabels)", f.bound_show_ms, f.plain_show_ms, "ms",
             bench::goal::below, 16});
    ctx.add({"GUI thread per page hide (vs plain QLabels)", f.bound_hide_ms, f.plain_hide_ms, "ms",
             bench::goal::below, 16});
    ctx.add({"labels without a value 2 s after a show", double(f.without_value), 0, "", bench::goal::zero});
}

} // namespace

// Parses the options, starts the virtual unit on a generated model, measures each figure in turn
// and prints the table, which is printed even if a stage throws.
int main(int argc, char** argv) {
    // Ignoring SIGPIPE makes a write to a closed socket to the unit fail with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Offscreen is the default so that windows can be shown without a display; a platform set in
    // the environment takes precedence.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::context ctx;
    ctx.unit_binary = VIRTUAL_UNIT_PATH;
    int widgets = 200;
    double profile_s = 0;
    bool memory_only = false;
    bool product_style = false;
    // A value option given as the last argument fails the i + 1 < argc test and falls through to
    // the usage error.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            ctx.quick = true;
        } else if (a == "--widgets" && i + 1 < argc) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            // With "20x", end points at 'x' and the value is rejected; with an empty string, n is
            // 0 and fails n < 1.
            if (!end || *end || n < 1 || n > 1000) {
                std::fprintf(stderr, "control-gui-bench: --widgets takes a number from 1 to 1000, not '%s'\n\n%s",
                             argv[i], k_usage);
                return 2;
            }
            widgets = int(n);
        } else if (a == "--profile" && i + 1 < argc) {
            profile_s = std::atof(argv[++i]);
            // atof returns 0 for text that is not a number, and the negated test also rejects NaN;
            // both fail here.
            if (!(profile_s > 0 && profile_s <= 600)) {
                std::fprintf(stderr, "control-gui-bench: --profile takes seconds from 0 to 600\n\n%s", k_usage);
                return 2;
            }
        } else if (a == "--memory-only") {
            memory_only = true;
        } else if (a == "--product-style") {
            product_style = true;
        } else if (a == "--unit" && i + 1 < argc) {
            ctx.unit_binary = argv[++i];
        } else {
            std::fputs(k_usage, a == "--help" || a == "-h" ? stdout : stderr);
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }

    // The application is built only after parsing, so the early usage exits never create one.
    QApplication app(argc, argv);
    g_previous_handler = qInstallMessageHandler(quietMessages);
    if (product_style) {
        // An empty sheet ends the run with status 1, instead of quietly measuring with Qt's own
        // style.
        const QString sheet = mirel::MirelSettings::buildStyleSheet(QStringLiteral(":/stylesheet/default_stylesheet.ini"));
        if (sheet.isEmpty()) {
            std::fprintf(stderr, "control-gui-bench: the product's style sheet is empty\n");
            return 1;
        }
        app.setStyleSheet(sheet);
    }
    auto start = bench::clock::now();
    std::string model;
    try {
        // The model has one integer parameter per widget; the path is kept outside the try so that
        // the catch can delete the file.
        model = bench::write_temp_file(bench::int_model_xml(widgets), "control-gui-bench");
        bench::unit_process unit(ctx.unit_binary, model);
        const double warmup = ctx.quick ? 0.3 : 0.5, window = ctx.quick ? 1.0 : 2.0;

        if (profile_s > 0) {
            // In profile mode, the load uses the same 25 ms churn as the full run, but it is
            // measured once and no table is printed.
            unit.start_churn("p", widgets, int(k_interval_ms / 2));
            bench::gui_load load(model, unit, widgets, k_interval_ms);
            // The glyph count also covers the 0.5 s warm-up, hence profile_s + 0.5 as the divisor.
            const quint64 glyph_paints = MirelLabel::glyphPaintCount();
            const bench::gui_figures g = load.measure(0.5, profile_s);
            unit.stop_churn();
            std::printf("%d widgets, %.0f s: %.0f updates/s, GUI thread %.2f us per update, lag p99 %.2f ms, "
                        "painted %.0f/s (%.0f/s from cached glyphs)\n",
                        widgets, profile_s, g.widget_updates_per_s, g.cpu_us_per_update, g.lag.p99_ms, g.shown_per_s,
                        double(MirelLabel::glyphPaintCount() - glyph_paints) / (profile_s + 0.5));
            std::remove(model.c_str());
            return 0;
        }

        // Measured before the unit changes anything: this is the baseline for every lag row.
        std::fprintf(stderr, "idle lag ...\n");
        bench::lag_stats idle = bench::idle_lag(window);

        std::fprintf(stderr, "memory per widget ...\n");
        // Taken before the churn starts, so the bound labels hold their first values while the
        // memory is read.
        bench::memory_figures memory = bench::measure_memory(model, unit, widgets);
        if (memory_only) {
            std::printf("%d widgets: heap %.0f B per bound widget, %.0f per plain label (%.2f); RSS %.0f, %.0f (%.2f)\n",
                        widgets, memory.bound_heap, memory.plain_heap, memory.bound_heap / memory.plain_heap,
                        memory.bound_rss, memory.plain_rss, memory.bound_rss / memory.plain_rss);
            std::remove(model.c_str());
            return 0;
        }

        // Every value changes twice per push interval, so that each check of
        // the unit finds something to push.
        unit.start_churn("p", widgets, int(k_interval_ms / 2));
        // One entry per round for each figure; cpu_ratio keeps every round's ratio for the CPU
        // row's range.
        std::vector<double> sdk, gui, sdk_cpu, gui_cpu, cpu_ratio, lag_p99, lag_max;
        paced_figures paced;
        // Each round measures both sides, one right after the other; the CPU
        // row shows the rounds' median ratio and their range, so that the
        // machine's drift over a run falls on both sides of each ratio.
        const int rounds = ctx.reps(5);
        for (int r = 0; r < rounds; ++r) {
            std::fprintf(stderr, "round %d: SDK alone ...\n", r + 1);
            // Plain d_* subscriptions, counted in the request callback, with
            // no Qt in between: what the GUI could get at most.
            bench::install_callbacks(); // the device layer had them
            bench::monitor_figures s = bench::subscribed_updates(model, unit.cmd_port(), unit.mon_port(), widgets,
                                                                 k_interval_ms, warmup, window);
            sdk.push_back(s.rate);
            sdk_cpu.push_back(s.cpu_us);
            std::fprintf(stderr, "round %d: bound widgets ...\n", r + 1);
            // A fresh gui_load each round; its destructor stops the controller, and the next
            // connectedSystem starts it again.
            bench::gui_load load(model, unit, widgets, k_interval_ms);
            bench::gui_figures g = load.measure(warmup, window);
            gui.push_back(g.widget_updates_per_s);
            gui_cpu.push_back(g.cpu_us_per_update);
            // A round whose SDK CPU reads zero records a ratio of 0 rather than dividing by it.
            cpu_ratio.push_back(s.cpu_us > 0 ? g.cpu_us_per_update / s.cpu_us : 0);
            lag_p99.push_back(g.lag.p99_ms);
            lag_max.push_back(g.lag.max_ms);
            paced.add(g);
            // stale_after_stop stops the churn, so it can run only once the last round has been
            // measured.
            if (r + 1 == rounds)
                paced.stale = load.stale_after_stop(unit, 0.3);
        }
        // The trend rows need 20 changing parameters, so they are skipped for fewer widgets.
        if (widgets >= 20) { // the trend on 20 of the changing parameters
            bench::gui_load load(model, unit, widgets, k_interval_ms);
            bench::add_trend_rows(ctx, load, 20, warmup, window);
        }
        unit.stop_churn();
        bench::add_trend_memory_row(ctx);

        std::fprintf(stderr, "showing and hiding a page ...\n");
        // This runs after the churn has stopped; each show subscribes the whole page again and
        // waits up to 2 s for values.
        bench::show_hide_figures pages = bench::measure_show_hide(model, unit, widgets, ctx.reps(6));

        std::fprintf(stderr, "silent unit ...\n");
        bench::lag_stats silent;
        {
            bench::gui_load load(model, unit, widgets, k_interval_ms);
            silent = load.measure_silent(unit, window);
        }

        std::string n = std::to_string(widgets);
        // The SDK median is the ceiling the bound widgets are compared with.
        ctx.add({"updates/s reaching " + n + " widgets (vs SDK)", bench::median(gui), bench::median(sdk), "/s",
                 bench::goal::at_least, 0.5});
        bench::row cpu{"GUI thread CPU per update (vs SDK)", bench::median(gui_cpu), bench::median(sdk_cpu), "us",
                       bench::goal::report};
        // The per-round ratios go with the row, so the drift between rounds shows as a range
        // rather than a single figure.
        cpu.rounds = cpu_ratio;
        ctx.add(cpu);
        ctx.add({"GUI lag p99 under load (vs idle)", bench::median(lag_p99), idle.p99_ms, "ms", bench::goal::below,
                 50});
        ctx.add({"GUI lag max under load (vs idle)", bench::median(lag_max), idle.max_ms, "ms", bench::goal::below,
                 200});
        ctx.add({"GUI lag p99, unit silent (vs idle)", silent.p99_ms, idle.p99_ms, "ms", bench::goal::below, 50});
        ctx.add({"GUI lag max, unit silent (vs idle)", silent.max_ms, idle.max_ms, "ms", bench::goal::below, 1000});
        addPacedRows(ctx, paced);
        addShowHideRows(ctx, pages);
        // Per-widget bytes from measure_memory are divided by 1024 for the KiB column.
        ctx.add({"RSS per bound widget (vs plain QLabel)", memory.bound_rss / 1024.0, memory.plain_rss / 1024.0,
                 "KiB", bench::goal::report});
        ctx.add({"heap per bound widget (vs plain QLabel)", memory.bound_heap / 1024.0, memory.plain_heap / 1024.0,
                 "KiB", bench::goal::report});
    } catch (const std::exception& e) {
        // The rows gathered before the failure are still printed, and the status is 1.
        std::fprintf(stderr, "control-gui-bench: %s\n", e.what());
        if (!model.empty())
            std::remove(model.c_str());
        bench::print_table(ctx.rows);
        return 1;
    }
    std::remove(model.c_str());
    // measure_memory and measure_show_hide leave the controller started, so it is stopped here.
    mirel::VelicController::instance()->stop();
    std::fprintf(stderr, "done in %.0f s\n", bench::seconds_since(start));
    bench::print_table(ctx.rows);
    return 0;
}
