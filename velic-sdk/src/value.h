// Internal representation of d_value and the literal codec.
#pragma once

#include "velic.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velic {

// Microseconds since 1970 on the stamp's own scale; no_time when unset.
using stamp_t = std::int64_t;
constexpr stamp_t no_time = INT64_MIN;

struct error_content {
    std::int32_t code = 0;
    std::string text;
};

} // namespace velic

struct d_value {
    using content_t = std::variant<std::monostate, bool, std::int32_t, double, std::string, std::vector<d_value>,
                                   velic::error_content>;

    std::int32_t kind = D_EMPTY;
    content_t content;
    velic::stamp_t stamp = velic::no_time;

    void reset() {
        kind = D_EMPTY;
        content = std::monostate{};
        stamp = velic::no_time;
    }
    void set_error(std::int32_t code, std::string text) {
        kind = D_ERROR;
        content = velic::error_content{code, std::move(text)};
    }
    bool is_error() const { return kind == D_ERROR; }
    std::int32_t error_code() const;
    const std::string& error_text() const;
};

namespace velic {

struct d_type_t;

d_value make_error(std::int32_t code, std::string text);

// Scalar values without a stamp.
inline d_value make_int(std::int32_t i) {
    d_value v;
    v.kind = D_INT;
    v.content = i;
    return v;
}
inline d_value make_real(double r) {
    d_value v;
    v.kind = D_REAL;
    v.content = r;
    return v;
}

// Parses one literal token as a scalar of the given kind (0..5). Kinds 6, 7
// and unknown codes give an empty value. Never throws.
d_value parse_scalar(std::string_view text, int kind, stamp_t stamp = no_time);

// Whether the value, all its elements included, has a literal: empty,
// error and compound values (at any depth) have none.
bool has_literal(const d_value& v);

// Formats a value as its literal text; `quoted` encloses strings and atomic
// lists in their delimiters. A value without a literal (has_literal) writes
// nothing and gives false (the string form: an empty text).
std::string format_value(const d_value& v, bool quoted);
bool format_value(std::string& out, const d_value& v, bool quoted);

// Exact equality used to drop unchanged updates; empty, void and compound
// values never compare equal.
bool values_equal(const d_value& a, const d_value& b);

// Sets the stamp of a value and, for atomic values, of all its elements.
void stamp_value(d_value& v, stamp_t stamp);

// Standard base64 (RFC 4648) with "=" padding.
std::string base64_encode(std::string_view bytes);
// Lenient decoder: skips white space, supplies missing padding, stops after
// the padding that completes a group or at the first foreign character.
std::string base64_decode(std::string_view text);

// Current wall-clock time in microseconds since 1970 (UTC).
stamp_t now_utc();
// Current local wall-clock time read as if it were UTC.
stamp_t now_local();

} // namespace velic
