#include "unit_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace bench {

unit_process::unit_process(const std::string& binary, const std::string& model) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) throw std::runtime_error("pipe failed");
    if (pipe(from_child) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv = {binary, "--host", "127.0.0.1", "--cmd-port", "0", "--mon-port", "0"};
    argv.insert(argv.end(), {"--discovery-port", "-1", "--quiet", "--model", model});
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]);
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    for (;;) {
        std::string line = read_line(10000);
        if (line == "ready") break;
        if (line.empty()) throw std::runtime_error("virtual unit did not get ready: " + binary);
        if (line.rfind("cmd-port ", 0) == 0) cmd_port_ = std::atoi(line.c_str() + 9);
        if (line.rfind("mon-port ", 0) == 0) mon_port_ = std::atoi(line.c_str() + 9);
    }
    if (cmd_port_ <= 0 || mon_port_ <= 0) throw std::runtime_error("virtual unit printed no ports");
}

unit_process::~unit_process() {
    stop_churn();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

bool unit_process::write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string unit_process::control(const std::string& command) {
    if (!write_all(command + "\n")) return "error: write failed";
    return read_line(10000);
}

std::string unit_process::read_line(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        buffer_.append(buf, std::size_t(n));
    }
}

void unit_process::start_churn(const std::string& prefix, int count, int period_ms) {
    stop_churn();
    churning_ = true;
    churn_ = std::thread([this, prefix, count, period_ms] { churn_loop(prefix, count, period_ms); });
}

void unit_process::stop_churn() {
    churning_ = false;
    if (churn_.joinable()) churn_.join();
}

void unit_process::churn_loop(std::string prefix, int count, int period_ms) {
    auto next = std::chrono::steady_clock::now();
    long long round = 0;
    std::string batch;
    while (churning_) {
        ++round;
        batch.clear();
        char line[96];
        for (int i = 0; i < count; ++i) {
            // every value differs from the one before it in each round
            int n = std::snprintf(line, sizeof line, "set %s%04d %lld\n", prefix.c_str(), i, (round * 7 + i) % 1000000);
            batch.append(line, std::size_t(n));
        }
        if (!write_all(batch)) return;
        // One answer per set; they are read before the next round so that
        // neither pipe fills up.
        for (int i = 0; i < count; ++i)
            if (read_line(10000).empty()) return;
        sets_ += count;
        next += std::chrono::milliseconds(period_ms);
        auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now; // behind: no burst to catch up
    }
}

} // namespace bench
