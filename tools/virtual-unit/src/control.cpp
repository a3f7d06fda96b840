/*
 * Turns text commands into changes of the running unit, its fault settings and its connected
 * clients, and takes those commands from standard input and from TCP clients. execute parses one
 * line by peeling blank-separated words off a string_view with word, and returns one answer line.
 * start and read feed it the lines of standard input. Each ControlSession feeds it the lines of
 * its own socket and queues the answers for that socket. A blank line gets an empty answer, and
 * every caller prints or sends nothing for it.
 */
#include "control.h"

#include "log.h"

#include <boost/lexical_cast.hpp>

#include <unistd.h>

#include <iostream>

namespace vu {

namespace {

// Takes the next blank-separated word off the front of rest.
std::string word(std::string_view& rest) {
    // Example: for "  set a b" the word is "set" and rest becomes "a b". With no blank left, the
    // whole remainder is the word and rest becomes empty. An empty rest gives an empty word.
    rest = trim(rest);
    size_t end = rest.find_first_of(" \t");
    std::string w(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
    return w;
}

// Succeeds only if the whole text converts to T, so "12x" or an empty word fails. Callers use this
// to tell a missing or malformed argument from a value.
template <typename T> bool number(const std::string& text, T& out) {
    return boost::conversion::try_lexical_convert(text, out);
}

} // namespace

ControlChannel::ControlChannel(Context& ctx, ProductSimulation* sim, std::function<void()> quit)
    : ctx_(ctx), sim_(sim), quit_(std::move(quit)), in_(ctx.io) {}

void ControlChannel::start() {
    // Watches a duplicate of stdin, because the stream_descriptor closes the descriptor it was
    // given when it is destroyed. stdin itself stays open.
    int fd = ::dup(STDIN_FILENO);
    boost::system::error_code ec;
    if (fd >= 0) in_.assign(fd, ec);
    if (fd >= 0 && !ec) {
        read();
        return;
    }
    // The duplicate could not be watched, so it is closed here rather than left open.
    if (fd >= 0 && ec) ::close(fd);
    // A regular file or /dev/null cannot be watched: take what it holds now.
    std::string line;
    while (std::getline(std::cin, line)) {
        // Each line is posted, so it only runs once the io_context runs, in the order it was read.
        asio::post(ctx_.io, [this, line] {
            std::string answer = execute(line);
            if (!answer.empty()) std::cout << answer << std::endl;
        });
    }
}

void ControlChannel::read() {
    // async_read_until may take bytes past the newline. Only the first n bytes, which end with the
    // LF, are consumed; the rest stay in buf_ for the next call.
    asio::async_read_until(in_, buf_, '\n', [this](const boost::system::error_code& ec, size_t n) {
        if (ec) {
            // Also a last line without LF counts.
            if (buf_.size() > 0) {
                std::string rest(asio::buffers_begin(buf_.data()), asio::buffers_end(buf_.data()));
                buf_.consume(buf_.size());
                std::string answer = execute(rest);
                if (!answer.empty()) std::cout << answer << std::endl;
            }
            // operation_aborted means the reading was cancelled rather than input ending, so it is
            // not reported.
            if (ec != asio::error::operation_aborted) log("control: standard input ended; the unit keeps running");
            return;
        }
        std::string line(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + n);
        buf_.consume(n);
        std::string answer = execute(line);
        if (!answer.empty()) std::cout << answer << std::endl;
        // Reads the next line only after this one has been answered, so commands run strictly one
        // after another.
        read();
    });
}

// Helper lambdas require the argument to be the last word. For example, "delay 5 x" fails because
// "x" is left in rest.
std::string ControlChannel::execute(const std::string& line) {
    std::string_view rest = trim(line);
    if (rest.empty()) return {};
    std::string cmd = word(rest);
    auto& f = ctx_.faults;
    auto ms_arg = [&](int& target) -> std::string {
        int ms = 0;
        if (!number(word(rest), ms) || ms < 0 || !rest.empty()) return "error: expected milliseconds";
        target = ms;
        return "ok";
    };
    auto flag = [&](bool& target) -> std::string {
        if (!rest.empty()) return "error: '" + cmd + "' takes no arguments";
        target = true;
        return "ok";
    };

    if (cmd == "set") {
        std::string path = word(rest);
        // The value is the whole remainder, so "set P a b" holds "a b" for P.
        if (path.empty() || rest.empty()) return "error: usage: set PATH VALUE";
        Status st = ctx_.unit.hold(path, rest);
        return st.ok() ? "ok" : "error: " + st.text;
    }
    if (cmd == "release") {
        std::string path = word(rest);
        if (path.empty() || !rest.empty()) return "error: usage: release PATH";
        Status st = ctx_.unit.release(path);
        return st.ok() ? "ok" : "error: " + st.text;
    }
    if (cmd == "get") {
        std::string path = word(rest);
        if (path.empty() || !rest.empty()) return "error: usage: get PATH";
        const Unit::Slot* s = ctx_.unit.slot(path);
        if (!s) return "error: No such parameter";
        // A compound parameter is refused here, because it has no value that format_literal could
        // show.
        if (s->def->type->kind == Kind::Compound) return "error: Compound parameter has no value of its own";
        return format_literal(s->value);
    }
    if (cmd == "limit") {
        std::string path = word(rest);
        double lo = 0, hi = 0;
        // Example: "limit P 0 100" sets lo 0 and hi 100. "limit P 0" fails because the third word
        // is empty.
        if (path.empty() || !number(word(rest), lo) || !number(word(rest), hi) || !rest.empty())
            return "error: usage: limit PATH MIN MAX";
        Status st = ctx_.unit.set_limit(path, lo, hi);
        return st.ok() ? "ok" : "error: " + st.text;
    }
    if (cmd == "delay") return ms_arg(f.delay_ms);
    if (cmd == "late-next") return ms_arg(f.late_next_ms);
    if (cmd == "silent-next") return flag(f.silent_next);
    if (cmd == "no-prompt-next") return flag(f.no_prompt_next);
    if (cmd == "split-next") return flag(f.split_next);
    if (cmd == "garbage-next") return flag(f.garbage_next);
    if (cmd == "silent") {
        std::string w = word(rest);
        if (w != "on" && w != "off") return "error: usage: silent on|off";
        f.silent = w == "on";
        return "ok";
    }
    if (cmd == "drop") {
        std::string w = word(rest);
        if (w == "cmd") {
            ctx_.drop_command();
            return "ok";
        }
        if (w == "mon") {
            ctx_.drop_monitor();
            return "ok";
        }
        return "error: usage: drop cmd|mon";
    }
    if (cmd == "pause" || cmd == "resume") {
        if (!sim_) return "error: this model has no simulation";
        sim_->set_paused(cmd == "pause");
        return "ok";
    }
    if (cmd == "status-bits") {
        int bits = 0;
        if (!number(word(rest), bits) || !rest.empty()) return "error: usage: status-bits N";
        // With a simulation the bits go to it. Without one they are written as a decimal literal
        // to the parameter "status", and if that write fails the model is taken to have no such
        // integer parameter.
        if (sim_)
            sim_->set_status_bits(bits);
        else if (!ctx_.unit.set_literal("status", std::to_string(bits)).ok())
            return "error: this model has no integer parameter 'status'";
        return "ok";
    }
    if (cmd == "clients") {
        std::string w = word(rest);
        if (w.empty())
            return std::to_string(ctx_.count_command(false) + ctx_.count_command(true) + ctx_.count_monitor());
        if (w == "cmd") return std::to_string(ctx_.count_command(false));
        if (w == "mon") return std::to_string(ctx_.count_monitor());
        if (w == "serial") return std::to_string(ctx_.count_command(true));
        return "error: usage: clients [cmd|mon|serial]";
    }
    if (cmd == "quit") {
        // Posted rather than called, so quit_ runs later on the io_context and this "ok" is still
        // returned and printed by the caller first.
        if (quit_) asio::post(ctx_.io, quit_);
        return "ok";
    }
    if (cmd == "help") return std::string("commands: ") + summary();
    return "error: unknown command '" + cmd + "' (try help)";
}

const char* ControlChannel::summary() {
    return "set PATH VALUE (held until release PATH), release PATH, get PATH, limit PATH MIN MAX, delay MS, "
           "late-next MS, silent-next, silent on|off, no-prompt-next, split-next, garbage-next, drop cmd|mon, "
           "pause, resume, status-bits N, clients [cmd|mon|serial], quit";
}

namespace {

class ControlSession : public std::enable_shared_from_this<ControlSession> {
public:
    ControlSession(ControlChannel& channel, asio::ip::tcp::socket socket)
        : channel_(channel), socket_(std::move(socket)) {}

