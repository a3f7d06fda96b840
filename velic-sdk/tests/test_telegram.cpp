// The telegram grammar: chunk splitting, error replies, tokens, pushed
// telegrams and the discovery answer reader, without sockets.
#include "browse.h"
#include "model.h"
#include "request.h"
#include "telegram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velic;

namespace {

// Feeds chunks through the splitter the way a link does.
struct reader {
    // Holds the last complete line between chunks, because it may turn out to be the reply; once
    // the prompt arrives it holds the reply line that reply_line reads.
    std::string held;
    // Every piece the splitter delivered as output, in arrival order.
    std::vector<std::string> output;
    // Returns true once the prompt "> " has ended the reply. With deliver false, lines are neither
    // delivered nor kept.
    bool feed(const std::string& chunk, bool deliver = true) {
        return split_received_chunk(chunk.data(), chunk.data() + chunk.size(), held, deliver,
                                    [&](const char* d, std::size_t n) { output.emplace_back(d, n); });
    }
};

} // namespace

// A chunk with three output lines, the reply "0" and the prompt delivers all output lines as one
// piece and keeps only the reply.
TEST(Telegram, OutputAndReplyInOneChunk) {
    reader r;
    EXPECT_TRUE(r.feed("a\nb\nc\n0\n> "));
    EXPECT_EQ(r.output, (std::vector<std::string>{"a\nb\nc\n"}));
    EXPECT_EQ(reply_line(r.held), "0");
}

// The last complete line of a chunk is held back until a later chunk shows it is not the reply:
// "b\n" waits for "c\n0\n", and "0\n" waits for the prompt.
TEST(Telegram, OutputAndReplySplitAcrossChunks) {
    reader r;
    EXPECT_FALSE(r.feed("a\nb\n"));
    EXPECT_EQ(r.output, (std::vector<std::string>{"a\n"}));
    EXPECT_FALSE(r.feed("c\n0\n"));
    EXPECT_EQ(r.output, (std::vector<std::string>{"a\n", "b\n", "c\n"}));
    EXPECT_TRUE(r.feed("> "));
    EXPECT_EQ(reply_line(r.held), "0");
}

// Empty lines between the reply and the prompt do not replace the held reply line.
TEST(Telegram, BlankLinesAndStrayChunks) {
    reader r;
    EXPECT_TRUE(r.feed("0\n\n\n> "));
    EXPECT_EQ(reply_line(r.held), "0");
    EXPECT_TRUE(r.output.empty());

    reader s;
    EXPECT_FALSE(s.feed("5\n"));
    EXPECT_FALSE(s.feed("\n")); // only a line end: neither delivered nor kept
    EXPECT_TRUE(s.feed("7> "));  // one character before the prompt keeps the held line
    EXPECT_EQ(reply_line(s.held), "5");

    reader t; // blank lines arriving in their own chunk before the prompt
    // The "\r" of a CRLF line end does not reach the reply line, which reads "1.5".
    EXPECT_FALSE(t.feed("1.5\r\n"));
    EXPECT_TRUE(t.feed("\n\n> "));
    EXPECT_EQ(reply_line(t.held), "1.5");

    reader u; // waiting for the first prompt: nothing is delivered or kept
    EXPECT_TRUE(u.feed("hello\nworld\n> ", false));
    EXPECT_TRUE(u.output.empty());
    EXPECT_TRUE(u.held.empty());
}

