// Starts the real program on free ports and talks to it over sockets and a pseudo-terminal.
#include <boost/asio.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <gtest/gtest.h>

#include "unit_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using namespace std::chrono_literals;

namespace {

// The program under test, started by the launcher that every test uses; each
// test also shows that the unit quits when asked.
class UnitProcess : public vu::launcher {
public:
    explicit UnitProcess(const std::vector<std::string>& args) : vu::launcher(VU_EXE, args, false) {}
    // exited_ keeps a process that already ended through wait_exit, as in the bad-option runs,
    // from being asked to quit here.
    ~UnitProcess() {
        if (!exited_) {
            EXPECT_TRUE(quit(5000)) << "the unit did not quit";
        }
    }
    // Narrows the launcher's port number to the unsigned short that the asio endpoints take.
    unsigned short port(const std::string& name) const { return static_cast<unsigned short>(vu::launcher::port(name)); }
    // Gives an empty string for a name the launcher did not report, such as "cmd-port" when the
    // unit was started with --serial.
    std::string endpoint(const std::string& name) const {
        auto it = endpoints().find(name);
        return it == endpoints().end() ? std::string() : it->second;
    }
    int wait_exit() {
        exited_ = true;
        return vu::launcher::wait_exit();
    }

private:
    bool exited_ = false;
};

// Reads a stream with time limits, so that a misbehaving unit fails a test instead of hanging it.
template <typename Stream> class Reader {
public:
    Reader(asio::io_context& io, Stream& s) : io_(io), s_(s) {}

    // Everything up to and including delim; what came so far if it does not come in time.
    std::string until(const std::string& delim, std::chrono::milliseconds limit = 3000ms) {
        // The deadline covers the whole call, not each read, so a slow trickle of bytes cannot
        // stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (buf_.find(delim) == std::string::npos && !eof_) {
            if (!fill(deadline)) break;
        }
        // Bytes after the first delim stay in buf_ for the next call, because a single read may
        // bring the greeting and a reply, or several replies, at once.
        auto pos = buf_.find(delim);
        size_t n = pos == std::string::npos ? buf_.size() : pos + delim.size();
        std::string out = buf_.substr(0, n);
        buf_.erase(0, n);
        return out;
    }
    // Whatever arrives within the time (used to show that nothing comes).
    std::string within(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // Reads until the deadline or the end of the stream, then hands back everything buffered,
        // including what an earlier until left over.
        while (!eof_ && fill(deadline)) {
        }
        std::string out;
        out.swap(buf_);
        return out;
    }
    bool eof() const { return eof_; }

private:
    // Runs one asynchronous read on the reader's io_context until the deadline; restart is needed
    // because a context that has returned does not run again. On time-out, the stream is cancelled
    // and the context is run to completion, so the handler, which captures chunk and done by
    // reference, finishes before this frame ends. Returns false on time-out or at the end of the
    // stream.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        std::array<char, 4096> chunk;
        bool done = false;
        s_.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& ec, size_t n) {
            done = true;
            if (ec == asio::error::operation_aborted) return; // our own time-out
            // Any other error, such as end of file after the peer closed, marks the stream as
            // ended for good.
            if (ec)
                eof_ = true;
            else
                buf_.append(chunk.data(), n);
        });
        io_.restart();
        io_.run_until(deadline);
        if (!done) {
            s_.cancel();
            io_.restart();
            io_.run();
            return false;
        }
        return !eof_;
    }

    asio::io_context& io_;
    Stream& s_;
    std::string buf_;
    bool eof_ = false;
};

