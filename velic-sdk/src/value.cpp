#include "value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

// 0 for any value whose content is not an error.
std::int32_t d_value::error_code() const {
    if (auto e = std::get_if<velic::error_content>(&content)) return e->code;
    return 0;
}

// Returns a static empty string for non-errors, so the reference stays valid.
const std::string& d_value::error_text() const {
    static const std::string none;
    if (auto e = std::get_if<velic::error_content>(&content)) return e->text;
    return none;
}

namespace velic {

namespace {

// Folds ASCII letters only, the same in every locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts one leading '+' or '-' and then digits to the end: "+5" gives 5, while "+", " 5" and
// values beyond the int32 range are refused.
bool parse_int(std::string_view s, std::int32_t& out) {
    if (s.empty()) return false;
    std::size_t start = 0;
    if (s[0] == '+') start = 1;
    // from_chars takes "-" itself but would also take "+-5" after our skip.
    if (start < s.size() && !(s[start] >= '0' && s[start] <= '9') && !(start == 0 && s[0] == '-')) return false;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

// Handles signs and the names nan, nan(...), inf and infinity itself, ignoring case, and hands
// from_chars only the unsigned body; "-0" gives negative zero.
bool parse_real(std::string_view s, double& out) {
    if (iequals(s, "nan")) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (iequals(s, "-nan")) {
        out = -std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity")) {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (iequals(body, "nan") || (istarts_with(body, "nan(") && body.back() == ')')) {
        out = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    // A second sign, as in "+-1", is refused.
    if (body.empty() || body[0] == '+' || body[0] == '-') return false;
    char last = s.back();
    if (last == '+' || last == '-' || last == 'e' || last == 'E') return false;
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ec != std::errc() || ptr != body.data() + body.size()) return false;
    out = negative ? -v : v;
    return true;
}

std::string unescape_string(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    std::size_t i = 0;
    while (i < inner.size()) {
        // copy the run up to the next backslash at once
        std::size_t slash = inner.find('\\', i);
        if (slash == std::string_view::npos || slash + 1 >= inner.size()) {
            out.append(inner.data() + i, inner.size() - i);
            break;
        }
        out.append(inner.data() + i, slash - i);
        i = slash;
        char n = inner[i + 1];
        switch (n) {
        case '"': out.push_back('"'); i += 2; break;
        case '\\': out.push_back('\\'); i += 2; break;
        case 'n': out.push_back('\n'); i += 2; break;
        case 'r': out.push_back('\r'); i += 2; break;
        case 't': out.push_back('\t'); i += 2; break;
        case 'x': {
            int hi = i + 2 < inner.size() ? hex_digit(inner[i + 2]) : -1;
            int lo = i + 3 < inner.size() ? hex_digit(inner[i + 3]) : -1;
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 4;
            } else {
                out.push_back('\\'); // kept; the next character is read normally
                i += 1;
            }
            break;
        }
        default:
            out.push_back('\\');
            i += 1;
            break;
        }
    }
    return out;
}

// Bytes that a string literal writes escaped.
struct escape_table {
    // Set for bytes below 0x20 or from 0x80, the double quote and the backslash.
    bool needs[256];
    constexpr escape_table() : needs() {
        for (int c = 0; c < 256; ++c) needs[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    }
};
constexpr escape_table k_escape;

// Appends plain runs whole and escapes the rest: tab, LF, CR, quote and backslash by letter, any
// other byte as \x with two uppercase hex digits, which unescape_string reads back. A multibyte
// UTF-8 character thus becomes one \x escape per byte.
void escape_string(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    out.reserve(out.size() + bytes.size() + 8);
    std::size_t run = 0; // start of the plain run not yet written
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!k_escape.needs[c]) continue;
        out.append(bytes.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: {
            char hex[4] = {'\\', 'x', digits[c >> 4], digits[c & 0xF]};
            out.append(hex, 4);
        }
        }
    }
    out.append(bytes.data() + run, bytes.size() - run);
}

// White space skipped by base64_decode.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

d_value make_error(std::int32_t code, std::string text) {
    d_value v;
    v.set_error(code, std::move(text));
    return v;
}

// The codec is table-driven rather than built on iterator adaptors: values
// and command data run through it at every request, and the adaptors cost
// several times as much per byte.
namespace {
// The standard base64 alphabet; a symbol's index is its 6-bit value.
constexpr char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct decode_table {
    signed char value[256];
    // Every byte outside the alphabet maps to -1.
    constexpr decode_table() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(k_b64[i])] = static_cast<signed char>(i);
    }
};
constexpr decode_table k_b64_decode;
} // namespace