// An error reply needs "Error:" in any case followed by a space. A non-numeric text reads as code
// -8 with the whole rest as text. An overflowing number saturates at 2147483647. A zero of either
// sign reads as unnumbered, so it keeps its digit in the text.
TEST(Telegram, ErrorReplies) {
    struct {
        const char* line;
        bool is_error;
        int code;
        const char* text;
    } cases[] = {
        {"Error: 12 Parameter is read-only", true, 12, "Parameter is read-only"},
        {"Error: 12", true, 12, ""},
        {"Error: -3 No such parameter", true, -3, "No such parameter"},
        {"Error: Timeout", true, -8, "Timeout"},
        {"ERROR: 3 x", true, 3, "x"},
        {"Error:5", false, 0, ""},
        {"0", false, 0, ""},
        {"Error: 99999999999 huge", true, 2147483647, "huge"},
        // an error reply never reports success: a zero reads as unnumbered
        {"Error: 0 text", true, -8, "0 text"},
        {"Error: -0 text", true, -8, "-0 text"},
        {"Error: 0", true, -8, "0"},
    };
    // Code and text are checked only for lines that are errors; for the others only the result is
    // compared.
    for (auto& c : cases) {
        int code = 0;
        std::string text;
        EXPECT_EQ(parse_error_reply(c.line, code, text), c.is_error) << c.line;
        if (c.is_error) {
            EXPECT_EQ(code, c.code) << c.line;
            EXPECT_EQ(text, c.text) << c.line;
        }
    }
}

// Tokens split on spaces. A quote starts a new token even inside a word. Outside quotes a
// backslash escapes a space but not a quote. A parenthesis token ends at its first ')', with no
// nesting and no protection by quotes. An unterminated token runs to the end. Text that is only
// spaces gives no token.
TEST(Telegram, TokenSplitter) {
    struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {R"(12 "a b" (1 2) ab"cd")", {"12", R"("a b")", "(1 2)", "ab", R"("cd")"}},
        {R"(a\ b)", {R"(a\ b)"}},
        {R"(x\"y)", {R"(x\)", R"("y)"}},
        {R"("a\"b" c)", {R"("a\"b")", "c"}},
        {R"x((1 ")" 2))x", {R"x((1 "))x", R"x(" 2))x"}},
        {"(a (b) c)", {"(a (b)", "c)"}},
        {"   ", {}},
        {"\"open", {"\"open"}},
        {"(a\\", {"(a\\"}},
    };
    // The tokens are converted to strings so that the whole list compares in one assertion.
    for (auto& c : cases) {
        auto tokens = split_tokens(c.text);
        EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.end()), c.tokens) << c.text;
    }
}

// A pushed telegram is "(stamp 'name value)". An error has the form "(Error code (stamp 'name)
// text)". Anything else gets code -2 and the text "Invalid telegram received: " followed by the
// line.
TEST(Telegram, PushedTelegrams) {
    monitor_telegram t;
    parse_pushed_telegram("(2016-05-02T10:11:12.123Z 'module1:sub:param 1.5)\n", t);
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.name, "module1:sub:param");
    EXPECT_EQ(t.value_text, "1.5");
    // The stamp is microseconds since the Unix epoch: 1462183872 seconds, plus .123 seconds as
    // 123000.
    EXPECT_EQ(t.stamp, 1462183872123000LL);

    parse_pushed_telegram("(2016-05-02T10:11:12.123Z 'p (1 \"a\" 2.5))", t);
    EXPECT_EQ(t.value_text, "(1 \"a\" 2.5)"); // the list keeps its closing parenthesis

    // In the error form the name comes from inside the nested list and the text follows it.
    parse_pushed_telegram("(Error -3 (2016-05-02T10:11:12.123Z 'x:y) No such parameter)", t);
    EXPECT_EQ(t.code, -3);
    EXPECT_EQ(t.error_text, "No such parameter");
    EXPECT_EQ(t.name, "x:y");

    // Rejected: a stamp split by a space, an empty list, no outer parenthesis, a name without its
    // quote, no value, an error code 0, an error without text, an unreadable stamp in an error,
    // and month 13.
    for (const char* bad : {"(2016-05-02 10:11:12 'x 1)", "()", "2016-05-02T10:11:12.123Z 'x 1",
                            "(2016-05-02T10:11:12.123Z x 1)", "(2016-05-02T10:11:12.123Z ')",
                            "(Error 0 (2016-05-02T10:11:12.123Z 'x) text)", "(Error -3 (2016-05-02T10:11:12.123Z 'x))",
                            "(Error -3 (nonsense) text)", "(2016-13-02T10:11:12.123Z 'x 1)"}) {
        // A fresh telegram per bad line, so no field left by an earlier parse can hide a missing
        // error.
        monitor_telegram u;
        parse_pushed_telegram(bad, u);
        // The error text carries the whole offending line, prefixed by "Invalid telegram received:
        // ".
        EXPECT_EQ(u.code, -2) << bad;
        EXPECT_EQ(u.error_text, std::string("Invalid telegram received: ") + bad);
    }
}

