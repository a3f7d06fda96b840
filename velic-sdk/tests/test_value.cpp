// Values, literals, version and log hook.
#include "log.h"
#include "value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace velic;

namespace {

// Deletes through d_value_delete, for values made by d_value_new or d_value_atomic_new.
struct value_deleter {
    void operator()(d_value* v) const { d_value_delete(v); }
};
using value_ptr = std::unique_ptr<d_value, value_deleter>;

// Copies d_value_len bytes from the value's data, so NUL bytes inside strings and binaries are
// kept.
std::string bytes(const d_value& v) { return std::string(d_value_str(&v), d_value_len(&v)); }

} // namespace

// A fresh value has no stamp, reported as -1.
TEST(Value, FreshValueIsEmptyWithoutStamp) {
    value_ptr v(d_value_new());
    EXPECT_EQ(d_value_type(v.get()), D_EMPTY);
    EXPECT_EQ(d_value_is_empty(v.get()), 1);
    EXPECT_EQ(d_value_timestamp(v.get()), -1);
    EXPECT_EQ(d_value_len(v.get()), 0u);
    EXPECT_EQ(d_value_atomic_size(v.get()), 0u);
    EXPECT_EQ(d_value_atomic_element(v.get(), 0), nullptr);
    // accessors of another kind answer neutrally
    EXPECT_EQ(d_value_int(v.get()), 0);
    EXPECT_EQ(d_value_str(v.get()), nullptr);
    EXPECT_EQ(d_value_error_text(v.get()), nullptr);
}

TEST(Value, SettersReplaceKindContentAndStamp) {
    value_ptr v(d_value_new());
    // The stamp is set by hand to show that a setter clears it.
    v->stamp = 123456;
    EXPECT_EQ(d_value_set_int(v.get(), -42), v.get());
    EXPECT_EQ(d_value_type(v.get()), D_INT);
    EXPECT_EQ(d_value_int(v.get()), -42);
    EXPECT_EQ(d_value_timestamp(v.get()), -1);

    // Any nonzero boolean reads back as 1.
    d_value_set_bool(v.get(), 7);
    EXPECT_EQ(d_value_bool(v.get()), 1);
    d_value_set_real(v.get(), 2.5);
    EXPECT_EQ(d_value_real(v.get()), 2.5);
    d_value_set_str(v.get(), "abc");
    EXPECT_EQ(d_value_type(v.get()), D_STRING);
    EXPECT_STREQ(d_value_str(v.get()), "abc");
    EXPECT_EQ(d_value_len(v.get()), 3u);

    const char raw[] = {'\0', 'A', char(0xFF)};
    d_value_set_bin(v.get(), raw, 3);
    EXPECT_EQ(d_value_type(v.get()), D_BINARY);
    EXPECT_EQ(d_value_len(v.get()), 3u);
    EXPECT_EQ(bytes(*v), std::string(raw, 3));
    // A binary buffer keeps a NUL just past its length.
    EXPECT_EQ(d_value_bin(v.get())[3], '\0');
    // Quoted binary formats as '&' followed by the base64 of its bytes.
    EXPECT_EQ(format_value(*v, true), "&AEH/");

    d_value_reset(v.get());
    EXPECT_EQ(d_value_type(v.get()), D_EMPTY);
}

// New atomic elements start empty, and an index past the size gives null.
TEST(Value, AtomicElementsAndDeepCopy) {
    value_ptr v(d_value_atomic_new(2));
    ASSERT_EQ(d_value_atomic_size(v.get()), 2u);
    EXPECT_EQ(d_value_type(d_value_atomic_element(v.get(), 0)), D_EMPTY);
    EXPECT_EQ(d_value_atomic_element(v.get(), 2), nullptr);
    d_value_set_int(d_value_atomic_element(v.get(), 0), 1);
    d_value_set_str(d_value_atomic_element(v.get(), 1), "x");
    EXPECT_EQ(d_value_atomic_element_const(v.get(), 1), d_value_atomic_element(v.get(), 1));
    EXPECT_EQ(format_value(*v, true), "(1 \"x\")");
    // The unquoted form drops the outer parentheses.
    EXPECT_EQ(format_value(*v, false), "1 \"x\"");

    // The copy is deep: changing the original's element leaves the copy's "x" in place.
    d_value copy = *v;
    d_value_set_str(d_value_atomic_element(v.get(), 1), "changed");
    EXPECT_STREQ(d_value_str(d_value_atomic_element(&copy, 1)), "x");

    // stamp_value takes microseconds while d_value_timestamp reports milliseconds: 5000000 becomes
    // 5000, also on each element.
    stamp_value(copy, 5000000);
    EXPECT_EQ(d_value_timestamp(&copy), 5000);
    EXPECT_EQ(d_value_timestamp(d_value_atomic_element(&copy, 0)), 5000);
}

