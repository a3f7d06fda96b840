/*
 * Runs the command-line protocol one line at a time. feed parses each line while idle and answers
 * parameter reads and writes at once. An exec resolves the command and checks its level and
 * arguments, then answers, collects input lines up to "#", or waits for a password line.
 * finish_exec applies the unit's refuse hook, decodes base64 input and handles change-ul. Any
 * other command goes to run_builtin, which matches simulated commands by path and exact signature
 * and falls back to scripts. When nothing answers, the default of the return type is replied. The
 * session's user level lives in level_.
 */
#include "processor.h"

#include "script.h"

#include <algorithm>
#include <cstdint>

namespace vu {

namespace {

Response reply(std::string text) {
    Response r;
    r.reply = std::move(text);
    return r;
}

Response error(const Status& st) { return reply(error_reply(st.code, st.text)); }

// Only the path is checked; the signature is not.
bool is_product_scan(const Command& c) { return c.path == "force-scan"; }

// The return kind and each argument kind must match exactly, in order. A command named "add" that
// takes reals does not match and falls through to later checks.
bool signature(const Command& c, std::initializer_list<Kind> args, Kind ret) {
    if (c.ret->kind != ret || c.args.size() != args.size()) return false;
    size_t n = 0;
    for (Kind k : args)
        if (c.args[n++].type->kind != k) return false;
    return true;
}

// Reads the argument tokens as the command's argument types; an atomic argument takes one token per member.
Status parse_args(const Command& c, const std::vector<std::string>& tokens, std::vector<Value>& out) {
    // For example, arguments (p: atomic of two members, n: integer) with tokens "1 2 5" parse "(1
    // 2)" and then "5". Surplus or missing tokens give kErrArgs, and the message counts declared
    // arguments, not tokens.
    size_t next = 0;
    for (const auto& a : c.args) {
        const Type& t = *a.type;
        size_t need = t.kind == Kind::Atomic ? t.members.size() : 1;
        if (next + need > tokens.size())
            return {kErrArgs, "Wrong number of arguments: expected " + std::to_string(c.args.size())};
        std::string why;
        std::optional<Value> v;
        if (t.kind == Kind::Atomic) {
            std::string list = "(";
            for (size_t n = 0; n < need; ++n)
                list += (n ? " " : "") + tokens[next + n];
            v = parse_value(t, list + ")", &why);
        } else {
            v = parse_value(t, tokens[next], &why);
        }
        if (!v) return {kErrValue, "Invalid argument '" + a.name + "': " + why};
        out.push_back(std::move(*v));
        next += need;
    }
    if (next != tokens.size())
        return {kErrArgs, "Wrong number of arguments: expected " + std::to_string(c.args.size())};
    return {};
}

} // namespace

// Moving to an equal or higher number, which means less privilege, needs no password. Moving lower
// needs an exact match: from 3, requesting 1 with a wrong password stays at 3.
int change_level(int current, int requested, const std::string& given, const std::string& password) {
    if (requested >= current) return requested;
    return given == password ? requested : current;
}

// Each simulated command applies only when its path and signature match; otherwise the checks
// continue and end in the script commands. nullopt means no reply was produced here.
std::optional<Response> run_builtin(Unit& unit, const Command& c, const std::vector<Value>& args,
                                    const std::string& input) {
    const std::string& p = c.path;
    Response r;
    if (p == "echo" && signature(c, {Kind::String}, Kind::String)) return reply(format_literal(args[0]));
    if (p == "add" && signature(c, {Kind::Integer, Kind::Integer}, Kind::Integer)) {
        // Wraps like the unit's 32-bit arithmetic instead of overflowing.
        auto sum = static_cast<std::uint32_t>(args[0].i) + static_cast<std::uint32_t>(args[1].i);
        return reply(std::to_string(static_cast<std::int32_t>(sum)));
    }
    if (p == "stream" && signature(c, {Kind::Integer}, Kind::Integer)) {
        // Counts outside 0..1000000 are refused before any output is built.
        if (args[0].i < 0 || args[0].i > 1000000) return error({kErrValue, "Line count out of range 0..1000000"});
        for (int n = 1; n <= args[0].i; ++n)
            r.output += "line " + std::to_string(n) + "\n";
        r.reply = std::to_string(args[0].i);
        return r;
    }
    if (p == "upload" && c.input == DataKind::Base64 && signature(c, {}, Kind::Integer))
        return reply(std::to_string(input.size()));
    if (p == "notes" && c.input == DataKind::Text && signature(c, {}, Kind::Integer))
        return reply(std::to_string(input.size()));
    if (p == "download" && c.output == DataKind::Base64 && signature(c, {Kind::Integer}, Kind::Integer)) {
        if (args[0].i < 0 || args[0].i > 16 * 1024 * 1024)
            return error({kErrValue, "Byte count out of range 0..16777216"});
        // The bytes run 0, 1, ..., 255 and then repeat, so a client can verify the decoded data.
        std::string bytes(static_cast<size_t>(args[0].i), '\0');
        for (size_t n = 0; n < bytes.size(); ++n)
            bytes[n] = static_cast<char>(n % 256);
        r.output = base64_lines(bytes);
        r.reply = std::to_string(args[0].i);
        return r;
    }
    // This matches on the path alone, whatever the arguments.
    if (p == "fail") return error({kErrFailed, "Command failed on purpose"});
    if (p == "sleep" && signature(c, {Kind::Integer}, Kind::Integer)) {
        if (args[0].i < 0 || args[0].i > 600000) return error({kErrValue, "Sleep time out of range 0..600000 ms"});
        // The delay is returned in the response rather than applied here.
        r.delay_ms = args[0].i;
        r.reply = "0";
        return r;
    }
    if (is_product_scan(c)) {
        for (int pc = 0; pc <= 100; pc += 25)
            r.output += "scan " + std::to_string(pc) + "%\n";
        r.output += "maximum power at poti position " + format_literal(*unit.get("poti-pos")) + "\n";
        // The scan reports progress lines and replies with the default of the command's return
        // type.
        r.reply = format_literal(default_value(*c.ret));
        return r;
    }
    if (p == "stepper:step" && signature(c, {}, Kind::Integer)) {
        const Value* pos = unit.get("stepper:pos");
        if (!pos || pos->kind != Kind::Integer) return std::nullopt;
        // The position wraps to 0 after INT32_MAX instead of overflowing.
        Value next = Value::integer(pos->i == INT32_MAX ? 0 : pos->i + 1);
        unit.set("stepper:pos", next);
        return reply(format_literal(next));
    }
    if (p == "stepper:set-counter-pos" && signature(c, {Kind::Integer, Kind::Integer}, Kind::Integer)) {
        // The stored value overrides the computed counter for that position.
        unit.counter_pos[args[0].i] = args[1].i;
        return reply("0");
    }
    if ((p == "counter-pos" || p == "starts-pos" || p == "errors-pos") &&
        signature(c, {Kind::Integer}, Kind::Integer)) {
        int pos = args[0].i;
        if (p == "counter-pos") {
            auto it = unit.counter_pos.find(pos);
            // Only the low 8 bits of the position are used: position 5, or 261, gives counter 135,
            // starts 27 and errors 2.
            return reply(std::to_string(it != unit.counter_pos.end() ? it->second : 100 + (pos & 0xFF) * 7));
        }
        if (p == "starts-pos") return reply(std::to_string(12 + (pos & 0xFF) * 3));
        return reply(std::to_string((pos & 0xFF) % 3));
    }
    return run_script_command(unit, c, args);
}

std::optional<Response> Processor::feed(std::string_view line) {
    switch (state_) {
    case State::Idle: {
        std::string why;
        auto r = parse_request(line, &why);
        if (!r) return error({kErrSyntax, "Syntax error"});
        if (r->verb == Request::Verb::Exec) {
            Response resp = start_exec(*r);
            // An exec that now waits for input or a password gets no reply yet.
            if (state_ != State::Idle) return std::nullopt;
            return resp;
        }
        return handle(*r);
    }
    case State::Input: {
        // base64 input ends at its "#", which follows the last characters on
        // the same line; text input ends at a line of its own
        auto hash = cmd_->input == DataKind::Base64 ? line.find('#') : (line == "#" ? 0 : std::string_view::npos);
        if (hash != std::string_view::npos) {
            if (!error_) input_ += line.substr(0, hash);
            state_ = State::Idle;
            return finish_exec();
        }
        // Past 64 MiB the input is dropped and an error is recorded, but lines are still consumed
        // until the terminator so that they are not read as requests.
        if (input_.size() + line.size() > 64 * 1024 * 1024) {
            error_ = Status{kErrValue, "Input data too long"};
            input_.clear();
        }
        if (!error_) {
            input_ += line;
            // Text input keeps its line breaks, while base64 lines are joined without separators.
            if (cmd_->input == DataKind::Text) input_ += '\n';
        }
        return std::nullopt;
    }
    // The whole line, unchanged, is taken as the password.
    case State::Password: state_ = State::Idle; return change_ul(args_[0].i, std::string(line));
    }
    return std::nullopt;
}

Response Processor::handle(const Request& r) {
    Value v;
    Status st;
    switch (r.verb) {
    case Request::Verb::ParamRef:
        st = unit_.read(r.path, level_, v);
        // With user levels, "ul" reports this session's level rather than the unit's stored value.
        if (st.ok() && unit_.has_user_levels() && r.path == "ul") v = Value::integer(level_);
        break;
    case Request::Verb::ParamGsv:
        st = unit_.read_set_value(r.path, level_, v);
        if (st.ok() && unit_.has_user_levels() && r.path == "ul") v = Value::integer(level_);
        break;
    case Request::Verb::ParamSet:
        st = unit_.write(r.path, level_, r.args[0]);
        // A successful write replies with the numeric status code.
        return st.ok() ? reply(std::to_string(st.code)) : error(st);
    case Request::Verb::Exec: break;
    }
    return st.ok() ? reply(format_literal(v)) : error(st);
}

Response Processor::start_exec(const Request& r) {
    cmd_ = unit_.model().command(r.path);
    // An unknown command is answered at once, so any input lines that follow it are read as
    // requests.
    if (!cmd_) return error({kErrNoSuch, "No such command"});
    args_.clear();
    input_.clear();
    error_.reset();
    // A higher number means less privilege: a service (1) command run at normal (3) is refused,
    // and a kNobody command is refused at every level.
    if (cmd_->exec_level < level_) {
        error_ = Status{kErrAccess, "Access denied"};
    } else {
        Status st = parse_args(*cmd_, r.args, args_);
        if (!st.ok()) error_ = st;
    }
    if (cmd_->input != DataKind::None) {
        // The input lines follow whatever the verdict; they are read up to "#" before answering.
        state_ = State::Input;
        return {};
    }
    // An empty password argument means the password follows on its own line.
    if (!error_ && unit_.has_user_levels() && cmd_->path == "change-ul" &&
        signature(*cmd_, {Kind::Integer, Kind::String}, Kind::Integer) && args_[1].bytes.empty()) {
        state_ = State::Password; // the password comes on its own line
        return {};
    }
    return finish_exec();
}

Response Processor::finish_exec() {
    // An error from the level check, argument parsing or oversized input is reported only now,
    // after any input has been consumed.
    if (error_) return error(*error_);
    if (unit_.refuse)
        if (Status st = unit_.refuse(cmd_->path, level_); !st.ok()) return error(st);
    std::string input = input_;
    if (cmd_->input == DataKind::Base64) {
        auto bytes = base64_decode(input_);
        if (!bytes) return error({kErrValue, "Invalid base64 input"});
        input = std::move(*bytes);
    }
    if (unit_.has_user_levels() && cmd_->path == "change-ul" &&
        signature(*cmd_, {Kind::Integer, Kind::String}, Kind::Integer))
        return change_ul(args_[0].i, args_[1].bytes);
    if (auto r = run_builtin(unit_, *cmd_, args_, input)) return *r;
    return reply(format_literal(default_value(*cmd_->ret)));
}

Response Processor::change_ul(int requested, const std::string& given) {
    // Callers pass levels straight from the client, so the range is checked here. The new level is
    // also stored in "ul", and the reply is the resulting level, which is unchanged after a wrong
    // password.
    if (requested < kInternal || requested > kNormal) return error({kErrValue, "User level out of range 0..3"});
    level_ = change_level(level_, requested, given, password_);
    unit_.set("ul", Value::integer(level_));
    return reply(std::to_string(level_));
}

} // namespace vu
