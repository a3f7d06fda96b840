/*
 * Implements the unit's text grammar on both lines: cutting tokens, parting command output from
 * the "> " prompt, reading error replies, typed values and UTC stamps, parsing pushed telegrams,
 * and building the telegrams a client sends. Command-line chunks pass through
 * split_received_chunk, which keeps the last line held for reply_line, parse_error_reply or
 * parse_for_type. Monitoring lines are classed by pushed_line_name and read whole by
 * parse_pushed_telegram, whose stamps go through the utc_stamp_reader kept in the
 * monitor_telegram. Builders append to the caller's string and cut it back to its old length when
 * a value has no literal.
 */
#include "telegram.h"

#include <cctype>
#include <cstring>

namespace velic {

// Skips leading blanks, then cuts one token and drops it from rest_. An opening "(" or quote runs
// to its closing character, a backslash taking the next character with it; one that never closes
// runs to the end of the text. For "  (a b) x" the token is "(a b)" and " x" is left.
bool token_splitter::next(std::string_view& token) {
    std::size_t i = 0;
    while (i < rest_.size() && rest_[i] == ' ') ++i;
    if (i >= rest_.size()) {
        rest_ = {};
        return false;
    }
    std::size_t start = i;
    char first = rest_[i];
    if (first == '(' || first == '"') {
        char close = first == '(' ? ')' : '"';
        ++i;
        while (i < rest_.size()) {
            if (rest_[i] == '\\') {
                i += 2;
                continue;
            }
            if (rest_[i] == close) {
                ++i;
                break;
            }
            ++i;
        }
    } else {
        while (i < rest_.size()) {
            char c = rest_[i];
            if (c == '\\') {
                // an escaped quote or parenthesis still ends a bare token
                if (i + 1 < rest_.size() && (rest_[i + 1] == '"' || rest_[i + 1] == '(')) {
                    ++i;
                    break;
                }
                i += 2;
                continue;
            }
            if (c == ' ' || c == '"' || c == '(') break;
            ++i;
        }
    }
    if (i > rest_.size()) i = rest_.size();
    token = rest_.substr(start, i - start);
    rest_.remove_prefix(i);
    return true;
}

std::vector<std::string_view> split_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    token_splitter s(text);
    std::string_view t;
    while (s.next(t)) out.push_back(t);
    return out;
}

// Strips trailing line breaks to find a "> " prompt, finds the start p of the last line, then
// delivers the old held line and everything before p, keeping the last line as the new held one.
// For "a\nb\n> " end is 4 and p is 2: the sink gets the old held line, then "a\n", and held
// becomes "b\n". A line is thus delivered only once more output follows it, so the line before the
// prompt stays for reply_line.
bool split_received_chunk(const char* b, const char* e, std::string& held, bool deliver, const output_sink& sink) {
    const char* s = e;
    while (s > b && (s[-1] == '\r' || s[-1] == '\n')) --s;
    bool prompt = s - b >= 2 && s[-2] == '>' && s[-1] == ' ';
    // Without a prompt, end keeps the trailing line breaks, so they stay with the held line.
    std::ptrdiff_t end = prompt ? (s - 2) - b : e - b;
    if (end <= 1) return prompt;
    // Starting at end - 2 skips the character that ends the last line, so the backward scan stops
    // at the break before that line.
    std::ptrdiff_t p = end - 2;
    if (prompt) {
        // blank lines before the prompt are dropped
        while (p >= 0 && b[p] == '\n') {
            --p;
            --end;
        }
        if (p < 0) return prompt; // nothing but line ends: the held line stays the reply
    }
    while (p > 0 && b[p] != '\n') --p;
    if (b[p] == '\n') ++p;
    if (!deliver) return prompt;
    if (!held.empty()) {
        sink(held.data(), held.size());
        held.clear();
    }
    if (p > 0) sink(b, std::size_t(p));
    held.assign(b + p, b + end);
    return prompt;
}

std::string reply_line(const std::string& held) {
    std::size_t n = held.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(held[n - 1]))) --n;
    return held.substr(0, n);
}

