/*
 * Writes each message as a single line on stderr. Control characters are escaped or replaced so
 * that one message can never split into several lines. Under journald the line is prefixed with
 * the numeric syslog priority, and elsewhere with the program name and the level word. A mutex
 * serializes the write and flush across threads.
 */
#include "log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velic_bridge {

namespace {
std::atomic<bool> g_verbose{false};
std::mutex g_mutex;

const char* name(Level level) {
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::notice: return "notice";
    case Level::warning: return "warning";
    case Level::error: return "error";
    }
    return "log";
}
} // namespace

void set_verbose(bool v) { g_verbose = v; }
bool verbose() { return g_verbose; }

void log(Level level, const std::string& message) {
    // Levels are syslog priorities, where a lower number is more severe, so debug (7) and info (6)
    // are dropped unless verbose, while notice, warning and error always pass.
    if (level >= Level::info && !g_verbose) return;
    std::string line;
    line.reserve(message.size() + 32);
    for (char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if ((unsigned char)c < 0x20 || c == 0x7f)
            line += '?';
        else
            line += c;
    }
    // Looked up once, at the first call; the initialization of a function-local static is
    // thread-safe.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (journal)
        std::fprintf(stderr, "<%d>%s\n", int(level), line.c_str());
    else
        std::fprintf(stderr, "velic-bridge: %s: %s\n", name(level), line.c_str());
    std::fflush(stderr);
}

} // namespace velic_bridge
