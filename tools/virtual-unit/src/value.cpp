/*
 * Converts unit values to and from their wire literals. The factory functions build a Value of one
 * kind. format_literal writes booleans as #t/#f, integers in decimal, reals through format_real,
 * strings quoted with escapes, binary as '&' plus base64, and atomic values as parenthesised
 * lists. parse_scalar reads the scalar kinds back. The base64 encoder and decoder serve binary
 * literals and base64_lines. tokenize only splits a telegram into bare words, quoted strings and
 * nested lists, leaving the caller to parse each token, for example with parse_scalar; no function
 * keeps state between calls.
 */
#include "value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vu {

// Each enumerator has its own fixed name; "?" is reached only by a value outside the enumeration,
// such as an integer cast to Kind.
const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Void: return "void";
    case Kind::Boolean: return "boolean";
    case Kind::Integer: return "integer";
    case Kind::Real: return "real";
    case Kind::String: return "string";
    case Kind::Binary: return "binary";
    case Kind::Atomic: return "atomic";
    case Kind::Compound: return "compound";
    }
    return "?";
}

// Each factory sets the kind and only the field that kind uses; the other fields keep their
// defaults, which same_value and format_literal ignore for that kind.
Value Value::boolean(bool v) {
    Value x;
    x.kind = Kind::Boolean;
    x.b = v;
    return x;
}
Value Value::integer(std::int32_t v) {
    Value x;
    x.kind = Kind::Integer;
    x.i = v;
    return x;
}
Value Value::real(double v) {
    Value x;
    x.kind = Kind::Real;
    x.r = v;
    return x;
}
Value Value::string(std::string v) {
    Value x;
    x.kind = Kind::String;
    x.bytes = std::move(v);
    return x;
}
Value Value::binary(std::string v) {
    Value x;
    x.kind = Kind::Binary;
    x.bytes = std::move(v);
    return x;
}
Value Value::atomic(std::vector<Value> v) {
    Value x;
    x.kind = Kind::Atomic;
    x.elems = std::move(v);
    return x;
}

bool same_value(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Kind::Boolean: return a.b == b.b;
    case Kind::Integer: return a.i == b.i;
    case Kind::Real: return format_real(a.r) == format_real(b.r);
    case Kind::String:
    case Kind::Binary: return a.bytes == b.bytes;
    case Kind::Atomic:
        if (a.elems.size() != b.elems.size()) return false;
        for (size_t n = 0; n < a.elems.size(); ++n)
            if (!same_value(a.elems[n], b.elems[n])) return false;
        return true;
    default: return true;
    }
}

