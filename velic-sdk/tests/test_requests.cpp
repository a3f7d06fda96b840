// Requests over TCP against the virtual unit: every type, errors, cancel
// modes, ordering, time-outs and lost connections.
#include "runtime.h"
#include "sdk_fixture.h"

#include <chrono>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>

using namespace sdk_test;

namespace {

struct value_holder {
    d_value* v;
    value_holder() : v(d_value_new()) {}
    ~value_holder() { d_value_delete(v); }
};

} // namespace

// Runs against a system the fixture has already connected. Both the state and d_is_connected
// report 2 there. A second d_tcp_conn or d_connect while connected is refused without touching the
// link. d_disconnect drops the state to 0 and leaves no sockets, and d_connect brings it back to
// 2.
TEST_F(UnitTest, ConnectionBasics) {
    EXPECT_EQ(d_connection_state(sys), 2);
    EXPECT_EQ(d_is_connected(sys), 2);
    std::string expected = "tcp://127.0.0.1:" + std::to_string(unit->port("cmd-port")) + "&" +
                           std::to_string(unit->port("mon-port"));
    EXPECT_EQ(d_conn_str(sys), expected);
    EXPECT_STREQ(d_system_ip_addr(sys), "127.0.0.1");
    EXPECT_EQ(d_system_cmd_port(sys), unit->port("cmd-port"));
    EXPECT_EQ(d_tcp_conn(sys, "127.0.0.1", 1, 2), -18);
    EXPECT_EQ(d_conn_str(sys), expected); // the link stays as it was
    EXPECT_EQ(d_connect(sys), -24);
    EXPECT_EQ(d_connection_state(sys), 2);

    // The call returns 2 even though it has room for only one entry. So the result counts the
    // active sockets, not the entries written, and the one slot must still get a valid descriptor.
    int fds[1] = {-1};
    EXPECT_EQ(d_active_socket_fds(fds, 1), 2);
    EXPECT_GE(fds[0], 0);

    EXPECT_EQ(d_disconnect(sys), 0);
    EXPECT_EQ(d_connection_state(sys), 0);
    // With a null array and zero capacity the call only counts. After the disconnect that count is
    // 0.
    EXPECT_EQ(d_active_socket_fds(nullptr, 0), 0);
    EXPECT_EQ(d_connect(sys), 0);
    EXPECT_EQ(d_connection_state(sys), 2);
}

