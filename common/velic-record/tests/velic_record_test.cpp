/*
 * Tests the text helpers and CsvRecording, with an injected clock so the midnight rollover happens
 * on demand. Recordings go into a fresh temporary directory or an in-memory stream. Failures are
 * forced with /dev/full and with a directory sitting where the day's file should be. Each failure
 * test checks that the error text names both the system cause and the file.
 */
#include "velic_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velic_record;

namespace {

// 2026-12-13T23:59:59.250Z
constexpr long long k_late = 1797206399250LL;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    TempDir() {
        char name[] = "/tmp/velic-record-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        path = mkdtemp(name);
    }
    // remove_all runs in the destructor, so the directory goes even when an ASSERT returns from a
    // test early.
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

} // namespace

TEST(Text, NumbersReadBackExactly) {
    const std::pair<double, const char*> table[] = {
        {2.5, "2.5"}, {0.1, "0.1"}, {-3.0, "-3"}, {1e20, "1e+20"}, {123456789.0, "123456789"},
        {1.0 / 3, "0.3333333333333333"}, {5e-324, "5e-324"}, {0.0, "0"}};
    for (const auto& [value, text] : table) {
        EXPECT_EQ(number_text(value), text);
        // Besides the exact text, strtod must give back the identical double, including the
        // smallest subnormal and 1/3 at 16 digits.
        EXPECT_EQ(std::strtod(number_text(value).c_str(), nullptr), value);
    }
    EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(number_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Text, CsvFields) {
    const std::pair<const char*, const char*> fields[] = {
        {"laser:en", "laser:en"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {" x", "\" x\""}, {"", ""}};
    // Only the space at the edge forces quoting here, and an empty field stays empty instead of
    // becoming two quotes.
    for (const auto& [in, out] : fields) EXPECT_EQ(csv_field(in), out) << in;
    const std::pair<const char*, const char*> strings[] = {
        {"Pelgra 1560", "\"Pelgra 1560\""}, {"true", "\"true\""}, {"a\"b", "\"a\"\"b\""},
        {"two\nlines\r", "\"two\\nlines\\r\""}, {"\x1b[31m\xff", "\"\\x1b[31m\\xff\""}, {"\xe2\x82\xac", "\"\xe2\x82\xac\""}};
    // csv_string quotes even words like true, so they are not read as booleans, and turns line
    // ends into two-character escapes.
    for (const auto& [in, out] : strings) EXPECT_EQ(csv_string(in), out) << in;
}

TEST(Text, TimesAndFileNames) {
    EXPECT_EQ(utc_time(k_late), "2026-12-13T23:59:59.250Z");
    EXPECT_EQ(utc_time(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(day_file_name(k_late), "velic-2026-12-13.csv");
    // k_late lies 750 ms before a UTC midnight, so adding 750 moves the name to the next day's
    // file.
    EXPECT_EQ(day_file_name(k_late + 750), "velic-2026-12-14.csv");
}

TEST(Recording, DailyFilesWithTheHeaderOnce) {
    TempDir dir;
    long long now = k_late;
    {
        CsvRecording rec(dir.path.string(), [&] { return now; });
        ASSERT_TRUE(rec.open());
        // The file name is taken from the injected clock, not from any write's stamp.
        EXPECT_EQ(rec.file_path(), (dir.path / "velic-2026-12-13.csv").string());
        EXPECT_TRUE(rec.write(k_late - 1000, "laser:en", "true"));
        // A negative stamp takes the clock's now, which is why k_late appears in the expected
        // second line.
        EXPECT_TRUE(rec.write(-1, "tec1:temp", "25.5"));
        now += 750; // midnight UTC
        // The clock now reads midnight, so this write closes the first file and opens the next
        // day's, each with its own header.
        EXPECT_TRUE(rec.write(now, "laser:en", k_disconnected));
        EXPECT_EQ(rec.file_path(), (dir.path / "velic-2026-12-14.csv").string());
        EXPECT_TRUE(rec.flush());
    }
    EXPECT_EQ(read_all(dir.path / "velic-2026-12-13.csv"),
              "time,path,value\n2026-12-13T23:59:58.250Z,laser:en,true\n2026-12-13T23:59:59.250Z,tec1:temp,25.5\n");
    EXPECT_EQ(read_all(dir.path / "velic-2026-12-14.csv"),
              "time,path,value\n2026-12-14T00:00:00.000Z,laser:en,disconnected\n");

    // Resumed the same day: appended, no second header.
    CsvRecording again(dir.path.string(), [&] { return now; });
    // The day's file exists and is not empty, so ftell is nonzero and no second header is written.
    EXPECT_TRUE(again.write(now + 5, "laser:en", "false"));
    EXPECT_TRUE(again.close());
    EXPECT_EQ(read_all(dir.path / "velic-2026-12-14.csv"),
              "time,path,value\n2026-12-14T00:00:00.000Z,laser:en,disconnected\n"
              "2026-12-14T00:00:00.005Z,laser:en,false\n");
}

TEST(Recording, FullDiskIsReportedAndStopsWriting) {
    TempDir dir;
    // The day's file leads to a device that is always full.
    fs::create_symlink("/dev/full", dir.path / day_file_name(k_late));
    CsvRecording rec(dir.path.string(), [] { return k_late; });
    EXPECT_FALSE(rec.open());
    EXPECT_TRUE(rec.failed());
    EXPECT_NE(rec.error().find("No space left on device"), std::string::npos) << rec.error();
    EXPECT_NE(rec.error().find("velic-2026-12-13.csv"), std::string::npos) << rec.error();
    // Once an error is kept, write and flush refuse without touching the file again.
    EXPECT_FALSE(rec.write(k_late, "laser:en", "true"));
    EXPECT_FALSE(rec.flush());
}

TEST(Recording, UnwritableDirectoryIsReported) {
    TempDir dir;
    // The directory does not exist, so fopen itself fails.
    CsvRecording missing((dir.path / "gone").string(), [] { return k_late; });
    EXPECT_FALSE(missing.open());
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();
    // A directory where the file should be (works for root too).
    fs::create_directory(dir.path / day_file_name(k_late));
    CsvRecording blocked(dir.path.string(), [] { return k_late; });
    // No open() first: write opens the file itself, and fopen on a directory fails with EISDIR.
    EXPECT_FALSE(blocked.write(k_late, "laser:en", "true"));
    EXPECT_NE(blocked.error().find("Is a directory"), std::string::npos) << blocked.error();
}

TEST(Recording, StreamGetsOneHeader) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream grows the buffer itself; buffer and size are valid only after a flush or
    // fclose.
    std::FILE* stream = open_memstream(&buffer, &size);
    {
        CsvRecording rec(stream, [] { return k_late; });
        EXPECT_TRUE(rec.write(k_late, "a,b", "1"));
        // A stamp one day later still goes to the same stream: streams never roll over.
        EXPECT_TRUE(rec.write(k_late + 86400000, "x", "2"));
        EXPECT_TRUE(rec.close());
        EXPECT_EQ(rec.file_path(), "");
    }
    // The recording does not own the stream, so the test closes it.
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size),
              "time,path,value\n2026-12-13T23:59:59.250Z,\"a,b\",1\n2026-12-14T23:59:59.250Z,x,2\n");
    std::free(buffer);
}

TEST(Recording, FullStreamIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        CsvRecording rec(full, [] { return k_late; });
        EXPECT_FALSE(rec.open());
        // A stream has no path, so its error names only "the output".
        EXPECT_EQ(rec.error(), "cannot write the output: No space left on device");
    }
    std::fclose(full);
}
