// The command-line exchange and the request queue without sockets: events
// in, actions out.
#include "exchange.h"
#include "model.h"
#include "request_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velic;
using std::chrono::milliseconds;

namespace {

// A GET without an object that writes nothing and ignores its reply, so that these tests see only
// the framing done by the exchange.
struct plain_req : d_req {
    plain_req() : d_req(D_REQ_GET, nullptr) {}
    void write_telegram(std::string&) override {}
    void handle_reply(std::string_view) override {}
};

// One event for the exchange; `at` counts milliseconds from the start.
struct event {
    // run maps each kind onto the exchange call of the same name.
    enum kind_t { recv, written, deadline, cancel, broken } kind;
    std::string data{};
    // Only written and deadline events pass this time on; the other kinds ignore it.
    int at = 0;
};

// Everything the exchange asked for, added up over the events.
struct outcome {
    std::string output;
    std::string finish; // "reply:TEXT" or "fail:CODE TEXT", "" while none
    std::string written;
    std::vector<std::string> log;
    // Both flags are sticky: once any action sets one, it stays true.
    bool idle = false;
    bool close = false;
    // Matches on a prefix, since rfind from position 0 only succeeds at the start of the line.
    bool logged(const std::string& start) const {
        for (auto& l : log)
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }
};

// A later finish overwrites an earlier one, output and writes are appended, and only the text of
// each log entry is kept.
void collect(outcome& o, exchange_actions a) {
    for (auto& s : a.output) o.output += s;
    if (a.finish == exchange_actions::end::reply) o.finish = "reply:" + a.reply;
    if (a.finish == exchange_actions::end::fail) o.finish = "fail:" + std::to_string(a.code) + " " + a.text;
    o.written += a.write;
    for (auto& l : a.log) o.log.push_back(l.second);
    o.idle = o.idle || a.idle;
    o.close = o.close || a.close;
}

// Starts `telegram` at time 0 with a 1000 ms time-out, its write done at
// once, then feeds the events.
outcome run(const std::vector<event>& events, exchange_options opt = {}, const std::string& telegram = "(x)\n") {
    command_exchange ex(opt);
    steady_time t0{};
    outcome o;
    ex.open(nullptr, "", milliseconds(1000), t0); // no greeting needed below
    // A bare prompt right after open makes the exchange ready before the request starts.
    ex.received("\n> ", 3);
    auto r = std::make_shared<plain_req>();
    collect(o, ex.start(r, telegram, milliseconds(1000), t0));
    // The telegram itself is cleared, so written keeps only what the exchange sends afterwards,
    // such as ")\n" during recovery.
    o.written.clear();
    // The write completes at time 0, so the deadline stays at 1000 ms.
    collect(o, ex.written("", t0));
    for (auto& e : events) {
        steady_time t = t0 + milliseconds(e.at);
        switch (e.kind) {
        case event::recv: collect(o, ex.received(e.data.data(), e.data.size())); break;
        case event::written: collect(o, ex.written(e.data, t)); break;
        case event::deadline: collect(o, ex.deadline_reached(t)); break;
        case event::cancel: collect(o, ex.cancel(r.get())); break;
        case event::broken: collect(o, ex.broken(e.data)); break;
        }
    }
    return o;
}

// Each byte is fed as a separate read, to check that lines and prompts are rebuilt across reads.
std::vector<event> bytes_of(const std::string& text) {
    std::vector<event> out;
    for (char c : text) out.push_back({event::recv, std::string(1, c)});
    return out;
}

} // namespace