// show renders a value as a type number, a colon and the value's text. For example, the int rows
// read "2:…". Strings come back with their quotes, tabs, newlines and high bytes unchanged.
TEST_F(UnitTest, ReadsAndWritesEveryType) {
    // Widens the range of count on the unit so the written values are taken as they are. The next
    // test shows a value beyond the limit being clipped.
    ASSERT_EQ(unit->control("limit count -1000 1000"), "ok");
    // Each row holds the parameter path, a setter that fills the value, and the exact expected
    // rendering. Reals are shown with 17 significant digits, so 0.1 reads 0.10000000000000001 and
    // any precision lost on the way would show. The blob row is built with an explicit length of 6
    // because it holds a zero byte.
    struct row {
        const char* path;
        std::function<void(d_value*)> set;
        std::string shown;
    } rows[] = {
        {"flag", [](d_value* v) { d_value_set_bool(v, 1); }, "1:#t"},
        {"count", [](d_value* v) { d_value_set_int(v, -42); }, "2:-42"},
        {"level", [](d_value* v) { d_value_set_real(v, 0.1); }, "3:0.10000000000000001"},
        {"level", [](d_value* v) { d_value_set_real(v, -1e300); }, "3:-1.0000000000000001e+300"},
        {"name", [](d_value* v) { d_value_set_str(v, "say \"hi\"\n\tnow \xE9"); }, "4:say \"hi\"\n\tnow \xE9"},
        {"blob", [](d_value* v) { d_value_set_bin(v, "\0A\xFFz", 4); }, std::string("5:\0A\xFFz", 6)},
        {"stage:pos", [](d_value* v) { d_value_set_int(v, 17); }, "2:17"},
    };
    for (auto& r : rows) {
        // A fresh value for each row, freed when the pass ends.
        value_holder v;
        r.set(v.v);
        EXPECT_EQ(d_set_param(obj(r.path), v.v), 0) << r.path;
        EXPECT_EQ(show(d_get_param(obj(r.path))), r.shown) << r.path;
        // Whatever d_gsv_param returns must render the same as the copy d_get_param_cached holds
        // for the same parameter.
        EXPECT_EQ(show(d_gsv_param(obj(r.path))), show(d_get_param_cached(obj(r.path)))) << r.path;
    }
    // an atomic record
    d_value* rec_value = d_value_atomic_new(3);
    // A three-element record: each element gets its own type, and the readback is a list of the
    // elements' own renderings under type 6.
    d_value_set_int(d_value_atomic_element(rec_value, 0), 5);
    d_value_set_str(d_value_atomic_element(rec_value, 1), "a b");
    d_value_set_real(d_value_atomic_element(rec_value, 2), 1.5);
    EXPECT_EQ(d_set_param_atomic(obj("point"), rec_value), 0);
    EXPECT_EQ(show(d_get_param(obj("point"))), "6:(2:5 4:a b 3:1.5)");
    d_value_delete(rec_value);
    // the typed setters
    EXPECT_EQ(d_set_param_bool(obj("flag"), 0), 0);
    EXPECT_EQ(d_set_param_int(obj("count"), 7), 0);
    EXPECT_EQ(d_set_param_real(obj("level"), -0.5), 0);
    EXPECT_EQ(d_set_param_str(obj("name"), "x"), 0);
    // Binary data written to the string parameter name keeps its embedded zero byte. The readback
    // is three bytes after "4:", five characters in all.
    EXPECT_EQ(d_set_param_bin(obj("name"), "a\0b", 3), 0);
    EXPECT_EQ(show(d_get_param(obj("name"))), std::string("4:a\0b", 5));
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:7");
    // a subsystem's parameter, set from the unit's side
    ASSERT_EQ(unit->control("set aux:temp 21.25"), "ok");
    EXPECT_EQ(show(d_get_param(obj("aux:temp"))), "3:21.25");
    EXPECT_NE(rec().sent(0).find("(param-ref 'aux:temp)\n"), std::string::npos);
}

TEST_F(UnitTest, UnitErrorsAndWarnings) {
    ASSERT_EQ(unit->control("limit count -1000 1000"), "ok");
    // The limit set above is 1000, so writing 5000 returns 2 and the unit stores 1000, as the next
    // read shows.
    EXPECT_EQ(d_set_param_int(obj("count"), 5000), 2); // clipped: a warning, not an error
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:1000");
    EXPECT_EQ(d_set_param_int(obj("fixed"), 1), -11);
    // d_value_set_int returns the value it filled, so the value is built inside the call, but it
    // still has to be deleted below.
    d_value* one = d_value_set_int(d_value_new(), 1);
    // d_set_param_2 reports the failure inside the returned value instead of as a return code. It
    // carries the same -11 that the typed setter returned.
    EXPECT_EQ(d_value_error_code(d_set_param_2(obj("fixed"), one)), -11);
    EXPECT_EQ(d_set_param_real(obj("stage:speed"), 2.5), -22); // needs the service level
    d_value_delete(one);
    // Error values render as 8: followed by the unit's code and its message text.
    const d_value* r = d_exec_command(obj("fail"), nullptr);
    EXPECT_EQ(show(r), "8:-42 Command failed on purpose");
}

// Once the model is rebuilt from this text, ghost resolves in the SDK but the unit does not know
// it. The live read and the cached copy both carry error code -3.
TEST_F(UnitTest, UnknownParameterOnTheUnit) {
    // The SDK's model has a parameter that the unit lacks.
    std::string xml = "<system name='TestUnit'><module><param name='ghost' type='integer'/></module></system>";
    ASSERT_EQ(d_build_model_from_str(sys, xml.c_str()), 0);
    const d_value* v = d_get_param(obj("ghost"));
    EXPECT_EQ(d_value_type(v), D_ERROR);
    EXPECT_EQ(d_value_error_code(v), -3);
    EXPECT_EQ(d_value_error_code(d_get_param_cached(obj("ghost"))), -3);
}

