// Log lines go to stderr (stdout is kept for the readiness lines and control answers).
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace vu {

inline bool& log_quiet() {
    static bool quiet = false;
    return quiet;
}

template <typename... T> void log(const T&... parts) {
    if (log_quiet()) return;
    std::ostringstream s;
    (s << ... << parts);
    std::cerr << "virtual-unit: " << s.str() << std::endl;
}

// With --trace every telegram received is written to stderr as "trace cmd TEXT" or
// "trace mon TEXT", whatever --quiet says, so that tests can see what a client sent.
inline bool& trace_enabled() {
    static bool on = false;
    return on;
}

inline std::string printable(const std::string& bytes, size_t max = 200);

inline void trace(const char* line, const std::string& text) {
    if (!trace_enabled()) return;
    std::cerr << "trace " << line << " " << printable(text, std::string::npos) << std::endl;
}

// Printable form of received bytes for log lines.
inline std::string printable(const std::string& bytes, size_t max) {
    std::string out;
    for (unsigned char c : bytes.substr(0, max)) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (bytes.size() > max) out += "...";
    return out;
}

} // namespace vu