// io is declared before socket and reader, so it is built before them. Each client has its own
// context, so several clients in one test never run each other's handlers.
struct Client {
    explicit Client(unsigned short port) : socket(io), reader(io, socket) {
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    void write(const std::string& text) { asio::write(socket, asio::buffer(text)); }
    // Sends one telegram and returns everything up to the next prompt.
    std::string ask(const std::string& telegram) {
        write(telegram + "\n");
        // The prompt "> " marks the end of a reply, so it is the delimiter.
        return reader.until("> ");
    }
    asio::io_context io;
    tcp::socket socket;
    Reader<tcp::socket> reader;
};

// Port 0 for the three listeners lets the unit take free ports, which the launcher reports through
// endpoints(); the extra options follow.
std::vector<std::string> free_ports(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--cmd-port", "0", "--mon-port", "0", "--discovery-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The greeting ends with the first prompt, so reading until "\n> " consumes it whole.
const std::string kGreeting = "Virtual unit VU-0001 (Sorvan smart Pelgra 1560, firmware 2.4.1) ready\n> ";

TEST(CommandLine, GreetsAndAnswersWithReplyAndPrompt) {
    UnitProcess unit(free_ports());
    // There are three endpoints: the command, monitoring and discovery ports.
    ASSERT_EQ(unit.endpoints().size(), 3u);
    Client c(unit.port("cmd-port"));
    EXPECT_EQ(c.reader.until("\n> "), kGreeting);
    struct {
        const char* telegram;
        const char* answer;
    } table[] = {
        {"(param-ref 'laser:en)", "#f\n> "},
        {"(param-set! 'laser:i-sp 5000)", "2\n> "},
        {"(param-gsv 'laser:i-sp)", "3000\n> "},
        {"(param-ref 'poti-pos)\r", "500\n> "}, // CR before the LF is ignored
        {"(param-set! 'laser:i-act 5)", "Error: -11 Parameter is read-only\n> "},
        {"(param-ref 'laser:nope)", "Error: -3 No such parameter\n> "},
        {"(exec 'nope)", "Error: -3 No such command\n> "},
        {"(param-set! 'poti-pos #t)",
         "Error: -1 Invalid value for integer parameter: expected an integer literal\n> "},
        {"\x01garbage\xff", "Error: -27 Syntax error\n> "},
        {"(param-ref 'serial-number)", "\"VU-0001\"\n> "},
    };
    // Each row is sent on its own and must come back exactly, with its prompt. An error reply
    // leaves the connection open for the next row.
    for (const auto& row : table)
        EXPECT_EQ(c.ask(row.telegram), row.answer) << row.telegram;
    // A line of 300 KiB is refused with a syntax error, and the next telegram on the same
    // connection is still answered normally.
    EXPECT_EQ(c.ask(std::string(300 * 1024, 'x')), "Error: -27 Syntax error: line too long\n> ");
    EXPECT_EQ(c.ask("(param-ref 'poti-pos)"), "500\n> ");
}

TEST(CommandLine, CommandOutputAndBase64InAndOut) {
    UnitProcess unit(free_ports({"--model", VU_TEST_MODEL}));
    Client c(unit.port("cmd-port"));
    c.reader.until("\n> ");
    // A command's output lines come before its result line.
    EXPECT_EQ(c.ask("(exec 'stream 3)"), "line 1\nline 2\nline 3\n3\n> ");
    EXPECT_EQ(c.ask("(exec 'echo \"a b\\n\")"), "\"a b\\n\"\n> ");
    EXPECT_EQ(c.ask("(exec 'noop)"), "()\n> ");
    EXPECT_EQ(c.ask("(exec 'fail)"), "Error: -42 Command failed on purpose\n> ");
    // After the upload telegram, base64 lines follow until a lone "#". The 76 symbols decode to 57
    // bytes and the last four to 3 bytes, which matches the reply of 60.
    c.write("(exec 'upload)\n" + std::string(76, 'A') + "\nQUJD\n");
    EXPECT_EQ(c.ask("#"), "60\n> ");
    // The 60 bytes come back as 80 base64 characters, cut into lines of 76 and 4 by base64_lines,
    // followed by the count.
    std::string d = c.ask("(exec 'download 60)");
    EXPECT_EQ(d, std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
                             "OTo7\n60\n> "));
}

TEST(CommandLine, ASleepingCommandDoesNotBlockOtherClients) {
    UnitProcess unit(free_ports({"--model", VU_TEST_MODEL}));
    Client slow(unit.port("cmd-port")), quick(unit.port("cmd-port"));
    slow.reader.until("\n> ");
    quick.reader.until("\n> ");
    // The quick reply must come before the slow one could, which shows that a sleeping command
    // does not hold up the unit's other clients.
    auto start = std::chrono::steady_clock::now();
    slow.write("(exec 'sleep 1000)\n");
    EXPECT_EQ(quick.ask("(exec 'add 2 3)"), "5\n> ");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
    EXPECT_EQ(slow.reader.until("> "), "0\n> ");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(CommandLine, UserLevelChangeWithPassword) {
    UnitProcess unit(free_ports({"--model", VU_TEST_MODEL, "--password", "pw"}));
    Client c(unit.port("cmd-port"));
    c.reader.until("\n> ");
    EXPECT_EQ(c.ask("(param-set! 'secret 1)"), "Error: -22 Access denied\n> ");
    EXPECT_EQ(c.ask("(exec 'change-ul 1 \"nope\")"), "3\n> ");
    // With an empty password string, the unit asks for the password on the next line, which ask
    // then sends.
    c.write("(exec 'change-ul 1 \"\")\n");
    EXPECT_EQ(c.ask("pw"), "1\n> ");
    EXPECT_EQ(c.ask("(param-set! 'secret 1)"), "0\n> ");
    EXPECT_EQ(c.ask("(param-ref 'ul)"), "1\n> ");
}

// Each 'd' in the pattern stands for one digit, and every other character must match exactly.
bool is_timestamp(std::string_view t) {
    if (t.size() != 24) return false;
    for (size_t n = 0; n < 24; ++n) {
        char want = "dddd-dd-ddTdd:dd:dd.dddZ"[n];
        if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(t[n])) : t[n] != want) return false;
    }
    return true;
}

