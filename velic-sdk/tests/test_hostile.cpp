// What a hostile unit or a careless caller does: callbacks that delete the
// system or rebuild its model, a unit that trickles or repeats itself, huge
// lines, names and values that cannot travel, spoofed discovery answers.
#include "runtime.h"
#include "value.h"
#include "sdk_fixture.h"

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <functional>
#include <map>
#include <thread>

using namespace sdk_test;

namespace {

std::map<int, int> completions_by_id() {
    std::map<int, int> seen;
    for (auto& c : rec().completions) ++seen[c.id];
    return seen;
}

class Hostile : public UnitTest {};

d_system* g_deleting = nullptr;

// Records a completion, then deletes the system; a second delete from a
// completion that the first one causes must find nothing left to do.
void delete_in_callback(d_req* r, int code, const char* text) {
    {
        std::lock_guard<std::recursive_mutex> lk(rec().mu);
        rec().completions.push_back({r, d_request_id(r), d_request_type(r), code, text ? text : "", "", nullptr});
    }
    if (g_deleting) d_system_delete(g_deleting);
}

} // namespace

TEST_F(Hostile, DeleteFromACompletionCallback) {
    g_deleting = sys;
    d_set_req_callback(delete_in_callback);
    std::vector<int> ids;
    ids.push_back(d_request_id(d_get_param_async(obj("count"))));
    ids.push_back(d_request_id(d_get_param_async(obj("flag"))));
    ids.push_back(d_request_id(d_set_param_int_async(obj("count"), 3)));
    run_until([&] { return rec().completions.size() >= ids.size(); });
    sys = nullptr; // gone with the first completion
    g_deleting = nullptr;
    d_poll();
    auto seen = completions_by_id();
    for (int id : ids) EXPECT_EQ(seen[id], 1) << "request " << id;
    EXPECT_EQ(rec().completions.size(), ids.size());
    EXPECT_EQ(rec().completions[0].code, 0);
    for (std::size_t i = 1; i < rec().completions.size(); ++i) EXPECT_EQ(rec().completions[i].code, -26);
    EXPECT_EQ(d_first_child(nullptr), nullptr);
}

// Pushed updates come several to a read: the first update's callback
// deletes the system, and the lines after it in the same read find it gone.
TEST_F(Hostile, DeleteFromAnUpdateCallback) {
    const char* paths[] = {"count", "flag", "level", "name"};
    for (const char* p : paths) ASSERT_NE(d_subscribe_param(obj(p), 50, 0), nullptr);
    g_deleting = sys;
    d_set_req_callback(delete_in_callback);
    run_until([&] { return !rec().completions.empty(); });
    sys = nullptr; // gone with the first update
    g_deleting = nullptr;
    for (int i = 0; i < 5; ++i) d_poll();
    EXPECT_EQ(rec().completions.front().type, D_REQ_MONITOR);
    EXPECT_EQ(d_first_child(nullptr), nullptr);
}

TEST_F(Hostile, RebuildWhileRequestsAreInFlight) {
    static std::vector<std::string> names;
    names.clear();
    d_set_req_callback([](d_req* r, int code, const char* text) {
        d_object* o = d_request_object(r);
        std::string path;
        for (d_object* p = o; p; p = d_parent(p)) { // the whole chain must still be there
            char buf[64];
            d_object_name(p, buf, sizeof buf, nullptr);
            path = std::string(buf) + "|" + path;
        }
        names.push_back(path);
        std::lock_guard<std::recursive_mutex> lk(rec().mu);
        rec().completions.push_back({r, d_request_id(r), d_request_type(r), code, text ? text : "", "", o});
    });
    ASSERT_EQ(unit->control("late-next 100"), "ok");
    d_get_param_async(obj("stage:pos"));
    d_get_param_async(obj("stage:speed"));
    d_poll(); // the first is on the line
    ASSERT_EQ(d_build_model_from_file(sys, TEST_UNIT_MODEL), 0);
    run_until([&] { return rec().completions.size() >= 2; });
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "TestUnit|stage|stage:pos|");
    EXPECT_EQ(names[1], "TestUnit|stage|stage:speed|");
    for (auto& c : rec().completions) EXPECT_EQ(c.code, -26);
    // the line is in step with the unit again
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
}