// Compares the first 7 characters with "error: " ignoring case, then reads an optional sign and
// digits. "Error: 12 Bad path" gives code 12 and text "Bad path"; "Error: Bad" has no digits and
// gives D_ERR_GENERIC with text "Bad".
bool parse_error_reply(std::string_view line, int& code, std::string& text) {
    static const char prefix[] = "error: ";
    if (line.size() < 7) return false;
    for (std::size_t i = 0; i < 7; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    std::string_view rest = line.substr(7);
    std::size_t i = 0;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
    std::size_t digits = i;
    long long n = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
        // Growth stops at 10^12, far above the int range, so long digit runs cannot overflow and
        // still saturate below.
        if (n < 1000000000000LL) n = n * 10 + (rest[i] - '0');
        ++i;
    }
    // An error reply never reports success: a zero counts as no number.
    if (i == digits || n == 0) {
        code = D_ERR_GENERIC;
        text = std::string(rest);
        return true;
    }
    if (n > 2147483647LL) n = 2147483647LL; // out-of-range numbers saturate rather than wrap
    code = int(negative ? -n : n);
    // One character after the digits is skipped, normally the blank before the text.
    text = i < rest.size() ? std::string(rest.substr(i + 1)) : std::string();
    return true;
}

// Simple kinds go straight to parse_scalar. Atomic and compound types both give a D_ATOMIC value:
// the first and last characters are dropped unchecked, the inside is cut into tokens and each
// token is read with its member's kind. Extra tokens are ignored, members without a token keep a
// default-built d_value, and a member with no type gets a D_ERR_PARSE error.
d_value parse_for_type(std::string_view text, const d_type_t* type, stamp_t stamp) {
    if (!type) return make_error(D_ERR_PARSE, "Parameter has no type");
    if (type->kind != D_ATOMIC && type->kind != D_COMPOUND) return parse_scalar(text, type->kind, stamp);
    d_value v;
    v.kind = D_ATOMIC;
    v.stamp = stamp;
    std::vector<d_value> elements(type->members.size());
    std::string_view inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
    token_splitter s(inner);
    std::string_view token;
    for (std::size_t i = 0; i < elements.size() && s.next(token); ++i) {
        const auto& m = type->members[i];
        elements[i] = m->type ? parse_scalar(token, m->type->kind, stamp) : make_error(D_ERR_PARSE, "No type");
    }
    v.content = std::move(elements);
    return v;
}

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        unsigned d = unsigned(static_cast<unsigned char>(s[i])) - '0'; // decimal digits only, in any locale
        // Characters below '0' wrap to large unsigned values, so this one test refuses both sides.
        if (d > 9) return false;
        out = out * 10 + int(d);
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Counts years from March so the leap day ends its year; January and February belong to the
    // year before.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    // Day of the March-based year: month 1 maps to 10, and (153 * 10 + 2) / 5 = 306 days precede
    // it.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The epoch day gives doe + era * 146097 = 719468 in this scheme, so subtracting it makes the
    // epoch 0.
    return era * 146097 + (long long)doe - 719468;
}

const std::string_view k_space = " \f\n\r\t\v";

// The characters of k_space (tab to carriage return, and the blank), and
// those and parentheses: tested directly, as this runs for every pushed update.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_outer(char c) { return is_space(c) || c == '(' || c == ')'; }

// Characters that end a bare token or escape the next one.
bool ends_bare_token(char c) { return c == ' ' || c == '"' || c == '(' || c == '\\'; }

template <class Pred> void trim(std::string_view& s, Pred in_set) {
    while (!s.empty() && in_set(s.front())) s.remove_prefix(1);
    while (!s.empty() && in_set(s.back())) s.remove_suffix(1);
}

} // namespace

// Checks the fixed layout by position, reads each field as digits and range-checks it, then counts
// microseconds from days_from_civil. A time of 01:02:03.004 adds (3723 * 1000 + 4) * 1000
// microseconds to the start of its day.
bool parse_utc_stamp(std::string_view t, stamp_t& out) {
    if (t.size() != 24) return false;
    if (t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':' || t[19] != '.' || t[23] != 'Z') return false;
    int year, month, day, hour, minute, second, milli;
    if (!digits(t, 0, 4, year) || !digits(t, 5, 2, month) || !digits(t, 8, 2, day) || !digits(t, 11, 2, hour) ||
        !digits(t, 14, 2, minute) || !digits(t, 17, 2, second) || !digits(t, 20, 3, milli))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    long long days = days_from_civil(year, unsigned(month), unsigned(day));
    long long secs = days * 86400 + hour * 3600 + minute * 60 + second;
    out = (secs * 1000 + milli) * 1000;
    return true;
}

