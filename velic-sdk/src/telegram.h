// The unit's telegram grammar: reading the command line, error replies,
// typed reply values, the token splitter and pushed telegrams.
#pragma once

#include "model.h"
#include "value.h"

#include <functional>
#include <string>
#include <string_view>

namespace velic {

// Cuts blank-separated tokens; "(" and '"' tokens run to their first
// unescaped closing character (lists do not nest).
class token_splitter {
public:
    explicit token_splitter(std::string_view text) : rest_(text) {}
    // False at the end of the text.
    bool next(std::string_view& token);

private:
    std::string_view rest_;
};

std::vector<std::string_view> split_tokens(std::string_view text);

using output_sink = std::function<void(const char* data, std::size_t count)>;

// Splits a received chunk of command-line text: delivers finished output
// lines, keeps the last line in `held`; returns whether the chunk ends with
// the prompt. While `deliver` is false (a serial link waiting for its first
// prompt) nothing is delivered or kept.
bool split_received_chunk(const char* b, const char* e, std::string& held, bool deliver, const output_sink& sink);

// Reply line: the held line without trailing white space.
std::string reply_line(const std::string& held);

// "Error: N text" (case-insensitive prefix). Unnumbered errors give -8.
bool parse_error_reply(std::string_view line, int& code, std::string& text);

// Reads a reply or pushed value for a type: simple kinds as literals,
// atomic and compound types as "(" tokens ")" with one element per member.
d_value parse_for_type(std::string_view text, const d_type_t* type, stamp_t stamp = no_time);

// Reads time stamps as parse_utc_stamp does, remembering the minute of the
// last one: a burst of updates shares it, and only its seconds are read.
class utc_stamp_reader {
public:
    bool read(std::string_view text, stamp_t& out);

private:
    char minute_[16] = {}; // "YYYY-MM-DDThh:mm" of the last stamp read, as written
    stamp_t minute_us_ = 0;
    bool known_ = false;
};

struct monitor_telegram {
    int code = 0;
    std::string error_text;
    stamp_t stamp = no_time;
    // Views into the line parsed, or into value_room: valid while both are.
    std::string_view name;
    std::string_view value_text;
    std::string value_room; // a list value given back its closing parenthesis
    utc_stamp_reader stamps;
};

// Parses one line of the monitoring line into `t`; an unreadable line sets
// code -2 and "Invalid telegram received: " + line (and leaves the other
// fields as they were).
void parse_pushed_telegram(std::string_view line, monitor_telegram& t);

// "YYYY-MM-DDThh:mm:ss.mmmZ" in UTC; false for any other form.
bool parse_utc_stamp(std::string_view text, stamp_t& out);

// Writes base64 input of a command: 76-character lines, then the rest and "#\n".
void write_base64_input(std::string& out, std::string_view bytes);

// Whether a value can be written as a value of `type` (null: any type): it
// has a literal at every depth, and an atomic or compound type gets an
// atomic value of one fitting element per member.
bool fits_type(const d_value& v, const d_type_t* type);

// Text input of a command ends at a line "#" of its own (blanks around it
// ignored; LF or CR end a line). True when no line but the last is one.
bool text_input_ok(std::string_view input);
bool ends_with_terminator(std::string_view input);

// The telegrams a client writes; nowhere else is their text spelled out.
// Builders with a value write nothing and give false for a value without a
// literal.
namespace telegram {
void param_ref(std::string& out, std::string_view path);
void param_gsv(std::string& out, std::string_view path);
bool param_set(std::string& out, std::string_view path, const d_value& value);
// An atomic argument value gives one argument per element; input data
// follows the line, as base64 lines when the command declares it so, as
// text ended by a line "#" (added unless the input ends with one) when it
// declares text.
bool exec(std::string& out, std::string_view path, const d_value& args, int input_kind, std::string_view input);
// threshold: an integer or real value, or empty for none.
bool add(std::string& out, std::string_view path, long long interval_ms, const d_value& threshold);
void remove(std::string& out, std::string_view path);
// The password goes raw, as the unit reads it on the monitoring line.
void change_ul(std::string& out, int level, std::string_view password);
// Whether a password can travel raw inside the double quotes of change_ul.
bool raw_password_ok(std::string_view password);
} // namespace telegram

// What a line of the monitoring line is about, before it is parsed whole.
enum class pushed_line { unreadable, command_error, parameter };
// Finds the quoted path of a pushed telegram (up to a blank or ")").
pushed_line pushed_line_name(std::string_view line, std::string_view& name);

} // namespace velic
