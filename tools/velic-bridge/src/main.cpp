// velic-bridge: publishes laser units to an MQTT broker and takes guarded
// writes back. See tools/velic-bridge/README.md.
#include "bridge.h"
#include "config.h"
#include "log.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#ifndef VELIC_BRIDGE_VERSION
// Used when the build defines no version, so `--version` still prints something.
#define VELIC_BRIDGE_VERSION "0"
#endif

using namespace velic_bridge;

namespace {

const char* usage =
    "usage: velic-bridge --config FILE [--verbose] [--check]\n"
    "\n"
    "Connects to the units the configuration file names, publishes their values and\n"
    "status to an MQTT broker and writes what the file allows back to them. Runs until\n"
    "SIGTERM or SIGINT, then publishes offline and exits 0.\n"
    "\n"
    "  --config FILE  the configuration (INI; see velic-bridge.ini.example)\n"
    "  --check        check the configuration (and the models it names), then exit\n"
    "  --verbose      log every connection attempt, write and command\n"
    "  --version      print the versions and exit\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 stopped by a signal (or --check passed), 2 bad usage or a bad\n"
    "configuration, 1 anything else.\n";

} // namespace

int main(int argc, char** argv) {
    std::string config_file;
    bool check = false;
    for (int n = 1; n < argc; ++n) {
        std::string arg = argv[n];
        // A `--config` with nothing after it fails this test and falls through to "unknown
        // argument", exit 2.
        if (arg == "--config" && n + 1 < argc) {
            config_file = argv[++n];
        } else if (arg.rfind("--config=", 0) == 0) {
            // 9 is the length of "--config=".
            config_file = arg.substr(9);
        } else if (arg == "--verbose" || arg == "-v") {
            set_verbose(true);
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "velic-bridge " VELIC_BRIDGE_VERSION "\nvelic-sdk " << d_version() << "\n";
            return 0;
        } else {
            std::cerr << "velic-bridge: unknown argument '" << arg << "'\n" << usage;
            return 2;
        }
    }
    if (config_file.empty()) {
        std::cerr << "velic-bridge: --config FILE is required\n" << usage;
        return 2;
    }

    // Before any thread starts, so that every thread inherits the mask and
    // the signals reach the SDK thread's loop only, through the signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Because SIGINT and SIGTERM are blocked, they no longer end the process; they only become
    // readable on signal_fd, which is handed to the bridge.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a socket the peer closed returns an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);
    int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        log(Level::error, std::string("cannot make a signalfd: ") + std::strerror(errno));
        return 1;
    }

    // Owned here until the Bridge takes them; `load_config` may have filled some before throwing,
    // so each early return deletes them.
    std::vector<d_system*> systems;
    // Model errors are the configuration's: the SDK's own log lines about
    // them come out at warning level too.
    Config config;
    try {
        config = load_config(config_file, systems);
    } catch (const ConfigError& e) {
        log(Level::error, std::string("bad configuration: ") + e.what());
        for (d_system* s : systems) d_system_delete(s);
        return 2;
    }
    // `--check` stops after the configuration and models are built, without connecting; it prints
    // a summary and exits 0.
    if (check) {
        for (d_system* s : systems) d_system_delete(s);
        std::cout << config_file << ": " << config.units.size() << " unit(s), broker " << config.broker.urls.front().text
                  << "\n";
        return 0;
    }
    try {
        log(Level::notice, "velic-bridge " VELIC_BRIDGE_VERSION ": " + std::to_string(config.units.size()) +
                               " unit(s), broker " + config.broker.urls.front().text + ", prefix " +
                               config.broker.prefix);
        // `config` and `systems` are moved, so from here the Bridge owns the systems and this
        // function no longer deletes them.
        Bridge bridge(std::move(config), std::move(systems));
        // The exit status is whatever `run` returns after the signal.
        return bridge.run(signal_fd);
    } catch (const std::exception& e) {
        log(Level::error, e.what());
        return 1;
    }
}
