// What a hostile unit or a careless caller does: callbacks that delete the
// system or rebuild its model, a unit that trickles or repeats itself, huge
// lines, names and values that cannot travel, spoofed discovery answers.
#include "runtime.h"
#include "sdk_fixture.h"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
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

// Restores the shipped time-outs when a test ends.
struct timeout_guard {
    velic::timeout_table saved = velic::timeouts();
    ~timeout_guard() { velic::timeouts() = saved; }
};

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