    void read() {
        auto self = shared_from_this();
        // The handler holds self, so the session stays alive while a read is pending. After close
        // the next read fails, no new read is started, and the session goes away once no handler
        // holds it.
        socket_.async_read_some(asio::buffer(buf_), [self](const boost::system::error_code& ec, size_t n) {
            if (ec) {
                self->close(ec);
                return;
            }
            std::deque<LineSplitter::Line> lines;
            self->splitter_.feed(self->buf_.data(), n, lines);
            for (const auto& line : lines) {
                // An overlong line is answered with an error and is not executed.
                std::string answer = line.too_long ? "error: line too long" : self->channel_.execute(line.text);
                if (!answer.empty()) self->send(answer + "\n");
            }
            self->read();
        });
    }

private:
    void send(const std::string& text) {
        // Answers collect in pending_ while a write is running, so at most one async_write is in
        // flight at a time.
        pending_ += text;
        if (!writing_) flush();
    }

    void flush() {
        writing_ = true;
        // sending_ keeps the bytes alive until async_write completes. pending_ is cleared after
        // the move, because a moved-from string's contents are unspecified.
        sending_ = std::move(pending_);
        pending_.clear();
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(sending_), [self](const boost::system::error_code& ec, size_t) {
            self->writing_ = false;
            if (ec)
                self->close(ec);
            else if (!self->pending_.empty())
                self->flush();
        });
    }

    void close(const boost::system::error_code& ec) {
        // The is_open check lets a failing read and a failing write both call close without
        // logging the disconnect twice.
        if (!socket_.is_open()) return;
        // End of stream and cancellation are normal ways to disconnect, so only other errors are
        // logged with their message.
        if (ec != asio::error::eof && ec != asio::error::operation_aborted) log("control: ", ec.message());
        log("control: client disconnected");
        boost::system::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    ControlChannel& channel_;
    asio::ip::tcp::socket socket_;
    std::array<char, 4096> buf_;
    LineSplitter splitter_;
    std::string pending_, sending_;
    bool writing_ = false;
};

} // namespace

ControlServer::ControlServer(ControlChannel& channel, const asio::ip::address& host, unsigned short port)
    : acceptor_(channel.context().io, host, port, [&channel](asio::ip::tcp::socket socket) {
          log("control: client connected");
          // The session is owned only through its own pending handlers, which keep it alive.
          std::make_shared<ControlSession>(channel, std::move(socket))->read();
      }) {}

} // namespace vu
