// velic-virtual-unit: a protocol peer that plays the laser unit for clients and tests.
#include "command_session.h"
#include "control.h"
#include "discovery.h"
#include "log.h"
#include "monitor_session.h"
#include "serial.h"

#include <boost/program_options.hpp>

#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#ifndef VU_VERSION
// Used when the build does not define a version.
#define VU_VERSION "0.0.0"
#endif
#ifndef VU_INSTALLED_MODEL
// Relative to the directory of the running program. default_model joins and normalizes it.
#define VU_INSTALLED_MODEL "../share/velic-sdk/device.xml"
#endif

namespace po = boost::program_options;
using namespace vu;

namespace {

// Printed after the options table. It ends inside an indented line so that
// ControlChannel::summary() continues that line.
const char* kExamples = R"(
Examples:
  velic-virtual-unit
      the product unit on 127.0.0.1, command port 1998, monitoring port 1999,
      discovery on UDP 60010
  velic-virtual-unit --cmd-port 0 --mon-port 0 --control-port 0 --quiet
      free ports (discovery too), printed on stdout ("cmd-port N" ... then "ready"),
      and the control channel on a free loopback port as well
  velic-virtual-unit --model velic-sdk/tests/data/test-unit.xml --no-mon
      another model, without a monitoring line
  velic-virtual-unit --unlocked
      a factory-unlocked unit: it takes a new serial number (a shipped one refuses)
  velic-virtual-unit --serial
      a pseudo-terminal instead of TCP; its path is printed ("serial /dev/pts/N")
  velic-virtual-unit --reply-delay 500 --silent-on laser:en
      every reply half a second late, telegrams naming laser:en never answered

Control commands, one a line on stdin or on the --control-port (answered with
"ok", "error: ..." or the value asked for):
  )";

// The model in the working directory comes first, then the one installed beside the program. If
// neither exists, the local path is returned anyway, so loading it fails with that path in the
// message.
std::string default_model() {
    const char* local = "product/resources/device.xml";
    if (std::filesystem::exists(local)) return local;
    // Beside the program, where the SDK installs the product's model (the
    // build tree links the source's model to the same place).
    std::error_code ec;
    // On Linux this link names the running executable. If it cannot be read, the installed
    // location is skipped.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = (self.parent_path() / VU_INSTALLED_MODEL).lexically_normal();
        if (std::filesystem::exists(installed, ec)) return installed.string();
    }
    return local;
}

asio::ip::address host_address(const std::string& host) {
    // "localhost" is the only host name taken. Everything else must parse as an IP literal, since
    // no name lookup is done.
    if (host == "localhost") return asio::ip::make_address("127.0.0.1");
    boost::system::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) throw std::runtime_error("--host takes an IP address, not '" + host + "'");
    return address;
}

// Each client of a line gets a session of its own, listed in the context.
template <typename Session, typename List> Acceptor::Factory serve(Context& ctx, List& sessions, const char* line) {
    // The list is pruned in main through weak pointers (lock), so the list itself does not keep a
    // finished session alive.
    return [&ctx, &sessions, line](asio::ip::tcp::socket socket) {
        auto session = std::make_shared<Session>(ctx, std::move(socket));
        sessions.push_back(session);
        log(line, ": client connected");
        session->start();
    };
}

