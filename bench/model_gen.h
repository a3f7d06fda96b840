// Generated model descriptions for the benchmarks.
#pragma once

#include <string>

namespace bench {

// A flat unit: the integer "count" and integers "p0000".."p(n-1)", so that
// many requests can name different parameters.
std::string int_model_xml(int n);

// A model of exactly `params` parameter objects (members of compound
// parameters count, as they become objects of their own) spread over nested
// subsystems, with compound and atomic types, commands and descriptions.
std::string scale_model_xml(int params);

// Writes text to a new file in the temporary directory; returns its path.
std::string write_temp_file(const std::string& text, const char* stem);

} // namespace bench