// The output is sized for whole groups and filled with '=', so a tail of one or two bytes leaves
// two or one '=' of padding untouched. 4 bytes give 8 characters: one full group, two symbols for
// the last byte, then "==".
std::string base64_encode(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0, o = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        out[o++] = k_b64[v >> 18];
        out[o++] = k_b64[(v >> 12) & 63];
        out[o++] = k_b64[(v >> 6) & 63];
        out[o++] = k_b64[v & 63];
    }
    if (i < n) {
        unsigned v = unsigned(in[i]) << 16 | (i + 1 < n ? unsigned(in[i + 1]) << 8 : 0u);
        out[o++] = k_b64[v >> 18];
        out[o++] = k_b64[(v >> 12) & 63];
        if (i + 1 < n) out[o++] = k_b64[(v >> 6) & 63];
    }
    return out;
}

// acc is never masked: unsigned wraparound keeps its low bits right, and only those are read. Two
// symbols and "==" give 12 bits, one byte, and the fourth character completes the group; leftover
// bits under 8 are dropped.
std::string base64_decode(std::string_view text) {
    // White space is skipped; "=" pads the group it ends; decoding stops
    // after the padding that completes a group or at a foreign character.
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned acc = 0;
    int bits = 0;
    std::size_t symbols = 0, padding = 0;
    for (char c : text) {
        if (is_space(c)) continue;
        if (c == '=') {
            ++padding;
            if ((symbols + padding) % 4 == 0) break;
            continue;
        }
        int v = k_b64_decode.value[static_cast<unsigned char>(c)];
        // A symbol after padding, or any foreign character, ends the decoding.
        if (padding > 0 || v < 0) break;
        ++symbols;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// kind and stamp are set first; a failed literal becomes a D_ERR_PARSE error through set_error.
// Empty text fails for every kind, D_VOID takes any other text unread, and an unknown kind gives
// D_EMPTY.
d_value parse_scalar(std::string_view text, int kind, stamp_t stamp) {
    d_value v;
    v.kind = kind;
    v.stamp = stamp;
    if (text.empty()) {
        v.set_error(D_ERR_PARSE, "Empty literal");
        return v;
    }
    switch (kind) {
    case D_VOID: break;
    case D_BOOL:
        if (iequals(text, "#t"))
            v.content = true;
        else if (iequals(text, "#f"))
            v.content = false;
        else
            v.set_error(D_ERR_PARSE, "Invalid boolean literal");
        break;
    case D_INT: {
        std::int32_t i = 0;
        if (parse_int(text, i))
            v.content = i;
        else
            v.set_error(D_ERR_PARSE, "Invalid integer literal");
        break;
    }
    case D_REAL: {
        double r = 0;
        if (parse_real(text, r))
            v.content = r;
        else
            v.set_error(D_ERR_PARSE, "Invalid real literal");
        break;
    }
    case D_STRING:
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            v.content = unescape_string(text.substr(1, text.size() - 2));
        else
            v.set_error(D_ERR_PARSE, "Unquoted string literal");
        break;
    case D_BINARY:
        // A binary may be "&" and base64, as format_value writes it, or base64 in double quotes.
        if (text.front() == '&')
            v.content = base64_decode(text.substr(1));
        else if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            v.content = base64_decode(text.substr(1, text.size() - 2));
        else
            v.set_error(D_ERR_PARSE, "Unquoted binary literal");
        break;
    default: v.kind = D_EMPTY; break;
    }
    return v;
}

namespace {

// quoted adds quotes around strings and parentheses around atomic values; elements are always
// written quoted, so a nested string keeps its quotes. A binary gets "&" either way.
void format_checked(std::string& out, const d_value& v, bool quoted) {
    switch (v.kind) {
    case D_VOID: out += "()"; break;
    case D_BOOL: out += std::get<bool>(v.content) ? "#t" : "#f"; break;
    case D_INT: {
        // 16 characters hold any int32, which needs at most 11.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, std::get<std::int32_t>(v.content));
        out.append(buf, r.ptr);
        break;
    }
    case D_REAL: {
        double r = std::get<double>(v.content);
        if (std::isnan(r)) {
            out += std::signbit(r) ? "-nan" : "nan";
        } else if (std::isinf(r)) {
            out += r < 0 ? "-inf" : "inf";
        } else {
            char buf[40];
            // 17 significant digits let every finite double read back as the same value.
            auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::general, 17);
            out.append(buf, res.ptr);
        }
        break;
    }
    case D_STRING:
        if (quoted) out.push_back('"');
        escape_string(out, std::get<std::string>(v.content));
        if (quoted) out.push_back('"');
        break;
    case D_BINARY:
        out.push_back('&');
        out += base64_encode(std::get<std::string>(v.content));
        break;
    case D_ATOMIC: {
        if (quoted) out.push_back('(');
        bool first = true;
        for (const d_value& e : std::get<std::vector<d_value>>(v.content)) {
            if (!first) out.push_back(' ');
            first = false;
            format_checked(out, e, true);
        }
        if (quoted) out.push_back(')');
        break;
    }
    default: break; // unreachable: has_literal said no
    }
}

} // namespace

// Errors, empty values and compounds have no literal, and one such element at any depth makes the
// whole atomic value fail.
bool has_literal(const d_value& v) {
    switch (v.kind) {
    case D_VOID:
    case D_BOOL:
    case D_INT:
    case D_REAL:
    case D_STRING:
    case D_BINARY: return true;
    case D_ATOMIC:
        for (const d_value& e : std::get<std::vector<d_value>>(v.content))
            if (!has_literal(e)) return false;
        return true;
    default: return false; // empty, error, compound or a kind out of range
    }
}

bool format_value(std::string& out, const d_value& v, bool quoted) {
    // Checked whole before anything is written: a value with a part that has
    // no literal must never reach a telegram as some placeholder text.
    if (!has_literal(v)) return false;
    format_checked(out, v, quoted);
    return true;
}

// Gives an empty string when the value has no literal.
std::string format_value(const d_value& v, bool quoted) {
    std::string out;
    format_value(out, v, quoted);
    return out;
}

// Kinds must match first; atomic values compare element by element and errors by code and text.
// Kinds not listed, D_VOID among them, compare unequal.
bool values_equal(const d_value& a, const d_value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case D_BOOL: return std::get<bool>(a.content) == std::get<bool>(b.content);
    case D_INT: return std::get<std::int32_t>(a.content) == std::get<std::int32_t>(b.content);
    case D_REAL: return std::get<double>(a.content) == std::get<double>(b.content); // NaN != NaN
    case D_STRING:
    case D_BINARY: return std::get<std::string>(a.content) == std::get<std::string>(b.content);
    case D_ATOMIC: {
        const auto& x = std::get<std::vector<d_value>>(a.content);
        const auto& y = std::get<std::vector<d_value>>(b.content);
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!values_equal(x[i], y[i])) return false;
        return true;
    }
    case D_ERROR: return a.error_code() == b.error_code() && a.error_text() == b.error_text();
    default: return false;
    }
}

// Stamps the value and, through its element list if it has one, every element at any depth.
void stamp_value(d_value& v, stamp_t stamp) {
    v.stamp = stamp;
    if (auto list = std::get_if<std::vector<d_value>>(&v.content))
        for (d_value& e : *list) stamp_value(e, stamp);
}

stamp_t now_utc() {
    using namespace std::chrono;
    // Microseconds since the system clock's epoch.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Adds the local UTC offset to the UTC time, so an offset of 3600 seconds adds 3,600,000,000
// microseconds.
stamp_t now_local() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::int64_t offset = 0; // seconds east of UTC at this instant
#if defined(_WIN32)
    std::tm local{}, utc{};
    localtime_s(&local, &t);
    gmtime_s(&utc, &t);
    // Both tm values go through mktime as local times; copying tm_isdst keeps a daylight saving
    // hour out of their difference.
    utc.tm_isdst = local.tm_isdst;
    offset = std::int64_t(std::difftime(std::mktime(&local), std::mktime(&utc)));
#else
    std::tm local{};
    localtime_r(&t, &local);
    offset = local.tm_gmtoff;
#endif
    return duration_cast<microseconds>(now.time_since_epoch()).count() + offset * 1000000;
}

} // namespace velic
