/*
 * Serves one command-line client over TCP or a serial line: received bytes are split into lines
 * and fed to proc_ until it yields a Response, and output is queued as Chunks that pump writes one
 * at a time. busy_ holds back further lines from the moment a reply is queued until it is written,
 * so telegrams are answered one at a time, in order. A fault plan taken per telegram can swallow,
 * delay, split or garble the answer or drop its prompt. pump and read hold shared_from_this while
 * work is pending.
 */
#include "command_session.h"

#include "log.h"

namespace vu {

CommandSession::CommandSession(Context& ctx, bool serial)
    : ctx_(ctx), serial_(serial), timer_(ctx.io), proc_(ctx.unit, ctx.password) {}

void CommandSession::send_greeting() {
    greeted_ = true;
    enqueue({ctx_.greeting() + "\n> ", 0, false, false, false});
}

void CommandSession::received(const char* data, size_t n) {
    if (closed_) return;
    splitter_.feed(data, n, lines_);
    process();
}

// Idempotent. Pending output and lines are dropped and the timer is cancelled, so the timer's
// handler sees an error and does not pump again.
void CommandSession::close() {
    if (closed_) return;
    closed_ = true;
    if (!serial_) log("command line: client disconnected"); // the serial line says so itself
    timer_.cancel();
    out_.clear();
    lines_.clear();
    close_transport();
}

void CommandSession::process() {
    while (!closed_ && !busy_ && !lines_.empty()) {
        LineSplitter::Line line = std::move(lines_.front());
        lines_.pop_front();
        if (!line.too_long && !trim(line.text).empty()) trace("cmd", line.text);
        if (line.too_long) {
            log("command line: line longer than ", LineSplitter::kMaxLine, " bytes discarded");
            // The processor is reset so that the next line starts a new telegram, and plan_ is
            // cleared so that no earlier fault applies to this error.
            proc_.abort();
            Response r;
            r.reply = error_reply(kErrSyntax, "Syntax error: line too long");
            plan_ = {};
            respond(r);
            continue;
        }
        // Only a line that starts a telegram is checked for being blank or ")", takes a fault plan
        // and is counted; continuation lines go straight to proc_.
        if (proc_.idle()) {
            std::string_view t = trim(line.text);
            if (t.empty()) {
                // A blank line is no telegram: it only gets a fresh prompt.
                enqueue({serial_ ? "\r\n> " : "> ", 0, false, false, false});
                continue;
            }
            if (t == ")") {
                // The client's resynchronisation after a time-out; on a serial line also its way to
                // wake the unit, which then greets.
                if (ctx_.faults.silent) continue;
                std::string text = serial_ && !greeted_ ? ctx_.greeting() + "\n> " : "\n> ";
                greeted_ = true;
                enqueue({text, 0, false, false, false});
                continue;
            }
            plan_ = ctx_.faults.take_plan(line.text);
            ++telegrams_;
        }
        if (serial_ && !plan_.swallow) enqueue({line.text + "\r\n", 0, false, false, false});
        // An empty result means proc_ needs more lines; on a serial line the echo has already been
        // queued.
        auto r = proc_.feed(line.text);
        if (!r) continue;
        if (plan_.swallow) {
            log("command line: telegram swallowed: ", printable(line.text));
            if (ctx_.faults.drop_after > 0 && telegrams_ >= ctx_.faults.drop_after) close();
            continue;
        }
        respond(*r);
    }
}

void CommandSession::respond(const Response& r) {
    Chunk c;
    if (plan_.garbage) {
        c.data = garbage_bytes() + "\n";
    } else {
        c.data = r.output;
        if (r.reply) c.data += *r.reply + "\n";
    }
    if (!plan_.no_prompt) c.data += "> ";
    c.delay_ms = r.delay_ms + plan_.delay_ms;
    c.split = plan_.split;
    c.reply = true;
    // The close comes only after this reply is written, so the telegram that reaches drop_after is
    // still answered.
    c.close_after = ctx_.faults.drop_after > 0 && telegrams_ >= ctx_.faults.drop_after;
    busy_ = true;
    enqueue(std::move(c));
}

void CommandSession::enqueue(Chunk c) {
    out_.push_back(std::move(c));
    pump();
}

void CommandSession::pump() {
    if (closed_ || writing_ || out_.empty()) return;
    Chunk& c = out_.front();
    writing_ = true;
    auto self = shared_from_this();
    // A delay first runs the timer with delay_ms set to 0, so the re-entered pump writes; writing_
    // stays set meanwhile, so nothing overtakes the chunk.
    if (c.delay_ms > 0) {
        timer_.expires_after(std::chrono::milliseconds(c.delay_ms));
        c.delay_ms = 0;
        timer_.async_wait([self](const boost::system::error_code& ec) {
            self->writing_ = false;
            if (!ec) self->pump();
        });
        return;
    }
    // The bytes are copied into a shared string that outlives the async write; a split chunk sends
    // only its first byte.
    auto data = std::make_shared<std::string>(c.split ? c.data.substr(0, 1) : c.data);
    write_bytes(data, [self](const boost::system::error_code& ec) { self->written(ec); });
}

void CommandSession::written(const boost::system::error_code& ec) {
    writing_ = false;
    if (closed_) return;
    if (ec) {
        log("command line: write failed: ", ec.message());
        close();
        return;
    }
    Chunk& c = out_.front();
    // A split chunk loses its sent byte and goes round again after 2 ms until one byte is left,
    // and sending that byte completes the chunk.
    if (c.split && c.data.size() > 1) {
        c.data.erase(0, 1);
        c.delay_ms = 2; // a short pause so that every byte travels on its own
        pump();
        return;
    }
    bool reply = c.reply, close_after = c.close_after;
    out_.pop_front();
    if (close_after) {
        log("command line: closing after ", telegrams_, " telegrams");
        close();
        return;
    }
    // Only the reply chunk frees the session for the next telegram; prompts and echoes do not.
    if (reply) busy_ = false;
    pump();
    process();
}

TcpCommandSession::TcpCommandSession(Context& ctx, asio::ip::tcp::socket socket)
    : CommandSession(ctx, false), socket_(std::move(socket)) {}

void TcpCommandSession::start() {
    send_greeting();
    read();
}

void TcpCommandSession::read() {
    auto self = std::static_pointer_cast<TcpCommandSession>(shared_from_this());
    socket_.async_read_some(asio::buffer(buf_), [self](const boost::system::error_code& ec, size_t n) {
        if (self->closed()) return;
        if (ec) {
            // End of file is a normal hang-up and is not logged.
            if (ec != asio::error::eof) log("command line: ", ec.message());
            self->close();
            return;
        }
        self->received(self->buf_.data(), n);
        self->read();
    });
}

void TcpCommandSession::write_bytes(std::shared_ptr<std::string> data, WriteDone done) {
    // Capturing data keeps the buffer alive until the write completes.
    asio::async_write(socket_, asio::buffer(*data),
                      [data, done](const boost::system::error_code& ec, size_t) { done(ec); });
}

void TcpCommandSession::close_transport() {
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

Acceptor::Acceptor(asio::io_context& io, const asio::ip::address& host, unsigned short port, Factory factory)
    : acceptor_(io, asio::ip::tcp::endpoint(host, port)), retry_(io), factory_(std::move(factory)) {
    accept();
}

// When the acceptor was built with port 0, this is the port the system chose.
unsigned short Acceptor::port() const { return acceptor_.local_endpoint().port(); }

void Acceptor::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, asio::ip::tcp::socket socket) {
        // Aborted means the acceptor was closed, which ends the loop.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            factory_(std::move(socket));
            accept();
            return;
        }
        // Out of descriptors or the like: try again a little later instead of spinning.
        log("accept failed: ", ec.message());
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([this](const boost::system::error_code& e) {
            if (!e) accept();
        });
    });
}

} // namespace vu