// A single value goes as one argument. An atomic list is sent as space-separated arguments after
// the quoted command name. A command with no result gives a D_VOID value.
TEST_F(UnitTest, Commands) {
    d_value* text = d_value_set_str(d_value_new(), "hello \"unit\"");
    EXPECT_EQ(show(d_exec_command(obj("echo"), text)), "4:hello \"unit\"");
    d_value_delete(text);
    d_value* args = d_value_atomic_new(2);
    d_value_set_int(d_value_atomic_element(args, 0), 40);
    d_value_set_int(d_value_atomic_element(args, 1), 2);
    EXPECT_EQ(show(d_exec_command(obj("add"), args)), "2:42");
    EXPECT_NE(rec().sent(0).find("(exec 'add 40 2)\n"), std::string::npos);
    d_value_delete(args);
    EXPECT_EQ(d_value_type(d_exec_command(obj("noop"), nullptr)), D_VOID);

    std::string blob(1000, '\0');
    // The byte at index i is i*7 truncated to a char; for example, i = 37 gives 259, stored as 3.
    // Because 7 and 256 share no factor, every byte value, zero included, occurs in the 1000
    // bytes. upload replies with the count it received.
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 7);
    EXPECT_EQ(show(d_exec_command_inout(obj("upload"), nullptr, blob.data(), unsigned(blob.size()), nullptr, nullptr)),
              "2:1000");

    // output arrives through the output callback for asynchronous requests only
    d_value* n = d_value_set_int(d_value_new(), 3);
    EXPECT_EQ(show(d_exec_command(obj("stream"), n)), "2:3");
    EXPECT_TRUE(rec().output.empty());
    // Each output chunk is tagged with the asynchronous request's handle. Together the chunks make
    // the three lines, and the completion still carries the result 2:3.
    d_req* r = d_exec_command_async(obj("stream"), n);
    drain(1);
    std::string out;
    for (auto& o : rec().output) {
        EXPECT_EQ(o.first, r);
        out += o.second;
    }
    EXPECT_EQ(out, "line 1\nline 2\nline 3\n");
    EXPECT_EQ(rec().completions.back().value, "2:3");

    // Clears the records so that only the download's output is collected below.
    rec().clear();
    d_value_set_int(n, 300);
    d_exec_command_async(obj("download"), n);
    drain(1);
    std::string bytes;
    for (auto& o : rec().output) bytes += o.second;
    ASSERT_EQ(bytes.size(), 300u);
    // Byte i must equal i mod 256, so byte 256 wraps to 0. This checks that binary output passes
    // through unaltered.
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ((unsigned char)bytes[i], i % 256) << i;
    d_value_delete(n);
}

// Five asynchronous requests of different kinds all complete in the order they were issued, once
// the loop runs. The write to the read-only parameter also comes back through a completion, with
// -11, and is not refused inside the call.
TEST_F(UnitTest, AsynchronousRequestsComplete) {
    d_value* v = d_value_set_int(d_value_new(), 9);
    d_req* set = d_set_param_async(obj("count"), v);
    d_req* get = d_get_param_async(obj("count"));
    d_req* gsv = d_gsv_param_async(obj("count"));
    d_req* exec = d_exec_command_async(obj("noop"), nullptr);
    d_req* ro = d_set_param_int_async(obj("fixed"), 3);
    EXPECT_TRUE(rec().completions.empty()); // nothing completes inside the calls
    drain(5);
    auto& c = rec().completions;
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].req, set);
    EXPECT_EQ(c[0].code, 0);
    EXPECT_EQ(c[0].type, D_REQ_SET);
    EXPECT_EQ(c[1].req, get);
    EXPECT_EQ(c[1].value, "2:9");
    EXPECT_EQ(c[1].text, "Success");
    EXPECT_EQ(c[1].object, obj("count"));
    EXPECT_EQ(c[2].req, gsv);
    EXPECT_EQ(c[3].req, exec);
    EXPECT_EQ(c[4].req, ro);
    EXPECT_EQ(c[4].code, -11);
    d_value_delete(v);
}

