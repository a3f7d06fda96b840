// The SDK's single log hook.
#pragma once

#include "velic.h"

#include <string>

namespace velic {

// Calls the installed callback when level reaches the threshold.
void log(int level, d_req* req, d_object* obj, const std::string& message);
bool log_enabled(int level);
// Install the callback and return the one before.
d_log_callback set_log_callback(d_log_callback cb);
// Set the threshold (clamped to 0..4) and return the one before.
int set_log_threshold(int level);

} // namespace velic