// One row of the literal table: the text, the kind to parse it as, and the expected outcome.
struct literal_case {
    const char* text;
    int kind;
    int want_kind; // D_ERROR for a parse failure
    const char* want; // formatted (quoted) result, or the error text
};

// Lets googletest name a failing row by its kind and text.
void PrintTo(const literal_case& c, std::ostream* os) { *os << "kind " << c.kind << " '" << c.text << "'"; }

class Literal : public ::testing::TestWithParam<literal_case> {};

// A parse failure is an error value with code -2. A parsed literal carries no stamp.
TEST_P(Literal, ParsesAsSpecifiedAndFormatsBack) {
    const literal_case& c = GetParam();
    d_value v = parse_scalar(c.text, c.kind);
    ASSERT_EQ(v.kind, c.want_kind) << c.text;
    if (c.want_kind == D_ERROR) {
        EXPECT_EQ(v.error_code(), -2);
        EXPECT_EQ(v.error_text(), c.want);
    } else {
        EXPECT_EQ(format_value(v, true), c.want) << c.text;
        EXPECT_EQ(v.stamp, no_time);
    }
}

// Void takes any nonempty text. Integers allow one sign and the full 32-bit range, with no spaces
// or hex. Reals format with up to 17 significant digits, so 0.1 shows its binary error. Unknown
// escapes keep their backslash, which formatting then doubles, and "\x" needs two hex digits.
// Binary base64 may be quoted instead of marked by '&'. An atomic kind gives an empty value.
INSTANTIATE_TEST_SUITE_P(
    Table, Literal,
    ::testing::Values(
        // empty text is checked before the kind
        literal_case{"", D_STRING, D_ERROR, "Empty literal"}, literal_case{"", D_INT, D_ERROR, "Empty literal"},
        literal_case{"", D_VOID, D_ERROR, "Empty literal"}, literal_case{"x", D_VOID, D_VOID, "()"},
        literal_case{"#t", D_BOOL, D_BOOL, "#t"}, literal_case{"#T", D_BOOL, D_BOOL, "#t"},
        literal_case{"#F", D_BOOL, D_BOOL, "#f"},
        literal_case{"#true", D_BOOL, D_ERROR, "Invalid boolean literal"},
        literal_case{"-7", D_INT, D_INT, "-7"}, literal_case{"+7", D_INT, D_INT, "7"},
        literal_case{"2147483647", D_INT, D_INT, "2147483647"},
        literal_case{"-2147483648", D_INT, D_INT, "-2147483648"},
        literal_case{"2147483648", D_INT, D_ERROR, "Invalid integer literal"},
        literal_case{"12abc", D_INT, D_ERROR, "Invalid integer literal"},
        literal_case{" 1", D_INT, D_ERROR, "Invalid integer literal"},
        literal_case{"+-1", D_INT, D_ERROR, "Invalid integer literal"},
        literal_case{"-", D_INT, D_ERROR, "Invalid integer literal"},
        literal_case{"0x10", D_INT, D_ERROR, "Invalid integer literal"},
        literal_case{"0.1", D_REAL, D_REAL, "0.10000000000000001"}, literal_case{"1e3", D_REAL, D_REAL, "1000"},
        literal_case{"-2.5E-3", D_REAL, D_REAL, "-0.0025000000000000001"},
        literal_case{"+1.5", D_REAL, D_REAL, "1.5"}, literal_case{"5", D_REAL, D_REAL, "5"},
        literal_case{"nan", D_REAL, D_REAL, "nan"}, literal_case{"-NaN", D_REAL, D_REAL, "-nan"},
        literal_case{"nan(123)", D_REAL, D_REAL, "nan"}, literal_case{"-inf", D_REAL, D_REAL, "-inf"},
        literal_case{"+inf", D_REAL, D_REAL, "inf"}, literal_case{"Infinity", D_REAL, D_REAL, "inf"},
        literal_case{"-INFINITY", D_REAL, D_REAL, "-inf"},
        literal_case{"1e", D_REAL, D_ERROR, "Invalid real literal"},
        literal_case{"1e+", D_REAL, D_ERROR, "Invalid real literal"},
        literal_case{"1.5x", D_REAL, D_ERROR, "Invalid real literal"},
        literal_case{"--1", D_REAL, D_ERROR, "Invalid real literal"},
        literal_case{"0x1p3", D_REAL, D_ERROR, "Invalid real literal"},
        literal_case{"1,5", D_REAL, D_ERROR, "Invalid real literal"},
        literal_case{"\"a\\x41b\"", D_STRING, D_STRING, "\"aAb\""},
        literal_case{"\"a\\qb\"", D_STRING, D_STRING, "\"a\\\\qb\""},
        literal_case{"\"\\x4\"", D_STRING, D_STRING, "\"\\\\x4\""},
        literal_case{"\"\\\"\\\\\\n\\r\\t\"", D_STRING, D_STRING, "\"\\\"\\\\\\n\\r\\t\""},
        literal_case{"\"\"", D_STRING, D_STRING, "\"\""},
        literal_case{"abc", D_STRING, D_ERROR, "Unquoted string literal"},
        literal_case{"\"", D_STRING, D_ERROR, "Unquoted string literal"},
        literal_case{"&QUJD", D_BINARY, D_BINARY, "&QUJD"}, literal_case{"\"QUJD\"", D_BINARY, D_BINARY, "&QUJD"},
        literal_case{"QUJD", D_BINARY, D_ERROR, "Unquoted binary literal"},
        literal_case{"&QU JD", D_BINARY, D_BINARY, "&QUJD"}, // white space skipped
        literal_case{"&QQ", D_BINARY, D_BINARY, "&QQ=="},     // missing padding supplied
        literal_case{"&QQ==QUJD", D_BINARY, D_BINARY, "&QQ=="}, // ends after the padding
        literal_case{"&QUJD*QUJD", D_BINARY, D_BINARY, "&QUJD"}, // stops at a foreign character
        literal_case{"&", D_BINARY, D_BINARY, "&"}, literal_case{"(1 2)", D_ATOMIC, D_EMPTY, ""}));