// Compares the first 16 characters with the cached minute; on a match only seconds and
// milliseconds are read and added to minute_us_. With minute_us_ at 60,000,000 and a seconds part
// of 07.250, out is 67,250,000. On a miss the stamp is parsed whole and its minute becomes the new
// cache.
bool utc_stamp_reader::read(std::string_view t, stamp_t& out) {
    if (t.size() != 24) return false;
    int second, milli;
    if (known_ && std::memcmp(t.data(), minute_, sizeof minute_) == 0) {
        // The minute was read whole before: the rest is checked as
        // parse_utc_stamp checks it.
        if (t[16] != ':' || t[19] != '.' || t[23] != 'Z') return false;
        if (!digits(t, 17, 2, second) || !digits(t, 20, 3, milli) || second > 60) return false;
        out = minute_us_ + (stamp_t(second) * 1000 + milli) * 1000;
        return true;
    }
    if (!parse_utc_stamp(t, out)) return false;
    digits(t, 17, 2, second);
    digits(t, 20, 3, milli);
    std::memcpy(minute_, t.data(), sizeof minute_);
    // Keeps the start of the minute, so a later stamp in it only adds its own seconds.
    minute_us_ = out - (stamp_t(second) * 1000 + milli) * 1000;
    known_ = true;
    return true;
}

// Needs outer parentheses, then trims blanks and parentheses from both ends and cuts at most three
// tokens. An "Error" telegram carries a code, a list of stamp and quoted name, and the text after
// that list; any other telegram is stamp, quoted name and value.
void parse_pushed_telegram(std::string_view line, monitor_telegram& t) {
    auto invalid = [&] {
        t.code = D_ERR_PARSE;
        t.error_text = "Invalid telegram received: " + std::string(line);
    };
    std::string_view body = line;
    trim(body, is_space);
    if (body.size() <= 2 || body.front() != '(' || body.back() != ')') return invalid();
    trim(body, is_outer);
    // Only the first three tokens matter; they are cut without a list, as
    // this runs for every pushed update.
    std::string_view tokens[3];
    std::size_t count = 0;
    token_splitter splitter(body);
    // A value telegram starts with its time stamp and a blank. A stamp holds
    // nothing that ends or escapes a token, but at the 'T' (which is not
    // checked): then it is the first token whole, and is read only once.
    stamp_t stamp;
    bool stamp_read = false;
    if (body.size() > 24 && body[24] == ' ' && !ends_bare_token(body[10]) && t.stamps.read(body.substr(0, 24), stamp)) {
        tokens[count++] = body.substr(0, 24);
        splitter = token_splitter(body.substr(24));
        stamp_read = true;
    }
    while (count < 3 && splitter.next(tokens[count])) ++count;
    std::string_view stamp_text, name_text;
    if (body.substr(0, 5) == "Error") {
        if (count < 3) return invalid();
        int code = 0;
        std::string_view num = tokens[1];
        bool neg = !num.empty() && (num[0] == '-' || num[0] == '+');
        std::string_view mag = neg ? num.substr(1) : num;
        long long n = 0;
        bool ok = !mag.empty() && mag.size() < 11;
        // Accumulates only while every character is a digit; at most 10 digits keep n well inside
        // long long.
        for (char c : mag) ok = ok && std::isdigit(static_cast<unsigned char>(c)) && ((n = n * 10 + (c - '0')), true);
        if (ok && n <= 2147483647LL) code = int(num[0] == '-' ? -n : n);
        // The outer trim took the telegram's closing parenthesis, so the last ")" left closes the
        // stamp list: a line ending "'x) bad thing)" gives the text "bad thing".
        std::string_view text = body.substr(body.rfind(')') + 1);
        trim(text, is_space);
        if (code == 0 || text.empty()) return invalid();
        std::string_view inner = tokens[2];
        if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')') return invalid();
        trim(inner, is_outer);
        auto space = inner.find_first_of(k_space);
        if (space == std::string_view::npos) return invalid();
        stamp_text = inner.substr(0, space);
        name_text = inner.substr(space);
        trim(name_text, is_space);
        if (name_text.find_first_of(k_space) != std::string_view::npos) return invalid();
        if (!t.stamps.read(stamp_text, stamp)) return invalid();
        if (name_text.size() <= 1 || name_text[0] != '\'') return invalid();
        t.code = code;
        t.error_text.assign(text);
        t.stamp = stamp;
        t.name = name_text.substr(1);
        t.value_text = {};
        return;
    }
    if (count < 3 || tokens[1].empty() || tokens[1][0] != '\'') return invalid();
    if (!stamp_read && !t.stamps.read(tokens[0], stamp)) return invalid();
    if (tokens[1].size() <= 1) return invalid();
    t.code = 0;
    t.error_text.clear();
    t.stamp = stamp;
    t.name = tokens[1].substr(1);
    // The outer trim also takes the closing parenthesis of a list value.
    std::string_view value = tokens[2];
    // For a line ending "'a (1 2))" the trimmed body ends "(1 2", the token runs to the end, and
    // value_room gives back "(1 2)".
    if (value.front() == '(' && value.back() != ')') {
        t.value_room.assign(value);
        t.value_room += ')';
        t.value_text = t.value_room;
    } else {
        t.value_text = value;
    }
}

