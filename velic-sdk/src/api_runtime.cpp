// Exported loop, callback, log, version and discovery functions.
#include "browse.h"
#include "log.h"
#include "runtime.h"
#include "velic_version.h"

using namespace velic;

extern "C" {

D_API int d_run(void) { return run_loop(); }
D_API int d_run_one(void) { return run_loop_one(); }
D_API int d_poll(void) { return poll_loop(); }
D_API int d_poll_one(void) { return poll_loop_one(); }
D_API void d_stop(void) { stop_loop(); }
// Always 1.
D_API int d_need_poll(void) { return 1; }

D_API d_req_callback d_set_req_callback(d_req_callback cb) { return set_req_callback(cb); }
D_API d_output_callback d_set_output_callback(d_output_callback cb) { return set_output_callback(cb); }
D_API d_comm_callback d_set_comm_callback(d_comm_callback cb) { return set_comm_callback(cb); }
D_API int d_set_req_cancel_mode(int mode) { return set_cancel_mode(mode); }

D_API d_log_callback d_set_log_callback(d_log_callback cb) { return set_log_callback(cb); }
D_API int d_set_log_level(int level) { return set_log_threshold(level); }

D_API const char* d_version(void) { return VELIC_SDK_VERSION; }

D_API const char* d_check_version(unsigned major, unsigned minor) {
    // Only the low 16 bits count, so 0x10001 is compared as 1.
    major &= 0xFFFFu;
    minor &= 0xFFFFu;
    // With an SDK at 2.5, asking for 2.3 passes, 2.7 is too old, and 3.0 or 1.9 is a major
    // mismatch.
    if (major > VELIC_SDK_VERSION_MAJOR) return "SDK version too old (major mismatch)";
    if (major < VELIC_SDK_VERSION_MAJOR) return "SDK version too new (major mismatch)";
    if (minor > VELIC_SDK_VERSION_MINOR) return "SDK version too old (minor mismatch)";
    return nullptr;
}

// A null address is treated as empty.
D_API d_req* d_browse_async(const char* address, int flag) { return start_browse(address ? address : "", flag); }

} // extern "C"
