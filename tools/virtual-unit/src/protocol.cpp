/*
 * Parses the two kinds of incoming telegrams and builds the outgoing ones as plain strings.
 * parse_request and parse_monitor_request both use split_verb to strip the parentheses and
 * separate the verb, then take_path for the leading 'PATH, then tokenize for whatever remains.
 * Every failure returns nullopt; parse_request also stores a reason in why when one is given. The
 * formatting functions only join text around a timestamp made by utc_timestamp.
 */
#include "protocol.h"

#include "value.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <charconv>
#include <cstdio>

namespace vu {

namespace {

// Splits "(VERB REST)" into the verb and the rest; nullopt if the parentheses are missing.
std::optional<std::pair<std::string_view, std::string_view>> split_verb(std::string_view line) {
    // Trimming first lets a line with surrounding blanks still count; the size check of 3 asks for
    // at least one character between the parentheses.
    line = trim(line);
    if (line.size() < 3 || line.front() != '(' || line.back() != ')') return std::nullopt;
    std::string_view body = trim(line.substr(1, line.size() - 2));
    size_t blank = body.find_first_of(" \t");
    // A verb with nothing after it, such as "(exec)", gives an empty rest, which take_path then
    // refuses.
    if (blank == std::string_view::npos) return std::pair{body, std::string_view{}};
    return std::pair{body.substr(0, blank), trim(body.substr(blank))};
}

// Reads "'PATH" at the start of rest; returns the path and leaves the remainder in rest.
std::optional<std::string> take_path(std::string_view& rest) {
    if (rest.size() < 2 || rest.front() != '\'') return std::nullopt;
    // The path ends at the first blank, parenthesis or quote: for "'laser:en 1" end is 9, so the
    // path is "laser:en" and rest becomes "1".
    size_t end = rest.find_first_of(" \t()\"'", 1);
    std::string path(rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    // A quote followed straight by a delimiter, as in "' x", gives an empty path and is refused.
    if (path.empty()) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
    return path;
}

// from_chars alone accepts a numeric prefix; comparing end with the end of the string rejects
// trailing text such as "12ms".
bool to_long(std::string_view s, long& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

} // namespace

std::optional<Request> parse_request(std::string_view line, std::string* why) {
    // The lambda returns nullopt, so each failure is a single return; nullopt converts to the
    // optional<Request> result.
    auto set_why = [&](const char* w) {
        if (why) *why = w;
        return std::nullopt;
    };
    auto parts = split_verb(line);
    if (!parts) return set_why("a telegram is one parenthesised line");
    auto [verb, rest] = *parts;
    Request r;
    if (verb == "param-ref")
        r.verb = Request::Verb::ParamRef;
    else if (verb == "param-gsv")
        r.verb = Request::Verb::ParamGsv;
    else if (verb == "param-set!")
        r.verb = Request::Verb::ParamSet;
    else if (verb == "exec")
        r.verb = Request::Verb::Exec;
    else
        return set_why("unknown telegram");
    auto path = take_path(rest);
    if (!path) return set_why("expected 'PATH");
    r.path = *path;
    // tokenize fills why itself on failure, so the result is only checked here.
    auto tokens = tokenize(rest, why);
    if (!tokens) return std::nullopt;
    r.args = std::move(*tokens);
    // Argument counts per verb: the two reads take none, param-set! exactly one, exec any number
    // including zero.
    switch (r.verb) {
    case Request::Verb::ParamRef:
    case Request::Verb::ParamGsv:
        if (!r.args.empty()) return set_why("unexpected text after the path");
        break;
    case Request::Verb::ParamSet:
        if (r.args.size() != 1) return set_why("expected exactly one value");
        break;
    case Request::Verb::Exec: break;
    }
    return r;
}

std::optional<MonitorRequest> parse_monitor_request(std::string_view line) {
    auto parts = split_verb(line);
    if (!parts) return std::nullopt;
    auto [verb, rest] = *parts;
    MonitorRequest r;
    if (verb == "change-ul") {
        // The password travels in quotes exactly as typed, so it is everything between the outer quotes.
        r.verb = MonitorRequest::Verb::ChangeUl;
        // Using the first and the last quote lets the password hold quotes: for 3 "a"b" the
        // password is a"b.
        size_t q1 = rest.find('"'), q2 = rest.rfind('"');
        // Refuses a line with no quote, with a single quote, or with any text after the closing
        // quote.
        if (q1 == std::string_view::npos || q2 == q1 || q2 != rest.size() - 1) return std::nullopt;
        long level = 0;
        // The level is the text before the first quote; values outside -1000..1000 are refused
        // before narrowing to int.
        if (!to_long(trim(rest.substr(0, q1)), level) || level < -1000 || level > 1000) return std::nullopt;
        r.level = static_cast<int>(level);
        r.password = std::string(rest.substr(q1 + 1, q2 - q1 - 1));
        return r;
    }
    if (verb == "add")
        r.verb = MonitorRequest::Verb::Add;
    else if (verb == "remove")
        r.verb = MonitorRequest::Verb::Remove;
    else
        return std::nullopt;
    auto path = take_path(rest);
    if (!path) return std::nullopt;
    r.path = *path;
    auto tokens = tokenize(rest);
    if (!tokens) return std::nullopt;
    // remove takes nothing after the path.
    if (r.verb == MonitorRequest::Verb::Remove) return tokens->empty() ? std::optional(r) : std::nullopt;
    // add needs an interval and allows an optional threshold, nothing more.
    if (tokens->empty() || tokens->size() > 2) return std::nullopt;
    if (!to_long((*tokens)[0], r.interval_ms) || r.interval_ms < 0) return std::nullopt;
    if (tokens->size() == 2) {
        // The threshold is read as a real; !(r >= 0) rejects NaN as well as negative values.
        auto t = parse_scalar(Kind::Real, (*tokens)[1]);
        if (!t || !(t->r >= 0)) return std::nullopt;
        r.threshold = t->r;
    }
    return r;
}

std::string error_reply(int code, const std::string& text) { return "Error: " + std::to_string(code) + " " + text; }

std::string utc_timestamp(const boost::posix_time::ptime& t) {
    auto d = t.date();
    auto tod = t.time_of_day();
    char buf[64];
    // tod.seconds() gives whole seconds only, so the millisecond field is total_milliseconds
    // modulo 1000: 12:00:05.4321 becomes 12:00:05.432.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(d.year()),
                  static_cast<int>(d.month()), static_cast<int>(d.day()), static_cast<int>(tod.hours()),
                  static_cast<int>(tod.minutes()), static_cast<int>(tod.seconds()),
                  static_cast<int>(tod.total_milliseconds() % 1000));
    return buf;
}

std::string utc_timestamp_now() { return utc_timestamp(boost::posix_time::microsec_clock::universal_time()); }

// For example, time T, path laser:i and literal 1500 give "(T 'laser:i 1500)\n".
std::string push_telegram(const std::string& time, const std::string& path, const std::string& literal) {
    return "(" + time + " '" + path + " " + literal + ")\n";
}

std::string push_error_telegram(const std::string& time, int code, const std::string& path, const std::string& text) {
    return "(Error " + std::to_string(code) + " (" + time + " '" + path + ") " + text + ")\n";
}

std::string command_error_telegram(const std::string& time, const std::string& text) {
    // The text goes through quote_string here, while push_error_telegram appends its text as it
    // is.
    return "(" + time + " 'COMMAND_ERROR " + quote_string(text) + ")\n";
}

} // namespace vu
