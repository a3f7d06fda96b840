// Starts the virtual unit as a child process and talks to its control
// channel (stdin/stdout): for every test that needs a unit (the SDK's, the
// unit's own) and the benchmarks. The unit ends with its launcher, and with
// the process that started it if that dies first. POSIX only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vu {

class launcher {
public:
    // Runs `binary` with `args` and waits for "ready"; throws when it does not
    // get ready, unless `must_get_ready` is false (a test of a unit that
    // refuses to start). The lines before it ("cmd-port 41234", "serial
    // /dev/pts/3") are kept.
    launcher(const std::string& binary, const std::vector<std::string>& args, bool must_get_ready = true);
    ~launcher();
    launcher(const launcher&) = delete;
    launcher& operator=(const launcher&) = delete;

    // "cmd-port", "mon-port", "discovery-port"; -1 when not printed.
    int port(const std::string& name) const;
    // Every line before "ready", as name and value.
    const std::map<std::string, std::string>& endpoints() const { return endpoints_; }
    const std::string& serial_path() const { return serial_; }
    // Sends a control command and returns its answer line ("ok", ...).
    std::string control(const std::string& command);
    // Writes control text as it is, without waiting for answers.
    bool send(const std::string& text);
    // The next line of the unit's standard output; empty on time-out or end.
    std::string read_line(int timeout_ms);
    // Sends "quit" and waits for the unit to end; false when it does not
    // within the time (it is killed then).
    bool quit(int timeout_ms);
    // Ends the unit's standard input and waits for it to exit; its exit code,
    // or -1 when a signal ended it.
    int wait_exit();
    // The unit's process id (tests stop and continue it).
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int in_ = -1;  // the unit's stdin
    int out_ = -1; // the unit's stdout
    std::string buffer_;
    std::map<std::string, std::string> endpoints_;
    std::string serial_;
};

} // namespace vu
