// velic-bridge-bench: velic-bridge under load against the SDK alone, in one
// run. 10 virtual units with 100 integer parameters each, every parameter
// changed every 50 ms through the units' control channels:
//   - baseline: the same 1000 subscriptions in this process, updates reaching
//     the SDK's request callback per second and CPU per update;
//   - bridge: mosquitto on a free loopback port, velic-bridge publishing all
//     1000 parameters, an MQTT subscriber here counting value messages.
// Reports the rate ratio (target >= 0.9), the bridge's CPU per update against
// the SDK's, and the bridge's RSS after the run against after 20 s (target
// <= 1.1). Not a test: it reports, it does not pass or fail.
//
//   velic-bridge-bench [--long] [--units N] [--params N]
//   (2 minutes; --long 10 minutes)
#include "model_gen.h"
#include "unit_process.h"

#include <mosquitto.h>
#include <velic.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#ifndef VIRTUAL_UNIT_PATH
#error VIRTUAL_UNIT_PATH must name the virtual unit binary
#endif
#ifndef BRIDGE_PATH
#error BRIDGE_PATH must name velic-bridge
#endif
#ifndef MOSQUITTO_PATH
// Default broker path, used when the build does not define one.
#define MOSQUITTO_PATH "/usr/sbin/mosquitto"
#endif

// Passed to posix_spawn so that children inherit this process's environment.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// CPU time of the calling thread only, so the baseline charges just the thread that drives the
// SDK.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// utime + stime of another process, seconds.
double process_cpu_seconds(pid_t pid) {
    // The whole stat line is read. The command name sits in parentheses and may contain spaces or
    // ')', so parsing starts after the last ')'. Skipping ") " puts the stream at field 3.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; rest >> field; ++n) {
        // Fields 14 and 15 are utime and stime in clock ticks. For example, 250 ticks at 100
        // ticks/s gives 2.5 s.
        if (n == 14 || n == 15) ticks += std::stod(field);
        if (n == 15) break;
    }
    // A missing process yields empty text and so returns 0.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
    // back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

pid_t spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    // argv points into the strings of args, which outlive the posix_spawn call.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet children get stderr on /dev/null.
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Returns -1 when the spawn fails, which end then ignores.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end(pid_t pid) {
    if (pid <= 0) return;
    // Sends SIGTERM and then waits, so the child is reaped before the files it uses are removed.
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

std::string write_file(const std::string& text, const char* stem) {
    std::string path = bench::write_temp_file(text, stem);
    return path;
}

std::atomic<long long> g_sdk_updates{0};
void on_request(d_req* req, int code, const char*) {
    // Only successful monitor completions count as updates, not other request types.
    if (code == 0 && d_request_type(req) == D_REQ_MONITOR) ++g_sdk_updates;
}

struct Baseline {
    double rate = 0, cpu_us = 0;
};

// The SDK alone: every unit a system of this process, driven from this
// thread the way the bridge drives it (d_poll, then poll() on its sockets).
Baseline sdk_alone(const std::string& model, const std::vector<std::unique_ptr<bench::unit_process>>& units,
                   int params, double warmup, double window) {
    // The callback is global, so it is cleared again before returning.
    d_set_req_callback(on_request);
    std::vector<d_system*> systems;
    for (auto& u : units) {
        d_system* s = d_system_new();
        d_build_model_from_file(s, model.c_str());
        d_tcp_conn(s, "127.0.0.1", u->cmd_port(), u->mon_port());
        if (d_connect(s) != 0) std::fprintf(stderr, "baseline: a unit does not connect\n");
        for (int n = 0; n < params; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "p%04d", n);
            d_subscribe_param(d_find_object(reinterpret_cast<d_object*>(s), name), 50, 0);
        }
        systems.push_back(s);
    }
    auto drive = [&](double seconds) {
        auto start = clock_type::now();
        // Room for 64 descriptors; the min keeps n within the vector whatever count the SDK
        // reports.
        std::vector<int> fds(64);
        std::vector<pollfd> p;
        // Each pass lets the SDK work and then waits up to 10 ms for any of its sockets, as the
        // bridge does.
        while (seconds_since(start) < seconds) {
            d_poll();
            int n = std::min(d_active_socket_fds(fds.data(), int(fds.size())), int(fds.size()));
            p.clear();
            for (int k = 0; k < n; ++k) p.push_back({fds[std::size_t(k)], POLLIN, 0});
            ::poll(p.data(), p.size(), 10);
        }
    };
    // Updates during the warmup are excluded from the count.
    drive(warmup);
    long long u0 = g_sdk_updates;
    double cpu0 = thread_cpu_seconds();
    auto start = clock_type::now();
    drive(window);
    double t = seconds_since(start);
    long long got = g_sdk_updates - u0;
    Baseline out;
    out.rate = double(got) / t;
    // With 300,000 updates in the window and 3 s of thread CPU, this gives 3 × 1e6 / 3e5 = 10 µs
    // per update. A window with no updates reports 0.
    out.cpu_us = got ? (thread_cpu_seconds() - cpu0) * 1e6 / double(got) : 0;
    for (d_system* s : systems) d_system_delete(s);
    d_set_req_callback(nullptr);
    return out;
}