// Odd spacing, escapes, lists and stamps of odd shape, each read by a fresh
// telegram and by one kept from row to row (as a subscription keeps it):
// the minute it remembers from earlier stamps changes nothing.
TEST(Telegram, PushedTelegramShapes) {
    const stamp_t at = 1462183872123000LL; // 2016-05-02T10:11:12.123Z
    // Stamps are microseconds. ".999" is 876 ms past ".123", so at + 876000. Second 60 is accepted
    // and reads like 10:12:00, the start of the next minute. Any character that keeps the stamp
    // one token may stand for the 'T', but a space, quote or parenthesis does not. The fraction
    // needs exactly three digits and an upper-case 'Z'. Trailing items after the value are
    // ignored, and a missing final parenthesis is accepted.
    struct {
        const char* line;
        bool valid;
        const char* name;
        const char* value;
        stamp_t stamp;
    } cases[] = {
        {"(2016-05-02T10:11:12.123Z 'p 1)", true, "p", "1", at},
        {"  ( 2016-05-02T10:11:12.123Z   'p    -7  )\r\n", true, "p", "-7", at},
        {"(2016-05-02T10:11:12.123Z 'p \"a b\\\" c\")", true, "p", "\"a b\\\" c\"", at},
        {"(2016-05-02T10:11:12.123Z 'p \"a)\")", true, "p", "\"a)\"", at},
        {"(2016-05-02T10:11:12.123Z 'p (1 \"x y\" 2.5) )", true, "p", "(1 \"x y\" 2.5)", at},
        {"(2016-05-02T10:11:12.123Z 'p (1 2)", true, "p", "(1 2)", at},
        {"(2016-05-02T10:11:12.123Z 'a\\ b 3)", true, "a\\ b", "3", at},
        {"(2016-05-02T10:11:12.123Z 'p 1 extra)", true, "p", "1", at},
        {"(2016-05-02T10:11:12.999Z 'p 1)", true, "p", "1", at + 876000},
        {"(2016-05-02T10:11:60.000Z 'p 1)", true, "p", "1", at - 12123000 + 60000000},
        {"(2016-05-02T10:12:00.000Z 'p 1)", true, "p", "1", at - 12123000 + 60000000},
        {"(2016-05-02x10:11:12.123Z 'p 1)", true, "p", "1", at}, // the 'T' is not checked
        {"(2016-05-02\\10:11:12.123Z 'p 1)", true, "p", "1", at},
        {"(2016-05-02T10:11:12.123Z'p 1)", false, "", "", 0},
        {"(2016-05-02 10:11:12.123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02\"10:11:12.123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02(10:11:12.123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:12.123Z\"x\" 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:61.123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:1x.123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:12,123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:12.123z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11-12.123Z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:12.1234Z 'p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:12.123Z 'p)", false, "", "", 0},
        {"(2016-05-02T10:11:12.123Z p 1)", false, "", "", 0},
        {"(2016-05-02T10:11:12.123Z ' 1)", false, "", "", 0},
    };
    // One telegram reused over every line and both passes, so each parse starts from whatever the
    // previous line left, including the remembered minute.
    monitor_telegram kept;
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& c : cases) {
            monitor_telegram fresh;
            // Each line is parsed into both telegrams and both must read the same.
            for (monitor_telegram* t : {&fresh, &kept}) {
                parse_pushed_telegram(c.line, *t);
                if (!c.valid) {
                    EXPECT_EQ(t->code, D_ERR_PARSE) << c.line;
                    EXPECT_EQ(t->error_text, std::string("Invalid telegram received: ") + c.line);
                    // Only the error fields are checked for an invalid line; the other fields are
                    // left unchecked.
                    continue;
                }
                EXPECT_EQ(t->code, 0) << c.line;
                EXPECT_EQ(t->name, c.name) << c.line;
                EXPECT_EQ(t->value_text, c.value) << c.line;
                EXPECT_EQ(t->stamp, c.stamp) << c.line;
            }
        }
    }
}

