// velic-bench: the SDK's speed and cost as ratios against baselines measured
// in the same run, so that the figures mean something on a busy machine.
#include "sdk_session.h"
#include "table.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>

#ifndef VIRTUAL_UNIT_PATH
#error VIRTUAL_UNIT_PATH must name the virtual unit binary
#endif
#ifndef TEST_UNIT_MODEL
#error TEST_UNIT_MODEL must name the model description of the test unit
#endif

namespace {

// The group numbers listed here must agree with k_groups and with the wanted() checks in main.
const char* k_usage = R"(Usage: velic-bench [--quick] [--only GROUPS] [--unit PATH]

Measures the SDK against baselines taken in the same run and prints a table:
  1 round trip          synchronous d_get_param vs a plain blocking socket;
                        the Python package's unit.get and watch vs the C interface
  2 async throughput    10,000 d_get_param_async drained by d_run vs the same
  3 monitoring fan-in   500 subscribed parameters pushed vs a plain reader
  4 literals            parsing/formatting vs from_chars/to_chars/copies
  5 model scale         build vs Boost.PropertyTree, memory, path look-ups
  6 request engine      cost per request as the queue grows, cancel modes

  --quick        shorter runs, fewer repetitions
  --only GROUPS  comma-separated group numbers, e.g. --only 1,4
  --unit PATH    the virtual unit binary (default: the one built beside)
)";

// parse_groups compares a single character against '0' + k_groups, so this must stay at 9 or
// below.
constexpr int k_groups = 6;

// "1,4": group numbers from 1 to k_groups, separated by commas.
bool parse_groups(const std::string& text, std::set<int>& groups) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(',', start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Each item must be exactly one digit in range: "1,,4", a trailing comma or "10" all fail,
        // and `groups` may already hold earlier items when false is returned.
        if (item.size() != 1 || item[0] < '1' || item[0] > '0' + k_groups) return false;
        // A std::set makes repeated numbers such as "1,1" harmless.
        groups.insert(item[0] - '0');
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, writing to a socket the unit has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    bench::context ctx;
    ctx.unit_binary = VIRTUAL_UNIT_PATH;
    ctx.test_model = TEST_UNIT_MODEL;
    std::set<int> only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            ctx.quick = true;
        } else if (a == "--only" && i + 1 < argc) {
            if (!parse_groups(argv[++i], only)) {
                std::fprintf(stderr,
                             "velic-bench: --only takes group numbers 1 to %d separated by commas, not '%s'\n\n%s",
                             k_groups, argv[i], k_usage);
                return 2;
            }
        } else if (a == "--unit" && i + 1 < argc) {
            ctx.unit_binary = argv[++i];
        } else {
            // Any unknown argument prints the usage; only --help or -h sends it to stdout with
            // exit code 0.
            std::fputs(k_usage, a == "--help" || a == "-h" ? stdout : stderr);
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // Without --only every group runs.
    auto wanted = [&](int group) { return only.empty() || only.count(group) > 0; };

    // Callbacks and the watchdog are set up before any group runs.
    bench::install_callbacks();
    auto start = bench::clock::now();
    try {
        // Groups run in this fixed order, not in numeric order, and group 1 covers both the C
        // round trip and the Python package.
        if (wanted(4)) bench::run_literals(ctx);
        if (wanted(5)) bench::run_model(ctx);
        if (wanted(1)) bench::run_round_trip(ctx);
        if (wanted(1)) bench::run_python(ctx);
        if (wanted(2)) bench::run_async(ctx);
        if (wanted(6)) bench::run_engine(ctx);
        if (wanted(3)) bench::run_monitor(ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velic-bench: %s\n", e.what());
        bench::print_table(ctx.rows);
        return 1;
    }
    std::fprintf(stderr, "done in %.0f s\n", bench::seconds_since(start));
    bench::print_table(ctx.rows);
    return 0;
}
