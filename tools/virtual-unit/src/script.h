// A script kept on the unit: a compound parameter with the members "text" (string or binary) and
// "running" (boolean), and the commands "read", "store", "start" and "stop" beside them.
#pragma once

#include "processor.h"

namespace vu {

// Longest script the unit keeps; a longer one is refused like a full script memory.
constexpr std::size_t kMaxScriptBytes = 4096;

// The reply of a script command (PREFIX:read, PREFIX:store, PREFIX:start, PREFIX:stop whose
// PREFIX:text exists); nullopt for any other command.
std::optional<Response> run_script_command(Unit& unit, const Command& cmd, const std::vector<Value>& args);

} // namespace vu
