/*
 * Runs the virtual unit as a child whose stdin and stdout are pipes held by the launcher; the
 * constructor reads the startup lines until "ready" and keeps each "key value" pair. After that,
 * control, send and read_line talk over the pipes, and read_line keeps partial output in buffer_
 * across calls. quit and wait_exit reap the child and set pid_ to -1, so the destructor then sends
 * no signal.
 */
#include "unit_launcher.h"

#include <poll.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vu {

launcher::launcher(const std::string& binary, const std::vector<std::string>& args, bool must_get_ready) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) throw std::runtime_error("pipe failed");
    if (pipe(from_child) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
#if defined(__linux__)
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a crashed test leaves no unit behind
#endif
        // The child's ends become its fd 0 and 1 and all four originals are closed; execv takes a
        // path without a PATH search, and 127 reports a failed exec.
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]);
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    // The parent closes the child's ends, so read_line sees end of file once the unit exits.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    for (;;) {
        std::string line = read_line(10000);
        if (line == "ready") break;
        // read_line also returns empty for a blank line, which ends the wait just as a time-out or
        // end of file does.
        if (line.empty()) {
            if (!must_get_ready) break;
            throw std::runtime_error("the virtual unit did not get ready: " + binary);
        }
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        std::string key = line.substr(0, space), value = line.substr(space + 1);
        endpoints_[key] = value;
        if (key == "serial") serial_ = value;
    }
}

launcher::~launcher() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

int launcher::port(const std::string& name) const {
    auto it = endpoints_.find(name);
    // The serial entry holds a path, so it never reads as a port; atoi gives 0 for any other value
    // that is not a number.
    return it == endpoints_.end() || name == "serial" ? -1 : std::atoi(it->second.c_str());
}

bool launcher::quit(int timeout_ms) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) { // gone already: writing would raise SIGPIPE
        pid_ = -1;
        return true;
    }
    send("quit\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Polls every 10 ms until the child is reaped; past the deadline it is killed with SIGKILL and
    // reaped.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return false;
        }
        usleep(10000);
    }
    pid_ = -1;
    return true;
}

int launcher::wait_exit() {
    if (pid_ <= 0) return -1;
    // Closing stdin lets the unit see end of input before the blocking wait.
    if (in_ >= 0) close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool launcher::send(const std::string& text) {
    std::size_t done = 0;
    // Loops over partial writes; an error or a zero-byte write gives false.
    while (done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string launcher::control(const std::string& command) {
    if (!send(command + "\n")) return "error: write failed";
    return read_line(10000);
}

std::string launcher::read_line(int timeout_ms) {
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
        // A poll time-out or interruption goes back to the deadline check; a read of 0 is end of
        // file and returns empty, leaving any partial line in buffer_.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        buffer_.append(buf, std::size_t(n));
    }
}

} // namespace vu
