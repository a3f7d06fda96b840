/*
 * Checks the literal layer: `parse_scalar` reads client text for a given Kind and `format_literal`
 * writes the unit's canonical form. The table shows canonicalising (plus sign dropped, booleans
 * lower-cased, reals to 17 significant digits, hex escapes upper-cased, base64 padded) and
 * refusals that must give a reason. Other tests cover `same_value` with NaN, line wrapping and
 * strictness of base64, and `tokenize`, which splits text into top-level tokens and keeps strings
 * and parenthesised groups whole.
 */
#include "value.h"

#include "name_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vu;

namespace {

// A null `formatted` marks a row whose text must be refused.
struct LiteralCase {
    Kind kind;
    const char* text;      // what the client writes
    const char* formatted; // what the unit writes back; nullptr: not a valid literal
};

void PrintTo(const LiteralCase& c, std::ostream* os) {
    // Kind name plus text keeps row names distinct, since one text such as "QUJD" appears under
    // more than one kind.
    print_row_name(std::string(kind_name(c.kind)) + "_" + c.text, os);
}

class Literal : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(Literal, ParsesAndFormatsBack) {
    const auto& c = GetParam();
    std::string why;
    auto v = parse_scalar(c.kind, c.text, &why);
    if (!c.formatted) {
        // The streamed message is built only when the expectation fails, that is when v holds a
        // value, so *v is then set.
        EXPECT_FALSE(v) << c.text << " read as " << format_literal(*v);
        EXPECT_FALSE(why.empty());
        return;
    }
    ASSERT_TRUE(v) << c.text << ": " << why;
    EXPECT_EQ(format_literal(*v), c.formatted);
}

// For example "0.1" comes back as 0.10000000000000001 because reals are written with 17
// significant digits. "2147483648" is one past the 32-bit maximum and is refused. "&QQ" gains its
// padding as &QQ==, and a quoted base64 string also reads as binary.
INSTANTIATE_TEST_SUITE_P(
    Table, Literal,
    ::testing::Values(LiteralCase{Kind::Boolean, "#t", "#t"}, LiteralCase{Kind::Boolean, "#F", "#f"},
                      LiteralCase{Kind::Boolean, "#true", nullptr}, LiteralCase{Kind::Boolean, "1", nullptr},
                      LiteralCase{Kind::Integer, "-7", "-7"}, LiteralCase{Kind::Integer, "+12", "12"},
                      LiteralCase{Kind::Integer, "2147483647", "2147483647"},
                      LiteralCase{Kind::Integer, "2147483648", nullptr}, LiteralCase{Kind::Integer, "12abc", nullptr},
                      LiteralCase{Kind::Integer, " 1", nullptr}, LiteralCase{Kind::Integer, "-", nullptr},
                      LiteralCase{Kind::Integer, "", nullptr}, LiteralCase{Kind::Real, "0.1", "0.10000000000000001"},
                      LiteralCase{Kind::Real, "1500", "1500"}, LiteralCase{Kind::Real, "-2.5e3", "-2500"},
                      LiteralCase{Kind::Real, "NaN", "nan"}, LiteralCase{Kind::Real, "-nan", "-nan"},
                      LiteralCase{Kind::Real, "inf", "inf"}, LiteralCase{Kind::Real, "-Infinity", "-inf"},
                      LiteralCase{Kind::Real, "1e", nullptr}, LiteralCase{Kind::Real, "abc", nullptr},
                      LiteralCase{Kind::Real, "1.5x", nullptr}, LiteralCase{Kind::String, R"("a b")", R"("a b")"},
                      LiteralCase{Kind::String, R"("")", R"("")"},
                      LiteralCase{Kind::String, R"("q\"\\\n\r\t")", R"("q\"\\\n\r\t")"},
                      LiteralCase{Kind::String, R"("a\x41b\xe9")", R"("aAb\xE9")"},
                      LiteralCase{Kind::String, "abc", nullptr}, LiteralCase{Kind::String, R"("open)", nullptr},
                      LiteralCase{Kind::String, R"("a"b")", nullptr}, LiteralCase{Kind::String, R"("bad\q")", nullptr},
                      LiteralCase{Kind::Binary, "&AEH/", "&AEH/"}, LiteralCase{Kind::Binary, R"("QUJD")", "&QUJD"},
                      LiteralCase{Kind::Binary, "&", "&"}, LiteralCase{Kind::Binary, "&QQ", "&QQ=="},
                      LiteralCase{Kind::Binary, "QUJD", nullptr}, LiteralCase{Kind::Binary, "&QU*D", nullptr}));

TEST(Literal, FormatsSpecialValues) {
    EXPECT_EQ(format_literal(Value::real(std::numeric_limits<double>::infinity())), "inf");
    EXPECT_EQ(format_literal(Value::real(-std::numeric_limits<double>::quiet_NaN())), "-nan");
    // Byte 0x01 and byte 0x80 are written as \x escapes, while 0x7f, spelled here as a C escape,
    // is expected raw.
    EXPECT_EQ(format_literal(Value::string(std::string("\x01\x7f\x80", 3))), R"("\x01)"
                                                                             "\x7f"
                                                                             R"(\x80")");
    // The bytes 00 41 ff encode to &AEH/, matching the table row parsed the other way.
    EXPECT_EQ(format_literal(Value::binary(std::string("\x00\x41\xff", 3))), "&AEH/");
    EXPECT_EQ(format_literal(Value::atomic({Value::integer(1), Value::string("a"), Value::real(2.5)})),
              R"((1 "a" 2.5))");
    // A default-constructed Value formats as an empty list.
    EXPECT_EQ(format_literal(Value{}), "()");
}