TEST_F(UnitTest, RequestIdsCountEveryRequest) {
    d_req* a = d_get_param_async(obj("count"));
    // The ids come from one counter shared by synchronous and asynchronous requests. The
    // synchronous get between a and b takes first + 1, so b gets first + 2.
    int first = d_request_id(a);
    d_get_param(obj("count"));
    d_req* b = d_get_param_async(obj("flag"));
    EXPECT_EQ(d_request_id(b), first + 2);
    // The first request may already have completed while the synchronous call ran the loop, so
    // only the outstanding ones are waited for.
    drain(2 - rec().completions.size());
}

TEST_F(UnitTest, CancelModes) {
    // Each case holds a cancel mode, how many writes to count reach the wire, and how many are
    // canceled. Modes 1 and 2 cancel the two superseded writes queued behind the sleep and send
    // only the last. Mode 0 sends all three.
    struct mode_case {
        int mode;
        int sets_sent;
        int canceled;
    } cases[] = {{1, 1, 2}, {0, 3, 0}, {2, 1, 2}};
    d_value* ms = d_value_set_int(d_value_new(), 300);
    for (auto& c : cases) {
        rec().clear();
        // The call returns the previous mode. The cases run 1, 0, 2, so they expect 1 (the mode in
        // force at the start), then 1, then 0.
        EXPECT_EQ(d_set_req_cancel_mode(c.mode), c.mode == 1 ? 1 : (c.mode == 0 ? 1 : 0));
        d_exec_command_async(obj("sleep"), ms); // keeps the line busy
        d_set_param_int_async(obj("count"), 1);
        d_set_param_int_async(obj("count"), 2);
        d_set_param_int_async(obj("count"), 3);
        // Waits for the sleep and the three writes. Canceled writes complete too, with -26.
        drain(4);
        int canceled = 0;
        for (auto& x : rec().completions)
            if (x.code == -26) {
                ++canceled;
                EXPECT_EQ(x.text, "Request canceled");
            }
        EXPECT_EQ(canceled, c.canceled) << "mode " << c.mode;
        std::string sent = rec().sent(0);
        int count = 0;
        for (auto p = sent.find("(param-set! 'count"); p != std::string::npos; p = sent.find("(param-set! 'count", p + 1))
            ++count;
        EXPECT_EQ(count, c.sets_sent) << "mode " << c.mode;
        // Whatever the mode, the last write is sent, so count ends at 3.
        EXPECT_NE(sent.find("(param-set! 'count 3)"), std::string::npos);
        EXPECT_EQ(show(d_get_param(obj("count"))), "2:3");
    }
    // mode 1 only looks at the last queued request; mode 2 at all of them
    for (int mode : {1, 2}) {
        rec().clear();
        d_set_req_cancel_mode(mode);
        d_exec_command_async(obj("sleep"), ms);
        d_set_param_int_async(obj("count"), 1);
        d_get_param_async(obj("flag"));
        d_set_param_int_async(obj("count"), 2);
        drain(4);
        int canceled = 0;
        for (auto& x : rec().completions) canceled += x.code == -26;
        EXPECT_EQ(canceled, mode == 1 ? 0 : 1) << "mode " << mode;
    }
    // Mode 7 is accepted in the sense that 2 comes back as the previous mode. The next call also
    // returns 2, which shows 7 was not stored.
    EXPECT_EQ(d_set_req_cancel_mode(7), 2);
    EXPECT_EQ(d_set_req_cancel_mode(1), 2);
    d_value_delete(ms);
}