TEST(Literal, StringBytesAndEscapes) {
    d_value v = parse_scalar("\"a\\x41b\"", D_STRING);
    EXPECT_EQ(bytes(v), "aAb");
    v = parse_scalar("\"a\\qb\"", D_STRING);
    EXPECT_EQ(bytes(v), "a\\qb");
    // "\x00" decodes to a real NUL byte inside the string.
    v = parse_scalar("\"\\x00z\"", D_STRING); // NUL bytes survive
    EXPECT_EQ(bytes(v), std::string("\0z", 2));

    d_value s;
    // A byte outside ASCII formats as a \x escape, and the unquoted form keeps the escapes without
    // the quotes.
    d_value_set_str(&s, "\n\xE9");
    EXPECT_EQ(format_value(s, true), "\"\\n\\xE9\"");
    EXPECT_EQ(format_value(s, false), "\\n\\xE9");
    // A control byte is escaped, while space, '~' and 0x7f are written as they are.
    d_value_set_str(&s, "\x01 ~\x7f");
    EXPECT_EQ(format_value(s, true), "\"\\x01 ~\x7f\"");
}

TEST(Literal, RealSignsAndRoundTrip) {
    // The sign of a NaN is kept.
    d_value v = parse_scalar("-NaN", D_REAL);
    EXPECT_TRUE(std::isnan(d_value_real(&v)));
    EXPECT_TRUE(std::signbit(d_value_real(&v)));
    v = parse_scalar("nan", D_REAL);
    EXPECT_FALSE(std::signbit(d_value_real(&v)));
    // Formatting then parsing gives back the exact double, down to the smallest subnormal and up
    // to the largest finite value.
    for (double x : {0.1, -1e-300, 123456789.123456789, 5e-324, 1.7976931348623157e308}) {
        d_value r;
        d_value_set_real(&r, x);
        d_value back = parse_scalar(format_value(r, true), D_REAL);
        EXPECT_EQ(d_value_real(&back), x);
    }
}

TEST(Literal, Base64RoundTripsEveryLength) {
    std::string data;
    // Each length from 0 to 79, with bytes varied by n * 37. Every encoding is padded to a
    // multiple of 4.
    for (int n = 0; n < 80; ++n) {
        EXPECT_EQ(base64_decode(base64_encode(data)), data) << n;
        EXPECT_EQ(base64_encode(data).size() % 4, 0u);
        data.push_back(char(n * 37));
    }
}

// Values are equal only with the same kind and content: int 1 differs from real 1.0. NaN, empty
// and void values never equal even themselves. Errors compare code and text, and atomics compare
// size as well as elements.
TEST(Value, EqualityIsExactAndKindAware) {
    auto i = [](int x) {
        d_value v;
        d_value_set_int(&v, x);
        return v;
    };
    EXPECT_TRUE(values_equal(i(1), i(1)));
    EXPECT_FALSE(values_equal(i(1), i(2)));
    d_value r;
    d_value_set_real(&r, 1.0);
    EXPECT_FALSE(values_equal(i(1), r));
    d_value nan = parse_scalar("nan", D_REAL);
    EXPECT_FALSE(values_equal(nan, nan));
    d_value empty;
    EXPECT_FALSE(values_equal(empty, empty));
    d_value vd = parse_scalar("()", D_VOID);
    EXPECT_FALSE(values_equal(vd, vd));
    EXPECT_TRUE(values_equal(make_error(-3, "x"), make_error(-3, "x")));
    EXPECT_FALSE(values_equal(make_error(-3, "x"), make_error(-3, "y")));
    d_value a1(*std::unique_ptr<d_value, void (*)(d_value*)>(d_value_atomic_new(1), d_value_delete));
    d_value a2(*std::unique_ptr<d_value, void (*)(d_value*)>(d_value_atomic_new(2), d_value_delete));
    d_value_set_int(d_value_atomic_element(&a1, 0), 1);
    d_value_set_int(d_value_atomic_element(&a2, 0), 1);
    EXPECT_FALSE(values_equal(a1, a2));
    d_value a3 = a1;
    EXPECT_TRUE(values_equal(a1, a3));
}