// Lines before the last non-blank line ahead of the prompt are output, and that last line is the
// reply. idle is expected exactly when a finish was seen. A lone ">" without its space is not yet
// a prompt.
TEST(Exchange, RepliesAndOutput) {
    struct {
        const char* name;
        std::vector<event> events;
        std::string output;
        std::string finish;
    } cases[] = {
        {"one chunk", {{event::recv, "1.5\n> "}}, "", "reply:1.5"},
        {"output lines", {{event::recv, "a\nb\nc\n0\n> "}}, "a\nb\nc\n", "reply:0"},
        {"output in pieces", {{event::recv, "a\nb"}, {event::recv, "\nc\n0\n"}, {event::recv, "> "}}, "a\nb\nc\n",
         "reply:0"},
        {"every byte alone", bytes_of("a\nb\n0\n> "), "a\nb\n", "reply:0"},
        {"blank lines before the prompt", {{event::recv, "0\n\n\n> "}}, "", "reply:0"},
        {"error reply", {{event::recv, "Error: 12 Parameter is read-only\n> "}}, "",
         "reply:Error: 12 Parameter is read-only"},
        // "> " inside a line is no prompt, wherever a read ends
        {"prompt look-alike", {{event::recv, "\"x> "}, {event::recv, "\"\n> "}}, "", "reply:\"x> \""},
        {"prompt look-alike byte by byte", bytes_of("a> b\n> "), "", "reply:a> b"},
        {"no prompt yet", {{event::recv, "1\n"}, {event::recv, ">"}}, "", ""},
    };
    for (auto& c : cases) {
        outcome o = run(c.events);
        EXPECT_EQ(o.output, c.output) << c.name;
        EXPECT_EQ(o.finish, c.finish) << c.name;
        EXPECT_EQ(o.idle, !c.finish.empty()) << c.name;
        EXPECT_FALSE(o.close) << c.name;
    }
}

TEST(Exchange, InputOutsideAnExchangeIsDropped) {
    // a second reply after the real one, in the same read and in a later one
    outcome o = run({{event::recv, "1\n> 2\n> "}, {event::recv, "3\n> "}});
    EXPECT_EQ(o.finish, "reply:1");
    EXPECT_TRUE(o.logged("Dropped 4 bytes received after the prompt"));
    EXPECT_TRUE(o.logged("Dropped 4 bytes received while no request ran"));

    // the next exchange starts clean
    command_exchange ex;
    ex.open(nullptr, "", milliseconds(1000), {});
    ex.received("\n> ", 3);
    // Junk received while no request runs is dropped, so the next reply is read as "7" alone.
    ex.received("junk\n", 5);
    auto r = std::make_shared<plain_req>();
    ex.start(r, "(x)\n", milliseconds(1000), {});
    ex.written("", {});
    exchange_actions a = ex.received("7\n> ", 4);
    EXPECT_EQ(a.reply, "7");
}

// The trickle lines at 300, 600 and 900 ms do not extend the deadline, so at 1000 the request
// fails with -25 and the line closes. A wake-up at 999 changes nothing. A canceled request ends
// with -26 at once, but the line closes only if the late prompt never comes before the deadline.
TEST(Exchange, DeadlineCountsFromTheStart) {
    struct {
        const char* name;
        std::vector<event> events;
        std::string finish;
        bool close;
    } cases[] = {
        // lines that keep coming do not move it
        {"trickle",
         {{event::recv, "a\n", 300}, {event::recv, "b\n", 600}, {event::recv, "c\n", 900}, {event::deadline, "", 1000}},
         "fail:-25 Communication timeout", true},
        {"early wake-up", {{event::deadline, "", 999}}, "", false},
        {"reply in time", {{event::recv, "1\n> ", 999}, {event::deadline, "", 1000}}, "reply:1", false},
        // a canceled request does not wait for its reply; the line waits for its prompt
        {"cancel", {{event::cancel}, {event::recv, "late\n> "}}, "fail:-26 Request canceled", false},
        {"cancel, reply never ends", {{event::cancel}, {event::recv, "late\n"}, {event::deadline, "", 1000}},
         "fail:-26 Request canceled", true},
        {"broken line", {{event::recv, "1\n"}, {event::broken, "Connection reset by peer"}},
         "fail:-25 Connection reset by peer", true},
    };
    for (auto& c : cases) {
        outcome o = run(c.events);
        EXPECT_EQ(o.finish, c.finish) << c.name;
        EXPECT_EQ(o.close, c.close) << c.name;
    }
    // the end of a slow write moves the deadline once
    command_exchange ex;
    ex.open(nullptr, "", milliseconds(1000), {});
    ex.received("\n> ", 3);
    ex.start(std::make_shared<plain_req>(), "(x)\n", milliseconds(1000), steady_time{});
    // A write that ends at 400 ms moves the deadline to 400 + 1000 = 1400. At 1000 the exchange
    // only rearms, and at 1400 it fails with -25.
    EXPECT_EQ(ex.written("", steady_time{} + milliseconds(400)).deadline, steady_time{} + milliseconds(1400));
    EXPECT_TRUE(ex.deadline_reached(steady_time{} + milliseconds(1000)).arm);
    EXPECT_EQ(ex.deadline_reached(steady_time{} + milliseconds(1400)).code, -25);
}