TEST_F(Hostile, TricklingReplyEndsAtItsDeadline) {
    timeout_guard guard;
    velic::timeouts().command = std::chrono::milliseconds(200);
    ASSERT_EQ(unit->control("split-next"), "ok"); // one byte every few milliseconds
    d_value* n = d_value_set_int(d_value_new(), 60);
    d_exec_command_async(obj("stream"), n);
    drain(1);
    EXPECT_EQ(rec().completions[0].code, -25);
    EXPECT_EQ(rec().completions[0].text, "Communication timeout");
    d_value_delete(n);
}

TEST_F(Hostile, CancelAndDisconnectDoNotWaitForAStuckRequest) {
    timeout_guard guard;
    velic::timeouts().request = std::chrono::seconds(20);
    ASSERT_EQ(unit->control("silent-next"), "ok");
    d_req* stuck = d_get_param_async(obj("count"));
    int stuck_id = d_request_id(stuck);
    int queued_id = d_request_id(d_get_param_async(obj("flag")));
    d_poll();
    d_request_cancel(stuck);
    drain(1, 3000);
    EXPECT_EQ(rec().completions[0].req, stuck);
    EXPECT_EQ(rec().completions[0].code, -26);
    // a waiting one behind a stuck one
    ASSERT_EQ(unit->control("silent-next"), "ok");
    d_get_param_async(obj("level"));
    d_poll();
    d_req* behind = d_get_param_async(obj("name"));
    d_request_cancel(behind);
    drain(1, 3000);
    EXPECT_EQ(rec().completions.back().req, behind);
    EXPECT_EQ(rec().completions.back().code, -26);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d_disconnect(sys), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(d_connection_state(sys), 0);
    run_until([&] { return completions_by_id().count(queued_id) > 0; }, 3000);
    auto seen = completions_by_id();
    EXPECT_EQ(seen[stuck_id], 1);
    EXPECT_EQ(seen[queued_id], 1);

    // and an asynchronous disconnect behind a stuck request
    ASSERT_EQ(d_connect(sys), 0);
    rec().clear();
    ASSERT_EQ(unit->control("silent-next"), "ok");
    d_get_param_async(obj("count"));
    d_poll();
    d_req* bye = d_disconnect_async(sys);
    drain(2, 3000);
    EXPECT_EQ(rec().completions.back().req, bye);
    EXPECT_EQ(rec().completions.back().code, 0);
}

TEST_F(Hostile, InputOutsideAnExchangeIsDropped) {
    // A reply that comes after its request was canceled is no one's reply.
    ASSERT_EQ(unit->control("set count 11"), "ok");
    ASSERT_EQ(unit->control("late-next 300"), "ok");
    d_req* late = d_get_param_async(obj("count"));
    d_poll();
    d_request_cancel(late);
    drain(1, 3000);
    EXPECT_EQ(rec().completions[0].code, -26);
    EXPECT_EQ(show(d_get_param(obj("flag"))), "1:#f");
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:11");
    EXPECT_EQ(show(d_get_param(obj("level"))), "3:0");
}

TEST_F(Hostile, UnwritableValuesAreRefusedLocally) {
    d_value* empty = d_value_new();
    struct row {
        const char* what;
        const d_value* value;
    } rows[] = {{"null", nullptr}, {"empty", empty}};
    for (auto& r : rows) {
        rec().clear();
        EXPECT_EQ(d_set_param(obj("count"), r.value), -2) << r.what;
        EXPECT_EQ(d_value_error_code(d_set_param_2(obj("name"), r.value)), -2) << r.what;
        d_req* a = d_set_param_async(obj("count"), r.value);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(rec().completions.empty()); // not from inside the call
        drain(1);
        EXPECT_EQ(rec().completions[0].code, -2) << r.what;
        EXPECT_EQ(rec().sent(0), "") << r.what; // nothing went to the unit
    }
    // an error value, as a failed read leaves it
    ASSERT_EQ(unit->control("garbage-next"), "ok");
    const d_value* bad = d_get_param(obj("count"));
    ASSERT_EQ(d_value_type(bad), D_ERROR);
    rec().clear();
    EXPECT_EQ(d_set_param(obj("count"), bad), -2);
    EXPECT_EQ(rec().sent(0), "");
    d_value_delete(empty);
}