// The reader of stamps remembers a minute, and reads the same as
// parse_utc_stamp whatever it remembers.
TEST(Telegram, StampReader) {
    // Valid and invalid stamps mixed, ending with the first one again, so the reader returns to a
    // minute it has already seen.
    const char* stamps[] = {
        "2016-05-02T10:11:12.123Z", "2016-05-02T10:11:13.000Z", "2016-05-02T10:11:60.999Z",
        "2016-05-02T10:11:61.000Z", "2016-05-02T10:11:1a.000Z", "2016-05-02T10:11:12.12aZ",
        "2016-05-02T10:11-12.123Z", "2016-05-02T10:11:12-123Z", "2016-05-02T10:11:12.123+",
        "2016-05-02T10:11:12.123", "2016-05-02T10:12:00.000Z", "2016-05-02T10:11:59.999Z",
        "2016-13-02T10:11:12.123Z", "2016-05-02T24:11:12.123Z", "1970-01-01T00:00:00.000Z",
        "2016-02-29T23:59:59.999Z", "2016-05-02T10:11:12.123Z",
    };
    // One reader for both passes, so its remembered minute carries over from stamp to stamp.
    utc_stamp_reader reader;
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* s : stamps) {
            // Both outputs start at 7, so a failed read must leave its output exactly as
            // parse_utc_stamp leaves its own.
            stamp_t want = 7, got = 7;
            bool ok = parse_utc_stamp(s, want);
            EXPECT_EQ(reader.read(s, got), ok) << s;
            EXPECT_EQ(got, want) << s;
        }
    }
}

// 57 bytes encode to exactly 76 characters. One full line of base64 is then followed by "\n" and
// the terminator "#\n", 79 characters in all.
TEST(Telegram, Base64InputLines) {
    std::string out;
    write_base64_input(out, std::string(57, 'x'));
    ASSERT_EQ(out.size(), 76u + 1 + 2);
    EXPECT_EQ(out.substr(76), "\n#\n");
    out.clear();
    // Empty input writes only the terminator.
    write_base64_input(out, "");
    EXPECT_EQ(out, "#\n");
    out.clear();
    // One byte more breaks the line after 76 characters and puts the rest on a second line before
    // the terminator.
    write_base64_input(out, std::string(58, 'x'));
    EXPECT_EQ(out.substr(76, 1), "\n");
    EXPECT_EQ(out.substr(out.size() - 2), "#\n");
}

namespace {

// Builds a system from XML and expects success. The caller owns the result and must delete it with
// d_system_delete.
d_system* model(const char* xml) {
    d_system* s = d_system_new();
    EXPECT_EQ(d_build_model_from_str(s, xml), 0);
    return s;
}

// The exact text a request writes as its telegram.
std::string written(d_req& r) {
    std::string out;
    r.write_telegram(out);
    return out;
}

} // namespace