TEST(Exchange, OverlongLineFailsAndTheLineRecovers) {
    exchange_options opt;
    opt.max_line = 16;
    // Two reads of 10 bytes with no newline make a 20-byte line, which is over the limit of 16.
    // The request fails, but the exchange is not idle because no prompt has come yet.
    outcome o = run({{event::recv, std::string(10, 'x')}, {event::recv, std::string(10, 'x')}}, opt);
    EXPECT_EQ(o.finish, "fail:-2 Reply line longer than 16 bytes");
    EXPECT_FALSE(o.idle);
    // After the overlong line, everything up to its newline is discarded. The prompt that follows
    // then makes the line idle without closing it.
    o = run({{event::recv, std::string(20, 'x')}, {event::recv, std::string(40, 'y')}, {event::recv, "z\n> "}}, opt);
    EXPECT_TRUE(o.idle);
    EXPECT_FALSE(o.close);
}

// With echo on, the echoed telegram "(x)\r\n" is removed before the reply is read. After a
// deadline the request fails with -19 and ")\n" is written. A bare prompt after that write
// recovers the line. If only a late reply comes within the 500 ms recovery window, the unit is
// taken as alive. If nothing comes, the line closes at 1500 with "Connection lost".
TEST(Exchange, SerialEchoAndRecovery) {
    exchange_options serial;
    serial.echo = true;
    serial.recover = true;
    serial.recovery = milliseconds(500);
    struct {
        const char* name;
        std::vector<event> events;
        std::string finish;
        bool idle;
        bool close;
        const char* logged;
    } cases[] = {
        {"echo removed", {{event::recv, "(x)\r\n1.5\n> "}}, "reply:1.5", true, false, nullptr},
        {"echo in two reads", {{event::recv, "(x)\r"}, {event::recv, "\n1.5\n> "}}, "reply:1.5", true, false, nullptr},
        {"silent unit: recovered by the bare prompt",
         {{event::deadline, "", 1000}, {event::written, "", 1001}, {event::recv, "\n> ", 1100}},
         "fail:-19 Communication timeout", true, false, "Connection recovered"},
        // the late reply's prompt is not the one ")" asked for
        {"late reply during the recovery",
         {{event::deadline, "", 1000}, {event::recv, "(x)\r\n4\n> ", 1100}},
         "fail:-19 Communication timeout", false, false, nullptr},
        {"late reply, then the bare prompt",
         {{event::deadline, "", 1000}, {event::written, "", 1001}, {event::recv, "4\n> ", 1100}, {event::recv, "\n> ", 1101}},
         "fail:-19 Communication timeout", true, false, "Connection recovered"},
        {"late reply only: the unit lives",
         {{event::deadline, "", 1000}, {event::written, "", 1001}, {event::recv, "4\n> ", 1100}, {event::deadline, "", 1500}},
         "fail:-19 Communication timeout", true, false, "Connection recovered"},
        {"nothing at all", {{event::deadline, "", 1000}, {event::deadline, "", 1500}},
         "fail:-19 Communication timeout", false, true, "Connection lost"},
    };
    for (auto& c : cases) {
        outcome o = run(c.events, serial);
        EXPECT_EQ(o.finish, c.finish) << c.name;
        EXPECT_EQ(o.idle, c.idle) << c.name;
        EXPECT_EQ(o.close, c.close) << c.name;
        if (c.logged) {
            EXPECT_TRUE(o.logged(c.logged)) << c.name;
        }
        // Every case that timed out must have written exactly the recovery telegram.
        if (c.finish.rfind("fail:-19", 0) == 0) {
            EXPECT_EQ(o.written, ")\n") << c.name;
        }
    }
}

