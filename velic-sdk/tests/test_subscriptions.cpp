// Subscriptions in push and poll mode, and discovery, against the virtual unit.
#include "sdk_fixture.h"

#include <chrono>
#include <map>
#include <thread>

using namespace sdk_test;

namespace {

// Runs the loop for a while, collecting whatever arrives.
void run_for(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        if (d_poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<completion> updates_of(d_req* r) {
    std::vector<completion> out;
    for (auto& c : rec().completions)
        if (c.req == r) out.push_back(c);
    return out;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class PollTest : public UnitTest {
protected:
    void SetUp() override { start({}, false); }
};

} // namespace

TEST_F(UnitTest, PushedUpdates) {
    d_req* s = d_subscribe_param(obj("count"), 10, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(d_request_type(s), D_REQ_MONITOR);
    EXPECT_EQ(rec().sent(1), "(add 'count 50 0)\n"); // at least 50 ms
    drain(1);
    EXPECT_EQ(rec().completions[0].req, s);
    EXPECT_EQ(rec().completions[0].value, "2:0");
    ASSERT_EQ(unit->control("set count 5"), "ok");
    drain(1);
    EXPECT_EQ(rec().completions[1].value, "2:5");
    EXPECT_EQ(show(d_get_param_cached(obj("count"))), "2:5");
    EXPECT_EQ(d_last_param_update(), s);
    long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    long long stamp = d_value_timestamp(d_get_param_cached(obj("count")));
    EXPECT_LT(std::llabs(now - stamp), 5000) << "pushed values carry the unit's UTC time";

    // subscribing again updates the same subscription
    EXPECT_EQ(d_subscribe_param(obj("count"), 200, 3), s);
    run_for(50); // telegrams queued behind a write in flight go out after it
    EXPECT_EQ(rec().sent(1), "(add 'count 50 0)\n(add 'count 200 3)\n");

    rec().clear();
    EXPECT_EQ(d_unsubscribe_param(obj("count")), 0);
    ASSERT_EQ(rec().completions.size(), 1u);
    EXPECT_EQ(rec().completions[0].code, -26);
    EXPECT_EQ(rec().completions[0].text, "Request canceled");
    EXPECT_EQ(d_unsubscribe_param(obj("count")), -1);
    ASSERT_EQ(unit->control("set count 6"), "ok");
    run_for(200);
    EXPECT_EQ(rec().sent(1), "(remove 'count)\n");
    EXPECT_EQ(rec().completions.size(), 1u); // no more updates
}

// Updates reach their own subscriptions in whatever order the unit pushes
// them, also after a subscription of the round is gone: the order learned
// from earlier rounds must not lead to it.
TEST_F(UnitTest, UpdatesReachTheirSubscriptionsAcrossAnUnsubscribe) {
    const std::string paths[] = {"count", "fixed", "secret"};
    std::map<d_req*, std::string> path_of;
    for (const std::string& p : paths) path_of[d_subscribe_param(obj(p.c_str()), 50, 0)] = p;
    drain(3);
    for (int round = 1; round <= 6; ++round) {
        if (round == 4) {
            EXPECT_EQ(d_unsubscribe_param(obj("fixed")), 0);
        }
        rec().clear();
        for (const std::string& p : paths)
            ASSERT_EQ(unit->control("set " + p + " " + std::to_string(round)), "ok");
        drain(round < 4 ? 3 : 2);
        run_for(60); // a push too many would show now
        ASSERT_EQ(rec().completions.size(), round < 4 ? 3u : 2u) << "round " << round;
        for (const completion& c : rec().completions) {
            ASSERT_EQ(path_of.count(c.req), 1u);
            const std::string& p = path_of[c.req];
            EXPECT_NE(round >= 4 && p == "fixed", true) << "an update after the unsubscribe";
            EXPECT_EQ(c.value, "2:" + std::to_string(round)) << p << ", round " << round;
            EXPECT_EQ(show(d_get_param_cached(obj(p.c_str()))), c.value) << p;
        }
    }
}

TEST_F(UnitTest, ThresholdsAndTypes) {
    d_subscribe_param(obj("name"), 100, 2.0);
    EXPECT_TRUE(rec().logged(2, "Threshold ignored for non-numeric parameter"));
    EXPECT_EQ(rec().sent(1), "(add 'name 100)\n");
    d_subscribe_param(obj("level"), 100, 0.25);
    run_for(50);
    EXPECT_NE(rec().sent(1).find("(add 'level 100 0.25)\n"), std::string::npos);
    d_subscribe_param(obj("point"), 100, 0);
    drain(3 - rec().completions.size());
    ASSERT_EQ(unit->control("set point (3 \"x y\" 0.5)"), "ok");
    drain(1);
    EXPECT_EQ(rec().completions.back().value, "6:(2:3 4:x y 3:0.5)");
}

TEST_F(UnitTest, PushedErrors) {
    std::string xml = "<system name='TestUnit'><module><param name='ghost' type='integer'/>"
                      "<param name='count' type='integer'/></module></system>";
    ASSERT_EQ(d_build_model_from_str(sys, xml.c_str()), 0);
    d_req* s = d_subscribe_param(obj("ghost"), 100, 0);
    drain(1);
    EXPECT_EQ(rec().completions[0].req, s);
    EXPECT_EQ(rec().completions[0].code, -3);
    EXPECT_EQ(d_value_error_code(d_get_param_cached(obj("ghost"))), -3);
}

// A disconnect completes after the subscriptions learned that their values
// are no longer current, and leaves their cache empty.
TEST_F(UnitTest, DisconnectEndsSubscriptionsBeforeItCompletes) {
    d_req* s = d_subscribe_param(obj("count"), 100, 0);
    drain(1);
    rec().clear();
    d_req* bye = d_disconnect_async(sys);
    drain(2);
    ASSERT_EQ(rec().completions.size(), 2u);
    EXPECT_EQ(rec().completions[0].req, s);
    EXPECT_EQ(rec().completions[0].code, -25);
    EXPECT_EQ(rec().completions[1].req, bye);
    EXPECT_EQ(rec().completions[1].code, 0);
    EXPECT_EQ(d_value_type(d_get_param_cached(obj("count"))), D_EMPTY);
}

TEST_F(UnitTest, ReconnectRegistersAgainInPathOrder) {
    d_req* flag = d_subscribe_param(obj("flag"), 100, 0);
    d_req* count = d_subscribe_param(obj("count"), 100, 0);
    drain(2);
    rec().clear();
    EXPECT_EQ(d_disconnect(sys), 0);
    // every subscription learns that its value is no longer current
    ASSERT_EQ(rec().completions.size(), 2u);
    EXPECT_EQ(updates_of(count).at(0).code, -25);
    EXPECT_EQ(updates_of(flag).at(0).code, -25);
    EXPECT_EQ(d_value_type(d_get_param_cached(obj("count"))), D_EMPTY); // the disconnect resets the cache
    rec().clear();
    EXPECT_EQ(d_connect(sys), 0);
    drain(2);
    EXPECT_EQ(rec().sent(1), "(add 'count 100 0)\n(add 'flag 100)\n");
    EXPECT_EQ(updates_of(count).at(0).code, 0);
    EXPECT_EQ(updates_of(flag).at(0).code, 0);
}

TEST_F(PollTest, FirstUpdateAndThresholds) {
    ASSERT_EQ(unit->control("set level 1.0"), "ok");
    d_req* s = d_subscribe_param(obj("level"), 50, 0.5);
    EXPECT_TRUE(rec().sent(1).empty());
    drain(1);
    EXPECT_EQ(rec().completions[0].req, s);
    EXPECT_EQ(rec().completions[0].value, "3:1");
    long long stamp = d_value_timestamp(d_get_param_cached(obj("level")));
    long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    EXPECT_LT(std::llabs(now - stamp), 2000) << "polled values are stamped in UTC too";
    ASSERT_EQ(unit->control("set level 1.4"), "ok");
    run_for(300);
    EXPECT_EQ(rec().completions.size(), 1u); // below the threshold
    EXPECT_GE(occurrences(rec().sent(0), "(param-ref 'level)\n"), 3);
    ASSERT_EQ(unit->control("set level 1.5"), "ok");
    drain(1);
    EXPECT_EQ(rec().completions[1].value, "3:1.5");

    // integer, threshold 0: only changes are reported
    d_req* c = d_subscribe_param(obj("count"), 50, 0);
    drain(1);
    run_for(200);
    EXPECT_EQ(updates_of(c).size(), 1u);
    ASSERT_EQ(unit->control("set count 1"), "ok");
    drain(1);
    EXPECT_EQ(updates_of(c).back().value, "2:1");

    // a reconnect reports the first poll again, unchanged or not
    d_disconnect(sys);
    rec().clear();
    d_connect(sys);
    drain(2);
    EXPECT_EQ(updates_of(c).size(), 1u);
    EXPECT_EQ(updates_of(s).size(), 1u);

    rec().clear();
    EXPECT_EQ(d_unsubscribe_param(obj("level")), 0);
    run_for(200);
    ASSERT_EQ(updates_of(s).size(), 1u);
    EXPECT_EQ(updates_of(s)[0].code, -26);
}

TEST_F(PollTest, PollsWaitForOtherRequests) {
    d_value* ms = d_value_set_int(d_value_new(), 400);
    d_exec_command_async(obj("sleep"), ms);
    d_poll();
    d_subscribe_param(obj("count"), 50, 0);
    drain(1); // the sleep
    EXPECT_EQ(rec().completions[0].type, D_REQ_EXEC);
    // eight periods passed meanwhile; they are skipped, not caught up
    run_for(60);
    int polls = occurrences(rec().sent(0), "(param-ref 'count)");
    EXPECT_GE(polls, 1);
    EXPECT_LE(polls, 2);
    d_value_delete(ms);
}

TEST_F(UnitTest, DiscoveryFindsTheUnit) {
    std::string target = "127.0.0.1:" + std::to_string(unit->port("discovery-port"));
    d_req* b = d_browse_async(target.c_str(), 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d_request_type(b), D_REQ_BROWSE);
    int fds[4];
    EXPECT_EQ(d_active_socket_fds(fds, 4), 3); // discovery socket first, then the two lines
    drain(1);
    const completion& c = rec().completions.at(0);
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.req, b);
    // the unit is the one this system is connected to: the answer updates it
    EXPECT_EQ(c.object, reinterpret_cast<d_object*>(sys));
    EXPECT_STREQ(d_system_serial_number(sys), "VU-0001");
    EXPECT_STREQ(d_system_model(sys), "Pelgra 1560");
    EXPECT_EQ(d_request_object(b), nullptr); // only during the callback

    // a new discovery ends the old one
    d_req* again = d_browse_async(target.c_str(), 0);
    EXPECT_EQ(rec().completions.at(1).req, b);
    EXPECT_EQ(rec().completions.at(1).code, -26);
    drain(1);
    d_request_cancel(again);
    drain(1);
    EXPECT_EQ(rec().completions.back().code, -26);
    EXPECT_EQ(d_active_socket_fds(nullptr, 0), 2);
}

TEST(Discovery, BadTargetIsReported) {
    install_callbacks();
    rec().clear();
    d_req* b = d_browse_async("not an address", 0);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 100 && rec().completions.empty(); ++i) d_poll();
    ASSERT_EQ(rec().completions.size(), 1u);
    EXPECT_EQ(rec().completions[0].code, -20);
    EXPECT_FALSE(rec().completions[0].text.empty());
    d_set_req_callback(nullptr);
}

TEST_F(PollTest, NewSubscriptionPollsAtOnce) {
    d_req* s = d_subscribe_param(obj("flag"), 5000, 0);
    drain(1, 1000); // well before its first period ends
    EXPECT_EQ(rec().completions[0].req, s);
}
