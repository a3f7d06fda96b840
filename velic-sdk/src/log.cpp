#include "log.h"

#include "velic_version.h"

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

} // namespace velic

extern "C" {

D_API d_log_callback d_set_log_callback(d_log_callback cb) { return velic::g_callback.exchange(cb); }

D_API int d_set_log_level(int level) {
    if (level < 0) level = 0;
    if (level > 4) level = 4;
    return velic::g_threshold.exchange(level);
}

D_API const char* d_version(void) { return VELIC_SDK_VERSION; }

D_API const char* d_check_version(unsigned major, unsigned minor) {
    major &= 0xFFFFu;
    minor &= 0xFFFFu;
    if (major > VELIC_SDK_VERSION_MAJOR) return "SDK version too old (major mismatch)";
    if (major < VELIC_SDK_VERSION_MAJOR) return "SDK version too new (major mismatch)";
    if (minor > VELIC_SDK_VERSION_MINOR) return "SDK version too old (minor mismatch)";
    return nullptr;
}

} // extern "C"