// The connect request stays open until the greeting ends with a prompt. Its reply is the greeting
// line, "Unit ready", and the exchange becomes ready only then. A greeting still unfinished at
// 1000 ms fails with -25 and closes the line.
TEST(Exchange, Greeting) {
    command_exchange ex;
    auto connect = std::make_shared<plain_req>();
    ex.open(connect, "", milliseconds(1000), {});
    EXPECT_FALSE(ex.ready());
    exchange_actions a = ex.received("Unit ready\n", 11);
    EXPECT_EQ(a.finish, exchange_actions::end::none);
    a = ex.received("> extra", 7);
    EXPECT_EQ(a.req, connect);
    EXPECT_EQ(a.reply, "Unit ready");
    EXPECT_TRUE(a.idle);
    EXPECT_TRUE(ex.ready());
    // a greeting that never ends with its prompt
    command_exchange late;
    late.open(connect, "", milliseconds(1000), {});
    a = late.deadline_reached(steady_time{} + milliseconds(1000));
    EXPECT_EQ(a.code, -25);
    EXPECT_TRUE(a.close);
}

namespace {

class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        sys = d_system_new();
        // One module holding two integer parameters, a and b, which the cases look up by name.
        ASSERT_EQ(d_build_model_from_str(sys, "<system name='s'><module><param name='a' type='integer'/>"
                                              "<param name='b' type='integer'/></module></system>"),
                  0);
    }
    void TearDown() override { d_system_delete(sys); }
    std::shared_ptr<d_object> obj(const char* path) {
        return d_find_object(reinterpret_cast<d_object*>(sys), path)->shared_from_this();
    }
    // A local request type that takes over the d_req constructors. The sync flag is set before the
    // request is pushed.
    std::shared_ptr<d_req> req(int type, const char* path, bool sync = false) {
        struct r : d_req {
            using d_req::d_req;
            void write_telegram(std::string&) override {}
            void handle_reply(std::string_view) override {}
        };
        auto q = std::make_shared<r>(type, obj(path));
        q->sync = sync;
        return q;
    }
    // States of the requests, in their order.
    static std::string states(const std::vector<std::shared_ptr<d_req>>& rs) {
        std::string s;
        // Concatenates each request's numeric state, in push order.
        for (auto& r : rs) s += std::to_string(r->state.load());
        return s;
    }
    d_system* sys = nullptr;
};

} // namespace

// Mode 0 never supersedes. Mode 1 cancels an equal waiting request only when it is the last one
// queued. Mode 2 searches the whole queue for the same type and object. In the case "set a, get a,
// set b, set a" only the first "set a" matches, which gives "1000".
TEST_F(Queue, SupersedingByCancelMode) {
    struct {
        int mode;
        std::vector<std::pair<int, const char*>> pushed; // type, object
        std::string states;                              // 0 waiting, 1 canceled
    } cases[] = {
        {0, {{D_REQ_SET, "a"}, {D_REQ_SET, "a"}, {D_REQ_SET, "a"}}, "000"},
        {1, {{D_REQ_SET, "a"}, {D_REQ_SET, "a"}, {D_REQ_SET, "a"}}, "110"},
        {2, {{D_REQ_SET, "a"}, {D_REQ_SET, "a"}, {D_REQ_SET, "a"}}, "110"},
        // mode 1 looks at the last request only
        {1, {{D_REQ_SET, "a"}, {D_REQ_GET, "b"}, {D_REQ_SET, "a"}}, "000"},
        {2, {{D_REQ_SET, "a"}, {D_REQ_GET, "b"}, {D_REQ_SET, "a"}}, "100"},
        {2, {{D_REQ_SET, "a"}, {D_REQ_GET, "a"}, {D_REQ_SET, "b"}, {D_REQ_SET, "a"}}, "1000"},
        // switching modes: the earlier ones are still found
        {2, {{D_REQ_GET, "a"}, {D_REQ_GET, "a"}}, "10"},
    };
    for (auto& c : cases) {
        request_queue q;
        std::vector<std::shared_ptr<d_req>> rs, running;
        for (auto& [type, path] : c.pushed) {
            rs.push_back(req(type, path));
            q.push(rs.back(), c.mode, running);
        }
        EXPECT_EQ(states(rs), c.states) << "mode " << c.mode;
    }
    // requests queued in mode 0 are all superseded by one in mode 2
    request_queue q;
    std::vector<std::shared_ptr<d_req>> rs, running;
    for (int i = 0; i < 3; ++i) {
        rs.push_back(req(D_REQ_SET, "a"));
        q.push(rs.back(), 0, running);
    }
    rs.push_back(req(D_REQ_SET, "a"));
    // A push in mode 2 finds all three earlier "set a" requests even though they were queued in
    // mode 0.
    q.push(rs.back(), 2, running);
    EXPECT_EQ(states(rs), "1110");
}

