/*
 * Serves one client of the monitoring line, and keeps itself alive by capturing shared_from_this
 * in every pending handler. read loops on asynchronous reads, splits the bytes into lines, and
 * handle turns them into add, remove and user-level requests. Each subscription owns a steady
 * timer: schedule arms it, and on expiry check reads the parameter at the session's level, pushes
 * a value or error telegram when warranted, and schedule re-arms it. Telegrams go through send
 * into pending_, and flush keeps exactly one async_write running. close ends everything, and the
 * pending handlers see closed_ and stop.
 */
#include "monitor_session.h"

#include "log.h"

#include <cmath>

namespace vu {

namespace {
constexpr long kMinIntervalMs = 10; // keeps a zero interval from spinning
}

// For example, with threshold 0.5 and a last push of 1.0, a reading of 1.3 is held back and 1.6 is
// pushed. Integers are compared as doubles, so the difference cannot overflow. A non-finite real
// always pushes, because its difference would be NaN or infinite and the comparison could not be
// trusted.
bool worth_push(const Value& pushed, const Value& now, double threshold) {
    if (same_value(pushed, now)) return false;
    if (threshold <= 0 || pushed.kind != now.kind) return true;
    if (now.kind == Kind::Integer) return std::fabs(double(now.i) - double(pushed.i)) >= threshold;
    if (now.kind == Kind::Real) {
        if (!std::isfinite(now.r) || !std::isfinite(pushed.r)) return true;
        return std::fabs(now.r - pushed.r) >= threshold;
    }
    return true;
}

MonitorSession::MonitorSession(Context& ctx, asio::ip::tcp::socket socket) : ctx_(ctx), socket_(std::move(socket)) {}

void MonitorSession::start() { read(); }

// closed_ makes repeated calls harmless. Cancelling the timers lets their waits finish with an
// error and return, and socket errors during shutdown are ignored.
void MonitorSession::close() {
    if (closed_) return;
    closed_ = true;
    log("monitoring line: client disconnected");
    for (auto& [path, sub] : subs_)
        sub.timer->cancel();
    subs_.clear();
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

// The read is re-armed only after a batch is handled and the session is still open, so close ends
// the chain. End of stream closes without a log entry.
void MonitorSession::read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buf_), [self](const boost::system::error_code& ec, size_t n) {
        if (self->closed_) return;
        if (ec) {
            if (ec != asio::error::eof) log("monitoring line: ", ec.message());
            self->close();
            return;
        }
        std::deque<LineSplitter::Line> lines;
        self->splitter_.feed(self->buf_.data(), n, lines);
        for (auto& l : lines) {
            // Handling one line can close the session, so the rest of the batch is dropped.
            if (self->closed_) return;
            if (l.too_long)
                self->send(command_error_telegram(utc_timestamp_now(), "Line too long"));
            else
                self->handle(l.text);
        }
        self->read();
    });
}

void MonitorSession::handle(const std::string& line) {
    if (trim(line).empty()) return;
    trace("mon", line);
    auto r = parse_monitor_request(line);
    // A line that contains the configured refuse_on text is treated as unreadable and answered
    // with a syntax error, even when it parses.
    if (!ctx_.faults.refuse_on.empty() && line.find(ctx_.faults.refuse_on) != std::string::npos) r.reset();
    if (!r) {
        log("monitoring line: cannot read ", printable(line));
        send(command_error_telegram(utc_timestamp_now(), "Syntax error"));
        return;
    }
    switch (r->verb) {
    case MonitorRequest::Verb::Add: add(r->path, r->interval_ms, r->threshold); break;
    case MonitorRequest::Verb::Remove:
        // Removing a path that is not subscribed is silently ignored.
        if (auto it = subs_.find(r->path); it != subs_.end()) {
            it->second.timer->cancel();
            subs_.erase(it);
        }
        break;
    case MonitorRequest::Verb::ChangeUl:
        // Without user levels, or for a level outside 0..3, the request is ignored and no telegram
        // is sent.
        if (ctx_.unit.has_user_levels() && r->level >= kInternal && r->level <= kNormal) {
            level_ = change_level(level_, r->level, r->password, ctx_.password);
            // Parameters that were refused may be readable now, and the other way round.
            for (auto& [path, sub] : subs_)
                check(path, false);
        }
        break;
    }
}

