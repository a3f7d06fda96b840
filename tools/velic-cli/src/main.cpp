// velic: reads, writes, runs and watches a laser unit from the command line.
#include "commands.h"

#include <boost/program_options.hpp>

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#ifndef VELIC_CLI_VERSION
// Used only when the build does not define VELIC_CLI_VERSION; --version prints it after "velic".
#define VELIC_CLI_VERSION "0"
#endif

namespace po = boost::program_options;
using namespace velic_cli;

namespace {

// One row of the subcommand table. own_options holds long names from the "Subcommand options"
// group, and run rejects any other option from that group that is given explicitly. connects only
// decides whether this subcommand's help also prints the connection options; run builds a Session
// for every subcommand either way.
struct Subcommand {
    const char* synopsis;
    const char* summary;
    std::set<std::string> own_options; // beyond the general and connection options
    bool connects;
    const char* examples;
};

// Built once, on the first call, as a function-local static. Because std::map keeps its keys
// sorted, the general help lists the synopses alphabetically: discover, exec, get, set, tree,
// watch. "help" is not a key here; run handles that word itself before the lookup matters.
const std::map<std::string, Subcommand>& subcommands() {
    static const std::map<std::string, Subcommand> table = {
        {"discover",
         {"discover [ADDRESS...] [--timeout S] [--count N]",
          "List the units that answer a discovery question: at ADDRESS (\"HOST\" asks UDP port 60010,\n"
          "\"HOST:PORT\" or \"[V6]:PORT\" another port), or without ADDRESS by broadcast on every\n"
          "local network. Listens for --timeout seconds (default 2; inf: until interrupted) or until\n"
          "--count units answered. Several addresses are asked one after the other, each for\n"
          "--timeout seconds; a unit is listed once.",
          {"timeout", "count"},
          false,
          "  velic discover\n"
          "  velic discover 192.168.1.20 --timeout 1\n"
          "  velic discover 192.168.1.20 192.168.1.21:60010\n"
          "  velic --json discover 127.0.0.1:60010 --count 1\n"}},
        {"tree",
         {"tree [PATH...] [--paths]",
          "Print the model's objects (all, or those below each PATH) with their kinds, value types,\n"
          "user levels and descriptions (a unit in brackets, [mA], is the unit of the value).\n"
          "--paths prints only the paths, one a line. Needs no unit.",
          {"paths"},
          false,
          "  velic tree\n"
          "  velic tree laser\n"
          "  velic tree --paths\n"
          "  velic --model other.xml --json tree\n"}},
        {"get",
         {"get PATH... [--timeout S]",
          "Read parameters from the unit, printed with the unit of the value the model names.\n"
          "A compound parameter stands for all its members. Uses the command line only.",
          {"timeout"},
          true,
          "  velic --host 192.168.1.20 get laser:en laser:i-act\n"
          "  velic get tec1\n"
          "  velic --json get status\n"}},
        {"set",
         {"set PATH VALUE... [--timeout S]",
          "Write a parameter. The value is read by the parameter's type: booleans as on, off, true,\n"
          "false, 1, 0, #t or #f; integers in decimal or 0x hex; reals; strings as given (several\n"
          "words are joined by spaces); binary data as hex digits; atomic values as one word per\n"
          "element. Prints the value the unit now has; a warning status (2: clipped to a limit)\n"
          "is reported on stderr. Uses the command line only.",
          {"timeout"},
          true,
          "  velic set laser:en on\n"
          "  velic set laser:i-set 1500\n"
          "  velic set system-model Pelgra 1560\n"
          "  velic --level service --password SECRET set operating-mode 1\n"}},
        {"exec",
         {"exec COMMAND [ARGUMENT...] [--input FILE] [--timeout S]",
          "Run a command of the unit with arguments typed like set's values. Its output is copied\n"
          "to stdout as it arrives (on a terminal with control characters other than line ends\n"
          "and tabs shown escaped), then the result is printed. --input sends the bytes of FILE\n"
          "('-': stdin) to commands that read input. Uses the command line only.",
          {"input", "timeout"},
          true,
          "  velic exec force-scan\n"
          "  velic exec counter-pos 3\n"
          "  velic exec stepper:set-counter-pos 3 120\n"}},
        {"watch",
         {"watch PATH... [--interval MS] [--threshold X] [--count N] [--duration S] [--reconnect] [--timeout S]\n"
          "      [--csv [--output DIR]]",
          "Follow parameters: print every update with its time stamp until SIGINT/SIGTERM (then\n"
          "unsubscribe and exit 0) or until --count lines were printed. The unit pushes updates\n"
          "on the monitoring line when a value changes. With --mon-port 0 or a serial link velic\n"
          "polls instead, and every answer is a sample: printed, and counted by --count.\n"
          "--interval (ms, default 1000, at least 50) is how often; numbers are reported only when\n"
          "they moved by --threshold or more. --duration ends the watch after S seconds (exit 0).\n"
          "A unit that answers nothing within --timeout (default 30 s; pushed watches ask it every\n"
          "5 s) counts as lost. --reconnect keeps watching when the line drops: velic connects\n"
          "again until it works; the messages on stderr carry the time, and with --json stdout\n"
          "gets {\"event\":\"lost\",...} and {\"event\":\"restored\",...} lines.\n"
          "--csv records instead, in the format of control-gui's recorder: the line time,path,value,\n"
          "then one line per update: the unit's time stamp in ISO 8601 UTC with milliseconds, the\n"
          "path and the value as get prints it (true/false, numbers in full precision, strings\n"
          "quoted). A dropped line gives each path one line with the value disconnected.\n"
          "--output DIR writes into DIR/velic-YYYY-MM-DD.csv instead of stdout: a new file at\n"
          "midnight UTC, appended to when it exists. Every line is on the disk at once; a recording\n"
          "that cannot be written (full disk, unwritable directory) ends the watch with exit 5.",
          {"interval", "threshold", "count", "reconnect", "duration", "timeout", "csv", "output"},
          true,
          "  velic watch laser:i-act\n"
          "  velic watch tec1:temp tec2:temp --interval 200 --threshold 1\n"
          "  velic --json --mon-port 0 watch status --count 5\n"
          "  velic watch laser:en --reconnect\n"
          "  velic watch tec1:temp laser:i-act --csv --duration 60 > run.csv\n"
          "  velic watch tec1:temp laser:i-act --csv --output /data/runs --reconnect\n"}},
    };
    // Returns a reference to the static table, which lives until the program exits, so callers may
    // keep iterators into it.
    return table;
}

// Printed at the end of both the general help and every subcommand's help.
const char* exit_codes =
    "Exit status:\n"
    "  0    success (also watch ended by SIGINT/SIGTERM)\n"
    "  1    the unit answered with an error (printed as \"error CODE: TEXT\")\n"
    "  2    bad usage: unknown option or subcommand, unknown path, a value that does not fit\n"
    "       the type, a time that is not above 0, unreadable model or input file\n"
    "  3    no connection: cannot connect, no answer in time (--timeout), or the connection was lost\n"
    "  4    discover: no unit answered\n"
    "  5    watch --csv: the recording cannot be written (full disk, unwritable directory)\n"
    "  130  interrupted by SIGINT/SIGTERM while waiting for the unit\n";

// Shared by the error text in parse_level and the --level option description, so both list the
// same choices.
const char* const level_names = "internal, service, maintenance, normal or 0..3";

// Matches without regard to case: "MAINTENANCE" becomes "maintenance" and gives 2, and "3" gives
// 3. Any other word fails with exit_usage and quotes the text as it was given.
int parse_level(const std::string& text) {
    static const std::map<std::string, int> names = {
        {"internal", 0}, {"service", 1}, {"maintenance", 2}, {"normal", 3}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    std::string lower;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, which would
    // otherwise reach it as negative values.
    for (char c : text)
        lower += char(std::tolower((unsigned char)c));
    auto it = names.find(lower);
    if (it == names.end())
        throw Failure(exit_usage, std::string("--level takes ") + level_names + ", not '" + text + "'");
    return it->second;
}

// A time option: above 0 and not NaN; infinity only where it means "no limit".
double positive_time(const po::variables_map& vm, const std::string& name, double fallback, bool infinite_ok) {
    // A missing option returns fallback without any check, so callers may pass 0 for a time that
    // was not given.
    if (!vm.count(name)) return fallback;
    double v = vm[name].as<double>();
    // Written as !(v > 0) so that NaN fails too, because every comparison with NaN is false. Zero
    // and negatives fail as well. Infinity passes only when infinite_ok, for example discover's
    // --timeout inf, while --connect-timeout inf is rejected.
    if (!(v > 0) || (std::isinf(v) && !infinite_ok)) {
        // Formats the parsed double, so the message shows what was understood, e.g. "-1", "0" or
        // "nan".
        std::ostringstream given;
        given << v;
        throw Failure(exit_usage, "--" + name + " takes a time above 0" + (infinite_ok ? " (or inf)" : "") + ", not " +
                                      given.str());
    }
    return v;
}

// Data bits 5..8, parity N, O or E, stop bits 1, 1.5 or 2, then optionally
// ",no", ",sw" or ",hw" flow control.
void check_serial_settings(const std::string& settings) {
    // Compiled once. regex_match must cover the whole string: "8N1" and "7E2,hw" pass, but "8n1"
    // fails because only capital N, O and E are allowed, and "9N1" or "8N1,rts" fail as well.
    static const std::regex form("[5-8][NOE](1|1\\.5|2)(,(no|sw|hw))?");
    if (!std::regex_match(settings, form))
        throw Failure(exit_usage, "--settings takes data bits 5..8, parity N, O or E and stop bits 1, 1.5 or 2, "
                                  "then optionally ,no ,sw or ,hw flow control (e.g. 8N1, 7E2,hw), not '" +
                                      settings + "'");
}

// Negative numbers are values (set count -5), not options.
std::vector<po::option> negative_numbers(std::vector<std::string>& args) {
    // Boost calls this on the remaining tokens. An empty result leaves the token to the normal
    // option parsing, which is what happens for "-v" and for the single "-". A token such as "-5",
    // "-0.5" or "-.5" becomes an option with no name, which the positional description then places
    // among the words. So "set count -5" passes -5 as a value instead of failing as an unknown
    // option.
    const std::string& a = args.front();
    if (a.size() < 2 || a[0] != '-' || !(std::isdigit((unsigned char)a[1]) || a[1] == '.')) return {};
    po::option o;
    o.value.push_back(a);
    o.original_tokens.push_back(a);
    args.erase(args.begin());
    return {o};
}

// The groups are separate so the help can print each under its own heading. hidden holds only the
// targets of the positional arguments and appears only in all, which is what the parser uses, so
// it never shows up in any help text.
struct Descriptions {
    po::options_description general{"General options"};
    po::options_description connection{"Connection options"};
    po::options_description own{"Subcommand options"};
    po::options_description all;
    po::options_description hidden;
};

// Options bound with po::value(&x) or bool_switch are written into o, w, input and level by
// po::notify. Their defaults come from the members' current values, so the help shows what the
// structs already hold. --timeout, --count, --interval, --duration and --connect-timeout are not
// bound; run reads them from the variables_map so it can check them. Where a second argument is
// given to default_value, that text is what the help shows in place of the formatted number.
void describe(Descriptions& d, Options& o, WatchOptions& w, std::string& input, std::string& level) {
    // clang-format off
    d.general.add_options()
        ("help,h", "show help (with a subcommand: its help)")
        ("version", "print the versions of velic and the SDK")
        ("json", po::bool_switch(&o.json), "print one JSON object per line for scripts")
        ("verbose,v", po::bool_switch(&o.verbose), "show the SDK's information messages on stderr")
        ("trace", po::bool_switch(&o.trace), "show every telegram sent and received on stderr")
        ("model", po::value(&o.model)->value_name("FILE"),
         ("XML model description (default: " + default_model_path() + ")").c_str());
    // --host, --cmd-port, --mon-port, --baud and --settings always have a value, because each
    // takes its default from Options.
    d.connection.add_options()
        ("host", po::value(&o.host)->value_name("HOST")->default_value(o.host), "address of the unit")
        ("cmd-port", po::value(&o.cmd_port)->value_name("PORT")->default_value(o.cmd_port), "command port")
        ("mon-port", po::value(&o.mon_port)->value_name("PORT")->default_value(o.mon_port),
         "monitoring port, used by watch only; 0: none (watch polls)")
        ("serial", po::value(&o.serial)->value_name("PORT"), "serial port instead of TCP, e.g. /dev/ttyUSB0")
        ("baud", po::value(&o.baud)->value_name("RATE")->default_value(o.baud), "serial baud rate")
        ("settings", po::value(&o.settings)->value_name("DPS[,FLOW]")->default_value(o.settings),
         "serial framing: data bits 5..8, parity N/O/E, stop bits 1/1.5/2, flow no/sw/hw (e.g. 7E2,hw)")
        ("connect-timeout", po::value<double>()->value_name("S")->default_value(o.connect_timeout, "10"),
         "give up connecting after S seconds")
        ("level", po::value(&level)->value_name("LEVEL"),
         (std::string("change to this user level after connecting: ") + level_names).c_str())
        ("password", po::value(&o.password)->value_name("P"), "password for --level");
    // Every subcommand option is known to the parser for every subcommand. Which of them a
    // subcommand accepts is enforced later in run, using Subcommand::own_options. --paths takes no
    // value; only its presence is read, with vm.count.
    d.own.add_options()
        ("timeout", po::value<double>()->value_name("S"),
         "get, set, exec: give up a request after S seconds (exit 3); watch: a unit silent for S "
         "seconds is lost; discover: listen S seconds (default 2, inf: until interrupted)")
        ("count", po::value<long>()->value_name("N"), "discover: stop after N units; watch: after N lines")
        ("interval", po::value<double>()->value_name("MS")->default_value(w.interval_ms, "1000"),
         "watch: update interval in milliseconds")
        ("threshold", po::value(&w.threshold)->value_name("X")->default_value(w.threshold),
         "watch: smallest change of a number that is reported")
        ("reconnect", po::bool_switch(&w.reconnect), "watch: connect again when the line drops")
        ("duration", po::value<double>()->value_name("S"), "watch: end after S seconds")
        ("csv", po::bool_switch(&w.csv), "watch: record CSV lines time,path,value")
        ("output", po::value(&w.output)->value_name("DIR"),
         "watch --csv: into daily files DIR/velic-YYYY-MM-DD.csv instead of stdout")
        ("paths", "tree: only the paths, one a line")
        ("input", po::value(&input)->value_name("FILE"), "exec: send the bytes of FILE ('-': stdin) as input");
    // These give names to the positional words: the first becomes "subcommand" and the rest become
    // "words", as set up in run.
    d.hidden.add_options()
        ("subcommand", po::value<std::string>())
        ("words", po::value<std::vector<std::string>>());
    // clang-format on
    d.all.add(d.general).add(d.connection).add(d.own).add(d.hidden);
}

void print_general_help(const Descriptions& d) {
    std::cout << "Usage: velic [OPTIONS] SUBCOMMAND [ARGUMENTS] [OPTIONS]\n\n"
                 "Reads, writes, runs and watches a laser unit over TCP or a serial line.\n"
                 "Paths name the model's objects as in 'velic tree', e.g. laser:en or tec1:temp-sp.\n\n"
                 "Subcommands:\n";
    // Lists only the synopses, in the map's alphabetical order; the summaries appear only in each
    // subcommand's own help.
    for (const auto& [name, sub] : subcommands()) std::cout << "  " << sub.synopsis << "\n";
    std::cout << "\n'velic SUBCOMMAND --help' tells more about one of them.\n\n"
              << d.general << "\n"
              << d.connection << "\n"
              << d.own << "\n"
              << exit_codes
              << "\nExamples:\n"
                 "  velic discover 192.168.1.20\n"
                 "  velic --host 192.168.1.20 get laser:en laser:i-act\n"
                 "  velic --host 192.168.1.20 set laser:en on\n"
                 "  velic --host 192.168.1.20 exec force-scan\n"
                 "  velic --host 192.168.1.20 watch laser:i-act --interval 200\n"
                 "  velic --serial /dev/ttyUSB0 --baud 9600 --settings 8N1 get fw-ver\n";
}

void print_subcommand_help(const Descriptions& d, const std::string& name, const Subcommand& sub) {
    std::cout << "Usage: velic [OPTIONS] " << sub.synopsis << "\n\n" << sub.summary << "\n\n";
    if (!sub.own_options.empty()) {
        // Builds a fresh group from only the entries of d.own that this subcommand lists. The
        // entries keep d.own's order, so --timeout in exec's help follows --input only if it does
        // so in d.own.
        po::options_description own("Options of " + name);
        for (const auto& opt : d.own.options())
            if (sub.own_options.count(opt->long_name())) own.add(opt);
        std::cout << own << "\n";
    }
    std::cout << d.general << "\n";
    if (sub.connects) std::cout << d.connection << "\n";
    std::cout << "Examples:\n" << sub.examples << "\n" << exit_codes;
}

// The order matters. Parse first, then handle --version and help, then check the subcommand and
// reject foreign options, then validate the values. Only after all of that is a Session built and
// the subcommand run. Exit statuses come back through the return value or through a thrown
// Failure.
int run(int argc, char** argv) {
    Options options;
    WatchOptions watch;
    DiscoverOptions discover;
    std::string input, level;
    Descriptions d;
    describe(d, options, watch, input, level);
    po::positional_options_description positional;
    // The -1 lets "words" take every positional token after the subcommand. Options can stand
    // before or after the subcommand, because the parser reads every token either way.
    positional.add("subcommand", 1).add("words", -1);

    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv)
                      .options(d.all)
                      .positional(positional)
                      .extra_style_parser(negative_numbers)
                      .run(),
                  vm);
        po::notify(vm);
    } catch (const po::error& e) {
        throw Failure(exit_usage, std::string(e.what()) + " (velic --help lists the options)");
    }

    std::string name = vm.count("subcommand") ? vm["subcommand"].as<std::string>() : "";
    Words words = vm.count("words") ? vm["words"].as<Words>() : Words();
    // "velic help get" is handled like "velic get --help". The inserted empty entry only makes
    // vm.count("help") true. With a word that names no subcommand, e.g. "velic help foo", the
    // result is "unknown subcommand 'foo'".
    if (name == "help" && !words.empty()) {
        name = words.front();
        words.clear();
        vm.insert({"help", po::variable_value()});
    }
    auto sub = subcommands().find(name);
    // --version is checked before the subcommand, so it succeeds even when no subcommand is given
    // or the name given is unknown.
    if (vm.count("version")) {
        std::cout << "velic " << VELIC_CLI_VERSION << ", velic-sdk " << d_version() << "\n";
        return exit_ok;
    }
    // A bare "velic" is a usage error. "velic --help" and "velic help" both print the general
    // help.
    if (name.empty() || name == "help") {
        if (vm.count("help") || name == "help") {
            print_general_help(d);
            return exit_ok;
        }
        throw Failure(exit_usage, "name a subcommand (velic --help lists them)");
    }
    if (sub == subcommands().end())
        throw Failure(exit_usage, "unknown subcommand '" + name + "' (velic --help lists them)");
    if (vm.count("help")) {
        print_subcommand_help(d, name, sub->second);
        return exit_ok;
    }
    // Options that only hold their default are skipped. --interval, --threshold, --reconnect and
    // --csv always appear in vm through their defaults, so without this every subcommand other
    // than watch would be refused. Example: "velic get x --count 3" fails with "--count is not an
    // option of get".
    for (const auto& opt : d.own.options()) {
        const std::string& o = opt->long_name();
        if (vm.count(o) && !vm[o].defaulted() && !sub->second.own_options.count(o))
            throw Failure(exit_usage, "--" + o + " is not an option of " + name);
    }

    if (!level.empty()) options.level = parse_level(level);
    // --level may come without --password, but --password without --level is refused.
    if (vm.count("password") && level.empty())
        throw Failure(exit_usage, "--password goes with --level (the user level to change to)");
    // Port 0 is accepted; for --mon-port the help gives it the meaning "watch polls".
    if (options.cmd_port < 0 || options.cmd_port > 65535 || options.mon_port < 0 || options.mon_port > 65535)
        throw Failure(exit_usage, "ports go from 0 to 65535");
    if (options.baud <= 0) throw Failure(exit_usage, "the baud rate must be above 0");
    // The check runs even without --serial, so a malformed --settings fails a TCP command too.
    check_serial_settings(options.settings);
    // Always present in vm because of its default, so the default value passes through the same
    // check.
    options.connect_timeout = positive_time(vm, "connect-timeout", options.connect_timeout, false);
    // The same --timeout means the listening time for discover (default 2, infinity allowed). For
    // every other subcommand it is the request time-out, left at 0 when not given.
    if (name == "discover")
        discover.timeout = positive_time(vm, "timeout", discover.timeout, true);
    else
        options.request_timeout = positive_time(vm, "timeout", 0, false);
    // Because --interval has a default, it is always checked here, even for subcommands other than
    // watch.
    watch.interval_ms = positive_time(vm, "interval", watch.interval_ms, false);
    watch.duration = positive_time(vm, "duration", 0, false);
    // watch and discover receive the same --count; the earlier loop has already made sure only
    // those two can have been given it.
    long count = vm.count("count") ? vm["count"].as<long>() : 0;
    if (count < 0) throw Failure(exit_usage, "--count cannot be negative");
    watch.count = discover.count = count;
    if (watch.csv && options.json) throw Failure(exit_usage, "--csv and --json are two different outputs: choose one");
    if (vm.count("output") && !watch.csv) throw Failure(exit_usage, "--output goes with --csv");
    // Catches "--output ''", since an empty output means writing to stdout.
    if (vm.count("output") && watch.output.empty()) throw Failure(exit_usage, "--output takes a directory");
    // The negated comparison rejects NaN along with negative numbers, and isinf rejects infinity.
    if (!(watch.threshold >= 0) || std::isinf(watch.threshold))
        throw Failure(exit_usage, "--threshold takes a number from 0 up");

    Session session(options);
    if (name == "tree") return run_tree(session, words, vm.count("paths") > 0);
    if (name == "get") return run_get(session, words);
    if (name == "set") return run_set(session, words);
    if (name == "exec") return run_exec(session, words, input);
    if (name == "watch") return run_watch(session, words, watch);
    // Only discover can reach this line: the table lookup admitted just its six names, and the
    // other five returned above.
    return run_discover(session, words, discover);
}

} // namespace

// A Failure carries its own exit status. Any other std::exception is reported the same way but
// exits with exit_usage. Exceptions of other types are not caught here.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::cerr << "velic: " << f.what() << "\n";
        return f.status;
    } catch (const std::exception& e) {
        std::cerr << "velic: " << e.what() << "\n";
        return exit_usage;
    }
}
