// Values as the client sees them: read from words on the command line, copied
// out of the SDK, and printed for people or as JSON.
#pragma once

#include <velic.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velic_cli {

// An owned copy of a d_value, so that results outlive the SDK's slots.
struct Value {
    int kind = D_EMPTY;
    bool b = false;
    long long i = 0;
    double r = 0;
    std::string s;            // string and binary bytes, error text
    std::vector<Value> items; // atomic elements
    int code = 0;             // error code
    long long stamp_ms = -1;  // ms since 1970 UTC, -1 without a stamp

    static Value error(int code, std::string text);
    bool is_error() const { return kind == D_ERROR; }
};

struct ValueDeleter {
    void operator()(d_value* v) const { d_value_delete(v); }
};
using SdkValue = std::unique_ptr<d_value, ValueDeleter>;

Value from_sdk(const d_value* v);
SdkValue to_sdk(const Value& v);

// Reads one word as a value of the given kind; nullopt with a reason when it
// does not fit. Strings are taken as they are, binary data as hex digits.
std::optional<Value> parse_word(int kind, const std::string& word, std::string& why);
// The kind a word most likely means, for places where the model says nothing.
Value guess_word(const std::string& word);

const char* kind_name(int kind);
const char* level_name(int level);
const char* object_kind_name(int kind);

// "true", "1500", "2.5", text as it is, hex bytes, atomic elements separated
// by spaces with strings quoted; errors as "error CODE: TEXT". Text from the
// unit goes through shown().
std::string human(const Value& v);

// Text from the unit as it may reach a terminal: control characters (line
// ends too, unless keep_lines), C1 controls and bytes that are not UTF-8 are
// written as escapes (\n, \r, \t, \xHH), so that the unit can neither fake
// lines of ours nor send terminal escapes. keep_lines lets LF and tab pass.
std::string shown(std::string_view text, bool keep_lines = false);

// A JSON string: always valid JSON and UTF-8; a byte that is not part of a
// UTF-8 sequence is written as \u00XX, XX being the byte.
std::string json_string(std::string_view s);
std::string json(const Value& v); // the value alone: null, true, 12, "x", [...]

// "2024-05-02T10:11:12.123Z" for JSON, "2024-05-02 12:11:12.123" local for people.
std::string utc_time(long long ms);
std::string local_time(long long ms);
long long now_ms();

} // namespace velic_cli
