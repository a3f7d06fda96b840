/*
 * Converts between the owned Value and the SDK's d_value, reads command-line words as values of a
 * given or guessed kind, and renders values for people or as JSON. from_sdk copies recursively, so
 * results outlive SDK slots, while to_sdk returns a new d_value owned through ValueDeleter.
 * Numbers and printable text come from velic_record, so screen output and recordings agree.
 */
#include "values.h"

#include <velic_record.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace velic_cli {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::optional<bool> read_bool(const std::string& word) {
    std::string w = lower(word);
    if (w == "on" || w == "true" || w == "1" || w == "#t" || w == "yes") return true;
    if (w == "off" || w == "false" || w == "0" || w == "#f" || w == "no") return false;
    return std::nullopt;
}

// Decimal, or hexadecimal after "0x"; the unit's integers are 32 bits wide.
std::optional<long long> read_int(const std::string& word) {
    // The sign is removed by hand because from_chars on an unsigned type rejects '-'; the
    // magnitude is then checked against the limit for its sign, so "-0x80000000" gives -2147483648
    // while "2147483648" fails. A bare "0x" stays base 10 and fails on the leftover "x".
    std::string_view w(word);
    bool negative = false;
    if (!w.empty() && (w.front() == '+' || w.front() == '-')) {
        negative = w.front() == '-';
        w.remove_prefix(1);
    }
    int base = 10;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        base = 16;
        w.remove_prefix(2);
    }
    if (w.empty()) return std::nullopt;
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v, base);
    if (ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
    if (v > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    return negative ? -(long long)v : (long long)v;
}

// A leading '+' is dropped because from_chars rejects it; trailing text such as "2.5s" fails the
// end check, while "inf" and "nan" parse.
std::optional<double> read_real(const std::string& word) {
    std::string_view w(word);
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (w.empty() || ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
    return v;
}

// Spaces and colons are ignored, so "0a:ff" gives the bytes 0x0a 0xff; an odd digit count or a
// non-hex character gives nullopt.
std::optional<std::string> read_hex(const std::string& word) {
    std::string digits;
    for (char c : word)
        if (c != ' ' && c != ':') digits += c;
    if (digits.size() % 2) return std::nullopt;
    std::string bytes;
    for (std::size_t n = 0; n < digits.size(); n += 2) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(digits.data() + n, digits.data() + n + 2, v, 16);
        if (ec != std::errc() || end != digits.data() + n + 2) return std::nullopt;
        bytes += char(v);
    }
    return bytes;
}

// Numbers and text read the same in every output, recordings included.
std::string real_text(double r) { return velic_record::number_text(r); }

// Lowercase, high nibble first: the inverse of read_hex, so the bytes 0x0a 0xff give "0aff".
std::string hex_text(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

using velic_record::utf8_sequence;

void hex_escape(std::string& out, const char* prefix, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += prefix;
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Whole seconds go to gmtime_r or localtime_r, and the millisecond remainder is appended after
// strftime's text: ms 1500 in UTC gives "1970-01-01T00:00:01.500Z".
std::string time_text(long long ms, bool utc) {
    std::time_t secs = std::time_t(ms / 1000);
    std::tm tm{};
    if (utc)
        gmtime_r(&secs, &tm);
    else
        localtime_r(&secs, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, utc ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03d%s", int(ms % 1000), utc ? "Z" : "");
    return buf;
}

} // namespace

Value Value::error(int code, std::string text) {
    Value v;
    v.kind = D_ERROR;
    v.code = code;
    v.s = std::move(text);
    return v;
}

// A null pointer gives D_EMPTY with stamp -1; a null error text becomes empty, and kinds not
// listed keep only kind and stamp.
Value from_sdk(const d_value* v) {
    Value out;
    if (!v) return out;
    out.kind = d_value_type(v);
    out.stamp_ms = d_value_timestamp(v);
    switch (out.kind) {
    case D_BOOL: out.b = d_value_bool(v) != 0; break;
    case D_INT: out.i = d_value_int(v); break;
    case D_REAL: out.r = d_value_real(v); break;
    case D_STRING:
    case D_BINARY: out.s.assign(d_value_str(v), d_value_len(v)); break;
    case D_ATOMIC:
        for (unsigned n = 0; n < d_value_atomic_size(v); ++n)
            out.items.push_back(from_sdk(d_value_atomic_element_const(v, n)));
        break;
    case D_ERROR:
        out.code = d_value_error_code(v);
        out.s = d_value_error_text(v) ? d_value_error_text(v) : "";
        break;
    default: break;
    }
    return out;
}

// Fills an SDK value in place, so that atomic elements can be written too.
static void fill(d_value* target, const Value& v) {
    // Only scalar kinds are written; other kinds leave target as the SDK made it. Integers are
    // narrowed to int, which read_int's range fits.
    switch (v.kind) {
    case D_BOOL: d_value_set_bool(target, v.b); break;
    case D_INT: d_value_set_int(target, int(v.i)); break;
    case D_REAL: d_value_set_real(target, v.r); break;
    case D_STRING: d_value_set_str(target, v.s.c_str()); break;
    case D_BINARY: d_value_set_bin(target, v.s.data(), unsigned(v.s.size())); break;
    default: break;
    }
}

// An atomic value gets an SDK atomic of the same size whose elements are filled in place.
SdkValue to_sdk(const Value& v) {
    if (v.kind != D_ATOMIC) {
        SdkValue out(d_value_new());
        fill(out.get(), v);
        return out;
    }
    SdkValue out(d_value_atomic_new(unsigned(v.items.size())));
    for (std::size_t n = 0; n < v.items.size(); ++n) fill(d_value_atomic_element(out.get(), unsigned(n)), v.items[n]);
    return out;
}

// why is cleared first and is non-empty exactly when nullopt comes back. Kinds without a case,
// D_EMPTY and D_ERROR among them, ignore the kind and fall back to guess_word.
std::optional<Value> parse_word(int kind, const std::string& word, std::string& why) {
    Value v;
    v.kind = kind;
    why.clear();
    switch (kind) {
    case D_BOOL:
        if (auto b = read_bool(word)) v.b = *b;
        else why = "expected a boolean (on, off, true, false, 1, 0, #t, #f)";
        break;
    case D_INT:
        if (auto i = read_int(word)) v.i = *i;
        else why = "expected an integer from -2147483648 to 2147483647";
        break;
    case D_REAL:
        if (auto r = read_real(word)) v.r = *r;
        else why = "expected a real number";
        break;
    case D_STRING: v.s = word; break;
    case D_BINARY:
        if (auto bytes = read_hex(word)) v.s = *bytes;
        else why = "expected bytes as pairs of hex digits";
        break;
    case D_VOID:
    case D_ATOMIC:
    case D_COMPOUND: why = std::string("a ") + kind_name(kind) + " value cannot be written as one word"; break;
    default: return guess_word(word);
    }
    if (!why.empty()) return std::nullopt;
    return v;
}

// The order settles ambiguous words: only #t, #f, true and false are booleans, so "1" is an int
// and "on" a string; "1e3" fails read_int and becomes the real 1000; "inf" parses as a real but
// holds no digit, so it stays a string.
Value guess_word(const std::string& word) {
    Value v;
    std::string w = lower(word);
    if (w == "#t" || w == "#f" || w == "true" || w == "false") {
        v.kind = D_BOOL;
        v.b = w == "#t" || w == "true";
    } else if (auto i = read_int(word)) {
        v.kind = D_INT;
        v.i = *i;
    } else if (auto r = read_real(word); r && word.find_first_of("0123456789") != std::string::npos) {
        v.kind = D_REAL;
        v.r = *r;
    } else {
        v.kind = D_STRING;
        v.s = word;
    }
    return v;
}

const char* kind_name(int kind) {
    switch (kind) {
    case D_EMPTY: return "empty";
    case D_VOID: return "void";
    case D_BOOL: return "bool";
    case D_INT: return "int";
    case D_REAL: return "real";
    case D_STRING: return "string";
    case D_BINARY: return "binary";
    case D_ATOMIC: return "atomic";
    case D_COMPOUND: return "compound";
    case D_ERROR: return "error";
    default: return "unknown";
    }
}

const char* level_name(int level) {
    switch (level) {
    case D_UL_INTERNAL: return "internal";
    case D_UL_SERVICE: return "service";
    case D_UL_MAINTENANCE: return "maintenance";
    case D_UL_NORMAL: return "normal";
    default: return "nobody";
    }
}

const char* object_kind_name(int kind) {
    switch (kind) {
    case D_PARAM: return "param";
    case D_COMMAND: return "command";
    case D_SUBSYSTEM: return "subsystem";
    case D_SYSTEM: return "system";
    default: return "unknown";
    }
}

// Strings inside an atomic are quoted before shown(), so an element holding a space stays one
// element once the elements are joined.
static std::string human_element(const Value& v) { return v.kind == D_STRING ? shown(quoted(v.s)) : human(v); }

std::string human(const Value& v) {
    switch (v.kind) {
    case D_EMPTY: return "(no value)";
    case D_VOID: return "()";
    case D_BOOL: return v.b ? "true" : "false";
    case D_INT: return std::to_string(v.i);
    case D_REAL: return real_text(v.r);
    case D_STRING: return shown(v.s);
    case D_BINARY: return hex_text(v.s);
    case D_ATOMIC: {
        std::string out;
        for (const Value& e : v.items) out += (out.empty() ? "" : " ") + human_element(e);
        return out;
    }
    case D_ERROR: return "error " + std::to_string(v.code) + ": " + shown(v.s);
    default: return "(unknown kind " + std::to_string(v.kind) + ")";
    }
}

std::string shown(std::string_view text, bool keep_lines) { return velic_record::printable(text, keep_lines); }

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (std::size_t n = 0; n < s.size();) {
        unsigned char c = (unsigned char)s[n];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++n;
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            ++n;
        } else if (std::size_t len = c >= 0x80 ? utf8_sequence(s.substr(n)) : 0) {
            out.append(s.substr(n, len));
            n += len;
        } else {
            // Control characters (line ends too, so one object stays on one
            // line) and bytes that are not UTF-8.
            hex_escape(out, "\\u00", c);
            ++n;
        }
    }
    return out + "\"";
}

// Infinities and NaN become null because JSON has no number for them. The comma goes in once out
// holds more than "[", so items 1 and 2 give [1,2].
std::string json(const Value& v) {
    switch (v.kind) {
    case D_BOOL: return v.b ? "true" : "false";
    case D_INT: return std::to_string(v.i);
    case D_REAL: return std::isfinite(v.r) ? real_text(v.r) : "null";
    case D_STRING: return json_string(v.s);
    case D_BINARY: return json_string(hex_text(v.s));
    case D_ATOMIC: {
        std::string out = "[";
        for (const Value& e : v.items) out += (out.size() > 1 ? "," : "") + json(e);
        return out + "]";
    }
    case D_ERROR: return "{\"code\":" + std::to_string(v.code) + ",\"text\":" + json_string(v.s) + "}";
    default: return "null";
    }
}

std::string utc_time(long long ms) { return time_text(ms, true); }
std::string local_time(long long ms) { return time_text(ms, false); }

// Wall-clock milliseconds since 1970, the scale that stamp_ms and the time functions use.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace velic_cli