// Opens one listening socket; a port that is taken is reported with the
// option that chose it, so that the user knows what to change.
template <typename Make>
auto listen(const char* protocol, int port, const char* option, const char* advice, Make make) {
    try {
        return make();
    } catch (const boost::system::system_error& e) {
        // Only socket errors are rewritten. For example, a taken port 1998 becomes "cannot listen
        // on TCP port 1998: ... (--cmd-port chooses the port; 0 picks a free one)".
        throw std::runtime_error(std::string("cannot listen on ") + protocol + " port " + std::to_string(port) + ": " +
                                 e.code().message() + " (" + option + " chooses the port; " + advice + ")");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Writing to a socket the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Started with stdin, stdout or stderr closed, a socket would take that number and be
    // mistaken for the control channel or the log; /dev/null holds the place instead.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);

    // The Identity defaults also serve as the defaults of the identity options below.
    Identity id;
    std::string host, model_file, password, silent_on, refuse_on;
    // control_port -1 means no control port. The other ports get their defaults from the option
    // table.
    int cmd_port = 0, mon_port = 0, discovery_port = 0, control_port = -1, reply_delay = 0;
    long drop_after = 0;
    po::options_description opts("Options");
    // clang-format off
    opts.add_options()
        ("help,h", "show this help")
        ("version", "print the version")
        ("host", po::value(&host)->default_value("127.0.0.1"), "address to listen on (also the IP in discovery answers)")
        ("cmd-port", po::value(&cmd_port)->default_value(1998), "command port, 0 picks a free one")
        ("mon-port", po::value(&mon_port)->default_value(1999), "monitoring port, 0 picks a free one, negative: none")
        ("no-mon", "no monitoring line")
        ("discovery-port", po::value(&discovery_port)->default_value(60010),
         "UDP discovery port, 0 picks a free one (also the default when --cmd-port is 0), negative: off")
        ("control-port", po::value(&control_port)->default_value(-1),
         "control channel on this TCP port of the loopback address, 0 picks a free one, negative: none")
        ("model", po::value(&model_file), "XML model description (default: the product's)")
        ("password", po::value(&password)->default_value("velic"), "password for raising the user level")
        ("serial-number", po::value(&id.serial_number)->default_value(id.serial_number), "serial number")
        ("firmware", po::value(&id.firmware)->default_value(id.firmware), "firmware version")
        ("protocol", po::value(&id.protocol)->default_value(id.protocol), "protocol version")
        ("type", po::value(&id.type)->default_value(id.type), "system type")
        ("model-name", po::value(&id.model_name)->default_value(id.model_name), "system model")
        ("label", po::value(&id.label)->default_value(id.label), "label")
        ("features", po::value(&id.features)->default_value(id.features), "feature bits")
        ("unlocked", "play a factory-unlocked unit: clients may write the serial number (a shipped unit refuses it)")
        ("serial", "serve the command line on a pseudo-terminal instead of TCP")
        ("quiet,q", "no log lines on stderr")
        ("trace", "write every telegram received to stderr (\"trace cmd TEXT\" / \"trace mon TEXT\"), also with --quiet")
        ("reply-delay", po::value(&reply_delay)->default_value(0), "every reply this many ms late")
        ("silent-on", po::value(&silent_on), "never answer a telegram containing this text")
        ("refuse-on", po::value(&refuse_on), "answer a monitoring-line telegram containing this text with COMMAND_ERROR")
        ("drop-after", po::value(&drop_after)->default_value(0), "close a command connection after N telegrams")
        ("garbage", "every reply is garbage bytes");
    // clang-format on

    po::variables_map vm;
    try {
        po::store(po::parse_command_line(argc, argv, opts), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "velic-virtual-unit: " << e.what() << "\n" << opts;
        // A bad option exits with 2 after printing the options table.
        return 2;
    }
    if (vm.count("help")) {
        std::cout << "Usage: velic-virtual-unit [options]\n\n"
                  << opts << kExamples << ControlChannel::summary() << "\n";
        return 0;
    }
    if (vm.count("version")) {
        std::cout << "velic-virtual-unit " << VU_VERSION << "\n";
        return 0;
    }
    // Set before the first log call, so --quiet also silences the model-loading line.
    log_quiet() = vm.count("quiet") > 0;
    trace_enabled() = vm.count("trace") > 0;
    // Negative mon, discovery and control ports are allowed and mean "none", but the command port
    // must be 0..65535.
    if (cmd_port < 0 || cmd_port > 65535 || mon_port > 65535 || discovery_port > 65535 || control_port > 65535 ||
        reply_delay < 0 || drop_after < 0) {
        std::cerr << "velic-virtual-unit: port, delay or count out of range\n";
        return 2;
    }
    if (vm.count("no-mon")) mon_port = -1;
    // A unit on free ports is one of several side by side: its discovery port is free too.
    if (vm["discovery-port"].defaulted() && cmd_port == 0 && mon_port <= 0) discovery_port = 0;
    if (model_file.empty()) model_file = default_model();

    try {
        // A ModelError from loading is reported below with the model file and exit code 1.
        Unit unit(load_model_file(model_file));
        log("model '", unit.model().name, "' from ", model_file, ": ", unit.model().params.size(), " parameters, ",
            unit.model().commands.size(), " commands");
        std::unique_ptr<ProductSimulation> sim;
        if (ProductSimulation::applies(unit.model())) {
            sim = std::make_unique<ProductSimulation>(unit, id);
            sim->set_unlocked(vm.count("unlocked") > 0);
            log(sim->unlocked() ? "factory-unlocked unit: clients may write the serial number"
                                : "shipped unit: the serial number is locked (--unlocked plays an unlocked one)");
            // Every parameter write then reaches the simulation with the old and new value. The
            // lambda holds sim by reference, which stays valid within this block.
            unit.on_write = [&sim](const std::string& p, const Value& b, const Value& a) { sim->written(p, b, a); };
        }

        asio::io_context io;
        Context ctx(io, unit, password, id);
        // These are only starting values; control commands such as delay or silent change
        // ctx.faults later.
        ctx.faults.delay_ms = reply_delay;
        ctx.faults.silent_on = silent_on;
        ctx.faults.refuse_on = refuse_on;
        ctx.faults.drop_after = drop_after;
        ctx.faults.garbage_always = vm.count("garbage") > 0;

        asio::signal_set signals(io, SIGINT, SIGTERM);
        // The io_context is stopped in both cases, but only a real signal is logged.
        signals.async_wait([&io](const boost::system::error_code& ec, int sig) {
            if (!ec) log("signal ", sig, ": exiting");
            io.stop();
        });

        // The quit command stops the io_context in the same way a signal does.
        ControlChannel control(ctx, sim.get(), [&io] { io.stop(); });
        std::unique_ptr<SerialPort> serial;
        std::unique_ptr<Acceptor> cmd_acceptor, mon_acceptor;
        std::unique_ptr<DiscoveryResponder> discovery;
        std::unique_ptr<ControlServer> control_server;
        // An address that does not parse throws runtime_error, which ends the program with exit
        // code 1.
        auto address = host_address(host);
        // With --serial only the pseudo-terminal carries the command line: no TCP command or
        // monitoring port and no discovery.
        if (vm.count("serial")) {
            serial = std::make_unique<SerialPort>(ctx);
            std::cout << "serial " << serial->path() << "\n";
        } else {
            cmd_acceptor = listen("TCP", cmd_port, "--cmd-port", "0 picks a free one", [&] {
                return std::make_unique<Acceptor>(
                    io, address, cmd_port, serve<TcpCommandSession>(ctx, ctx.command_sessions, "command line"));
            });
            // The actual port is printed, so with --cmd-port 0 a reader of stdout learns the free
            // port that was chosen.
            std::cout << "cmd-port " << cmd_acceptor->port() << "\n";
            if (mon_port >= 0) {
                mon_acceptor = listen("TCP", mon_port, "--mon-port", "0 picks a free one, --no-mon none", [&] {
                    return std::make_unique<Acceptor>(
                        io, address, mon_port, serve<MonitorSession>(ctx, ctx.monitor_sessions, "monitoring line"));
                });
                std::cout << "mon-port " << mon_acceptor->port() << "\n";
            }
            if (discovery_port >= 0) {
                discovery = listen("UDP", discovery_port, "--discovery-port", "0 picks a free one, -1 none", [&] {
                    return std::make_unique<DiscoveryResponder>(
                        io, address, discovery_port,
                        discovery_answer(id, host, cmd_acceptor->port(), mon_acceptor ? mon_acceptor->port() : 0));
                });
                std::cout << "discovery-port " << discovery->port() << "\n";
            }
        }
        if (control_port >= 0) {
            // Loopback only: whoever can send these commands can rewrite the unit.
            auto loopback = address.is_loopback() ? address : asio::ip::make_address("127.0.0.1");
            control_server = listen("TCP", control_port, "--control-port", "0 picks a free one",
                                    [&] { return std::make_unique<ControlServer>(control, loopback, control_port); });
            std::cout << "control-port " << control_server->port() << "\n";
        }
        // endl flushes all the port lines together with "ready", so a reader that waits for
        // "ready" sees every port before it.
        std::cout << "ready" << std::endl;

        // Started after "ready". When stdin is a regular file, its lines are read now and run once
        // io.run starts.
        control.start();

        // The simulation ticks about every 100 ms with the time that really passed.
        asio::steady_timer tick(io);
        auto last = std::chrono::steady_clock::now();
        std::function<void()> schedule = [&] {
            tick.expires_after(std::chrono::milliseconds(100));
            tick.async_wait([&](const boost::system::error_code& ec) {
                if (ec) return;
                auto now = std::chrono::steady_clock::now();
                // The simulation receives the seconds that really elapsed, for example about 0.1,
                // or more when the loop was busy.
                if (sim) sim->tick(std::chrono::duration<double>(now - last).count());
                last = now;
                // Forget finished clients so the lists do not grow without end.
                auto prune = [](auto& list) {
                    // Removes entries whose session is gone or has closed.
                    list.erase(std::remove_if(list.begin(), list.end(),
                                              [](const auto& w) {
                                                  auto s = w.lock();
                                                  return !s || s->closed();
                                              }),
                               list.end());
                };
                prune(ctx.command_sessions); // sessions log their own end
                prune(ctx.monitor_sessions);
                // Re-arms itself. A cancelled wait returns early above and ends the chain.
                schedule();
            });
        };
        schedule();

        // Returns after io.stop(), whether that came from a signal or from quit.
        io.run();
        // Clients still connected are dropped through the context before the sessions and their
        // lists go out of scope.
        ctx.drop_command();
        ctx.drop_monitor();
        return 0;
    } catch (const ModelError& e) {
        // Model errors name the model file, so a broken or missing model is easy to tell from
        // other failures.
        std::cerr << "velic-virtual-unit: model " << model_file << ": " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "velic-virtual-unit: " << e.what() << "\n";
        return 1;
    }
}
