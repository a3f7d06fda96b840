// One command line's telegram handling: requests in, replies out, no sockets involved.
#pragma once

#include "protocol.h"
#include "unit.h"

#include <optional>
#include <string>
#include <vector>

namespace vu {

struct Response {
    std::string output;               // output lines, each ending with LF
    std::optional<std::string> reply; // the reply line without its LF; none for a bare prompt
    int delay_ms = 0;                 // a command that takes time answers this much later
};

// New level after a change request: raising privilege needs the password, lowering always works.
int change_level(int current, int requested, const std::string& given, const std::string& password);

// Built-in command behaviours by command path; nullopt for a command without one.
std::optional<Response> run_builtin(Unit& unit, const Command& cmd, const std::vector<Value>& args,
                                    const std::string& input);

class Processor {
public:
    Processor(Unit& unit, std::string password) : unit_(unit), password_(std::move(password)) {}

    // Feeds one received line (without its line end). Returns the response once the telegram is
    // complete; nullopt while the telegram still reads input or password lines.
    std::optional<Response> feed(std::string_view line);
    bool idle() const { return state_ == State::Idle; }
    int level() const { return level_; }
    // Forgets a telegram that is half read.
    void abort() { state_ = State::Idle; }

private:
    enum class State { Idle, Input, Password };

    Response handle(const Request& r);
    Response start_exec(const Request& r);
    Response finish_exec();
    Response change_ul(int requested, const std::string& given);

    Unit& unit_;
    std::string password_;
    int level_ = kNormal;
    State state_ = State::Idle;
    const Command* cmd_ = nullptr;
    std::vector<Value> args_;
    std::optional<Status> error_;
    std::string input_;
};

} // namespace vu