TEST(Telegram, RequestTelegrams) {
    d_system* s = model(R"(<system name='s'>
        <xtypedef name='t' is_atomic='true'><param name='a' type='integer'/><param name='b' type='string'/></xtypedef>
        <module><param name='p' type='string'/><param name='r' type='t'/>
        <cmd name='c'><ret type='integer'/><arg name='x' type='integer'/><arg name='y' type='string'/></cmd>
        <cmd name='up' input='base64'/></module>
        <subsystem name='sub'><module><param name='q' type='real'/></module></subsystem></system>)");
    // Looks an object up by path and returns a shared pointer to it, the form the request
    // constructors take.
    auto obj = [&](const char* path) { return d_find_object(reinterpret_cast<d_object*>(s), path)->shared_from_this(); };

    // A parameter inside a subsystem is named by its colon-separated path.
    EXPECT_EQ(written(*std::make_shared<param_get_req>(obj("sub:q"))), "(param-ref 'sub:q)\n");
    EXPECT_EQ(written(*std::make_shared<param_gsv_req>(obj("p"))), "(param-gsv 'p)\n");
    d_value v;
    d_value_set_str(&v, "say \"hi\"\n");
    // String values are quoted, and their quote and newline are escaped inside the telegram.
    EXPECT_EQ(written(*std::make_shared<param_set_req>(obj("p"), v)), "(param-set! 'p \"say \\\"hi\\\"\\n\")\n");

    // Copies the two-element atomic value out of a heap value, which the unique_ptr deletes at the
    // end of the statement.
    d_value args = *std::unique_ptr<d_value, void (*)(d_value*)>(d_value_atomic_new(2), d_value_delete);
    d_value_set_int(d_value_atomic_element(&args, 0), 1);
    d_value_set_str(d_value_atomic_element(&args, 1), "a");
    // Setting an atomic parameter writes its elements as one parenthesized list.
    EXPECT_EQ(written(*std::make_shared<param_set_req>(obj("r"), args)), "(param-set! 'r (1 \"a\"))\n");
    // A command spreads atomic arguments as separate items without parentheses, whereas a single
    // scalar argument stays one quoted item.
    EXPECT_EQ(written(*std::make_shared<cmd_exec_req>(obj("c"), &args, nullptr, 0)), "(exec 'c 1 \"a\")\n");
    d_value one;
    d_value_set_str(&one, "x y");
    EXPECT_EQ(written(*std::make_shared<cmd_exec_req>(obj("c"), &one, nullptr, 0)), "(exec 'c \"x y\")\n");
    // Raw input follows the telegram line unchanged. The command declared with base64 input gets
    // it encoded, "ABC" as "QUJD", and ended by "#\n".
    EXPECT_EQ(written(*std::make_shared<cmd_exec_req>(obj("c"), nullptr, "raw", 3)), "(exec 'c)\nraw");
    EXPECT_EQ(written(*std::make_shared<cmd_exec_req>(obj("up"), nullptr, "ABC", 3)), "(exec 'up)\nQUJD#\n");
    d_system_delete(s);
}

TEST(Telegram, TypedReplies) {
    d_system* s = model(R"(<system name='s'>
        <xtypedef name='t' is_atomic='true'><param name='a' type='integer'/><param name='b' type='string'/>
          <param name='c' type='real'/></xtypedef>
        <module><param name='r' type='t'/></module></system>)");
    auto p = static_cast<d_param*>(d_find_object(reinterpret_cast<d_object*>(s), "r"));
    // The type has three members but the reply has four items: the extra item is dropped, and
    // "oops" for the real member becomes an error.
    d_value v = parse_for_type("(7 \"x y\" oops 99)", p->type.get());
    ASSERT_EQ(d_value_atomic_size(&v), 3u);
    EXPECT_EQ(d_value_int(d_value_atomic_element(&v, 0)), 7);
    EXPECT_STREQ(d_value_str(d_value_atomic_element(&v, 1)), "x y");
    EXPECT_EQ(d_value_error_code(d_value_atomic_element(&v, 2)), -2); // a bad member does not stop the others
    // A reply with fewer items than members leaves the rest empty.
    v = parse_for_type("(7)", p->type.get());
    EXPECT_EQ(d_value_type(d_value_atomic_element(&v, 1)), D_EMPTY); // missing members stay empty
    d_system_delete(s);
}

TEST(Discovery, BroadcastTargets) {
    auto a4 = [](const char* s) { return boost::asio::ip::make_address_v4(s); };
    // The third interface has its flag false and yields no target; the targets follow the order of
    // the input.
    std::vector<interface_info> two = {
        {true, a4("192.168.1.5"), a4("255.255.255.0"), a4("192.168.1.255")},
        {true, a4("10.0.0.7"), a4("255.0.0.0"), a4("10.255.255.255")},
        {false, a4("127.0.0.1"), a4("255.0.0.0"), a4("0.0.0.0")},
    };
    auto targets = broadcast_targets(two);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].to_string(), "192.168.1.255");
    EXPECT_EQ(targets[1].to_string(), "10.255.255.255");

    std::vector<interface_info> one = {{true, a4("172.16.3.4"), a4("255.255.0.0"), a4("172.16.3.255")}};
    targets = broadcast_targets(one); // a single interface uses what the system reports
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].to_string(), "172.16.3.255");
    EXPECT_TRUE(broadcast_targets({two[2]}).empty());
}