TEST_F(UnitTest, ExplicitCancel) {
    d_value* ms = d_value_set_int(d_value_new(), 300);
    d_req* running = d_exec_command_async(obj("sleep"), ms);
    d_req* queued = d_get_param_async(obj("count"));
    d_poll(); // the sleep is on the line now
    // Both the queued get and the sleep already on the line can be canceled. Each completes with
    // -26.
    EXPECT_EQ(d_request_cancel(queued), 0);
    EXPECT_EQ(d_request_cancel(running), 0);
    drain(2);
    for (auto& c : rec().completions) {
        EXPECT_EQ(c.code, -26);
        EXPECT_EQ(c.text, "Request canceled");
    }
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0"); // the line is usable after the canceled reply
    d_value_delete(ms);
}

// The synchronous get of count is sent right after the sleep that holds the line, ahead of the two
// asynchronous gets issued before it. The expected order on the wire is sleep, count, flag, level.
TEST_F(UnitTest, SynchronousRequestsGoAheadOfWaitingOnes) {
    d_value* ms = d_value_set_int(d_value_new(), 200);
    d_exec_command_async(obj("sleep"), ms);
    d_get_param_async(obj("flag"));
    d_get_param_async(obj("level"));
    d_get_param(obj("count"));
    // Some completions may already have been recorded while the synchronous call ran the loop.
    drain(3 - rec().completions.size());
    std::string sent = rec().sent(0);
    auto sleep = sent.find("(exec 'sleep"), count = sent.find("'count"), flag = sent.find("'flag"),
         level = sent.find("'level");
    EXPECT_LT(sleep, count);
    EXPECT_LT(count, flag);
    EXPECT_LT(flag, level);
    d_value_delete(ms);
}

TEST_F(UnitTest, CallbackMayIssueRequests) {
    // Static, so the capture-less lambda below can reach this test's state.
    static d_object* next;
    static int sync_result;
    next = obj("flag");
    sync_result = -999;
    d_set_req_callback([](d_req* r, int code, const char* text) {
        sdk_test::rec().completions.push_back({r, d_request_id(r), d_request_type(r), code, text, "", nullptr});
        // Only a completion for an object other than flag issues new requests. The flag completion
        // that follows therefore ends the chain, and drain(2) covers the count and flag
        // completions.
        if (d_request_object(r) != next) {
            d_get_param_async(next);                          // asynchronous, same system
            sync_result = d_value_type(d_get_param(next)); // synchronous from inside a callback
        }
    });
    d_get_param_async(obj("count"));
    drain(2);
    EXPECT_EQ(sync_result, D_BOOL);
}

// The callback of a request canceled while it waits runs before the request
// counts as finished: a request made there must not find it still waiting.
TEST_F(UnitTest, CanceledRequestsCallbackMayIssueRequests) {
    // When the callback of the canceled get of count runs, it issues a get of flag. That get must
    // go out and succeed, giving three completions: two with -26, then flag with 0.
    static d_object* canceled;
    static d_object* next;
    canceled = obj("count");
    next = obj("flag");
    d_set_req_callback([](d_req* r, int code, const char* text) {
        d_object* o = d_request_object(r);
        sdk_test::rec().completions.push_back({r, d_request_id(r), d_request_type(r), code, text, "", o});
        if (o == canceled) d_get_param_async(next);
    });
    d_value* ms = d_value_set_int(d_value_new(), 200);
    d_req* running = d_exec_command_async(obj("sleep"), ms);
    d_req* queued = d_get_param_async(canceled);
    d_poll(); // the sleep is on the line now
    EXPECT_EQ(d_request_cancel(running), 0);
    EXPECT_EQ(d_request_cancel(queued), 0);
    drain(3);
    ASSERT_EQ(rec().completions.size(), 3u);
    EXPECT_EQ(rec().completions[0].code, -26);
    EXPECT_EQ(rec().completions[1].code, -26);
    EXPECT_EQ(rec().completions[2].code, 0);
    EXPECT_EQ(rec().completions[2].object, next);
    d_value_delete(ms);
}