// Encodes whole and writes it 76 characters a line; the rest, possibly empty, is followed directly
// by "#". 100 bytes give 136 characters: one line of 76, then 60 characters and "#\n".
void write_base64_input(std::string& out, std::string_view bytes) {
    std::string enc = base64_encode(bytes);
    std::size_t i = 0;
    for (; i + 76 <= enc.size(); i += 76) {
        out.append(enc, i, 76);
        out.push_back('\n');
    }
    out.append(enc, i, std::string::npos);
    out += "#\n";
}

namespace {

// Lines of text input as the unit may cut them: at LF or CR.
template <class F> void for_each_input_line(std::string_view input, F&& f) {
    // Calls f for each piece between LF or CR and for the piece after the last break, which is
    // empty when the input ends with one; "\r\n" yields an empty line between its two characters.
    // The second argument is the break's position or the input's size.
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= input.size(); ++i)
        if (i == input.size() || input[i] == '\n' || input[i] == '\r') {
            f(input.substr(begin, i - begin), i);
            begin = i + 1;
        }
}

bool is_terminator(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line == "#";
}

} // namespace

bool ends_with_terminator(std::string_view input) {
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.remove_suffix(1);
    auto cut = input.find_last_of("\r\n");
    return is_terminator(cut == std::string_view::npos ? input : input.substr(cut + 1));
}

// "a\n#\nb\n#\n" is refused: its last "#" line is cut off, but the earlier one stays among the
// lines checked.
bool text_input_ok(std::string_view input) {
    // Only the last line may be the terminator: one before it would end the
    // input early and make the lines after it telegrams.
    std::string_view body = input;
    if (ends_with_terminator(input)) {
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
        auto cut = body.find_last_of("\r\n");
        body = cut == std::string_view::npos ? std::string_view() : body.substr(0, cut);
    }
    bool ok = true;
    for_each_input_line(body, [&](std::string_view line, std::size_t) { ok = ok && !is_terminator(line); });
    return ok;
}

// Recurses through atomic values member by member; a null member type accepts any value with a
// literal. A scalar value of any kind from D_BOOL to D_BINARY passes any type that is not atomic,
// compound or void.
bool fits_type(const d_value& v, const d_type_t* type) {
    if (!has_literal(v)) return false;
    if (!type) return true;
    if (type->kind == D_ATOMIC || type->kind == D_COMPOUND) {
        if (v.kind != D_ATOMIC) return false;
        const auto& elements = std::get<std::vector<d_value>>(v.content);
        if (elements.size() != type->members.size()) return false;
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (!fits_type(elements[i], type->members[i]->type.get())) return false;
        return true;
    }
    if (type->kind == D_VOID) return v.kind == D_VOID;
    // The unit reads the literal for the scalar type and judges it.
    return v.kind >= D_BOOL && v.kind <= D_BINARY;
}

