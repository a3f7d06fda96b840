// Starts the virtual unit as a child process and talks to its control
// channel (stdin/stdout): for the SDK's integration tests and the
// benchmarks. POSIX only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vu {

class launcher {
public:
    // Runs `binary` with `args` and waits for "ready"; throws when it does not
    // get ready. The lines before it ("cmd-port 41234", "serial /dev/pts/3")
    // are kept.
    launcher(const std::string& binary, const std::vector<std::string>& args);
    ~launcher();
    launcher(const launcher&) = delete;
    launcher& operator=(const launcher&) = delete;

    // "cmd-port", "mon-port", "discovery-port"; -1 when not printed.
    int port(const std::string& name) const;
    const std::string& serial_path() const { return serial_; }
    // Sends a control command and returns its answer line ("ok", ...).
    std::string control(const std::string& command);
    // Writes control text as it is, without waiting for answers.
    bool send(const std::string& text);
    // The next line of the unit's standard output; empty on time-out or end.
    std::string read_line(int timeout_ms);

private:
    int pid_ = -1;
    int in_ = -1;  // the unit's stdin
    int out_ = -1; // the unit's stdout
    std::string buffer_;
    std::map<std::string, int> ports_;
    std::string serial_;
};

} // namespace vu
