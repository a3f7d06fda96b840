/*
 * Converts between the SDK's values and JSON, and provides the text encodings used around them:
 * percent-escaping a path into one MQTT topic level and back, strict base64 for binary data, and
 * UTC timestamps with milliseconds. value_json walks an SDK value to JSON, recursing into atomic
 * elements. value_from_json goes the other way through the shared fill helper, which checks the
 * JSON's type and range for the expected kind before it writes anything. On failure, fill leaves
 * the reason in why.
 */
#include "codec.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace velic_bridge {

namespace {

// Every byte above 127 falls outside this set, so a multibyte UTF-8 character in a path is escaped
// one byte at a time.
bool topic_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
           c == '_' || c == '-';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A character's position in this table is its 6-bit value; b64_digit is the inverse lookup and
// gives -1 for '=' and any other character.
const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Fills target (a fresh value or an atomic element) from a JSON scalar.
bool fill(d_value* target, int kind, const json& j, std::string& why) {
    // Each case checks the JSON type before touching target, so a failed fill leaves target
    // unchanged; "return why = ..., false" sets the reason and then returns false.
    switch (kind) {
    case D_BOOL:
        if (!j.is_boolean()) return why = "expected true or false", false;
        d_value_set_bool(target, j.get<bool>());
        return true;
    case D_INT: {
        if (!j.is_number_integer()) return why = "expected an integer", false;
        // The range is checked on the 64-bit value before narrowing. For example, 4294967295
        // parses as unsigned and is refused, and -5 passes. A JSON 3.0 is not an integer and fails
        // above.
        bool fits = j.is_number_unsigned() ? j.get<std::uint64_t>() <= 2147483647u
                                           : j.get<std::int64_t>() >= -2147483648LL &&
                                                 j.get<std::int64_t>() <= 2147483647LL;
        if (!fits) return why = "expected an integer from -2147483648 to 2147483647", false;
        d_value_set_int(target, int(j.get<std::int64_t>()));
        return true;
    }
    case D_REAL: {
        if (!j.is_number()) return why = "expected a number", false;
        double r = j.get<double>();
        if (!std::isfinite(r)) return why = "expected a finite number", false;
        d_value_set_real(target, r);
        return true;
    }
    case D_STRING: {
        if (!j.is_string()) return why = "expected a string", false;
        const std::string& s = j.get_ref<const std::string&>();
        // The SDK receives the text through c_str, which would cut it short at the first NUL.
        if (s.find('\0') != std::string::npos) return why = "a string must not hold a NUL character", false;
        d_value_set_str(target, s.c_str());
        return true;
    }
    case D_BINARY: {
        if (!j.is_string()) return why = "expected base64 text", false;
        auto bytes = base64_decode(j.get_ref<const std::string&>());
        if (!bytes) return why = "expected base64 text", false;
        d_value_set_bin(target, bytes->data(), unsigned(bytes->size()));
        return true;
    }
    // D_ATOMIC also lands here; value_from_json builds atomic values itself and calls fill only
    // for their elements.
    default: return why = "a value of this type cannot be written", false;
    }
}

} // namespace