// The line with its first time stamp replaced by "TIME", so the rest can be compared exactly.
std::string mask_time(std::string line) {
    // Scans the 24-character windows from the left and replaces only the first one that matches.
    for (size_t n = 0; n + 24 <= line.size(); ++n)
        if (is_timestamp(std::string_view(line).substr(n, 24))) return line.replace(n, 24, "TIME");
    return line;
}

struct Push {
    std::string line, time, path, value;
};

// The next pushed value telegram; its fields stay empty when the line is something else.
Push next_push(Reader<tcp::socket>& r) {
    // The masked line must start with "(TIME '" and end with ")\n"; because the first stamp was
    // masked, it began at position 1 of the raw line, where time is cut. The body drops the 7
    // prefix characters and the 2 closing ones, so "(TIME 'count 5)\n" gives path count and value
    // 5. A value containing blanks, such as a list, stays whole.
    Push p;
    p.line = r.until("\n");
    std::string masked = mask_time(p.line);
    if (masked.rfind("(TIME '", 0) != 0 || masked.size() < 10 || masked.substr(masked.size() - 2) != ")\n") return p;
    p.time = p.line.substr(1, 24);
    std::string body = masked.substr(7, masked.size() - 9);
    size_t blank = body.find(' ');
    p.path = body.substr(0, blank);
    if (blank != std::string::npos) p.value = body.substr(blank + 1);
    return p;
}

