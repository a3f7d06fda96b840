// What all connections of the unit share: the values, the fault settings and the list of clients.
#pragma once

#include "processor.h"
#include "simulation.h"

#include <boost/asio.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vu {

namespace asio = boost::asio;

// Fault injection for the command line, set from options and the control channel.
struct Faults {
    int delay_ms = 0; // every reply this late
    int late_next_ms = 0;
    bool silent = false;
    bool silent_next = false;
    bool no_prompt_next = false;
    bool split_next = false;
    bool garbage_next = false;
    bool garbage_always = false;
    std::string silent_on; // never answer a telegram containing this text
    std::string refuse_on; // answer a monitoring-line telegram containing this text as unreadable
    long drop_after = 0;   // close a command connection after this many telegrams (0: never)

    struct Plan {
        bool swallow = false;
        int delay_ms = 0;
        bool no_prompt = false;
        bool split = false;
        bool garbage = false;
    };
    // What to do with the reply to this telegram; consumes the one-shot settings.
    Plan take_plan(std::string_view telegram);
};

// Bytes that stand for a garbled reply: no LF and no '>', so the framing around them holds.
std::string garbage_bytes();

// Cuts received bytes into lines; a line longer than the limit is reported once and then
// discarded up to its LF.
class LineSplitter {
public:
    static constexpr size_t kMaxLine = 256 * 1024;
    struct Line {
        std::string text; // without LF and CR
        bool too_long = false;
    };
    void feed(const char* data, size_t n, std::deque<Line>& out);

private:
    std::string partial_;
    bool discarding_ = false;
};

class CommandSession;
class MonitorSession;

struct Context {
    Context(asio::io_context& io, Unit& unit, std::string password, Identity id)
        : io(io), unit(unit), password(std::move(password)), identity(std::move(id)) {}

    asio::io_context& io;
    Unit& unit;
    std::string password;
    Identity identity;
    Faults faults;
    std::vector<std::weak_ptr<CommandSession>> command_sessions; // TCP and serial
    std::vector<std::weak_ptr<MonitorSession>> monitor_sessions;

    std::string greeting() const;
    int count_command(bool serial) const;
    int count_monitor() const;
    int drop_command(); // closes the TCP command connections, returns how many
    int drop_monitor();
};

} // namespace vu
