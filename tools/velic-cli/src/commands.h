// The subcommands. Each returns the exit status or throws Failure.
#pragma once

#include "session.h"

#include <string>
#include <vector>

namespace velic_cli {

using Words = std::vector<std::string>;

struct WatchOptions {
    double interval_ms = 1000;
    double threshold = 0;
    long count = 0;         // 0: until interrupted
    bool reconnect = false; // connect again when the line drops, instead of ending
    double duration = 0;    // seconds; 0: until interrupted
    bool csv = false;       // CSV lines "time,path,value" instead of text or JSON
    std::string output;     // with csv: daily files velic-YYYY-MM-DD.csv in this directory; empty: stdout
};

struct DiscoverOptions {
    double timeout = 2; // seconds; infinity: until interrupted
    long count = 0;     // 0: until the time-out
};

int run_tree(Session& s, const Words& paths, bool paths_only);
int run_get(Session& s, const Words& paths);
int run_set(Session& s, const Words& args);
int run_exec(Session& s, const Words& args, const std::string& input_file);
int run_watch(Session& s, const Words& paths, const WatchOptions& w);
int run_discover(Session& s, const Words& args, const DiscoverOptions& d);

} // namespace velic_cli