TEST_F(UnitTest, TimeoutClosesTheConnection) {
    // Changes to the time-outs are limited to this test. restore() is called before reconnecting,
    // so the later requests run with the earlier limits.
    timeout_guard guard;
    velic::timeouts().request = std::chrono::milliseconds(300);
    // The unit leaves the next request unanswered. After 300 ms the read fails with -25, the
    // time-out is logged, and the TCP connection closes.
    ASSERT_EQ(unit->control("silent-next"), "ok");
    const d_value* v = d_get_param(obj("count"));
    EXPECT_EQ(show(v), "8:-25 Communication timeout");
    EXPECT_TRUE(rec().logged(0, "Communication timeout"));
    EXPECT_EQ(d_connection_state(sys), 0);
    guard.restore();
    EXPECT_EQ(d_connect(sys), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
}

// The command line is dropped while the sleep is on it and a get waits behind it. Both complete
// with -25 in issue order. Afterwards a synchronous read is refused as not connected until
// d_connect succeeds.
TEST_F(UnitTest, LostConnection) {
    d_value* ms = d_value_set_int(d_value_new(), 5000);
    d_req* r = d_exec_command_async(obj("sleep"), ms);
    d_req* waiting = d_get_param_async(obj("count"));
    d_poll();
    ASSERT_EQ(unit->control("drop cmd"), "ok");
    drain(2);
    EXPECT_EQ(rec().completions[0].req, r);
    EXPECT_EQ(rec().completions[0].code, -25);
    EXPECT_EQ(rec().completions[1].req, waiting);
    EXPECT_EQ(rec().completions[1].code, -25);
    EXPECT_EQ(d_connection_state(sys), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "8:-25 Not connected");
    EXPECT_EQ(d_connect(sys), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
    d_value_delete(ms);
}

TEST_F(UnitTest, MonitoringLineLossClosesBoth) {
    ASSERT_EQ(unit->control("drop mon"), "ok");
    // Polls for at most 200 × 5 ms, about one second, for the monitoring loss to close the
    // connection.
    for (int i = 0; i < 200 && d_connection_state(sys) != 0; ++i) {
        d_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(d_connection_state(sys), 0);
    bool logged = false;
    // rfind at position 0 is a prefix test. Some level-2 entry must start with the fixed text; the
    // reason text follows it.
    for (auto& l : rec().log) logged = logged || (l.first == 2 && l.second.rfind("Monitor line disconnected: ", 0) == 0);
    EXPECT_TRUE(logged);
    EXPECT_EQ(d_connect(sys), 0);
}

TEST_F(UnitTest, DisconnectResetsCachedValues) {
    d_set_param_int(obj("count"), 5);
    d_get_param(obj("count"));
    EXPECT_EQ(d_disconnect(sys), 0);
    // The disconnect empties the cache, so the cached read is D_EMPTY rather than the 5 written
    // above.
    EXPECT_EQ(d_value_type(d_get_param_cached(obj("count"))), D_EMPTY);
    rec().clear();
    EXPECT_EQ(show(d_get_param(obj("count"))), "8:-25 Not connected");
    EXPECT_EQ(d_set_param_int(obj("count"), 1), -25);
    // Both refusals happen before anything is sent, so no communication is recorded.
    EXPECT_TRUE(rec().comm.empty()); // refused without touching the wire
    // an asynchronous request on a disconnected link completes through the loop
    d_req* r = d_get_param_async(obj("count"));
    EXPECT_TRUE(rec().completions.empty());
    drain(1);
    EXPECT_EQ(rec().completions[0].req, r);
    EXPECT_EQ(rec().completions[0].code, -25);
    // A second disconnect on a link already closed returns -25.
    EXPECT_EQ(d_disconnect(sys), -25);
}

TEST_F(UnitTest, DamagedReplies) {
    // The next reply arrives in pieces, and the write and read must still get whole answers.
    ASSERT_EQ(unit->control("split-next"), "ok");
    d_set_param_int(obj("count"), 12);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:12");
    // The next reply is damaged: that read yields an error value, and the one after it returns the
    // 12 written earlier.
    ASSERT_EQ(unit->control("garbage-next"), "ok");
    EXPECT_EQ(d_value_type(d_get_param(obj("count"))), D_ERROR);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:12"); // the line recovers with the next prompt
}

TEST_F(UnitTest, UserLevel) {
    // Starts at level 3. Level 5 is refused with -1, and a wrong password with -22 without
    // changing the level.
    EXPECT_EQ(d_user_level(sys), 3);
    EXPECT_EQ(d_change_user_level(sys, 5, "velic"), -1);
    EXPECT_EQ(d_change_user_level(sys, 1, "wrong"), -22);
    EXPECT_EQ(d_user_level(sys), 3);
    rec().clear();
    // The right password is sent as an exec of change-ul with the level and the quoted password.
    EXPECT_EQ(d_change_user_level(sys, 1, "velic"), 0);
    EXPECT_EQ(d_user_level(sys), 1);
    EXPECT_NE(rec().sent(0).find("(exec 'change-ul 1 \"velic\")\n"), std::string::npos);
    // the monitoring line is told too (raw, so not in the trace), and the unit
    // accepts service-level writes now
    EXPECT_EQ(d_set_param_int(obj("secret"), 4), 0);
    EXPECT_EQ(d_change_user_level(sys, 3, ""), 0); // an empty password goes as an input line
    EXPECT_EQ(d_user_level(sys), 3);
}

// A system with a model but no link configured.
TEST(NoLink, RequestsAreRefused) {
    install_callbacks();
    d_system* sys = d_system_new();
    ASSERT_EQ(d_build_model_from_file(sys, TEST_UNIT_MODEL), 0);
    d_object* count = d_find_object(reinterpret_cast<d_object*>(sys), "count");
    EXPECT_EQ(show(d_get_param(count)), "8:-25 Not connected");
    EXPECT_EQ(d_set_param_int(count, 1), -25);
    EXPECT_EQ(d_connection_state(sys), 0);
    EXPECT_STREQ(d_conn_str(sys), "");
    EXPECT_EQ(d_user_level(sys), -1);
    // Level 5 gets -1 even without a link, while level 1 gets -25. So the level is checked before
    // the connection.
    EXPECT_EQ(d_change_user_level(sys, 5, ""), -1);
    EXPECT_EQ(d_change_user_level(sys, 1, ""), -25);
    // wrong classes answer without crashing
    EXPECT_EQ(d_get_param_async(d_find_object(reinterpret_cast<d_object*>(sys), "echo")), nullptr);
    EXPECT_EQ(d_value_error_code(d_exec_command(count, nullptr)), -1);
    EXPECT_EQ(d_connect(reinterpret_cast<d_system*>(count)), -1);
    // an unresolvable host fails the connect, not the configuration
    EXPECT_EQ(d_tcp_conn(sys, "no-such-host.invalid", 1998, 1999), 0);
    EXPECT_EQ(d_connect(sys), -1);
    EXPECT_EQ(d_system_delete(sys), 0);
}

TEST_F(UnitTest, TwoThreadsDriveTheLoop) {
    // One thread runs the loop while another makes synchronous and
    // asynchronous requests; callbacks run only in the two of them.
    std::atomic<bool> stop{false};
    // The runner polls one step at a time and sleeps 1 ms whenever d_poll_one returns 0.
    std::thread runner([&] {
        while (!stop)
            if (d_poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    int ok = 0;
    // Each pass counts two successes: the write and the read that returns the same i. Fifty passes
    // should give ok = 100 and 50 completions for the flag gets.
    for (int i = 0; i < 50; ++i) {
        if (d_set_param_int(obj("count"), i) == 0) ++ok;
        d_get_param_async(obj("flag"));
        if (d_value_int(d_get_param(obj("count"))) == i) ++ok;
    }
    stop = true;
    runner.join();
    // Any completions the runner did not handle before stopping are driven here.
    drain(50 - rec().completions.size());
    EXPECT_EQ(ok, 100);
    EXPECT_EQ(rec().completions.size(), 50u);
}
