// The serial link: settings grammar, echo removal, and requests, time-outs
// and recovery over a pseudo-terminal served by the virtual unit.
#include "exchange.h"
#include "runtime.h"
#include "sdk_fixture.h"
#include "serial_link.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace sdk_test;
using velic::parse_serial_settings;
using velic::remove_echo;

TEST(SerialSettings, Grammar) {
    // One row per settings text. Valid rows give the expected data bits, parity, stop bits and
    // flow. A null flow means the text had no flow part.
    struct {
        const char* text;
        bool valid;
        unsigned bits;
        char parity;
        const char* stop;
        const char* flow; // nullptr: left as it is
    } cases[] = {
        {"8N1", true, 8, 'N', "1", nullptr},     {"7E2,hw", true, 7, 'E', "2", "hw"},
        {"8N1.5", true, 8, 'N', "1.5", nullptr}, {"8N1.5,sw", true, 8, 'N', "1.5", "sw"},
        {"5O1,no", true, 5, 'O', "1", "no"},     {"8N", false, 0, 0, nullptr, nullptr},
        {"8X1", false, 0, 0, nullptr, nullptr},  {"8N1;hw", false, 0, 0, nullptr, nullptr},
        {"8N2.0", false, 0, 0, nullptr, nullptr}, {"9N1", false, 0, 0, nullptr, nullptr},
        {"8n1", false, 0, 0, nullptr, nullptr},  {"8N1,xx", false, 0, 0, nullptr, nullptr},
        {"8N3", false, 0, 0, nullptr, nullptr},  {"", false, 0, 0, nullptr, nullptr},
    };
    // Lowercase parity, a missing stop part, 9 data bits, stop bits "2.0" or "3", a ";" separator,
    // an unknown flow word and the empty text are all refused.
    for (auto& c : cases) {
        auto s = parse_serial_settings(c.text);
        ASSERT_EQ(s.has_value(), c.valid) << c.text;
        // Invalid texts have nothing more to check.
        if (!s) continue;
        EXPECT_EQ(s->data_bits, c.bits) << c.text;
        EXPECT_EQ(s->parity, c.parity) << c.text;
        EXPECT_EQ(s->stop_bits, c.stop) << c.text;
        // Flow is present only when the text ends in a comma and a flow word.
        EXPECT_EQ(s->flow.has_value(), c.flow != nullptr) << c.text;
        if (c.flow) {
            EXPECT_EQ(*s->flow, c.flow) << c.text;
        }
    }
}