TEST(Literal, NanEqualsNanButNotOtherValues) {
    Value nan = Value::real(std::nan(""));
    EXPECT_TRUE(same_value(nan, nan));
    EXPECT_FALSE(same_value(nan, Value::real(0)));
    // Equal numbers of different kinds are not the same value.
    EXPECT_FALSE(same_value(Value::integer(1), Value::real(1)));
}

TEST(Base64, RoundTripsAllByteValuesInLinesOf76) {
    std::string bytes;
    // 300 bytes cycle through all 256 byte values once and repeat the first 44.
    for (int n = 0; n < 300; ++n)
        bytes += static_cast<char>(n % 256);
    std::string lines = base64_lines(bytes);
    ASSERT_EQ(lines.substr(76, 1), "\n");
    // 300 bytes make 400 base64 characters: five lines of 76 (380) and one of 20, each ending in a
    // newline, so 406.
    EXPECT_EQ(lines.size(), 400u + 6u); // 400 characters in 6 lines
    auto back = base64_decode(lines);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
    EXPECT_EQ(base64_lines(""), "");
    // 57 bytes encode to exactly 76 characters, one full line plus its newline.
    EXPECT_EQ(base64_lines(std::string(57, 'x')).size(), 77u);
}

TEST(Base64, RejectsWhatIsNotBase64) {
    // Refused: padding after three characters, three pads, a length not divisible by four, data
    // after padding, and a character outside the alphabet.
    for (const char* bad : {"QUJD=", "Q===", "QUJDx", "QQ==QQ==", "QU JD!"})
        EXPECT_FALSE(base64_decode(bad)) << bad;
    // Spaces, newlines and tabs anywhere are skipped before decoding.
    EXPECT_EQ(*base64_decode(" QU\nJD \t"), "ABC");
}

struct TokenCase {
    const char* text;
    std::vector<std::string> tokens; // empty with ok=false: fails
    bool ok = true;
};

void PrintTo(const TokenCase& c, std::ostream* os) { print_row_name(c.text, os); }

class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, Split) {
    auto t = tokenize(GetParam().text);
    ASSERT_EQ(bool(t), GetParam().ok) << GetParam().text;
    if (t) {
        EXPECT_EQ(*t, GetParam().tokens);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Tokens,
    ::testing::Values(TokenCase{R"(12 "a b" (1 2) ab"cd")", {"12", R"("a b")", "(1 2)", "ab", R"("cd")"}},
                      TokenCase{R"x((1 ")" (2 3)) x)x", {R"x((1 ")" (2 3)))x", "x"}},
                      TokenCase{R"("a\"b" &QUJD)", {R"("a\"b")", "&QUJD"}}, TokenCase{"  ", {}},
                      TokenCase{R"("open)", {}, false}, TokenCase{"(1 (2)", {}, false}, TokenCase{"a )", {}, false}));

} // namespace
