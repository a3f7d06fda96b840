#include "exchange.h"

#include "telegram.h"

namespace velic {

namespace {
const char k_timeout[] = "Communication timeout";
} // namespace

std::size_t remove_echo(std::string& sent, const char* chunk, std::size_t n, bool& mismatch) {
    mismatch = false;
    std::size_t i = 0;
    for (std::size_t a = sent.find('\n'); a != std::string::npos && a + i <= n; a = sent.find('\n')) {
        if (sent.compare(0, a, chunk + i, a) != 0) {
            mismatch = true;
            sent.clear();
            break;
        }
        i += a;
        while (i < n && (chunk[i] == '\r' || chunk[i] == '\n')) ++i;
        std::size_t drop = a;
        while (drop < sent.size() && sent[drop] == '\n') ++drop;
        sent.erase(0, drop);
    }
    return i;
}

command_exchange::command_exchange(exchange_options options) : opt_(std::move(options)) {}

void command_exchange::reset_input() {
    in_.clear();
    if (in_.capacity() > 65536) std::string().swap(in_); // a long reply does not keep its memory
    head_ = scan_ = 0;
    last_lf_ = std::string::npos;
    prev_ = '\n';
}

void command_exchange::set_deadline(exchange_actions& a, steady_time at) {
    deadline_ = at;
    a.arm = true;
    a.deadline = at;
}

exchange_actions command_exchange::open(std::shared_ptr<d_req> connect, std::string text,
                                        std::chrono::milliseconds timeout, steady_time now) {
    exchange_actions a;
    reset_input();
    held_.clear();
    echo_.clear();
    running_ = std::move(connect);
    phase_ = phase::greeting;
    timeout_ = timeout;
    write_moved_deadline_ = false;
    writing_ = !text.empty();
    a.write = std::move(text);
    set_deadline(a, now + timeout);
    return a;
}

exchange_actions command_exchange::start(std::shared_ptr<d_req> r, std::string text,
                                         std::chrono::milliseconds timeout, steady_time now) {
    exchange_actions a;
    reset_input();
    held_.clear();
    running_ = std::move(r);
    phase_ = phase::running;
    timeout_ = timeout;
    write_moved_deadline_ = false;
    if (opt_.echo) echo_ = text;
    writing_ = !text.empty();
    a.write = std::move(text);
    set_deadline(a, now + timeout);
    return a;
}

exchange_actions command_exchange::received(const char* data, std::size_t n) {
    exchange_actions a;
    if (n == 0 || phase_ == phase::closed) return a;
    if (phase_ == phase::idle) {
        // Not a reply to anything: taking it as the next one's would shift
        // every later answer by one request.
        a.log.emplace_back(D_LOG_DETAIL, "Dropped " + std::to_string(n) + " bytes received while no request ran: " +
                                             std::string(data, std::min<std::size_t>(n, 200)));
        return a;
    }
    in_.append(data, n);
    process(a);
    return a;
}

// The next piece of reply text: up to a prompt at the start of a line, else
// up to the last complete line. A "> " inside a line is no prompt, even
// where a read happens to end.
bool command_exchange::next_segment(std::size_t& end, bool& prompt) {
    if (scan_ < head_) scan_ = head_;
    if (prev_ == '\n' && in_.size() - head_ >= 2 && in_[head_] == '>' && in_[head_ + 1] == ' ') {
        end = head_ + 2;
        prompt = true;
        return true;
    }
    while (scan_ < in_.size()) {
        const char* p = static_cast<const char*>(std::memchr(in_.data() + scan_, '\n', in_.size() - scan_));
        if (!p) {
            scan_ = in_.size();
            break;
        }
        std::size_t i = std::size_t(p - in_.data());
        last_lf_ = i;
        if (i + 2 < in_.size() && in_[i + 1] == '>' && in_[i + 2] == ' ') {
            end = i + 3;
            prompt = true;
            return true;
        }
        if (i + 2 >= in_.size()) {
            scan_ = i + 1; // what follows is not here yet: the line ends at this LF for now
            break;
        }
        scan_ = i + 1;
    }
    if (last_lf_ != std::string::npos && last_lf_ >= head_) {
        end = last_lf_ + 1;
        prompt = false;
        return true;
    }
    return false;
}

// The first "\n> " (greeting and recovery), or false.
bool command_exchange::find_first_prompt(std::size_t& end) {
    std::size_t from = scan_ >= head_ + 2 ? scan_ - 2 : head_;
    auto at = in_.find("\n> ", from);
    if (at == std::string::npos) {
        scan_ = in_.size();
        if (in_.size() - head_ > opt_.max_line) { // only the last two bytes can begin the prompt
            in_.erase(0, in_.size() - 2);
            head_ = 0;
            scan_ = in_.size();
        }
        return false;
    }
    end = at + 3;
    return true;
}

void command_exchange::run_segment(exchange_actions& a, std::size_t end, bool prompt) {
    const char* b = in_.data() + head_;
    const char* e = in_.data() + end;
    if (!echo_.empty()) {
        bool mismatch = false;
        b += remove_echo(echo_, b, std::size_t(e - b), mismatch);
        if (mismatch)
            a.log.emplace_back(D_LOG_WARNING, "Cannot remove echo on serial communication; received text: '" +
                                                  std::string(static_cast<const char*>(in_.data() + head_), e) + "'");
    }
    split_received_chunk(b, e, held_, true, [&](const char* d, std::size_t c) { a.output.emplace_back(d, c); });
    if (!a.output.empty() && !a.req) a.req = running_;
    prev_ = in_[end - 1];
    head_ = end;
    if (prompt) finish_reply(a);
}

void command_exchange::finish_reply(exchange_actions& a) {
    a.req = std::move(running_);
    a.finish = exchange_actions::end::reply;
    a.reply = reply_line(held_);
    to_idle(a);
}

void command_exchange::to_idle(exchange_actions& a) {
    if (head_ < in_.size())
        a.log.emplace_back(D_LOG_DETAIL, "Dropped " + std::to_string(in_.size() - head_) +
                                             " bytes received after the prompt: " +
                                             in_.substr(head_, std::min<std::size_t>(in_.size() - head_, 200)));
    reset_input();
    held_.clear();
    echo_.clear();
    running_.reset();
    phase_ = phase::idle;
    set_deadline(a, steady_time::max());
    if (!writing_) a.idle = true;
}

void command_exchange::process(exchange_actions& a) {
    std::size_t end = 0;
    bool prompt = false;
    switch (phase_) {
    case phase::greeting:
        if (!find_first_prompt(end)) return;
        split_received_chunk(in_.data() + head_, in_.data() + end, held_, opt_.greeting_output,
                             [&](const char* d, std::size_t c) { a.output.emplace_back(d, c); });
        head_ = end;
        finish_reply(a);
        return;
    case phase::recovering:
        // The reply that timed out may still come, with its own prompt;
        // the one ")" asks for stands on a line of its own. Taking the first
        // prompt would leave the second to end the next request.
        while (next_segment(end, prompt)) {
            split_received_chunk(in_.data() + head_, in_.data() + end, held_, true, [](const char*, std::size_t) {});
            prev_ = in_[end - 1];
            head_ = end;
            if (!prompt) continue;
            std::string line = reply_line(held_);
            held_.clear();
            if (line.empty() || line == ")") {
                a.log.emplace_back(D_LOG_WARNING, "Connection recovered");
                to_idle(a);
                return;
            }
            late_prompt_seen_ = true;
        }
        if (in_.size() - head_ > opt_.max_line) {
            prev_ = in_.back();
            head_ = in_.size();
            held_.clear();
        }
        compact();
        return;
    case phase::running:
        while (phase_ == phase::running && next_segment(end, prompt)) run_segment(a, end, prompt);
        if (phase_ == phase::running && in_.size() - head_ > opt_.max_line) {
            // Waiting for the end of this line would hold gigabytes; the
            // request ends now and the rest of its reply is dropped.
            fail_running(a, D_ERR_PARSE, "Reply line longer than " + std::to_string(opt_.max_line) + " bytes");
            phase_ = phase::draining;
            process(a);
            return;
        }
        compact();
        return;
    case phase::draining:
        while (next_segment(end, prompt)) {
            prev_ = in_[end - 1];
            head_ = end;
            if (prompt) {
                to_idle(a);
                return;
            }
        }
        if (in_.size() - head_ > 2) { // no line end in it: nothing here can start a prompt
            prev_ = in_.back();
            head_ = in_.size();
        }
        compact();
        return;
    default: return;
    }
}

// Drops what was taken, so that a long multi-line reply is not kept whole.
void command_exchange::compact() {
    if (head_ < 65536) return;
    in_.erase(0, head_);
    scan_ = scan_ > head_ ? scan_ - head_ : 0;
    last_lf_ = last_lf_ != std::string::npos && last_lf_ >= head_ ? last_lf_ - head_ : std::string::npos;
    head_ = 0;
}

void command_exchange::fail_running(exchange_actions& a, int code, const std::string& text) {
    if (!running_) return;
    a.req = std::move(running_);
    a.finish = exchange_actions::end::fail;
    a.code = code;
    a.text = text;
}

void command_exchange::end_all(exchange_actions& a, int code, const std::string& text) {
    fail_running(a, code, text);
    reset_input();
    held_.clear();
    echo_.clear();
    writing_ = false;
    phase_ = phase::closed;
    set_deadline(a, steady_time::max());
}

void command_exchange::lose(exchange_actions& a, int code, const std::string& text) {
    end_all(a, code, text);
    a.close = true;
    a.closed = true;
}

void command_exchange::recover(exchange_actions& a, steady_time now) {
    // The port stays open; ")" makes the unit end whatever it was reading
    // with a fresh prompt.
    a.log.emplace_back(D_LOG_WARNING, "Timeout: trying to recover; check if the system is still there");
    reset_input();
    held_.clear();
    echo_.clear();
    running_.reset();
    late_prompt_seen_ = false;
    phase_ = phase::recovering;
    a.write += ")\n";
    writing_ = true;
    write_moved_deadline_ = true; // the recovery's wait does not move
    set_deadline(a, now + opt_.recovery);
}

exchange_actions command_exchange::written(const std::string& error, steady_time now) {
    exchange_actions a;
    bool was_writing = writing_;
    writing_ = false;
    if (!error.empty()) a.log.emplace_back(D_LOG_DETAIL, opt_.write_error + error);
    if (!was_writing) return a;
    if ((phase_ == phase::running || phase_ == phase::greeting) && !write_moved_deadline_) {
        // A long write at a low rate must not eat into the time for the
        // reply; this happens once, so the deadline stays a deadline.
        write_moved_deadline_ = true;
        set_deadline(a, now + timeout_);
    }
    if (phase_ == phase::idle) a.idle = true; // the reply came before the write's completion
    return a;
}

exchange_actions command_exchange::deadline_reached(steady_time now) {
    exchange_actions a;
    if (deadline_ == steady_time::max()) return a;
    if (now < deadline_) {
        set_deadline(a, deadline_);
        return a;
    }
    deadline_ = steady_time::max();
    switch (phase_) {
    case phase::greeting:
        a.log.emplace_back(D_LOG_DETAIL, k_timeout);
        lose(a, D_ERR_NOT_CONNECTED, k_timeout);
        break;
    case phase::running:
        if (!opt_.recover) {
            a.log.emplace_back(D_LOG_DETAIL, k_timeout);
            lose(a, D_ERR_NOT_CONNECTED, k_timeout);
        } else {
            fail_running(a, D_ERR_TIMEOUT, k_timeout);
            recover(a, now);
        }
        break;
    case phase::draining:
        if (!opt_.recover) {
            a.log.emplace_back(D_LOG_DETAIL, k_timeout);
            lose(a, D_ERR_NOT_CONNECTED, k_timeout);
        } else {
            recover(a, now);
        }
        break;
    case phase::recovering:
        if (late_prompt_seen_) { // the unit answers, if not to ")"
            a.log.emplace_back(D_LOG_WARNING, "Connection recovered");
            to_idle(a);
            break;
        }
        a.log.emplace_back(D_LOG_WARNING, "Connection lost");
        lose(a, D_ERR_NOT_CONNECTED, "Connection lost");
        break;
    default: break;
    }
    return a;
}

exchange_actions command_exchange::broken(const std::string& why) {
    exchange_actions a;
    if (phase_ == phase::closed) return a;
    if (phase_ == phase::recovering) a.log.emplace_back(D_LOG_WARNING, "Connection lost");
    lose(a, D_ERR_NOT_CONNECTED, why);
    return a;
}

exchange_actions command_exchange::cancel(const d_req* r) {
    exchange_actions a;
    if (!r || !running_ || running_.get() != r) return a;
    fail_running(a, D_ERR_CANCELED, "Request canceled");
    if (phase_ == phase::greeting) {
        // a connection whose greeting nobody waits for any more
        lose(a, D_ERR_CANCELED, "Request canceled");
        return a;
    }
    phase_ = phase::draining;
    held_.clear();
    echo_.clear();
    process(a); // what already came may hold the prompt
    return a;
}

exchange_actions command_exchange::shut(int code, const std::string& text) {
    exchange_actions a;
    end_all(a, code, text);
    return a;
}

} // namespace velic
