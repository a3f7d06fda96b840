// Values as text and recordings as CSV, shared by the CLI (velic watch --csv)
// and control-gui's recorder, so that a recording from either opens alike.
//
// A recording is a CSV file whose first line is "time,path,value"; then one
// line per update: the time in ISO 8601 UTC with milliseconds, the
// parameter's path and its value as the CLI prints it ("true"/"false",
// integers, numbers in the shortest text that reads back to the same double,
// strings always quoted CSV-style). A dropped link gives each recorded path
// one line with the value "disconnected".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace velic_record {

// The first line of every recording and the value of a link-drop line.
inline constexpr const char* k_header = "time,path,value";
inline constexpr const char* k_disconnected = "disconnected";

// The shortest text that reads back to the same double ("2.5", "1e+20",
// "0.1"); "nan", "inf", "-inf".
std::string number_text(double value);

// The length of the well-formed UTF-8 sequence at the start of s (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
std::size_t utf8_sequence(std::string_view s);

// Text from the unit as it may reach a terminal or a line-based file: control
// characters (line ends too, unless keep_lines), C1 controls and bytes that
// are not UTF-8 are written as escapes (\n, \r, \t, \xHH). keep_lines lets LF
// and tab pass.
std::string printable(std::string_view text, bool keep_lines = false);

// One CSV field: quoted (with quotes doubled) when it holds a comma, a quote,
// a line end or space at either end; as it is otherwise.
std::string csv_field(std::string_view text);
// A string value: always quoted, control characters escaped as by
// printable(), so that it stays on its line and is never taken for a number
// or a boolean.
std::string csv_string(std::string_view text);

// "2026-12-13T11:22:33.123Z" for milliseconds since 1970 UTC.
std::string utc_time(long long ms);
// "velic-2026-12-13.csv": the file of the UTC day of `ms`.
std::string day_file_name(long long ms);

// Milliseconds since 1970 UTC, now; the default clock of a CsvRecording.
long long system_clock_ms();

// Writes recording lines, either into one stream (stdout) or into daily files
// velic-<YYYY-MM-DD>.csv in a directory: a new file when the clock passes
// midnight UTC, appended to when it exists (a recording resumed the same day
// goes on in the same file), the header line in every new or empty file.
//
// Lines go into a buffer; flush() sends them to the disk (the caller flushes
// at least once a second). A failure to open, write or flush is kept in
// error(): from then on nothing more is written and every call returns false,
// so a full or unwritable disk is never passed over silently.
class CsvRecording {
public:
    using Clock = std::function<long long()>; // ms since 1970 UTC

    // Daily files in `directory`. Nothing is opened before open() or write().
    explicit CsvRecording(std::string directory, Clock clock = system_clock_ms);
    // One stream, not owned and not closed (stdout); the header goes first.
    explicit CsvRecording(std::FILE* stream, Clock clock = system_clock_ms);
    ~CsvRecording(); // flushes and closes; an error at that point stays unreported
    CsvRecording(const CsvRecording&) = delete;
    CsvRecording& operator=(const CsvRecording&) = delete;

    // Opens today's file (or starts the stream) now, so that a directory that
    // cannot take it is known at once.
    bool open();
    // One line: the time (`stamp_ms`, the clock's now when negative), the path
    // and `value`, which is put in as it is (see csv_field, csv_string).
    bool write(long long stamp_ms, std::string_view path, std::string_view value);
    bool flush();
    // Flushes and closes the file (not the stream); false when the flush failed.
    bool close();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The path of the open file (the last one when closed); empty for a stream.
    const std::string& file_path() const { return path_; }

private:
    bool fail(const std::string& what);
    bool open_day(long long day);

    std::string directory_;
    Clock clock_;
    std::FILE* file_ = nullptr;
    bool owns_file_ = true;
    long long day_ = -1;
    std::string path_;
    std::string error_;
    std::string line_;
};

} // namespace velic_record