TEST(SerialSettings, DeviceNames) {
    // A bare device name gets "/dev/" in front, and a full path is kept as given.
    EXPECT_EQ(velic::serial_device_name("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(velic::serial_device_name("/dev/pts/3"), "/dev/pts/3");
}

TEST(SerialEcho, RemovedAcrossChunks) {
    bool mismatch = false;
    std::string sent = "(param-ref 'x)\n";
    // The unit echoes each "\n" as "\r\n". "(param-ref 'x)\n" is 15 bytes, so its echo takes 16
    // and the returned index 16 is where the reply starts.
    std::string chunk = "(param-ref 'x)\r\n1.5\n> ";
    // remove_echo takes from sent what the chunk echoes and returns the index of the first byte
    // after the echo.
    std::size_t i = remove_echo(sent, chunk.data(), chunk.size(), mismatch);
    EXPECT_FALSE(mismatch);
    EXPECT_EQ(chunk.substr(i), "1.5\n> ");
    EXPECT_TRUE(sent.empty());

    // a telegram of two lines whose echo arrives in two reads
    sent = "(exec 'upload)\nQUJD#\n";
    std::string first = "(exec 'upload)\r\n";
    // The first read ends exactly after the first line's echo, so the whole chunk is consumed. The
    // second line stays in sent for the next read.
    i = remove_echo(sent, first.data(), first.size(), mismatch);
    EXPECT_EQ(i, first.size());
    EXPECT_EQ(sent, "QUJD#\n");
    std::string second = "QUJD#\r\n3\n> ";
    i = remove_echo(sent, second.data(), second.size(), mismatch);
    EXPECT_EQ(second.substr(i), "3\n> ");

    sent = "(param-ref 'x)\n";
    std::string other = "garbage here\n> ";
    // On text that is not the echo, mismatch is set, 0 is returned so the whole chunk counts as
    // reply, and sent is emptied.
    i = remove_echo(sent, other.data(), other.size(), mismatch);
    EXPECT_TRUE(mismatch);
    EXPECT_EQ(i, 0u);
    EXPECT_TRUE(sent.empty());
}

namespace {

// The unit runs with --serial and serves a pseudo-terminal. The system is given a serial link to
// it but is not connected, so each test chooses how to connect.
class SerialTest : public UnitTest {
protected:
    void SetUp() override { open_serial(115200, "8N1"); }
    void open_serial(int baud, const char* settings) {
        install_callbacks();
        unit = start_unit({"--model", TEST_UNIT_MODEL, "--serial"});
        sys = d_system_new();
        ASSERT_EQ(d_build_model_from_file(sys, TEST_UNIT_MODEL), 0);
        ASSERT_FALSE(unit->serial_path().empty());
        ASSERT_EQ(d_serial_conn(sys, unit->serial_path().c_str(), baud, settings), 0);
        // Clears the records so the traces start after setup.
        rec().clear();
    }
    // Connects asynchronously and returns the completion.
    completion connect_async() {
        d_connect_async(sys);
        drain(1);
        // The completion of the connect, which only the loop delivers.
        return rec().completions.back();
    }
};

} // namespace

TEST_F(SerialTest, ConnectsAndCarriesEveryType) {
    // Before connecting, the string is built from the configured path, speed and framing.
    std::string before = "serial://" + unit->serial_path() + "@115200/8N1";
    EXPECT_EQ(d_conn_str(sys), before);
    ASSERT_EQ(d_connect(sys), 0);
    EXPECT_EQ(d_connection_state(sys), 2);
    // After connecting, ",none" is appended for the flow read back from the port.
    EXPECT_EQ(d_conn_str(sys), before + ",none"); // rebuilt from the port
    // The first text written after opening the port is ")\n".
    EXPECT_EQ(rec().sent(0), ")\n");
    EXPECT_EQ(d_active_socket_fds(nullptr, 0), 0); // serial lines are not offered as sockets

    EXPECT_EQ(d_set_param_int(obj("count"), 77), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:77");
    EXPECT_EQ(d_set_param_real(obj("level"), 0.1), 0);
    EXPECT_EQ(show(d_get_param(obj("level"))), "3:0.10000000000000001");
    EXPECT_EQ(d_set_param_bool(obj("flag"), 1), 0);
    EXPECT_EQ(show(d_get_param(obj("flag"))), "1:#t");
    EXPECT_EQ(d_set_param_str(obj("name"), "tab\there \"q\""), 0);
    EXPECT_EQ(show(d_get_param(obj("name"))), "4:tab\there \"q\"");
    d_value* blob = d_value_set_bin(d_value_new(), "\x00\x01\xfe", 3);
    EXPECT_EQ(d_set_param(obj("blob"), blob), 0);
    EXPECT_EQ(show(d_get_param(obj("blob"))), std::string("5:\x00\x01\xfe", 5));
    d_value_delete(blob);
    EXPECT_EQ(d_set_param_int(obj("fixed"), 1), -11);

    // a multi-line telegram: its echo comes back line by line
    std::string data(200, 'z');
    // 200 bytes go as a second telegram line. The echo of both lines has to be removed before the
    // reply 200 is read.
    EXPECT_EQ(show(d_exec_command_inout(obj("upload"), nullptr, data.data(), 200, nullptr, nullptr)), "2:200");
    d_value* n = d_value_set_int(d_value_new(), 2);
    d_exec_command_async(obj("stream"), n);
    drain(1);
    std::string out;
    for (auto& o : rec().output) out += o.second;
    EXPECT_EQ(out, "line 1\nline 2\n"); // the echo is not output
    d_value_delete(n);
    // No echo-removal warning with empty text was logged.
    EXPECT_FALSE(rec().logged(2, "Cannot remove echo on serial communication; received text: ''"));

    EXPECT_EQ(d_disconnect(sys), 0);
    EXPECT_EQ(d_connection_state(sys), 0);
    // After reconnecting, the unit still holds 77.
    EXPECT_EQ(d_connect(sys), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:77");
}

TEST_F(SerialTest, InvalidSettingsFailTheConnect) {
    for (const char* bad : {"8N", "8X1", "8N1;hw", "8N2.0"}) {
        // d_serial_conn takes any settings text and returns 0. The grammar is only applied when
        // connecting, where it fails with -25 and a fixed message.
        ASSERT_EQ(d_serial_conn(sys, unit->serial_path().c_str(), 9600, bad), 0);
        completion c = connect_async();
        EXPECT_EQ(c.code, -25) << bad;
        EXPECT_EQ(c.text, "Invalid serial port settings") << bad;
        EXPECT_EQ(d_connection_state(sys), 0);
    }
    // what the driver cannot do fails with the system's reason
    ASSERT_EQ(d_serial_conn(sys, unit->serial_path().c_str(), 9600, "8N1.5"), 0);
    completion c = connect_async();
    EXPECT_EQ(c.code, -25);
    EXPECT_FALSE(c.text.empty());
    EXPECT_NE(c.text, "Invalid serial port settings");
    // a port that does not exist
    ASSERT_EQ(d_serial_conn(sys, "/dev/no-such-port-here", 9600, "8N1"), 0);
    c = connect_async();
    EXPECT_EQ(c.code, -25);
}

TEST_F(SerialTest, PortLeftAsItIs) {
    // Speed 0 and empty settings keep the port's own values. The string shows "@0/" until the
    // connect reads the real values back.
    ASSERT_EQ(d_serial_conn(sys, unit->serial_path().c_str(), 0, ""), 0);
    EXPECT_EQ(d_conn_str(sys), "serial://" + unit->serial_path() + "@0/");
    ASSERT_EQ(d_connect(sys), 0);
    std::string actual = d_conn_str(sys);
    EXPECT_EQ(actual.rfind("serial://" + unit->serial_path() + "@", 0), 0u);
    EXPECT_EQ(actual.find("@0/"), std::string::npos) << actual;
    EXPECT_NE(actual.find("8N1,"), std::string::npos) << actual;
    // A TCP link cannot be set while the serial line is connected.
    EXPECT_EQ(d_tcp_conn(sys, "127.0.0.1", 1, 0), -18);
}

TEST_F(SerialTest, TimeoutRecovers) {
    timeout_guard guard;
    velic::timeouts().request = std::chrono::milliseconds(300);
    velic::timeouts().serial_recovery = std::chrono::milliseconds(500);
    ASSERT_EQ(d_connect(sys), 0);
    ASSERT_EQ(unit->control("silent-next"), "ok");
    // Over serial a time-out returns -19 and starts a recovery instead of closing the port.
    EXPECT_EQ(show(d_get_param(obj("count"))), "8:-19 Communication timeout");
    EXPECT_TRUE(rec().logged(2, "Timeout: trying to recover; check if the system is still there"));
    EXPECT_EQ(d_connection_state(sys), 2); // a time-out does not close the port
    // Issued during the recovery. It is held until "Connection recovered" is logged and then
    // succeeds.
    d_set_param_int_async(obj("count"), 5); // waits for the recovery, then goes
    drain(1);
    EXPECT_TRUE(rec().logged(2, "Connection recovered"));
    EXPECT_EQ(rec().completions.back().code, 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:5");
    guard.restore();
}

TEST_F(SerialTest, FailedRecoveryLosesTheConnection) {
    timeout_guard guard;
    velic::timeouts().request = std::chrono::milliseconds(300);
    velic::timeouts().serial_recovery = std::chrono::milliseconds(300);
    ASSERT_EQ(d_connect(sys), 0);
    // The unit stops answering altogether, so the recovery after the first time-out fails too and
    // the connection is lost.
    ASSERT_EQ(unit->control("silent on"), "ok");
    EXPECT_EQ(show(d_get_param(obj("count"))), "8:-19 Communication timeout");
    // Polls for at most about one second for the failed recovery to close the port.
    for (int i = 0; i < 200 && d_connection_state(sys) != 0; ++i) {
        d_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(rec().logged(2, "Connection lost"));
    EXPECT_EQ(d_connection_state(sys), 0);
    ASSERT_EQ(unit->control("silent off"), "ok");
    guard.restore();
    EXPECT_EQ(d_connect(sys), 0);
}

TEST_F(SerialTest, SubscriptionsArePolled) {
    // A subscription made before connecting gets its first completion once the connection is up.
    d_req* s = d_subscribe_param(obj("count"), 50, 0); // before connecting: polled once up
    ASSERT_EQ(d_connect(sys), 0);
    drain(1);
    EXPECT_EQ(rec().completions.back().req, s);
    // After the unit changes count, a later poll, sent as param-ref, delivers 2:3.
    ASSERT_EQ(unit->control("set count 3"), "ok");
    drain(1);
    EXPECT_EQ(rec().completions.back().value, "2:3");
    EXPECT_NE(rec().sent(0).find("(param-ref 'count)\n"), std::string::npos);
}

// A disconnect completes after the subscriptions learned that their values
// are no longer current, and leaves their cache empty.
TEST_F(SerialTest, DisconnectEndsSubscriptionsBeforeItCompletes) {
    // The period is large, so no second poll comes between the connect and the disconnect.
    d_req* s = d_subscribe_param(obj("count"), 600000, 0); // polled once up, then not for long
    ASSERT_EQ(d_connect(sys), 0);
    drain(1);
    ASSERT_EQ(rec().completions.back().req, s);
    rec().clear();
    d_req* bye = d_disconnect_async(sys);
    // The subscription completes first with -25, then the disconnect completes with 0.
    drain(2);
    ASSERT_EQ(rec().completions.size(), 2u);
    EXPECT_EQ(rec().completions[0].req, s);
    EXPECT_EQ(rec().completions[0].code, -25);
    EXPECT_EQ(rec().completions[1].req, bye);
    EXPECT_EQ(rec().completions[1].code, 0);
    EXPECT_EQ(d_value_type(d_get_param_cached(obj("count"))), D_EMPTY);
}

TEST_F(SerialTest, LateReplyAfterATimeoutIsNoOnesReply) {
    timeout_guard guard;
    velic::timeouts().request = std::chrono::milliseconds(300);
    velic::timeouts().serial_recovery = std::chrono::milliseconds(1500);
    ASSERT_EQ(d_connect(sys), 0);
    ASSERT_EQ(unit->control("set count 4"), "ok");
    // arrives during the recovery, a byte at a time, just before the
    // recovery's own echo and prompt
    ASSERT_EQ(unit->control("late-next 800"), "ok");
    ASSERT_EQ(unit->control("split-next"), "ok");
    // The late 4 must be dropped: each later read returns only its own value, flag #f, count 4,
    // level 0.
    EXPECT_EQ(show(d_get_param(obj("count"))), "8:-19 Communication timeout");
    EXPECT_EQ(show(d_get_param(obj("flag"))), "1:#f");
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:4");
    EXPECT_EQ(show(d_get_param(obj("level"))), "3:0");
    guard.restore();
}

TEST_F(SerialTest, PromptLookalikeInsideAReplyEndsNothing) {
    // "> " inside a reply line is no prompt, even where a read ends; the rest
    // of that reply must not become the next request's answer.
    ASSERT_EQ(d_connect(sys), 0);
    // The name's value contains "> ", and the byte-at-a-time reply can be cut right after it.
    ASSERT_EQ(unit->control("set name \"x> \""), "ok");
    ASSERT_EQ(unit->control("set count 21"), "ok");
    ASSERT_EQ(unit->control("split-next"), "ok"); // a byte at a time
    EXPECT_EQ(show(d_get_param(obj("name"))), "4:x> ");
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:21");
    // The repeated count read proves nothing from the name reply was left over to answer later
    // requests.
    EXPECT_EQ(show(d_get_param(obj("flag"))), "1:#f");
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:21");
}

TEST_F(SerialTest, PortIsOpenedExclusively) {
    ASSERT_EQ(d_connect(sys), 0);
    d_system* other = d_system_new();
    ASSERT_EQ(d_build_model_from_file(other, TEST_UNIT_MODEL), 0);
    // A second system opens the same pseudo-terminal while the first holds it.
    ASSERT_EQ(d_serial_conn(other, unit->serial_path().c_str(), 115200, "8N1"), 0);
    rec().clear();
    d_connect_async(other);
    drain(1);
    EXPECT_EQ(rec().completions.back().code, -25);
    // The refusal text is the system's message for EBUSY.
    EXPECT_EQ(rec().completions.back().text, std::strerror(EBUSY));
    EXPECT_EQ(d_connection_state(other), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:0"); // the first user keeps its line
    // once the first lets go, the port is free again
    EXPECT_EQ(d_disconnect(sys), 0);
    // After the first system disconnects, the second can connect.
    EXPECT_EQ(d_connect(other), 0);
    EXPECT_EQ(d_disconnect(other), 0);
    EXPECT_EQ(d_system_delete(other), 0);
}

// The unit stops reading (its process stopped) while a long telegram goes
// out: the write stalls, the request times out, and the recovery's ")" waits
// until the stalled write is through instead of writing beside it.
TEST_F(SerialTest, RecoveryWaitsForAStalledWrite) {
    // Rebuilt so the link runs at 921600.
    d_system_delete(sys);
    sys = d_system_new();
    ASSERT_EQ(d_build_model_from_file(sys, TEST_UNIT_MODEL), 0);
    ASSERT_EQ(d_serial_conn(sys, unit->serial_path().c_str(), 921600, "8N1"), 0);
    timeout_guard guard;
    velic::timeouts().request = std::chrono::milliseconds(300);
    velic::timeouts().serial_recovery = std::chrono::milliseconds(4000);
    ASSERT_EQ(d_connect(sys), 0);
    rec().clear();
    // SIGSTOP freezes the unit, so it stops reading the terminal.
    ASSERT_EQ(kill(unit->pid(), SIGSTOP), 0);
    std::string big(110000, 'x'); // more than the pseudo-terminal holds
    d_set_param_str_async(obj("name"), big.c_str());
    // Polls for 2.5 s, enough for the 300 time-out to fire and the recovery to begin while the
    // write is stalled.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until)
        if (d_poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(rec().logged(2, "Timeout: trying to recover; check if the system is still there"));
    ASSERT_EQ(kill(unit->pid(), SIGCONT), 0);
    // After SIGCONT, the loop runs until the recovery either succeeds or gives up.
    run_until([&] { return rec().logged(2, "Connection recovered") || rec().logged(2, "Connection lost"); });
    EXPECT_TRUE(rec().logged(2, "Connection recovered"));
    EXPECT_EQ(d_connection_state(sys), 2);
    // the telegram arrived whole: the unit took the value
    EXPECT_EQ(show(d_get_param(obj("name"))), "4:" + big);
    EXPECT_EQ(d_set_param_int(obj("count"), 9), 0);
    EXPECT_EQ(show(d_get_param(obj("count"))), "2:9");
}