TEST_F(Hostile, PasswordThatCannotTravelRawIsRefused) {
    for (const char* pw : {"a\"b", "line\nend", "tab\tbed"}) {
        rec().clear();
        EXPECT_EQ(d_change_user_level(sys, 1, pw), -2) << pw;
        EXPECT_EQ(rec().sent(0), "") << pw;
        EXPECT_EQ(rec().sent(1), "") << pw;
    }
}

TEST_F(Hostile, PasswordWithBackslashAndNonAsciiReachesBothLines) {
    const std::string pw = "pa\\ss\xE9";
    start({"--password", pw});
    d_req* ul = d_subscribe_param(obj("ul"), 50, 0);
    drain(1);
    ASSERT_EQ(rec().completions.back().value, "2:3");
    ASSERT_EQ(d_change_user_level(sys, 1, pw.c_str()), 0);
    // A new subscription of "ul" makes the monitoring line push its own level.
    rec().clear();
    d_subscribe_param(obj("ul"), 60, 0);
    run_until([&] {
        for (auto& c : rec().completions)
            if (c.req == ul) return true;
        return false;
    });
    ASSERT_FALSE(rec().completions.empty());
    EXPECT_EQ(rec().completions.back().value, "2:1");
}

TEST_F(Hostile, OverlongReplyLineFailsAndTheLineRecovers) {
    std::string big(17u << 20, 'x');
    ASSERT_EQ(unit->control("set name \"" + big + "\""), "ok");
    const d_value* v = d_get_param(obj("name"));
    ASSERT_EQ(d_value_type(v), D_ERROR);
    EXPECT_EQ(d_value_error_code(v), -2);
    EXPECT_EQ(d_connection_state(sys), 2);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
    // a long line below the cap arrives whole
    std::string long_line(6u << 20, 'y');
    ASSERT_EQ(unit->control("set name \"" + long_line + "\""), "ok");
    v = d_get_param(obj("name"));
    ASSERT_EQ(d_value_type(v), D_STRING);
    EXPECT_EQ(d_value_len(v), long_line.size());
}

