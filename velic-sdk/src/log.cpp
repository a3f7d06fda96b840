/*
 * One process-wide callback and level threshold live in atomics, so any thread may log or change
 * either without a lock; a message goes out only when a callback is set and its level reaches the
 * threshold.
 */
#include "log.h"

#include <atomic>

namespace velic {
namespace {
std::atomic<d_log_callback> g_callback{nullptr};
std::atomic<int> g_threshold{D_LOG_WARNING};
} // namespace

bool log_enabled(int level) { return g_callback.load(std::memory_order_relaxed) && level >= g_threshold.load(); }

void log(int level, d_req* req, d_object* obj, const std::string& message) {
    d_log_callback cb = g_callback.load();
    if (cb && level >= g_threshold.load()) cb(level, req, obj, message.c_str());
}

d_log_callback set_log_callback(d_log_callback cb) { return g_callback.exchange(cb); }

int set_log_threshold(int level) {
    if (level < 0) level = 0;
    if (level > 4) level = 4;
    return g_threshold.exchange(level);
}

} // namespace velic