namespace telegram {

namespace {
void named(std::string& out, std::string_view verb, std::string_view path) {
    out.reserve(out.size() + verb.size() + path.size() + 2); // one allocation with the ")\n" that mostly follows
    out += verb;
    out += path;
}
} // namespace

void param_ref(std::string& out, std::string_view path) {
    named(out, "(param-ref '", path);
    out += ")\n";
}

void param_gsv(std::string& out, std::string_view path) {
    named(out, "(param-gsv '", path);
    out += ")\n";
}

// On failure the string is cut back to start, leaving out as it was. Path a.b with value 5 gives
// "(param-set! 'a.b 5)\n".
bool param_set(std::string& out, std::string_view path, const d_value& value) {
    std::size_t start = out.size();
    named(out, "(param-set! '", path);
    out += ' ';
    if (!format_value(out, value, true)) {
        out.resize(start);
        return false;
    }
    out += ")\n";
    return true;
}

// Arguments are written quoted unless atomic, so an atomic value's elements stand as separate
// arguments: (1 "x") on path p gives (exec 'p 1 "x") and a line break. Any other input kind is
// appended as given.
bool exec(std::string& out, std::string_view path, const d_value& args, int input_kind, std::string_view input) {
    std::size_t start = out.size();
    named(out, "(exec '", path);
    if (args.kind != D_EMPTY && args.kind != D_VOID) {
        out += ' ';
        if (!format_value(out, args, args.kind != D_ATOMIC)) {
            out.resize(start);
            return false;
        }
    }
    out += ")\n";
    if (input_kind == D_BINARY) {
        write_base64_input(out, input);
    } else if (input_kind == D_STRING) {
        // Text input ends at a line "#" of its own, which is written here
        // unless the input ends with it (text_input_ok refused any earlier one).
        out += input;
        if (!ends_with_terminator(input)) {
            // Text input "abc" becomes "abc\n#\n"; input already ending in a line break gets only
            // "#\n".
            if (!input.empty() && input.back() != '\n') out.push_back('\n');
            out += "#\n";
        }
    } else {
        out += input;
    }
    return true;
}

bool add(std::string& out, std::string_view path, long long interval_ms, const d_value& threshold) {
    std::size_t start = out.size();
    named(out, "(add '", path);
    out += ' ';
    out += std::to_string(interval_ms);
    if (threshold.kind != D_EMPTY) {
        out += ' ';
        if (!format_value(out, threshold, true)) {
            out.resize(start);
            return false;
        }
    }
    out += ")\n";
    return true;
}

void remove(std::string& out, std::string_view path) {
    named(out, "(remove '", path);
    out += ")\n";
}

// The password is written between double quotes without escaping; callers check it first with
// raw_password_ok.
void change_ul(std::string& out, int level, std::string_view password) {
    out += "(change-ul ";
    out += std::to_string(level);
    out += " \"";
    out += password;
    out += "\")\n";
}

// Refuses the double quote, control bytes below 0x20 and 0x7f; bytes from 0x80 up pass.
bool raw_password_ok(std::string_view password) {
    for (unsigned char c : password)
        if (c == '"' || c < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace telegram

// The name runs from after the first single quote to the next blank or ")", and the line must go
// on after it. For "(S 'a.b 3)" the name is "a.b"; a name reaching the end of the line is
// unreadable.
pushed_line pushed_line_name(std::string_view line, std::string_view& name) {
    auto quote = line.find('\'');
    if (quote == std::string_view::npos || quote + 1 >= line.size()) return pushed_line::unreadable;
    std::size_t end = quote + 1;
    while (end < line.size() && line[end] != ' ' && line[end] != ')') ++end;
    if (end == line.size() || end == quote + 1) return pushed_line::unreadable;
    name = line.substr(quote + 1, end - quote - 1);
    return name == "COMMAND_ERROR" ? pushed_line::command_error : pushed_line::parameter;
}

} // namespace velic
