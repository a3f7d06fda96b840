// Log lines on stderr. Under systemd (JOURNAL_STREAM set) each line starts
// with its syslog priority ("<4>"), which journald takes as the level;
// elsewhere with "velic-bridge: warning: ".
#pragma once

#include <string>

namespace velic_bridge {

enum class Level { debug = 7, info = 6, notice = 5, warning = 4, error = 3 };

void set_verbose(bool verbose);
bool verbose();
// Thread-safe; one line per call (line ends inside become "\n").
void log(Level level, const std::string& message);

} // namespace velic_bridge
