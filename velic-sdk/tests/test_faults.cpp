// Faults from the unit's side: garbage, replies cut at every byte, a unit
// that hangs up mid-reply, a monitoring line that breaks during a command,
// and many connect/disconnect cycles with requests in flight; a connect
// refused because no unit listens yet.
#include "sdk_fixture.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace sdk_test;

TEST_F(UnitTest, GarbageRepliesBecomeErrors) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(unit->control("garbage-next"), "ok");
        const d_value* v = d_get_param(obj(i % 2 ? "level" : "point"));
        // garbage is either unreadable as the type or, for an atomic value, a
        // record of unreadable members; nothing crashes and the line goes on
        EXPECT_TRUE(d_value_type(v) == D_ERROR || d_value_type(v) == D_ATOMIC) << show(v);
        EXPECT_EQ(d_connection_state(sys), 2);
    }
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
}

TEST_F(UnitTest, RepliesCutAtEveryByte) {
    d_value* n = d_value_set_int(d_value_new(), 5);
    ASSERT_EQ(unit->control("split-next"), "ok");
    d_exec_command_async(obj("stream"), n);
    drain(1);
    ASSERT_EQ(rec().completions.size(), 1u);
    std::string out;
    for (auto& o : rec().output) out += o.second;
    EXPECT_EQ(out, "line 1\nline 2\nline 3\nline 4\nline 5\n");
    EXPECT_EQ(rec().completions[0].value, "2:5");
    for (const char* path : {"name", "point", "blob"}) {
        ASSERT_EQ(unit->control("split-next"), "ok");
        std::string once = show(d_get_param(obj(path)));
        EXPECT_EQ(once, show(d_get_param(obj(path)))) << path;
    }
    d_value_delete(n);
}

TEST_F(UnitTest, UnitHangsUpMidReply) {
    ASSERT_EQ(unit->control("no-prompt-next"), "ok");
    d_req* r = d_get_param_async(obj("count"));
    run_until([] {
        for (auto& t : rec().comm)
            if (t.direction == 1) return true;
        return false;
    });
    ASSERT_EQ(unit->control("drop cmd"), "ok"); // the reply line came, its prompt never will
    drain(1);
    EXPECT_EQ(rec().completions[0].req, r);
    EXPECT_EQ(rec().completions[0].code, -25);
    EXPECT_EQ(d_connection_state(sys), 0);
    EXPECT_EQ(d_value_error_code(d_get_param_cached(obj("count"))), -25);
    EXPECT_EQ(d_connect(sys), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
}

TEST_F(UnitTest, MonitoringLineBreaksDuringACommand) {
    d_value* ms = d_value_set_int(d_value_new(), 3000);
    d_req* r = d_exec_command_async(obj("sleep"), ms);
    d_poll();
    ASSERT_EQ(unit->control("drop mon"), "ok");
    drain(1);
    EXPECT_EQ(rec().completions[0].req, r);
    EXPECT_EQ(rec().completions[0].code, -25);
    EXPECT_EQ(rec().completions[0].text.rfind("Monitor line disconnected: ", 0), 0u) << rec().completions[0].text;
    EXPECT_EQ(d_connection_state(sys), 0);
    d_value_delete(ms);
}

TEST_F(UnitTest, ManyConnectCyclesWithRequestsInFlight) {
    d_disconnect(sys);
    rec().clear();
    std::map<int, int> seen; // request id -> completions
    std::vector<int> issued;
    const int cycles = 1000;
    for (int i = 0; i < cycles; ++i) {
        issued.push_back(d_request_id(d_connect_async(sys)));
        issued.push_back(d_request_id(d_get_param_async(obj("count"))));
        issued.push_back(d_request_id(d_set_param_int_async(obj("flag"), i & 1)));
        if (i % 3 == 0) issued.push_back(d_request_id(d_exec_command_async(obj("noop"), nullptr)));
        issued.push_back(d_request_id(d_disconnect_async(sys)));
        if (i % 7 == 0) { // let some cycles run to the end before the next starts
            std::size_t target = issued.size();
            run_until([&] { return rec().completions.size() >= target; });
        }
    }
    run_until([&] { return rec().completions.size() >= issued.size(); }, 60000);
    for (auto& c : rec().completions) ++seen[c.id];
    for (int id : issued) EXPECT_EQ(seen[id], 1) << "request " << id;
    EXPECT_EQ(rec().completions.size(), issued.size());
    d_run(); // nothing left behind
    EXPECT_EQ(d_connection_state(sys), 0);
    EXPECT_EQ(d_connect(sys), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0");
}

TEST_F(UnitTest, EveryReplyGarbled) {
    start({"--garbage"}, true); // the greeting stays readable; every reply is garbage
    for (const char* path : {"count", "level", "flag", "name"}) {
        const d_value* v = d_get_param(obj(path));
        EXPECT_EQ(d_value_type(v), D_ERROR) << path;
    }
}

namespace {
// A loopback port that nothing listens on (until someone binds it).
int free_port() {
    boost::asio::io_context ctx;
    boost::asio::ip::tcp::acceptor a(ctx, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}
} // namespace

// A connect refused because no unit listens leaves the link ready for the
// next one: once the unit is up on the same ports, the same system connects.
TEST(ConnectAfterRefusal, SameSystemConnectsOnceTheUnitListens) {
    for (bool with_monitor : {false, true}) {
        SCOPED_TRACE(with_monitor ? "with monitoring line" : "command line only");
        install_callbacks();
        int cmd_port = free_port();
        int mon_port = with_monitor ? free_port() : 0;
        d_system* sys = d_system_new();
        ASSERT_EQ(d_build_model_from_file(sys, TEST_UNIT_MODEL), 0);
        ASSERT_EQ(d_tcp_conn(sys, "127.0.0.1", cmd_port, mon_port), 0);
        EXPECT_EQ(d_connect(sys), -25);
        EXPECT_EQ(d_connection_state(sys), 0);

        std::vector<std::string> args = {"--host", "127.0.0.1", "--cmd-port", std::to_string(cmd_port),
                                         "--discovery-port", "-1", "--quiet", "--model", TEST_UNIT_MODEL};
        if (with_monitor)
            args.insert(args.end(), {"--mon-port", std::to_string(mon_port)});
        else
            args.push_back("--no-mon");
        vu::launcher unit(VIRTUAL_UNIT_PATH, args);
        ASSERT_EQ(unit.port("cmd-port"), cmd_port);
        EXPECT_EQ(d_connect(sys), 0);
        EXPECT_EQ(d_connection_state(sys), 2);
        EXPECT_EQ(show(d_get_param(d_find_object(reinterpret_cast<d_object*>(sys), "count"))), "2:0");
        EXPECT_EQ(d_system_delete(sys), 0);
        d_poll();
        rec().clear();
    }
    d_set_req_callback(nullptr);
    d_set_output_callback(nullptr);
    d_set_comm_callback(nullptr);
    d_set_log_callback(nullptr);
}
