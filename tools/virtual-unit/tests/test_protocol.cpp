/*
 * Checks the vu protocol layer with exact expected strings. `parse_request` is driven by a table
 * of `RequestCase` rows: each line either becomes a verb, a path given after a quote mark and raw
 * argument tokens, or is refused with a non-empty reason. `parse_monitor_request` is checked on
 * add, remove and change-ul lines and on a list of malformed ones. The timestamp and telegram
 * builders are compared with fixed text.
 */
#include "protocol.h"

#include "name_printer.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using namespace vu;
using Verb = Request::Verb;

namespace {

// Rows with ok false give only the line; their verb, path and args defaults are never compared,
// because the test returns before reading them.
struct RequestCase {
    const char* line;
    bool ok;
    Verb verb = Verb::ParamRef;
    const char* path = "";
    std::vector<std::string> args = {};
};

// googletest prints a parameter through this overload, so each row is named from its raw request
// line by `print_row_name`.
void PrintTo(const RequestCase& c, std::ostream* os) { print_row_name(c.line, os); }

class RequestParse : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestParse, Reads) {
    const auto& c = GetParam();
    std::string why;
    auto r = parse_request(c.line, &why);
    // ASSERT rather than EXPECT, so a parse outcome that differs from the row ends the test before
    // r is dereferenced.
    ASSERT_EQ(bool(r), c.ok) << c.line;
    if (!r) {
        // Every refusal must also explain itself through why.
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(r->verb, c.verb);
    EXPECT_EQ(r->path, c.path);
    // Arguments keep their literal text: quotes stay, and a parenthesised value stays one token
    // even with a ")" inside a string, as in the point row.
    EXPECT_EQ(r->args, c.args);
}

// The near misses show the rules: the path needs a leading quote mark and exactly one path is
// allowed, param-set! takes exactly one value, brackets and string quotes must balance, unknown
// verbs and non-text bytes are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestParse,
    ::testing::Values(RequestCase{"(param-ref 'laser:en)", true, Verb::ParamRef, "laser:en"},
                      RequestCase{"  (param-gsv 'tec1:temp-sp)  ", true, Verb::ParamGsv, "tec1:temp-sp"},
                      RequestCase{"(param-set! 'name \"a b\")", true, Verb::ParamSet, "name", {"\"a b\""}},
                      RequestCase{
                          "(param-set! 'point (1 \"x)\" 2.5))", true, Verb::ParamSet, "point", {"(1 \"x)\" 2.5)"}},
                      RequestCase{"(exec 'noop)", true, Verb::Exec, "noop"},
                      RequestCase{"(exec 'add 1 -2)", true, Verb::Exec, "add", {"1", "-2"}},
                      RequestCase{"(exec 'echo \"hi there\")", true, Verb::Exec, "echo", {"\"hi there\""}},
                      // garbage and near misses
                      RequestCase{"", false}, RequestCase{"hello", false}, RequestCase{"()", false},
                      RequestCase{"(param-ref laser:en)", false}, RequestCase{"(param-ref ')", false},
                      RequestCase{"(param-ref 'a b)", false}, RequestCase{"(param-set! 'a)", false},
                      RequestCase{"(param-set! 'a 1 2)", false}, RequestCase{"(param-ref 'a", false},
                      RequestCase{"(exec 'echo \"open)", false}, RequestCase{"(frobnicate 'a)", false},
                      RequestCase{"\x01\xff(\x02", false}));

TEST(MonitorParse, AddRemoveAndChangeUl) {
    // An add line carries path, interval in milliseconds and threshold; the second add shows the
    // threshold may be a real such as 0.25.
    auto a = parse_monitor_request("(add 'laser:i-act 250 10)");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->verb, MonitorRequest::Verb::Add);
    EXPECT_EQ(a->path, "laser:i-act");
    EXPECT_EQ(a->interval_ms, 250);
    EXPECT_EQ(a->threshold, 10);
    auto b = parse_monitor_request("(add 'level 50 0.25)");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->threshold, 0.25);
    auto r = parse_monitor_request("(remove 'level)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verb, MonitorRequest::Verb::Remove);
    // The line is (change-ul 1 "pa"ss"); the password is taken raw between the outer quotes, so
    // the inner quote survives as pa"ss.
    auto u = parse_monitor_request("(change-ul 1 \"pa\"ss\")");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->level, 1);
    EXPECT_EQ(u->password, "pa\"ss");
    // Refused in order: missing interval, negative interval, negative threshold, extra value,
    // argument to remove, non-numeric level, unquoted password, unknown verb, no parentheses,
    // empty line.
    for (const char* bad : {"(add 'x)", "(add 'x -5)", "(add 'x 10 -1)", "(add 'x 10 1 2)", "(remove 'x 1)",
                            "(change-ul one \"p\")", "(change-ul 1 p)", "(list)", "add 'x 10", ""})
        EXPECT_FALSE(parse_monitor_request(bad)) << bad;
}

TEST(Telegrams, TimestampHas24CharactersWithMilliseconds) {
    using namespace boost::posix_time;
    ptime t(boost::gregorian::date(2016, 5, 2), hours(10) + minutes(11) + seconds(12) + milliseconds(123));
    // 10:11:12 plus 123 ms becomes ISO text with three millisecond digits and a trailing Z, 24
    // characters.
    EXPECT_EQ(utc_timestamp(t), "2016-05-02T10:11:12.123Z");
    ptime whole(boost::gregorian::date(2016, 5, 2), hours(1));
    // A whole hour still gets .000, so the width stays 24 whatever the time.
    EXPECT_EQ(utc_timestamp(whole), "2016-05-02T01:00:00.000Z");
    EXPECT_EQ(utc_timestamp_now().size(), 24u);
}

TEST(Telegrams, PushedForms) {
    std::string ts = "2016-05-02T10:11:12.123Z";
    // Pushed telegrams end with a newline, while `error_reply` at the end carries none.
    EXPECT_EQ(push_telegram(ts, "laser:i-act", "1500"), "(2016-05-02T10:11:12.123Z 'laser:i-act 1500)\n");
    EXPECT_EQ(push_error_telegram(ts, -3, "nope", "No such parameter"),
              "(Error -3 (2016-05-02T10:11:12.123Z 'nope) No such parameter)\n");
    EXPECT_EQ(command_error_telegram(ts, "Syntax error"),
              "(2016-05-02T10:11:12.123Z 'COMMAND_ERROR \"Syntax error\")\n");
    EXPECT_EQ(error_reply(-3, "No such parameter"), "Error: -3 No such parameter");
}

} // namespace
