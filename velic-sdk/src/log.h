// The SDK's single log hook.
#pragma once

#include "velic.h"

#include <string>

namespace velic {

// Calls the installed callback when level reaches the threshold.
void log(int level, d_req* req, d_object* obj, const std::string& message);
bool log_enabled(int level);

} // namespace velic