// NaN and infinities get fixed words that parse_scalar accepts back. Any other double uses %.17g,
// which has enough digits to read back the same double; for example, 0.1 prints as
// 0.10000000000000001 and 2.0 prints as 2.
std::string format_real(double d) {
    if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Quote, backslash, LF, CR and tab get named escapes. Any other byte below 0x20 or from 0x80
// upward becomes \x plus two upper-case hex digits, so the output is printable ASCII; for example,
// the UTF-8 bytes 0xC3 0xA9 become \xC3\xA9. unquote reads every one of these forms back.
std::string quote_string(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x80) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// Atomic elements are formatted recursively and joined by single blanks; for example, integer 1,
// string a and real 2.5 give (1 "a" 2.5). Void and Compound both come out as ().
std::string format_literal(const Value& v) {
    switch (v.kind) {
    case Kind::Boolean: return v.b ? "#t" : "#f";
    case Kind::Integer: return std::to_string(v.i);
    case Kind::Real: return format_real(v.r);
    case Kind::String: return quote_string(v.bytes);
    case Kind::Binary: return "&" + base64_encode(v.bytes);
    case Kind::Atomic: {
        std::string out = "(";
        for (size_t n = 0; n < v.elems.size(); ++n) {
            if (n) out += ' ';
            out += format_literal(v.elems[n]);
        }
        return out + ")";
    }
    default: return "()";
    }
}

namespace {

// Compares byte by byte, ignoring case; the casts to unsigned char keep tolower defined for bytes
// above 0x7F.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t n = 0; n < a.size(); ++n)
        if (std::tolower(static_cast<unsigned char>(a[n])) != std::tolower(static_cast<unsigned char>(b[n])))
            return false;
    return true;
}

// Gives 0..15 for a hex digit in either case and -1 for anything else, which the callers test
// before using the value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the reason only when the caller passed a place for it, and returns the empty optional
// that parse_scalar hands on.
std::optional<Value> fail(std::string* why, const char* text) {
    if (why) *why = text;
    return std::nullopt;
}

// The whole text must be a single quoted string: quotes at both ends, no bare quote inside, and
// only the escapes quote_string produces. Any other escape fails.
std::optional<std::string> unquote(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string out;
    text = text.substr(1, text.size() - 2);
    for (size_t n = 0; n < text.size(); ++n) {
        char c = text[n];
        if (c == '"') return std::nullopt; // an unescaped quote inside ends the token early
        if (c != '\\') {
            out += c;
            continue;
        }
        if (n + 1 >= text.size()) return std::nullopt;
        char e = text[++n];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            // With the index on the x, the two digits sit at n+1 and n+2. For inner text \x41
            // (size 4), n is 1 and 3 < 4 holds, giving byte 0x41; for \x4 (size 3) the check
            // fails.
            if (n + 2 < text.size() && hex_digit(text[n + 1]) >= 0 && hex_digit(text[n + 2]) >= 0) {
                out += static_cast<char>(hex_digit(text[n + 1]) * 16 + hex_digit(text[n + 2]));
                n += 2;
                break;
            }
            return std::nullopt;
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace

// Strips ASCII white space from both ends, and an empty or all-blank input gives an empty view.
// The result points into s, so s must outlive it.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// An empty text fails for every kind here, before any of the front() calls below can run.
std::optional<Value> parse_scalar(Kind kind, std::string_view text, std::string* why) {
    if (text.empty()) return fail(why, "empty literal");
    switch (kind) {
    case Kind::Boolean:
        if (iequals(text, "#t")) return Value::boolean(true);
        if (iequals(text, "#f")) return Value::boolean(false);
        return fail(why, "expected a boolean literal (#t or #f)");
    // A leading '+' is dropped because from_chars accepts only '-'. The parse then fails if
    // nothing is left, if the value overflows int32, if a character trails, or if the text is a
    // lone '-'; for example, "+42" gives 42, while "42x" and "2147483648" fail.
    case Kind::Integer: {
        std::string_view digits = text;
        if (digits.front() == '+') digits.remove_prefix(1);
        std::int32_t v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            (digits.front() == '-' && digits.size() == 1))
            return fail(why, "expected an integer literal");
        return Value::integer(v);
    }
    case Kind::Real: {
        // NaN is accepted only through these two words, because the general path below rejects any
        // NaN or infinite result.
        if (iequals(text, "nan")) return Value::real(std::numeric_limits<double>::quiet_NaN());
        if (iequals(text, "-nan")) return Value::real(-std::numeric_limits<double>::quiet_NaN());
        std::string_view body = text;
        bool negative = false;
        // The sign is removed by hand so that "+1.5" and "-inf" parse and so that the
        // first-character check below sees the body. The sign is applied again on return.
        if (body.front() == '+' || body.front() == '-') {
            negative = body.front() == '-';
            body.remove_prefix(1);
        }
        if (iequals(body, "inf") || iequals(body, "infinity"))
            return Value::real(negative ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity());
        double v = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
        // For example, "1.5e3" gives 1500. "--1" parses as -1 inside the body but fails because
        // the body starts with '-', and "1e999" fails as out of range.
        if (body.empty() || ec != std::errc() || end != body.data() + body.size() || std::isnan(v) || std::isinf(v) ||
            !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.'))
            return fail(why, "expected a real literal");
        return Value::real(negative ? -v : v);
    }
    case Kind::String: {
        auto s = unquote(text);
        if (!s) return fail(why, "expected a string literal in double quotes");
        return Value::string(std::move(*s));
    }
    // Accepts '&' followed by base64, or the base64 inside double quotes. A bare "&" decodes to
    // zero bytes.
    case Kind::Binary: {
        std::string_view b64;
        if (text.front() == '&')
            b64 = text.substr(1);
        else if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            b64 = text.substr(1, text.size() - 2);
        else
            return fail(why, "expected a binary literal (&base64)");
        auto bytes = base64_decode(b64);
        if (!bytes) return fail(why, "invalid base64 in binary literal");
        return Value::binary(std::move(*bytes));
    }
    default: return fail(why, "not a scalar kind");
    }
}

// This is the standard base64 alphabet; a symbol's index is its 6-bit value, and both the encoder
// and the decoder rely on that.
static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs every 3 bytes into 24 bits and emits four 6-bit symbols. A tail of 1 or 2 bytes is
// zero-filled and padded with '=' to a full group of four, so 4 bytes give 8 characters ending in
// "==", and the output length is always a multiple of 4.
std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t n = 0;
    for (; n + 3 <= bytes.size(); n += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[n]) << 16) | (static_cast<unsigned char>(bytes[n + 1]) << 8) |
                     static_cast<unsigned char>(bytes[n + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - n;
    if (rest) {
        unsigned v = static_cast<unsigned char>(bytes[n]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[n + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Takes 6 bits per symbol and emits a byte whenever 8 or more bits are held; leftover bits under 8
// are dropped, and only the low bits of acc are ever read. A '=' counts as a symbol but adds no
// bits. For example, 4 symbols with two '=' pass, 3 symbols without padding pass, and 5 symbols
// fail because one is left alone in its group.
std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    unsigned acc = 0;
    int bits = 0, pad = 0;
    size_t symbols = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
        if (c == '=') {
            ++pad;
            ++symbols;
            continue;
        }
        // A NUL byte and any character outside the 64 symbols fail, as does any symbol that
        // follows a '='.
        const char* p = c ? std::char_traits<char>::find(kAlphabet, 64, c) : nullptr;
        if (!p || pad) return std::nullopt; // data after padding is not base64
        acc = (acc << 6) | static_cast<unsigned>(p - kAlphabet);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Missing padding is tolerated, but a lone symbol in the last group or too much padding is not.
    if (pad > 2 || (symbols % 4 == 1) || (pad && symbols % 4 != 0)) return std::nullopt;
    return out;
}

// Cuts the encoded text every 76 characters and ends each piece with LF. For example, 60 bytes
// encode to 80 characters and give one line of 76 and one of 4.
std::string base64_lines(std::string_view bytes) {
    std::string b64 = base64_encode(bytes), out;
    for (size_t n = 0; n < b64.size(); n += 76) {
        out += b64.substr(n, 76);
        out += '\n';
    }
    return out;
}

// Only blanks and tabs separate tokens. Each token is copied verbatim, with its quotes,
// parentheses and escapes, for the caller to parse. A bare word ends at a blank, quote or
// parenthesis, so ab"c" gives the two tokens ab and "c".
std::optional<std::vector<std::string>> tokenize(std::string_view text, std::string* why) {
    std::vector<std::string> tokens;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t n = 0;
    while (true) {
        while (n < text.size() && blank(text[n]))
            ++n;
        if (n >= text.size()) break;
        size_t start = n;
        char c = text[n];
        if (c == '"') {
            ++n;
            while (n < text.size() && text[n] != '"')
                n += text[n] == '\\' ? 2 : 1;
            if (n >= text.size()) {
                if (why) *why = "unterminated string";
                return std::nullopt;
            }
            ++n;
        } else if (c == '(') {
            // Depth starts at 0 on the opening '(' itself, so the loop stops on the matching ')'.
            // Quoted parts are skipped whole, so (a "(" b) is a single token.
            int depth = 0;
            while (n < text.size()) {
                char d = text[n];
                if (d == '"') {
                    ++n;
                    while (n < text.size() && text[n] != '"')
                        n += text[n] == '\\' ? 2 : 1;
                    // A string left open inside a list leaves n at the end of the text, which is
                    // then reported as unbalanced parentheses.
                    if (n >= text.size()) break;
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')') {
                    if (--depth == 0) break;
                }
                ++n;
            }
            if (n >= text.size()) {
                if (why) *why = "unbalanced parentheses";
                return std::nullopt;
            }
            ++n;
        } else if (c == ')') {
            if (why) *why = "unexpected ')'";
            return std::nullopt;
        } else {
            while (n < text.size() && !blank(text[n]) && text[n] != '(' && text[n] != ')' && text[n] != '"')
                ++n;
        }
        tokens.emplace_back(text.substr(start, n - start));
    }
    return tokens;
}

} // namespace vu