// An IPv4 address without a port gets port 60010. An IPv6 address takes a port only inside
// brackets. A host name is refused with an error text, and so is a port above 65535.
TEST(Discovery, TargetTexts) {
    boost::asio::ip::address a;
    unsigned short port = 0;
    std::string error;
    EXPECT_TRUE(parse_discovery_target("127.0.0.1", a, port, error));
    EXPECT_EQ(port, 60010);
    EXPECT_TRUE(parse_discovery_target("127.0.0.1:4321", a, port, error));
    EXPECT_EQ(port, 4321);
    EXPECT_TRUE(parse_discovery_target("[::1]:4321", a, port, error));
    EXPECT_TRUE(a.is_v6());
    EXPECT_TRUE(parse_discovery_target("::1", a, port, error));
    EXPECT_FALSE(parse_discovery_target("unit.local", a, port, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(parse_discovery_target("127.0.0.1:99999", a, port, error));
}

namespace {
// Every log record reaching capture, as level and message.
std::vector<std::pair<int, std::string>> g_log;
void capture(int level, d_req*, d_object*, const char* m) { g_log.emplace_back(level, m); }
} // namespace

TEST(Discovery, AnswerReader) {
    // Log level 0 lets every record through to capture. The previous callback and level are
    // restored at the end.
    auto prev = d_set_log_callback(capture);
    int prev_level = d_set_log_level(0);
    // Answer fields in order: serial, firmware, protocol version, type, model, label, features, IP
    // address, command port, monitor port.
    d_system* sys = read_answer(R"(("SN123" "1.2.0" "2.0" "ctrl" "model-x" "lab" 5 "192.168.1.20" 1998 1999))",
                                "192.168.1.20");
    ASSERT_NE(sys, nullptr);
    EXPECT_STREQ(d_system_serial_number(sys), "SN123");
    EXPECT_STREQ(d_system_firmware_version(sys), "1.2.0");
    EXPECT_STREQ(d_system_velic_version(sys), "2.0");
    EXPECT_STREQ(d_system_type(sys), "ctrl");
    EXPECT_STREQ(d_system_model(sys), "model-x");
    EXPECT_STREQ(d_system_label(sys), "lab");
    EXPECT_EQ(d_system_features(sys), 5);
    EXPECT_STREQ(d_system_ip_addr(sys), "192.168.1.20");
    EXPECT_EQ(d_system_cmd_port(sys), 1998);
    EXPECT_EQ(d_system_mon_port(sys), 1999);
    EXPECT_STREQ(d_conn_str(sys), "tcp://192.168.1.20:1998&1999");

    // the same unit again updates the known system
    EXPECT_EQ(read_answer(R"(("SN124" "1.3" "2.0" "ctrl" "model-x" "lab" 6 "192.168.1.20" 1998 1999))", "x"), sys);
    // The serial changed between the two answers and the system was still matched, so the match
    // does not rest on the serial.
    EXPECT_STREQ(d_system_serial_number(sys), "SN124");
    EXPECT_EQ(d_system_features(sys), 6);

    g_log.clear();
    // An address field that does not parse is replaced by the sender's address, logged at level 1.
    d_system* s2 = read_answer(R"(("A" "f" "p" "t" "m" "l" 0 "bad" 2000 0))", "10.1.2.3");
    ASSERT_NE(s2, nullptr);
    EXPECT_STREQ(d_system_ip_addr(s2), "10.1.2.3");
    EXPECT_EQ(g_log, (std::vector<std::pair<int, std::string>>{
                         {1, "Invalid IP address in telegram, use the sender address"}}));

    g_log.clear();
    // The NUL inside the address field makes it invalid as a whole, so the sender's address is
    // used.
    std::string with_nul = "(\"N\" \"f\" \"p\" \"t\" \"m\" \"l\" 0 \"10.0.0.1";
    with_nul += std::string("\0junk", 5) + "\" 2001 0)";
    d_system* s3 = read_answer(with_nul, "10.1.2.4");
    ASSERT_NE(s3, nullptr);
    EXPECT_STREQ(d_system_ip_addr(s3), "10.1.2.4"); // not the address before the NUL

    // Answers with only six fields get ports from the serial: one particular serial prefix gives
    // 50000 and 0, others 1998 and 1999. Eight fields without ports give 0 and 0. Out-of-range
    // ports, features beyond 32 bits, too few fields and unparenthesized text are dropped, with a
    // level-2 log.
    struct {
        const char* text;
        int cmd, mon; // -1: dropped
        const char* log;
    } cases[] = {
        {R"(("Vistral-MLE 7" "f" "p" "t" "m" "l"))", 50000, 0, nullptr},
        {R"(("Other" "f" "p" "t" "m" "l"))", 1998, 1999, nullptr},
        {R"(("E" "f" "p" "t" "m" "l" 1 "10.9.9.9"))", 0, 0, nullptr},
        {R"(("F" "f" "p" "t" "m" "l" 1 "10.9.9.8" 70000 1))", -1, -1, "Command port is no integer in range [0..65535]"},
        {R"(("G" "f" "p" "t" "m" "l" 1 "10.9.9.7" 12ab 1))", -1, -1, "Command port is no integer in range [0..65535]"},
        {R"(("H" "f" "p" "t" "m" "l" 1 "10.9.9.6" 1 -1))", -1, -1, "Monitor port is no integer in range [0..65535]"},
        {R"(("I" "f" "p" "t" "m" "l" 4294967296 "10.9.9.5" 1 1))", -1, -1, "System features is no 32 bits bit field"},
        {R"(("J" "f"))", -1, -1, "Invalid telegram received: (\"J\" \"f\")"},
        {"no parentheses", -1, -1, "Invalid telegram received: no parentheses"},
    };
    for (auto& c : cases) {
        g_log.clear();
        d_system* found = read_answer(c.text, "10.0.0.99");
        if (c.cmd < 0) {
            EXPECT_EQ(found, nullptr) << c.text;
        } else {
            ASSERT_NE(found, nullptr) << c.text;
            EXPECT_EQ(d_system_cmd_port(found), c.cmd) << c.text;
            EXPECT_EQ(d_system_mon_port(found), c.mon) << c.text;
        }
        // Only the last record is checked, and it must be at level 2.
        if (c.log) {
            ASSERT_FALSE(g_log.empty()) << c.text;
            EXPECT_EQ(g_log.back(), (std::pair<int, std::string>{2, c.log})) << c.text;
        }
    }
    // All 32 bits set are accepted and read back as -1 through the int accessor.
    EXPECT_EQ(d_system_features(read_answer(R"(("K" "f" "p" "t" "m" "l" 4294967295 "10.9.9.4" 1 1))", "x")), -1);
    while (d_first_child(nullptr)) d_system_delete(reinterpret_cast<d_system*>(d_first_child(nullptr)));
    // Restores the log hook and level taken at the start, so later tests log as before.
    d_set_log_callback(prev);
    d_set_log_level(prev_level);
}

// The quoted fields of an answer are string literals: escaped quotes and
// backslashes arrive without their backslashes.
TEST(Discovery, AnswerFieldsAreUnescaped) {
    // The raw literal keeps the backslashes, so "\"" becomes a quote, "\\" a backslash, "\x41" the
    // letter A and "\t" a tab.
    d_system* sys = read_answer(R"(("SN \"7\"" "1.0\\beta" "2.0" "say \"hi\"" "m\x41" "lab\tx" 0 "10.9.8.7" 1998 1999))",
                                "10.9.8.7");
    ASSERT_NE(sys, nullptr);
    EXPECT_STREQ(d_system_serial_number(sys), "SN \"7\"");
    EXPECT_STREQ(d_system_firmware_version(sys), "1.0\\beta");
    EXPECT_STREQ(d_system_type(sys), "say \"hi\"");
    EXPECT_STREQ(d_system_model(sys), "mA");
    EXPECT_STREQ(d_system_label(sys), "lab\tx");
    // Deleting a system that discovery created reports success.
    EXPECT_EQ(d_system_delete(sys), 0);
}