std::atomic<long long> g_mqtt_values{0};
void on_message(mosquitto*, void*, const mosquitto_message* m) {
    // Only topics that contain "/value/" are counted, so other messages under the subscription are
    // left out.
    if (m->topic && std::strstr(m->topic, "/value/")) ++g_mqtt_values;
}

} // namespace

int main(int argc, char** argv) {
    bool long_run = false;
    int unit_count = 10, params = 100;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--long")
            long_run = true;
        else if (a == "--units" && i + 1 < argc)
            unit_count = std::atoi(argv[++i]);
        else if (a == "--params" && i + 1 < argc)
            params = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: velic-bridge-bench [--long] [--units N] [--params N]\n");
            return 2;
        }
    }
    // Out-of-range counts are refused before any unit is started.
    if (unit_count < 1 || unit_count > 50 || params < 1 || params > 1000) {
        std::fprintf(stderr, "velic-bridge-bench: --units 1..50, --params 1..1000\n");
        return 2;
    }
    // total runs from the bridge's start; warmup and window apply to the baseline, and warmup also
    // sets the bridge's settle time.
    const double total = long_run ? 600 : 120, warmup = 3, window = 15;
    // Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    std::string model = write_file(bench::int_model_xml(params), "bridge-bench-model");
    std::vector<std::unique_ptr<bench::unit_process>> units;
    for (int n = 0; n < unit_count; ++n) units.push_back(std::make_unique<bench::unit_process>(VIRTUAL_UNIT_PATH, model));
    for (auto& u : units) u->start_churn("p", params, 50);
    // Each parameter changed every 50 ms means 20 changes per second. For example, 10 × 100 × 20 =
    // 20,000 changes/s.
    std::printf("%d units x %d parameters, each changed every 50 ms (%d changes/s asked)\n", unit_count, params,
                unit_count * params * 20);
    std::fflush(stdout);

    long long sets0 = 0;
    for (auto& u : units) sets0 += u->churn_sets();
    auto churn_start = clock_type::now();
    Baseline base = sdk_alone(model, units, params, warmup, window);
    long long sets1 = 0;
    for (auto& u : units) sets1 += u->churn_sets();
    // Changes actually made are counted across the baseline run, to show whether the units kept up
    // with the rate asked.
    double churn_rate = double(sets1 - sets0) / seconds_since(churn_start);
    std::printf("baseline (SDK alone): %.0f updates/s, %.2f us CPU per update (changes made: %.0f/s)\n", base.rate,
                base.cpu_us, churn_rate);
    std::fflush(stdout);

    // The broker and the bridge.
    int port = free_port();
    std::string mconf = write_file("listener " + std::to_string(port) +
                                       " 127.0.0.1\nallow_anonymous true\npersistence false\n",
                                   "bridge-bench-mosquitto");
    pid_t broker = spawn({MOSQUITTO_PATH, "-c", mconf}, true);
    // A head start for the broker; the connect loop below still retries if the broker is not
    // listening yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string publish;
    for (int n = 0; n < params; ++n) {
        char name[24];
        // Builds the list "p0000@50, p0001@50, …", with a separator before every name but the
        // first.
        std::snprintf(name, sizeof name, "%sp%04d@50", n ? ", " : "", n);
        publish += name;
    }
    std::string config = "[broker]\nurl = tcp://127.0.0.1:" + std::to_string(port) +
                         "\nclient_id = bench-bridge\nprefix = bench\n";
    for (int n = 0; n < unit_count; ++n)
        config += "\n[unit u" + std::to_string(n) + "]\ntcp = 127.0.0.1:" + std::to_string(units[std::size_t(n)]->cmd_port()) +
                  ":" + std::to_string(units[std::size_t(n)]->mon_port()) + "\nmodel = " + model + "\npublish = " + publish + "\n";
    std::string bconf = write_file(config, "bridge-bench-config");

    mosquitto_lib_init();
    mosquitto* sub = mosquitto_new("bench-subscriber", true, nullptr);
    mosquitto_message_callback_set(sub, on_message);
    // Retries every 100 ms and gives up after 52 failed attempts, about 5 s.
    for (int tries = 0; mosquitto_connect(sub, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS; ++tries) {
        if (tries > 50) {
            std::fprintf(stderr, "velic-bridge-bench: mosquitto does not listen\n");
            end(broker);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    mosquitto_subscribe(sub, nullptr, "bench/+/value/#", 0);
    // The network loop runs on its own thread, which calls on_message; this is why the counter is
    // atomic.
    mosquitto_loop_start(sub);

    pid_t bridge = spawn({BRIDGE_PATH, "--config", bconf}, false);
    auto bridge_start = clock_type::now();
    // Counting starts warmup + 2 = 5 s after launch, giving the bridge time to connect and
    // subscribe.
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup + 2));
    long long m0 = g_mqtt_values;
    double cpu0 = process_cpu_seconds(bridge);
    auto start = clock_type::now();
    long rss20 = -1;
    // The measured span is total minus the settle time, for example 120 − 5 = 115 s. RSS is
    // sampled once, at the first check past 20 s.
    while (seconds_since(bridge_start) < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (rss20 < 0 && seconds_since(bridge_start) >= 20) rss20 = rss_kib(bridge);
    }
    double t = seconds_since(start);
    long long got = g_mqtt_values - m0;
    double cpu = process_cpu_seconds(bridge) - cpu0;
    long rss_end = rss_kib(bridge);
    double rate = double(got) / t;
    double cpu_us = got ? cpu * 1e6 / double(got) : 0;

    // The bridge ends before the broker, and the subscriber's loop is stopped before it is
    // destroyed.
    end(bridge);
    mosquitto_loop_stop(sub, true);
    mosquitto_destroy(sub);
    mosquitto_lib_cleanup();
    end(broker);
    for (auto& u : units) u->stop_churn();
    units.clear();
    std::remove(model.c_str());
    std::remove(mconf.c_str());
    std::remove(bconf.c_str());

    std::printf("bridge: %.0f value messages/s at the subscriber over %.0f s, %.2f us bridge CPU per update\n", rate, t,
                cpu_us);
    std::printf("\n%-52s %10s %8s\n", "figure", "ratio", "target");
    // A ratio is printed as 0 when its denominator is zero or was never measured.
    std::printf("%-52s %10.3f %8s\n", "updates/s at MQTT subscriber / at SDK callbacks", base.rate > 0 ? rate / base.rate : 0,
                ">= 0.9");
    std::printf("%-52s %10.3f %8s\n", "bridge CPU per update / SDK alone CPU per update",
                base.cpu_us > 0 ? cpu_us / base.cpu_us : 0, "report");
    std::printf("%-52s %10.3f %8s\n", (std::string("bridge RSS after ") + (long_run ? "10 min" : "2 min") + " / after 20 s").c_str(),
                rss20 > 0 ? double(rss_end) / double(rss20) : 0, "<= 1.1");
    std::printf("(RSS %ld KiB after 20 s, %ld KiB at the end)\n", rss20, rss_end);
    return 0;
}
