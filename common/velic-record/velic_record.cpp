/*
 * Holds the text helpers and CsvRecording. Timestamps split into a UTC day and a millisecond
 * within that day by floor division, so times before 1970 still get a consistent day and fraction.
 * printable walks the bytes: printable ASCII and well-formed UTF-8 pass through, while controls,
 * C1 controls and malformed bytes become escapes; csv_string wraps the result in CSV quotes.
 * CsvRecording holds one FILE*, either an owned daily file that open_day replaces when the clock's
 * day changes, or a borrowed stream. The first failure is kept in error_, and every later call
 * then returns false.
 */
#include "velic_record.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace velic_record {

namespace {

constexpr long long k_day_ms = 86400000;

void hex_escape(std::string& out, const char* prefix, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += prefix;
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Floor division: ms = -1 gives (-1 - 86400000 + 1) / 86400000 = -1, the day before 1970, where
// plain division would give 0.
long long day_of(long long ms) { return ms >= 0 ? ms / k_day_ms : (ms - k_day_ms + 1) / k_day_ms; }

std::tm utc_tm(long long ms) {
    // The time is rebuilt from the day and the millisecond within it, so it floors to whole
    // seconds: ms = -1 gives -86400 + 86399 = -1 s, not 0.
    std::time_t secs = std::time_t(day_of(ms) * 86400 + (ms - day_of(ms) * k_day_ms) / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

} // namespace

std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // to_chars with no format gives the shortest text that reads back to the same double; 64 chars
    // is more than any double needs.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::size_t utf8_sequence(std::string_view s) {
    // Reading past the end gives 0, which fails every continuation range, so a cut-off sequence
    // yields 0.
    auto byte = [&](std::size_t n) { return n < s.size() ? (unsigned char)s[n] : 0u; };
    unsigned b0 = byte(0);
    auto cont = [&](std::size_t n, unsigned lo = 0x80, unsigned hi = 0xBF) { return byte(n) >= lo && byte(n) <= hi; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    // A lead byte of E0 needs a second byte of at least A0 to rule out overlong forms; ED stops at
    // 9F to exclude surrogates, F0 starts at 90, and F4 stops at 8F to stay within U+10FFFF.
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

std::string printable(std::string_view text, bool keep_lines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t n = 0; n < text.size();) {
        unsigned char c = (unsigned char)text[n];
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            ++n;
            continue;
        }
        if (c >= 0x80) {
            std::size_t len = utf8_sequence(text.substr(n));
            // U+0080..U+009F (C2 80..C2 9F) are the C1 controls, CSI among them.
            bool c1 = len == 2 && c == 0xC2 && (unsigned char)text[n + 1] < 0xA0;
            // A well-formed C2 80..9F is still a control, so it is escaped just like malformed
            // bytes.
            if (len && !c1) {
                out.append(text.substr(n, len));
                n += len;
                continue;
            }
            // A rejected C1 pair escapes both bytes, while a malformed lead escapes only itself,
            // so the next byte is checked afresh and may start a valid sequence.
            for (std::size_t end = n + (len ? len : 1); n < end; ++n)
                hex_escape(out, "\\x", (unsigned char)text[n]);
            continue;
        }
        // keep_lines lets only LF and tab through; CR is still escaped.
        if (keep_lines && (c == '\n' || c == '\t'))
            out += char(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            hex_escape(out, "\\x", c);
        ++n;
    }
    return out;
}

namespace {
std::string quoted_csv(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Each quote is doubled, e.g. a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}
} // namespace

std::string csv_field(std::string_view text) {
    // "a,b" becomes "\"a,b\"", and so does " x" with its leading space; "laser:en" stays as it is.
    bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    return quote ? quoted_csv(text) : std::string(text);
}

std::string csv_string(std::string_view text) { return quoted_csv(printable(text)); }

std::string utc_time(long long ms) {
    std::tm tm = utc_tm(ms);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    // The millisecond within the day is never negative, so % 1000 gives 0..999; ms = -1 prints
    // ".999".
    std::snprintf(buf + n, sizeof buf - n, ".%03dZ", int(ms - day_of(ms) * k_day_ms) % 1000);
    return buf;
}

std::string day_file_name(long long ms) {
    std::tm tm = utc_tm(ms);
    char buf[64];
    std::strftime(buf, sizeof buf, "velic-%Y-%m-%d.csv", &tm);
    return buf;
}

long long system_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

CsvRecording::CsvRecording(std::string directory, Clock clock)
    : directory_(std::move(directory)), clock_(std::move(clock)) {}

CsvRecording::CsvRecording(std::FILE* stream, Clock clock)
    : clock_(std::move(clock)), file_(stream), owns_file_(false) {}

CsvRecording::~CsvRecording() { close(); }

bool CsvRecording::fail(const std::string& what) {
    // Only the first error is kept, and callers reset errno before each call so strerror names
    // that call's failure.
    if (error_.empty()) error_ = what + ": " + std::strerror(errno);
    return false;
}

bool CsvRecording::open_day(long long day) {
    // The previous day's file is flushed and closed first; if that fails, no new file is opened.
    if (!close()) return false;
    path_ = directory_;
    // A slash is added unless the directory already ends in one; an empty directory leaves the
    // name relative to the working directory.
    if (!path_.empty() && path_.back() != '/') path_ += '/';
    path_ += day_file_name(day * k_day_ms);
    errno = 0;
    file_ = std::fopen(path_.c_str(), "a");
    if (!file_) return fail("cannot open " + path_);
    day_ = day;
    // Seeking to the end makes ftell report the file's existing length before anything is written
    // in append mode.
    std::fseek(file_, 0, SEEK_END);
    // Appending to a file of the same day: its header is there already.
    if (std::ftell(file_) == 0 && std::fprintf(file_, "%s\n", k_header) < 0) return fail("cannot write " + path_);
    // Flushing right after the header reports a full disk at open time instead of at some later
    // write.
    return flush();
}

bool CsvRecording::open() {
    if (failed()) return false;
    if (!owns_file_) {
        // For a stream, a non-negative day_ only records that the header is already written.
        if (day_ >= 0) return true;
        day_ = 0; // a stream has no days, only its one header
        errno = 0;
        if (std::fprintf(file_, "%s\n", k_header) < 0) return fail("cannot write the output");
        return flush();
    }
    long long day = day_of(clock_());
    // A new file is opened only when none is open or the clock's day has changed; this is what
    // rolls the file at midnight UTC.
    return file_ && day == day_ ? true : open_day(day);
}

bool CsvRecording::write(long long stamp_ms, std::string_view path, std::string_view value) {
    if (!open()) return false;
    // The file is chosen by the clock, not by stamp_ms, so an old stamp still goes into today's
    // file.
    line_ = utc_time(stamp_ms >= 0 ? stamp_ms : clock_());
    line_ += ',';
    line_ += csv_field(path);
    line_ += ',';
    // The value is not escaped here; callers pass csv_string or number text.
    line_ += value;
    line_ += '\n';
    errno = 0;
    if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size())
        return fail(owns_file_ ? "cannot write " + path_ : std::string("cannot write the output"));
    return true;
}

bool CsvRecording::flush() {
    if (failed()) return false;
    if (!file_) return true;
    errno = 0;
    // ferror also catches an error that an earlier buffered fwrite set on the stream.
    if (std::fflush(file_) != 0 || std::ferror(file_))
        return fail(owns_file_ ? "cannot write " + path_ : std::string("cannot write the output"));
    return true;
}

bool CsvRecording::close() {
    // With nothing open, close succeeds unless an earlier error is kept.
    if (!file_) return !failed();
    bool ok = flush();
    if (owns_file_) {
        errno = 0;
        // An fclose error is recorded only if the flush succeeded, so the first cause stays in
        // error_.
        if (std::fclose(file_) != 0 && ok) ok = fail("cannot write " + path_);
        file_ = nullptr;
        // Setting day_ back to -1 makes the next open() open a file again.
        day_ = -1;
    }
    return ok;
}

} // namespace velic_record