void MonitorSession::add(const std::string& path, long interval_ms, double threshold) {
    // Adding a path again reuses its subscription: the pending wait is cancelled, the new interval
    // and threshold apply, and the current value is pushed at once.
    auto& sub = subs_[path];
    if (!sub.timer) sub.timer = std::make_unique<asio::steady_timer>(ctx_.io);
    sub.timer->cancel();
    // An interval of 0 or 3 ms becomes 10.
    sub.interval_ms = std::max(interval_ms, kMinIntervalMs);
    sub.threshold = threshold;
    check(path, true);
    schedule(path);
}

void MonitorSession::schedule(const std::string& path) {
    auto it = subs_.find(path);
    if (it == subs_.end()) return;
    // The raw timer pointer is captured so that the handler can tell whether its subscription
    // still uses this timer.
    asio::steady_timer* timer = it->second.timer.get();
    timer->expires_after(std::chrono::milliseconds(it->second.interval_ms));
    auto self = shared_from_this();
    timer->async_wait([self, path, timer](const boost::system::error_code& ec) {
        if (ec || self->closed_) return;
        auto it = self->subs_.find(path);
        // Handlers whose subscription was removed, or whose stored timer is no longer this one,
        // stop here instead of starting a second chain.
        if (it == self->subs_.end() || it->second.timer.get() != timer) return;
        self->check(path, false);
        self->schedule(path);
    });
}

void MonitorSession::check(const std::string& path, bool force) {
    auto it = subs_.find(path);
    if (it == subs_.end()) return;
    Subscription& sub = it->second;
    Value v;
    Status st = ctx_.unit.read(path, level_, v);
    // With user levels, "ul" reports this session's own level rather than the unit's stored value.
    if (st.ok() && ctx_.unit.has_user_levels() && path == "ul") v = Value::integer(level_);
    if (!st.ok()) {
        // A lasting error is pushed once per error code, and clearing pushed makes the next good
        // read push again.
        if (force || sub.pushed_error != st.code)
            send(push_error_telegram(utc_timestamp_now(), st.code, path, st.text));
        sub.pushed_error = st.code;
        sub.pushed.reset();
        return;
    }
    if (force || sub.pushed_error || !sub.pushed || worth_push(*sub.pushed, v, sub.threshold)) {
        send(push_telegram(utc_timestamp_now(), path, format_literal(v)));
        sub.pushed = v;
        sub.pushed_error = 0;
    }
}

void MonitorSession::send(const std::string& text) {
    if (closed_ || dropping_) return;
    // Only pending_ counts toward the limit; the bytes of the running write in sending_ do not.
    if (pending_.size() + text.size() > kMaxPending) {
        log("monitoring line: client reads nothing; dropped with ", pending_.size() + sending_.size(),
            " bytes unsent");
        // Closed from the loop: the caller may still hold one of the subscriptions.
        dropping_ = true;
        pending_.clear();
        asio::post(ctx_.io, [self = shared_from_this()] { self->close(); });
        return;
    }
    pending_ += text;
    if (sending_.empty()) flush();
}

void MonitorSession::flush() {
    if (pending_.empty() || closed_) return;
    // Swapping hands all queued text to one write, and sending_ stays untouched until it
    // completes; the handler then flushes whatever was queued meanwhile.
    sending_.swap(pending_);
    pending_.clear();
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(sending_), [self](const boost::system::error_code& ec, size_t) {
        self->sending_.clear();
        if (self->closed_) return;
        if (ec) {
            log("monitoring line: write failed: ", ec.message());
            self->close();
            return;
        }
        self->flush();
    });
}

} // namespace vu
