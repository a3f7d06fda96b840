/*
 * Handles the commands of a script compound by splitting the command path at its last colon: the
 * prefix names the compound and the suffix is the verb. A command qualifies only if PREFIX:text
 * exists as a string or binary value and the command's declared arguments and return kind fit the
 * verb. Any other command gives nullopt, so the caller can handle it another way.
 */
#include "script.h"

namespace vu {

namespace {

bool returns(const Command& c, Kind kind) { return c.ret && c.ret->kind == kind; }

} // namespace

std::optional<Response> run_script_command(Unit& unit, const Command& c, const std::vector<Value>& args) {
    const auto colon = c.path.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string prefix = c.path.substr(0, colon + 1);
    const std::string verb = c.path.substr(colon + 1);
    const Value* text = unit.get(prefix + "text");
    if (!text || (text->kind != Kind::String && text->kind != Kind::Binary)) return std::nullopt;

    if (verb == "read" && c.args.empty() && returns(c, text->kind)) return Response{{}, format_literal(*text)};
    if (verb == "store" && args.size() == 1 && args[0].kind == text->kind && returns(c, Kind::Integer)) {
        if (args[0].bytes.size() > kMaxScriptBytes)
            return Response{{}, error_reply(kErrValue, "Script too long (at most " + std::to_string(kMaxScriptBytes) +
                                                           " bytes)")};
        unit.set(prefix + "text", args[0]);
        return Response{{}, "0"};
    }
    if ((verb == "start" || verb == "stop") && c.args.empty() && returns(c, Kind::Integer)) {
        const Value* running = unit.get(prefix + "running");
        // running changes only if it exists as a boolean, but the reply is "0" either way.
        if (running && running->kind == Kind::Boolean) unit.set(prefix + "running", Value::boolean(verb == "start"));
        return Response{{}, "0"};
    }
    return std::nullopt;
}

} // namespace vu