TEST(Monitoring, PushesOnAddOnChangeAndStopsOnRemove) {
    UnitProcess unit(free_ports({"--model", VU_TEST_MODEL}));
    Client m(unit.port("mon-port"));
    // Adding a parameter pushes its current value at once, before any change happens.
    m.write("(add 'count 20)\n");
    Push first = next_push(m.reader);
    EXPECT_EQ(first.time.size(), 24u) << first.line;
    EXPECT_EQ(first.path, "count");
    EXPECT_EQ(first.value, "0");
    ASSERT_EQ(unit.control("set count 5"), "ok");
    EXPECT_EQ(next_push(m.reader).value, "5");

    // A second add replaces the interval and threshold and pushes at once.
    m.write("(add 'count 20 10)\n");
    EXPECT_EQ(next_push(m.reader).value, "5");
    ASSERT_EQ(unit.control("set count 9"), "ok"); // below the threshold: no push
    EXPECT_EQ(m.reader.within(100ms), "");
    ASSERT_EQ(unit.control("set count 16"), "ok");
    EXPECT_EQ(next_push(m.reader).value, "16");

    // A compound parameter pushes its list literal as the value, blanks included, and next_push
    // keeps it whole.
    m.write("(add 'point 20)\n");
    Push point = next_push(m.reader);
    EXPECT_EQ(point.path, "point") << point.line;
    EXPECT_EQ(point.value, "(0 \"\" 0)");

    // Both removes travel in one write, and neither parameter pushes afterwards.
    m.write("(remove 'count)\n(remove 'point)\n");
    ASSERT_EQ(unit.control("set count 500"), "ok");
    EXPECT_EQ(m.reader.within(200ms), "");

    m.write("(add 'nope 50)\n");
    EXPECT_EQ(mask_time(m.reader.until("\n")), "(Error -3 (TIME 'nope) No such parameter)\n");
    m.write("(add 'hidden 50)\n");
    EXPECT_EQ(mask_time(m.reader.until("\n")), "(Error -22 (TIME 'hidden) Access denied)\n");
    // The next line after raising the level is a push for hidden, with no separate reply to
    // change-ul before it.
    m.write("(change-ul 2 \"velic\")\n");
    EXPECT_EQ(next_push(m.reader).path, "hidden");
    m.write("nonsense\n");
    EXPECT_EQ(mask_time(m.reader.until("\n")), "(TIME 'COMMAND_ERROR \"Syntax error\")\n");
}

TEST(MonitoringLine, ClientThatNeverReadsIsDropped) {
    UnitProcess unit(free_ports({"--model", VU_TEST_MODEL}));
    Client m(unit.port("mon-port"));
    // Waits up to 200 polls of 10 ms for the unit to count the connection before flooding it.
    for (int n = 0; n < 200 && unit.control("clients mon") != "1"; ++n)
        usleep(10000);
    // Each "(add" is answered with a push at once; this client reads none of them.
    std::string adds;
    // Each write carries 2000 adds of 16 bytes, or 32000 bytes; their pushes pile up unread.
    for (int i = 0; i < 2000; ++i)
        adds += "(add 'count 50)\n";
    boost::system::error_code ec;
    // Writing stops once the unit reports no monitoring clients or a write fails, for example
    // because the unit closed the connection. The 400 rounds bound the loop.
    for (int round = 0; round < 400 && !ec; ++round) {
        asio::write(m.socket, asio::buffer(adds), ec);
        if (unit.control("clients mon") == "0") break;
    }

    std::string clients;
    for (int n = 0; n < 200 && (clients = unit.control("clients mon")) != "0"; ++n)
        usleep(10000);
    EXPECT_EQ(clients, "0");
    Client again(unit.port("mon-port")); // the unit still serves others
    again.write("(add 'flag 50)\n");
    EXPECT_EQ(mask_time(again.reader.until("\n")), "(TIME 'flag #f)\n");
}

TEST(Discovery, AnswersWhoAreYouWithTenFields) {
    UnitProcess unit(free_ports({"--serial-number", "SN-7", "--features", "5", "--label", "bench"}));
    asio::io_context io;
    udp::socket s(io, udp::endpoint(udp::v4(), 0));
    udp::endpoint unit_ep(asio::ip::make_address("127.0.0.1"), unit.port("discovery-port"));
    // Receives for at most the given time, then cancels and drains the context, so the handler,
    // which captures buf and got, has run before the lambda returns. got stays empty on time-out.
    auto receive = [&](std::chrono::milliseconds limit) {
        std::array<char, 512> buf;
        std::string got;
        udp::endpoint from;
        s.async_receive_from(asio::buffer(buf), from, [&](const boost::system::error_code& ec, size_t n) {
            if (!ec) got.assign(buf.data(), n);
        });
        io.restart();
        io.run_for(limit);
        s.cancel();
        io.restart();
        io.run();
        return got;
    };
    // Only the exact request "whoareyou?" is answered; these two datagrams get nothing.
    s.send_to(asio::buffer(std::string("whoareyou")), unit_ep);
    s.send_to(asio::buffer(std::string("hello there")), unit_ep);
    EXPECT_EQ(receive(200ms), "");
    s.send_to(asio::buffer(std::string("whoareyou?")), unit_ep);
    // The reply carries the serial number, label and features from the options among fixed fields,
    // then the address and both endpoint strings as the launcher reports them.
    EXPECT_EQ(receive(3000ms),
              "(\"SN-7\" \"2.4.1\" \"2.0\" \"Sorvan smart\" \"Pelgra 1560\" \"bench\" 5 \"127.0.0.1\" " +
                  unit.endpoint("cmd-port") + " " + unit.endpoint("mon-port") + ")");
}

