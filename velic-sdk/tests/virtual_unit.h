// Starts the virtual unit as a child process for integration tests and
// talks to its control channel (stdin/stdout). POSIX only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_unit {

class virtual_unit {
public:
    // Starts the unit with ephemeral ports and waits for "ready".
    explicit virtual_unit(std::vector<std::string> args = {});
    ~virtual_unit();
    virtual_unit(const virtual_unit&) = delete;
    virtual_unit& operator=(const virtual_unit&) = delete;

    int port(const std::string& name) const; // "cmd-port", "mon-port", "discovery-port"
    const std::string& serial_path() const { return serial_; }
    // Sends a control command and returns its answer line ("ok", ...).
    std::string control(const std::string& command);
    bool running() const { return pid_ > 0; }

private:
    std::string read_line(int timeout_ms);

    int pid_ = -1;
    int in_ = -1;  // the unit's stdin
    int out_ = -1; // the unit's stdout
    std::string buffer_;
    std::map<std::string, int> ports_;
    std::string serial_;
};

} // namespace testing_unit