// Values without a literal (at any depth) make no text at all, so that no
// placeholder can ever reach a telegram.
TEST(Value, FormatsNothingForValuesWithoutALiteral) {
    d_value atomic_with_empty;
    atomic_with_empty.kind = D_ATOMIC;
    // The first element starts as an error and is then overwritten with int 1, while the second
    // stays empty.
    atomic_with_empty.content = std::vector<d_value>{make_error(0, ""), d_value()};
    d_value_set_int(&std::get<std::vector<d_value>>(atomic_with_empty.content)[0], 1);
    // Nests the atomic value with its empty member next to the string "x", so the missing literal
    // sits one level down.
    d_value nested = atomic_with_empty;
    nested.content = std::vector<d_value>{d_value(), atomic_with_empty};
    d_value_set_str(&std::get<std::vector<d_value>>(nested.content)[0], "x");
    d_value compound;
    compound.kind = D_COMPOUND;
    d_value out_of_range;
    // A kind number no value kind uses.
    out_of_range.kind = 42;
    d_value error = make_error(-2, "x"), empty;
    for (const d_value* v : {&error, &empty, &atomic_with_empty, &nested, &compound, &out_of_range}) {
        EXPECT_FALSE(has_literal(*v)) << v->kind;
        EXPECT_EQ(format_value(*v, true), "");
        std::string out = "(param-set! 'p ";
        // A failed format leaves the output untouched, so a telegram prefix is never left
        // half-written.
        EXPECT_FALSE(format_value(out, *v, true));
        EXPECT_EQ(out, "(param-set! 'p ");
    }
    // Filling the empty member gives the value a literal again.
    d_value fine = atomic_with_empty;
    d_value_set_real(&std::get<std::vector<d_value>>(fine.content)[1], 2.5);
    EXPECT_TRUE(has_literal(fine));
    EXPECT_EQ(format_value(fine, true), "(1 2.5)");
}

// A caller expecting minor 1 from SDK 2.0 is told the SDK is too old. The expected results treat
// 0x10002 as major 2 and 0x10000 as minor 0.
TEST(Frame, VersionAndCheck) {
    EXPECT_STREQ(d_version(), "2.0.0");
    EXPECT_EQ(d_check_version(2, 0), nullptr);
    EXPECT_STREQ(d_check_version(2, 1), "SDK version too old (minor mismatch)");
    EXPECT_STREQ(d_check_version(3, 0), "SDK version too old (major mismatch)");
    EXPECT_STREQ(d_check_version(1, 9), "SDK version too new (major mismatch)");
    EXPECT_EQ(d_check_version(0x10002, 0), nullptr);
    EXPECT_EQ(d_check_version(2, 0x10000), nullptr);
}

namespace {
// Every record reaching record, as level and message.
std::vector<std::pair<int, std::string>> g_records;
void record(int level, d_req*, d_object*, const char* message) { g_records.emplace_back(level, message); }
} // namespace

TEST(Frame, LogThresholdClampsAndFilters) {
    // The threshold is clamped to 0..4 and each call returns the previous one: -3 is stored as 0
    // and 9 as 4.
    int old = d_set_log_level(-3);
    EXPECT_EQ(d_set_log_level(9), 0);
    EXPECT_EQ(d_set_log_level(2), 4);
    d_log_callback prev = d_set_log_callback(record);
    g_records.clear();
    // With threshold 2 only levels 2 and above pass, so "quiet" is dropped.
    velic::log(1, nullptr, nullptr, "quiet");
    velic::log(2, nullptr, nullptr, "loud");
    velic::log(3, nullptr, nullptr, "louder");
    d_set_log_level(4);
    velic::log(3, nullptr, nullptr, "silenced");
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[0], (std::pair<int, std::string>{2, "loud"}));
    // Setting the callback returns the previous one, here record itself.
    EXPECT_EQ(d_set_log_callback(prev), record);
    d_set_log_level(old);
}