// Each unsafe byte becomes three characters, so the reserve is only a lower bound. Example: "a/b"
// becomes "a%2Fb", because '/' is 0x2F, giving the digits 2 and F.
std::string topic_encode(std::string_view path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (topic_safe(c)) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> topic_decode(std::string_view level) {
    std::string out;
    for (std::size_t n = 0; n < level.size(); ++n) {
        char c = level[n];
        if (c == '%') {
            // A '%' needs two more characters: in "ab%4" (size 4) the '%' is at n=2 and 2+2>=4 is
            // true, so the escape is refused.
            if (n + 2 >= level.size()) return std::nullopt;
            int hi = hex_digit(level[n + 1]), lo = hex_digit(level[n + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            n += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Each full 3-byte group gives four characters. A leftover of one byte gives two characters plus
// "==", and a leftover of two bytes gives three characters plus "=". Example: "M" (77) gives 19
// and 16, which is "TQ==".
std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t n = 0;
    for (; n + 3 <= bytes.size(); n += 3) {
        unsigned v = (unsigned char)bytes[n] << 16 | (unsigned char)bytes[n + 1] << 8 | (unsigned char)bytes[n + 2];
        out += b64[v >> 18];
        out += b64[(v >> 12) & 63];
        out += b64[(v >> 6) & 63];
        out += b64[v & 63];
    }
    if (bytes.size() - n == 1) {
        unsigned v = (unsigned char)bytes[n] << 16;
        out += b64[v >> 18];
        out += b64[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - n == 2) {
        unsigned v = (unsigned char)bytes[n] << 16 | (unsigned char)bytes[n + 1] << 8;
        out += b64[v >> 18];
        out += b64[(v >> 12) & 63];
        out += b64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Only the last group may carry padding, because '=' anywhere else fails b64_digit. Padded
// positions count as zero and their bytes are not emitted. Example: "TQ==" gives pad 2 and
// d={19,16,0,0}, and v>>16 is 77, which is one byte, 'M'.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t n = 0; n < text.size(); n += 4) {
        bool last = n + 4 == text.size();
        int pad = last ? (text[n + 3] == '=') + (text[n + 2] == '=') : 0;
        if (pad == 1 && text[n + 2] == '=') return std::nullopt; // "x=y=" is no padding
        int d[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((d[k] = b64_digit(text[n + k])) < 0) return std::nullopt;
        for (int k = 4 - pad; k < 4; ++k) d[k] = 0;
        unsigned v = unsigned(d[0]) << 18 | unsigned(d[1]) << 12 | unsigned(d[2]) << 6 | unsigned(d[3]);
        out += char(v >> 16);
        if (pad < 2) out += char((v >> 8) & 255);
        if (pad < 1) out += char(v & 255);
    }
    return out;
}

// Whole seconds go through gmtime_r and strftime, and the millisecond remainder is appended into
// the rest of the buffer. Example: 1500 gives "1970-01-01T00:00:01.500Z".
std::string utc_time(long long ms) {
    std::time_t secs = std::time_t(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03dZ", int(ms % 1000));
    return buf;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A null pointer and any type not listed become JSON null. An error value with no text still gives
// an object, with "text" empty.
json value_json(const d_value* v) {
    if (!v) return nullptr;
    switch (d_value_type(v)) {
    case D_BOOL: return d_value_bool(v) != 0;
    case D_INT: return d_value_int(v);
    case D_REAL: {
        double r = d_value_real(v);
        return std::isfinite(r) ? json(r) : json(nullptr);
    }
    // The length comes from the SDK rather than from a NUL, so embedded NULs are kept; invalid
    // UTF-8 is replaced only when dump runs.
    case D_STRING: return std::string(d_value_str(v), d_value_len(v));
    case D_BINARY: return base64_encode(std::string_view(d_value_bin(v), d_value_len(v)));
    case D_ATOMIC: {
        json items = json::array();
        for (unsigned n = 0; n < d_value_atomic_size(v); ++n) items.push_back(value_json(d_value_atomic_element_const(v, n)));
        return items;
    }
    case D_ERROR: return error_json(d_value_error_code(v), d_value_error_text(v) ? d_value_error_text(v) : "");
    default: return nullptr;
    }
}

json error_json(int code, const std::string& text) { return json{{"code", code}, {"text", text}}; }

// Indent -1 gives a single line, and the replace handler turns invalid UTF-8 into U+FFFD instead
// of throwing.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

bool fill_value(d_value* target, int kind, const json& j, std::string& why) {
    why.clear();
    return fill(target, kind, j, why);
}

SdkValue value_from_json(int kind, const json& j, std::string& why) {
    why.clear();
    if (kind == D_ATOMIC) {
        if (!j.is_array()) return why = "expected an array", nullptr;
        SdkValue out(d_value_atomic_new(unsigned(j.size())));
        for (std::size_t n = 0; n < j.size(); ++n) {
            const json& e = j[n];
            // The interface gives no element types: each element takes the
            // kind its JSON has.
            int element = e.is_boolean() ? D_BOOL
                          : e.is_number_integer() ? D_INT
                          : e.is_number() ? D_REAL
                          : e.is_string() ? D_STRING
                                          : D_EMPTY;
            // The element's index prefixes the reason. Example: ["a", 5000000000] gives "element
            // 1: expected an integer from ...". An empty why means the D_EMPTY case. The partly
            // built out is freed by its deleter when nullptr is returned.
            if (element == D_EMPTY || !fill(d_value_atomic_element(out.get(), unsigned(n)), element, e, why)) {
                why = "element " + std::to_string(n) + ": " + (why.empty() ? "expected a boolean, number or string" : why);
                return nullptr;
            }
        }
        return out;
    }
    SdkValue out(d_value_new());
    if (!fill(out.get(), kind, j, why)) return nullptr;
    return out;
}

} // namespace velic_bridge