TEST_F(Queue, OrderDispatchAndCancel) {
    request_queue q;
    std::vector<std::shared_ptr<d_req>> running;
    auto first = req(D_REQ_GET, "a"), second = req(D_REQ_GET, "b"), sync = req(D_REQ_GET, "b", true);
    q.push(first, 1, running);
    q.push(second, 1, running);
    bool waiting = false;
    auto takes = [](const d_req&) { return true; };
    // The first request is dispatched and marked running. A synchronous push is then placed after
    // it and held.
    auto s = q.next(takes, waiting);
    EXPECT_EQ(s.kind, request_queue::step::dispatch);
    EXPECT_EQ(s.req, first);
    EXPECT_EQ(first->state, st_running);
    // a synchronous request goes after the running one, before the waiting one
    q.push(sync, 1, running);
    std::vector<std::shared_ptr<d_req>> order;
    q.for_each([&](const std::shared_ptr<d_req>& r) { order.push_back(r); });
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], sync);
    EXPECT_TRUE(sync->hold);
    // nothing more while the first runs
    EXPECT_EQ(q.next(takes, waiting).kind, request_queue::step::none);
    EXPECT_TRUE(waiting);
    // a disconnect gives up everything before it, the running one included
    auto bye = req(D_REQ_DISCONNECT, "a");
    q.push(bye, 1, running);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0], first);
    EXPECT_EQ(second->state, st_canceled);
    first->state = st_finished; // the link finished it
    // Canceled requests come back as cancel steps in queue order, sync before second, and the
    // disconnect is dispatched only after they are finished.
    s = q.next(takes, waiting);
    EXPECT_EQ(s.kind, request_queue::step::cancel);
    EXPECT_EQ(s.req, sync);
    sync->state = st_finished; // held for its caller: stays
    s = q.next(takes, waiting);
    EXPECT_EQ(s.req, second);
    second->state = st_finished;
    s = q.next(takes, waiting);
    EXPECT_EQ(s.kind, request_queue::step::dispatch);
    EXPECT_EQ(s.req, bye);
    order.clear();
    q.for_each([&](const std::shared_ptr<d_req>& r) { order.push_back(r); });
    EXPECT_EQ(order.size(), 2u); // the held one and the disconnect
}

TEST_F(Queue, PollScheduleSkipsMissedPeriods) {
    request_queue q;
    auto a = std::make_shared<monitor_req>(obj("a")), b = std::make_shared<monitor_req>(obj("b"));
    a->interval_us = b->interval_us = 100;
    a->next_due = 1000;
    b->next_due = 500;
    q.schedule(a);
    q.schedule(b);
    // The earliest next_due comes first. Advancing from 500 in steps of 100 skips every missed
    // period, so the next poll is the first one past 1250, which is 1300; a, due at 1000, then
    // leads.
    EXPECT_EQ(q.first_due(), b);
    q.advance_first_due(1250); // b was due at 500: the next poll lies after 1250
    EXPECT_EQ(b->next_due, 1300);
    EXPECT_EQ(q.first_due(), a);
    q.unschedule(a);
    EXPECT_EQ(q.first_due(), b);
    EXPECT_FALSE(q.scheduled(a));
}