TEST(Discovery, SpoofedAnswersCreateABoundedNumberOfSystems) {
    install_callbacks();
    rec().clear();
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::udp::socket peer(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::string target = "127.0.0.1:" + std::to_string(peer.local_endpoint().port());
    d_req* b = d_browse_async(target.c_str(), 0);
    ASSERT_NE(b, nullptr);
    char question[16];
    asio::ip::udp::endpoint sdk;
    std::size_t n = peer.receive_from(asio::buffer(question), sdk);
    ASSERT_EQ(std::string(question, n), "whoareyou?");
    const int answers = 1500;
    int sent = 0;
    auto answer = [&](int port) {
        std::string text = "(\"SN" + std::to_string(port) + "\" \"1\" \"2.0\" \"t\" \"m\" \"l\" 0 \"127.0.0.1\" " +
                           std::to_string(port) + " 0)";
        peer.send_to(asio::buffer(text), sdk);
    };
    while (sent < answers) {
        for (int i = 0; i < 50 && sent < answers; ++i) answer(20000 + sent++);
        if (sent <= 1024) {
            run_until([&] { return rec().completions.size() >= std::size_t(sent); }, 2000);
        } else { // dropped answers complete nothing: give the loop time to read them
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            run_until([&] { return std::chrono::steady_clock::now() > until; });
        }
    }
    ASSERT_EQ(rec().completions.size(), 1024u);
    int systems = 0;
    for (d_object* s = d_first_child(nullptr); s; s = d_next_child(s)) ++systems;
    EXPECT_EQ(systems, 1024);
    int warnings = 0;
    for (auto& l : rec().log) warnings += l.first == 2 && l.second.find("1024") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    // a known unit still answers into its system
    std::size_t before = rec().completions.size();
    answer(20000);
    run_until([&] { return rec().completions.size() > before; }, 2000);
    ASSERT_GT(rec().completions.size(), before);
    EXPECT_STREQ(d_system_ip_addr(reinterpret_cast<d_system*>(rec().completions.back().object)), "127.0.0.1");
    d_request_cancel(b);
    run_until([&] { return rec().completions.back().code == -26; }, 2000);
    while (d_system* s = reinterpret_cast<d_system*>(d_first_child(nullptr))) d_system_delete(s);
    d_set_req_callback(nullptr);
    d_set_log_callback(nullptr);
}

namespace {

// Drives the loop for a while.
void run_for_ms(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        if (d_poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

d_value* atomic_of(std::initializer_list<std::function<void(d_value*)>> setters) {
    d_value* v = d_value_atomic_new(unsigned(setters.size()));
    unsigned i = 0;
    for (auto& s : setters) s(d_value_atomic_element(v, i++));
    return v;
}

} // namespace

// Input data goes only to a command that declares it; text input cannot end
// itself early, so no line of it is ever read as a telegram.
TEST_F(Hostile, CommandInputCarriesNoTelegrams) {
    ASSERT_EQ(d_set_param_int(obj("count"), 1), 0);
    const std::string smuggled = "(param-set! 'count 77)\n";
    struct {
        const char* cmd;
        std::string input;
    } refused[] = {
        {"noop", smuggled},                              // declares no input
        {"fail", "\n"},                                  // not even a blank line
        {"notes", "one\n#\n" + smuggled},                // an early end
        {"notes", "one\n  #\t\r\n" + smuggled},          // blanks around it
        {"notes", "one\r#\r" + smuggled},                // CR ends a line too
        {"notes", "#\n" + smuggled},
    };
    for (auto& c : refused) {
        rec().clear();
        const d_value* r = d_exec_command_inout(obj(c.cmd), nullptr, c.input.data(), unsigned(c.input.size()),
                                                nullptr, nullptr);
        EXPECT_EQ(d_value_error_code(r), -2) << c.cmd << " " << c.input;
        d_req* a = d_exec_command_inout_async(obj(c.cmd), nullptr, c.input.data(), unsigned(c.input.size()));
        ASSERT_NE(a, nullptr);
        drain(1);
        EXPECT_EQ(rec().completions.back().code, -2) << c.cmd << " " << c.input;
        EXPECT_EQ(rec().sent(0), "") << "nothing is sent for " << c.cmd;
    }
    EXPECT_EQ(d_value_int(d_get_param(obj("count"))), 1);

    // Text input is ended by the SDK, or by a "#" line of its own at its end.
    struct {
        std::string input;
        int counted;
        std::string wire;
    } accepted[] = {
        {"one\ntwo\n", 8, "(exec 'notes)\none\ntwo\n#\n"},
        {"one\ntwo", 8, "(exec 'notes)\none\ntwo\n#\n"},
        {"one\n#\n", 4, "(exec 'notes)\none\n#\n"},
        {"a # b\n#x\n", 9, "(exec 'notes)\na # b\n#x\n#\n"},
        {"", 0, "(exec 'notes)\n#\n"},
    };
    for (auto& c : accepted) {
        rec().clear();
        const d_value* r =
            d_exec_command_inout(obj("notes"), nullptr, c.input.data(), unsigned(c.input.size()), nullptr, nullptr);
        EXPECT_EQ(show(r), "2:" + std::to_string(c.counted)) << c.input;
        EXPECT_EQ(rec().sent(0), c.wire);
    }
}

// Values without a literal, or not of the parameter's or argument's shape,
// are refused before anything is sent.
TEST_F(Hostile, ValuesWithoutAWireFormAreRefused) {
    auto integer = [](int i) { return [i](d_value* v) { d_value_set_int(v, i); }; };
    auto text = [](const char* s) { return [s](d_value* v) { d_value_set_str(v, s); }; };
    auto empty = [](d_value*) {};
    auto error = [](d_value* v) { *v = velic::make_error(-3, "bad"); };
    d_value* with_empty = atomic_of({integer(1), text("x"), empty});
    d_value* with_error = atomic_of({integer(1), text("x"), error});
    d_value* too_short = atomic_of({integer(7)});
    d_value* too_long = atomic_of({integer(1), text("x"), integer(2), integer(3)});
    d_value* nested = atomic_of({integer(1), text("x"), [&](d_value* v) {
                                     d_value* inner = atomic_of({integer(2)});
                                     *v = *inner;
                                     d_value_delete(inner);
                                 }});
    d_value* scalar = d_value_set_int(d_value_new(), 3);
    for (d_value* v : {with_empty, with_error, too_short, too_long, nested, scalar}) {
        rec().clear();
        EXPECT_EQ(d_set_param(obj("point"), v), -2);
        EXPECT_EQ(d_value_error_code(d_set_param_2(obj("point"), v)), -2);
        d_set_param_async(obj("point"), v);
        drain(1);
        EXPECT_EQ(rec().completions.back().code, -2);
        EXPECT_EQ(rec().sent(0), "");
    }
    // A scalar parameter takes no list, an atomic one no scalar.
    EXPECT_EQ(d_set_param(obj("count"), too_short), -2);
    // The compound parameter takes one element per member.
    d_value* stage = atomic_of({integer(1), [](d_value* v) { d_value_set_real(v, 0.5); },
                                [](d_value* v) { d_value_set_bool(v, 0); }});
    d_value* stage_short = atomic_of({integer(1)});
    EXPECT_EQ(d_set_param(obj("stage"), stage_short), -2);

    // Arguments: an error value, an empty element, a list for a scalar.
    d_value* err_arg = d_value_new();
    *err_arg = velic::make_error(-1, "no");
    d_value* args_with_empty = atomic_of({integer(1), empty});
    d_value* args_with_error = atomic_of({integer(1), error});
    d_value* args_with_list = atomic_of({integer(1), [&](d_value* v) { *v = *too_short; }});
    for (d_value* a : {err_arg, args_with_empty, args_with_error, args_with_list}) {
        rec().clear();
        EXPECT_EQ(d_value_error_code(d_exec_command(obj("add"), a)), -2);
        d_exec_command_async(obj("add"), a);
        drain(1);
        EXPECT_EQ(rec().completions.back().code, -2);
        EXPECT_EQ(rec().sent(0), "");
    }
    // what has a literal and fits still goes
    d_value* point = atomic_of({integer(5), text("a b"), [](d_value* v) { d_value_set_real(v, 1.5); }});
    EXPECT_EQ(d_set_param(obj("point"), point), 0);
    d_value* sum = atomic_of({integer(2), integer(3)});
    EXPECT_EQ(show(d_exec_command(obj("add"), sum)), "2:5");
    for (d_value* v : {with_empty, with_error, too_short, too_long, nested, scalar, stage, stage_short, err_arg,
                       args_with_empty, args_with_error, args_with_list, point, sum})
        d_value_delete(v);
}

// Synchronous calls on one object from several threads: each thread reads
// its own answer.
TEST_F(Hostile, SynchronousCallsFromSeveralThreadsGetTheirOwnAnswers) {
    std::atomic<int> wrong{0}, calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            d_value* args = d_value_atomic_new(2);
            for (int i = 0; i < 600; ++i) {
                d_value_set_int(d_value_atomic_element(args, 0), t * 100000);
                d_value_set_int(d_value_atomic_element(args, 1), i);
                const d_value* r = d_exec_command(obj("add"), args);
                // the answer stays this thread's while the others make theirs
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                int got = d_value_int(r);
                const d_value* c = d_get_param(obj("count"));
                (void)c;
                if (got != t * 100000 + i) ++wrong;
                ++calls;
            }
            d_value_delete(args);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls.load(), 2400);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Hostile, ThresholdsThatAreNoNumbers) {
    // NaN is refused: the handle completes with -2, nothing is sent.
    d_req* nan = d_subscribe_param(obj("level"), 100, std::nan(""));
    ASSERT_NE(nan, nullptr);
    drain(1);
    EXPECT_EQ(rec().completions.back().req, nan);
    EXPECT_EQ(rec().completions.back().code, -2);
    EXPECT_EQ(rec().sent(1), "");
    // negative is none; +infinity the largest the unit reads
    d_subscribe_param(obj("level"), 100, -1);
    d_subscribe_param(obj("count"), 100, -std::numeric_limits<double>::infinity());
    d_subscribe_param(obj("flag"), 100, 0);
    run_for_ms(100);
    d_subscribe_param(obj("level"), 100, std::numeric_limits<double>::infinity());
    d_subscribe_param(obj("count"), 100, std::numeric_limits<double>::infinity());
    run_for_ms(100);
    EXPECT_EQ(rec().sent(1), "(add 'level 100 0)\n(add 'count 100 0)\n(add 'flag 100)\n"
                             "(add 'level 100 1.7976931348623157e+308)\n(add 'count 100 2147483647)\n");
}

// The unit answers an add it cannot read with a COMMAND_ERROR: the
// subscription it was for completes with an error and is gone.
TEST_F(Hostile, RejectedAddCompletesTheSubscription) {
    start({"--refuse-on", "'level"});
    d_req* count = d_subscribe_param(obj("count"), 100, 0);
    d_req* level = d_subscribe_param(obj("level"), 100, 0.5);
    run_until([&] {
        bool c = false, l = false;
        for (auto& x : rec().completions) {
            c = c || x.req == count;
            l = l || x.req == level;
        }
        return c && l;
    });
    for (auto& x : rec().completions) {
        if (x.req == count) {
            EXPECT_EQ(x.code, 0);
        }
        if (x.req == level) {
            EXPECT_EQ(x.code, -8);
            EXPECT_NE(x.text.find("COMMAND_ERROR"), std::string::npos) << x.text;
        }
    }
    EXPECT_EQ(d_value_error_code(d_get_param_cached(obj("level"))), -8);
    EXPECT_EQ(d_unsubscribe_param(obj("level")), -1); // nothing left of it
    // a new subscribe sends a new add
    rec().clear();
    d_subscribe_param(obj("level"), 100, 0.5);
    run_until([&] { return !rec().completions.empty(); });
    EXPECT_EQ(rec().sent(1), "(add 'level 100 0.5)\n");
}

// Pushes on their way when an unsubscribe goes out are expected.
TEST_F(Hostile, PushesAfterAnUnsubscribeAreNoWarning) {
    d_set_log_level(0);
    d_subscribe_param(obj("count"), 50, 0);
    drain(1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(unit->control("set count " + std::to_string(i + 10)), "ok");
        if (i == 10) d_unsubscribe_param(obj("count"));
        run_for_ms(5);
    }
    run_for_ms(200);
    EXPECT_FALSE(rec().logged(2, "Parameter 'count' is not subscribed"));
    d_set_log_level(2);
}

namespace {
d_system* g_reconnecting = nullptr;
// Records, and connects again from the callback that reports the lost link.
void reconnect_in_callback(d_req* r, int code, const char* text) {
    {
        std::lock_guard<std::recursive_mutex> lk(rec().mu);
        rec().completions.push_back({r, d_request_id(r), d_request_type(r), code, text ? text : "", "", nullptr});
    }
    if (g_reconnecting && d_request_type(r) == D_REQ_MONITOR && code == -25) {
        d_system* s = g_reconnecting;
        g_reconnecting = nullptr;
        d_connect_async(s);
    }
}
} // namespace

// The monitoring line fails while a command runs; a callback of that failure
// connects again. The running command still completes, once.
TEST_F(Hostile, MonitoringLineFailureThenConnectFromACallback) {
    d_req* sub = d_subscribe_param(obj("count"), 100, 0);
    drain(1);
    d_value* ms = d_value_set_int(d_value_new(), 3000);
    int exec_id = d_request_id(d_exec_command_async(obj("sleep"), ms));
    d_value_delete(ms);
    run_for_ms(100); // the command runs on the line
    g_reconnecting = sys;
    d_set_req_callback(reconnect_in_callback);
    ASSERT_EQ(unit->control("drop mon"), "ok");
    run_until([&] {
        for (auto& c : rec().completions)
            if (c.id == exec_id) return true;
        return false;
    }, 2500);
    auto seen = completions_by_id();
    EXPECT_EQ(seen[exec_id], 1) << "the running command completes once, before its reply could come";
    for (auto& c : rec().completions)
        if (c.id == exec_id) {
            EXPECT_TRUE(c.code == -25 || c.code == -26) << c.code;
        }
    run_until([&] { return d_connection_state(sys) == 2; });
    EXPECT_EQ(d_connection_state(sys), 2);
    EXPECT_EQ(d_request_type(sub), D_REQ_MONITOR);
    EXPECT_EQ(d_value_type(d_get_param(obj("count"))), D_INT); // the line answers again
    d_set_req_callback(nullptr);
    install_callbacks();
}