TEST(Serial, EchoesWithCrLfAndServesTheNextClient) {
    UnitProcess unit({"--serial"});
    ASSERT_EQ(unit.endpoints().count("serial"), 1u);
    ASSERT_EQ(unit.endpoints().count("cmd-port"), 0u);
    for (int round = 0; round < 2; ++round) {
        // Each round opens the pseudo-terminal named by the "serial" endpoint afresh, as a new
        // client.
        int fd = open(unit.endpoint("serial").c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        asio::io_context io;
        asio::posix::stream_descriptor pty(io, fd);
        Reader<asio::posix::stream_descriptor> reader(io, pty);
        auto ask = [&](const std::string& text) {
            asio::write(pty, asio::buffer(text));
            return reader.until("> ");
        };
        // The first ")" line brings the greeting rather than an echo.
        EXPECT_EQ(ask(")\n"), kGreeting);
        // Every telegram is echoed back with CR LF before its reply, while the reply itself ends
        // with LF only.
        EXPECT_EQ(ask("(param-ref 'poti-pos)\n"), "(param-ref 'poti-pos)\r\n500\n> ");
        EXPECT_EQ(ask("(param-set! 'poti-pos 2000)\n"), "(param-set! 'poti-pos 2000)\r\n2\n> ");
        ASSERT_EQ(unit.control("silent-next"), "ok");
        asio::write(pty, asio::buffer(std::string("(param-ref 'poti-pos)\n")));
        EXPECT_EQ(reader.within(200ms), "");
        EXPECT_EQ(ask(")\n"), "\n> "); // the client's recovery
        // Resetting poti-pos lets the next round expect 500 again.
        ASSERT_EQ(unit.control("set poti-pos 500"), "ok");
        EXPECT_EQ(unit.control("clients serial"), "1");
        pty.close();
        // The unit notices the client leaving on its own; wait for that before the next one comes.
        std::string clients;
        for (int n = 0; n < 200 && (clients = unit.control("clients serial")) != "0"; ++n)
            usleep(10000);
        EXPECT_EQ(clients, "0");
    }
}

TEST(Serial, StayingSilentMakesRecoveryFail) {
    UnitProcess unit({"--serial"});
    int fd = open(unit.endpoint("serial").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    asio::io_context io;
    asio::posix::stream_descriptor pty(io, fd);
    Reader<asio::posix::stream_descriptor> reader(io, pty);
    // With silent on, neither the telegram nor the recovering ")" is answered. Once silent is off,
    // the next ")" brings the greeting, as a new client would get.
    ASSERT_EQ(unit.control("silent on"), "ok");
    asio::write(pty, asio::buffer(std::string("(param-ref 'poti-pos)\n)\n")));
    EXPECT_EQ(reader.within(200ms), "");
    ASSERT_EQ(unit.control("silent off"), "ok");
    asio::write(pty, asio::buffer(std::string(")\n")));
    EXPECT_EQ(reader.until("> "), kGreeting);
}

TEST(Control, ScriptsFaultsWhileAClientIsConnected) {
    UnitProcess unit(free_ports());
    Client c(unit.port("cmd-port"));
    c.reader.until("\n> ");
    EXPECT_EQ(unit.control("clients cmd"), "1");
    EXPECT_EQ(unit.control("set laser:i-act 1234"), "ok"); // read-only for clients, not for the control channel
    EXPECT_EQ(unit.control("pause"), "ok");
    EXPECT_EQ(unit.control("set laser:i-act 1234"), "ok");
    EXPECT_EQ(c.ask("(param-ref 'laser:i-act)"), "1234\n> ");
    EXPECT_EQ(unit.control("get laser:i-act"), "1234");
    EXPECT_EQ(unit.control("set laser:nope 1"), "error: No such parameter");
    EXPECT_EQ(unit.control("set poti-pos abc"),
              "error: Invalid value for integer parameter: expected an integer literal");
    EXPECT_EQ(unit.control("frobnicate"), "error: unknown command 'frobnicate' (try help)");

    // With limits of 0..100, the write of 101 is clipped and answered with kWarnClipped (2); later
    // reads give 100.
    EXPECT_EQ(unit.control("limit poti-pos 0 100"), "ok");
    EXPECT_EQ(c.ask("(param-set! 'poti-pos 101)"), "2\n> ");
    EXPECT_EQ(unit.control("status-bits 17"), "ok");
    EXPECT_EQ(c.ask("(param-ref 'status)"), "17\n> ");

    EXPECT_EQ(unit.control("silent-next"), "ok");
    c.write("(param-ref 'poti-pos)\n");
    EXPECT_EQ(c.reader.within(200ms), "");
    EXPECT_EQ(c.ask(")"), "\n> ");

    // Only the prompt is left out: the reply line arrives, then nothing more.
    EXPECT_EQ(unit.control("no-prompt-next"), "ok");
    c.write("(param-ref 'poti-pos)\n");
    EXPECT_EQ(c.reader.until("\n"), "100\n");
    EXPECT_EQ(c.reader.within(100ms), "");

    // The only LF is the one before the prompt, so whatever came in place of the reply contains no
    // line break.
    EXPECT_EQ(unit.control("garbage-next"), "ok");
    std::string g = c.ask("(param-ref 'poti-pos)");
    EXPECT_EQ(g.substr(g.size() - 3), "\n> ");
    EXPECT_EQ(g.find('\n'), g.size() - 3);

    EXPECT_EQ(unit.control("split-next"), "ok");
    // The reader joins however many reads a reply takes, so a split reply must still come out
    // exactly.
    EXPECT_EQ(c.ask("(exec 'stepper:step)"), "1\n> ");

    EXPECT_EQ(unit.control("late-next 300"), "ok");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ask("(param-ref 'poti-pos)"), "100\n> ");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    Client m(unit.port("mon-port"));
    m.write("(add 'poti-pos 50)\n");
    // Waiting for the first push makes sure the unit holds the monitoring client before the count
    // is taken.
    m.reader.until("\n");
    EXPECT_EQ(unit.control("clients"), "2");
    EXPECT_EQ(unit.control("drop mon"), "ok");
    // A dropped client sees its connection closed from the unit's side, which shows up as the end
    // of the stream.
    m.reader.within(500ms);
    EXPECT_TRUE(m.reader.eof());
    EXPECT_EQ(unit.control("drop cmd"), "ok");
    c.reader.within(500ms);
    EXPECT_TRUE(c.reader.eof());
    EXPECT_EQ(unit.control("clients"), "0");

    Client again(unit.port("cmd-port"));
    EXPECT_EQ(again.reader.until("\n> "), kGreeting);
}

TEST(Robustness, GarbageFromManyClientsInTurnLeavesTheUnitServing) {
    UnitProcess unit(free_ports({"--model", VU_TEST_MODEL}));
    // A fixed seed makes the junk the same on every run.
    std::mt19937 rng(7);
    // These pieces open telegrams, uploads, strings, lists and password prompts, then leave them
    // unfinished among random bytes.
    const char* pieces[] = {"(",
                            ")",
                            "'",
                            "\"",
                            "\\",
                            " ",
                            "\n",
                            "#",
                            "(exec 'upload)\n",
                            "(param-set! 'point (1 ",
                            "(add 'count ",
                            "(change-ul 0 \"",
                            "&",
                            "\r",
                            "\xff",
                            "(exec 'change-ul 0 \"\")\n"};
    for (int round = 0; round < 30; ++round) {
        std::string junk;
        while (junk.size() < 4096) {
            if (rng() % 3 == 0)
                junk += pieces[rng() % std::size(pieces)];
            else
                junk += static_cast<char>(rng() % 256);
        }
        // Half the clients leave in the middle of whatever they sent.
        Client c(unit.port(round % 2 ? "mon-port" : "cmd-port"));
        c.write(junk);
        // Rounds 0 and 1 of every four read for 20 ms before closing; the others close at once.
        if (round % 4 < 2) c.reader.within(20ms);
    }
    Client c(unit.port("cmd-port"));
    EXPECT_EQ(c.reader.until("\n> "), kGreeting);
    EXPECT_EQ(c.ask("(exec 'add 1 2)"), "3\n> ");
    Client m(unit.port("mon-port"));
    m.write("(add 'flag 50)\n");
    EXPECT_EQ(mask_time(m.reader.until("\n")), "(TIME 'flag #f)\n");
}

TEST(Options, DropAfterAndSilentOn) {
    // --drop-after 2 counts the silenced telegram too, so the connection closes right after the
    // second reply. --no-mon and discovery port -1 leave those endpoints out.
    UnitProcess unit(
        {"--cmd-port", "0", "--drop-after", "2", "--silent-on", "laser:en", "--no-mon", "--discovery-port", "-1"});
    EXPECT_EQ(unit.endpoints().count("mon-port"), 0u);
    EXPECT_EQ(unit.endpoints().count("discovery-port"), 0u);
    Client c(unit.port("cmd-port"));
    c.reader.until("\n> ");
    c.write("(param-ref 'laser:en)\n");
    EXPECT_EQ(c.reader.within(200ms), "");
    EXPECT_EQ(c.ask("(param-ref 'poti-pos)"), "500\n> ");
    c.reader.within(500ms);
    EXPECT_TRUE(c.reader.eof());
}

// By default the program plays a shipped unit, which refuses the serial
// number's write-back; --unlocked plays a factory-unlocked one. Either way the
// micro-mover stays put while the laser is on.
TEST(Options, ShippedByDefaultUnlockedOnRequest) {
    struct Row {
        std::vector<std::string> options;
        const char* write_back;
    } table[] = {{{}, "Error: -22 Access denied\n> "}, {{"--unlocked"}, "0\n> "}};
    for (const auto& row : table) {
        UnitProcess unit(free_ports(row.options));
        Client c(unit.port("cmd-port"));
        c.reader.until("\n> ");
        // The size of the options list tells which row failed.
        EXPECT_EQ(c.ask("(param-set! 'serial-number \"VU-0001\")"), row.write_back) << row.options.size();
        EXPECT_EQ(c.ask("(param-ref 'serial-number)"), "\"VU-0001\"\n> ");
        EXPECT_EQ(c.ask("(param-set! 'laser:en #t)"), "0\n> ");
        EXPECT_EQ(c.ask("(exec 'stepper:step)"), "Error: -18 Micro-mover cannot move while the laser is on\n> ");
        EXPECT_EQ(c.ask("(param-set! 'laser:en #f)"), "0\n> ");
        EXPECT_EQ(c.ask("(exec 'stepper:step)"), "1\n> ");
    }
}

// Exit code 1 means a model that cannot be loaded and exit code 2 an unknown option; in neither
// case is a port opened.
TEST(Options, BadModelOrOptionEndsWithAnError) {
    UnitProcess bad_model({"--model", "/nonexistent.xml", "--cmd-port", "0"});
    EXPECT_EQ(bad_model.endpoints().size(), 0u);
    EXPECT_EQ(bad_model.wait_exit(), 1);
    UnitProcess bad_option({"--frobnicate"});
    EXPECT_EQ(bad_option.wait_exit(), 2);
}

} // namespace
