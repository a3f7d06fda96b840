// velic: reads, writes, runs and watches a laser unit from the command line.
#include "commands.h"

#include <boost/program_options.hpp>

#include <cctype>
#include <iostream>
#include <map>
#include <set>

#ifndef VELIC_CLI_VERSION
#define VELIC_CLI_VERSION "0"
#endif

namespace po = boost::program_options;
using namespace velic_cli;

namespace {

struct Subcommand {
    const char* synopsis;
    const char* summary;
    std::set<std::string> own_options; // beyond the general and connection options
    bool connects;
    const char* examples;
};

const std::map<std::string, Subcommand>& subcommands() {
    static const std::map<std::string, Subcommand> table = {
        {"discover",
         {"discover [ADDRESS] [--timeout S] [--count N]",
          "List the units that answer a discovery question: at ADDRESS (\"HOST\" asks UDP port 60010,\n"
          "\"HOST:PORT\" or \"[V6]:PORT\" another port), or without ADDRESS by broadcast on every\n"
          "local network. Listens for --timeout seconds (default 2; 0: until interrupted) or until\n"
          "--count units answered.",
          {"timeout", "count"},
          false,
          "  velic discover\n"
          "  velic discover 192.168.1.20 --timeout 1\n"
          "  velic --json discover 127.0.0.1:60010 --count 1\n"}},
        {"tree",
         {"tree [PATH...]",
          "Print the model's objects (all, or those below each PATH) with their kinds, value types and\n"
          "user levels. Needs no unit.",
          {},
          false,
          "  velic tree\n"
          "  velic tree laser\n"
          "  velic --model other.xml --json tree\n"}},
        {"get",
         {"get PATH...",
          "Read parameters from the unit. A compound parameter stands for all its members.",
          {},
          true,
          "  velic --host 192.168.1.20 get laser:en laser:i-act\n"
          "  velic get tec1\n"
          "  velic --json get status\n"}},
        {"set",
         {"set PATH VALUE...",
          "Write a parameter. The value is read by the parameter's type: booleans as on, off, true,\n"
          "false, 1, 0, #t or #f; integers in decimal or 0x hex; reals; strings as given (several\n"
          "words are joined by spaces); binary data as hex digits; atomic values as one word per\n"
          "element. Prints the value the unit now has; a warning status (2: clipped to a limit)\n"
          "is reported on stderr.",
          {},
          true,
          "  velic set laser:en on\n"
          "  velic set laser:i-set 1500\n"
          "  velic set system-model Pelgra 1560\n"
          "  velic --level service --password SECRET set operating-mode 1\n"}},
        {"exec",
         {"exec COMMAND [ARGUMENT...] [--input FILE]",
          "Run a command of the unit with arguments typed like set's values. Its output is copied\n"
          "to stdout as it arrives, then the result is printed. --input sends the bytes of FILE\n"
          "('-': stdin) to commands that read input.",
          {"input"},
          true,
          "  velic exec force-scan\n"
          "  velic exec counter-pos 3\n"
          "  velic exec stepper:set-counter-pos 3 120\n"}},
        {"watch",
         {"watch PATH... [--interval MS] [--threshold X] [--count N]",
          "Follow parameters: print every update with its time stamp until SIGINT/SIGTERM (then\n"
          "unsubscribe and exit 0) or until --count updates were printed. The unit pushes updates\n"
          "on the monitoring line; with --mon-port 0 or a serial link the parameters are polled.\n"
          "--interval (ms, default 1000, at least 50) is how often; numbers are reported only when\n"
          "they moved by --threshold or more.",
          {"interval", "threshold", "count"},
          true,
          "  velic watch laser:i-act\n"
          "  velic watch tec1:temp tec2:temp --interval 200 --threshold 1\n"
          "  velic --json --mon-port 0 watch status --count 5\n"}},
    };
    return table;
}

const char* exit_codes =
    "Exit status:\n"
    "  0    success (also watch ended by SIGINT/SIGTERM)\n"
    "  1    the unit answered with an error (printed as \"error CODE: TEXT\")\n"
    "  2    bad usage: unknown option or subcommand, unknown path, a value that does not fit\n"
    "       the type, unreadable model or input file\n"
    "  3    no connection: cannot connect, no answer in time, or the connection was lost\n"
    "  4    discover: no unit answered\n"
    "  130  interrupted by SIGINT/SIGTERM while waiting for the unit\n";

int parse_level(const std::string& text) {
    static const std::map<std::string, int> names = {
        {"internal", 0}, {"service", 1}, {"maintenance", 2}, {"normal", 3}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    auto it = names.find(text);
    if (it == names.end())
        throw Failure(exit_usage, "--level takes internal, service, maintenance, normal or 0..3, not '" + text + "'");
    return it->second;
}

// Negative numbers are values (set count -5), not options.
std::vector<po::option> negative_numbers(std::vector<std::string>& args) {
    const std::string& a = args.front();
    if (a.size() < 2 || a[0] != '-' || !(std::isdigit((unsigned char)a[1]) || a[1] == '.')) return {};
    po::option o;
    o.value.push_back(a);
    o.original_tokens.push_back(a);
    args.erase(args.begin());
    return {o};
}

struct Descriptions {
    po::options_description general{"General options"};
    po::options_description connection{"Connection options"};
    po::options_description own{"Subcommand options"};
    po::options_description all;
    po::options_description hidden;
};

void describe(Descriptions& d, Options& o, WatchOptions& w, DiscoverOptions& disc, std::string& input,
              std::string& level) {
    // clang-format off
    d.general.add_options()
        ("help,h", "show help (with a subcommand: its help)")
        ("version", "print the versions of velic and the SDK")
        ("json", po::bool_switch(&o.json), "print one JSON object per line for scripts")
        ("verbose,v", po::bool_switch(&o.verbose), "show the SDK's information messages on stderr")
        ("trace", po::bool_switch(&o.trace), "show every telegram sent and received on stderr")
        ("model", po::value(&o.model)->value_name("FILE"), "XML model description (default: the product's)");
    d.connection.add_options()
        ("host", po::value(&o.host)->value_name("HOST")->default_value(o.host), "address of the unit")
        ("cmd-port", po::value(&o.cmd_port)->value_name("PORT")->default_value(o.cmd_port), "command port")
        ("mon-port", po::value(&o.mon_port)->value_name("PORT")->default_value(o.mon_port),
         "monitoring port; 0: none (watch polls)")
        ("serial", po::value(&o.serial)->value_name("PORT"), "serial port instead of TCP, e.g. /dev/ttyUSB0")
        ("baud", po::value(&o.baud)->value_name("RATE")->default_value(o.baud), "serial baud rate")
        ("settings", po::value(&o.settings)->value_name("DPS[,FLOW]")->default_value(o.settings),
         "serial framing: data bits, parity N/O/E, stop bits 1/1.5/2, flow no/sw/hw (e.g. 7E2,hw)")
        ("connect-timeout", po::value(&o.connect_timeout)->value_name("S")->default_value(o.connect_timeout),
         "give up connecting after S seconds")
        ("level", po::value(&level)->value_name("LEVEL"),
         "change to this user level after connecting: service, maintenance, normal or 0..3")
        ("password", po::value(&o.password)->value_name("P"), "password for --level");
    d.own.add_options()
        ("timeout", po::value(&disc.timeout)->value_name("S")->default_value(disc.timeout), "discover: listen S seconds (0: until interrupted)")
        ("count", po::value<long>()->value_name("N"), "discover: stop after N units; watch: after N updates")
        ("interval", po::value(&w.interval_ms)->value_name("MS")->default_value(w.interval_ms), "watch: update interval")
        ("threshold", po::value(&w.threshold)->value_name("X")->default_value(w.threshold),
         "watch: smallest change of a number that is reported")
        ("input", po::value(&input)->value_name("FILE"), "exec: send the bytes of FILE ('-': stdin) as input");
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
        po::options_description own("Options of " + name);
        for (const auto& opt : d.own.options())
            if (sub.own_options.count(opt->long_name())) own.add(opt);
        std::cout << own << "\n";
    }
    std::cout << d.general << "\n";
    if (sub.connects) std::cout << d.connection << "\n";
    std::cout << "Examples:\n" << sub.examples << "\n" << exit_codes;
}

int run(int argc, char** argv) {
    Options options;
    WatchOptions watch;
    DiscoverOptions discover;
    std::string input, level;
    Descriptions d;
    describe(d, options, watch, discover, input, level);
    po::positional_options_description positional;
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
    if (name == "help" && !words.empty()) {
        name = words.front();
        words.clear();
        vm.insert({"help", po::variable_value()});
    }
    auto sub = subcommands().find(name);
    if (vm.count("version")) {
        std::cout << "velic " << VELIC_CLI_VERSION << ", velic-sdk " << d_version() << "\n";
        return exit_ok;
    }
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
    for (const auto& opt : d.own.options()) {
        const std::string& o = opt->long_name();
        if (vm.count(o) && !vm[o].defaulted() && !sub->second.own_options.count(o))
            throw Failure(exit_usage, "--" + o + " is not an option of " + name);
    }

    if (!level.empty()) options.level = parse_level(level);
    if (options.cmd_port < 0 || options.cmd_port > 65535 || options.mon_port < 0 || options.mon_port > 65535)
        throw Failure(exit_usage, "ports go from 0 to 65535");
    if (options.baud < 0) throw Failure(exit_usage, "the baud rate cannot be negative");
    long count = vm.count("count") ? vm["count"].as<long>() : 0;
    if (count < 0) throw Failure(exit_usage, "--count cannot be negative");
    watch.count = discover.count = count;
    if (watch.threshold < 0) throw Failure(exit_usage, "--threshold cannot be negative");

    Session session(options);
    if (name == "tree") return run_tree(session, words);
    if (name == "get") return run_get(session, words);
    if (name == "set") return run_set(session, words);
    if (name == "exec") return run_exec(session, words, input);
    if (name == "watch") return run_watch(session, words, watch);
    return run_discover(session, words, discover);
}

} // namespace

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
