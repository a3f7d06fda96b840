#include "link.h"

#include "engine.h"
#include "runtime.h"
#include "telegram.h"

#include <boost/asio/post.hpp>

#include <locale>

namespace asio = boost::asio;

namespace velic {

link::link(d_system* sys) : sys_(sys), timer_(io()) {}

link::~link() = default;

std::string link::conn_str() const {
    std::lock_guard<std::mutex> lk(str_mu_);
    return conn_str_;
}

void link::engine_next() {
    if (d_system* s = system()) s->queue().process();
}

void link::next_or_rest() {
    engine_next();
    if (state_ != ls_idle) return; // the next request is on its way
    // Checked after what is ready now, so that back-to-back requests keep
    // the wait instead of cancelling and starting it every time.
    asio::post(io(), [self = shared_from_this()] {
        std::lock_guard<std::mutex> lk(self->mu_);
        if (self->state_ == ls_idle) self->stop_timer();
    });
}

void link::engine_up() {
    if (d_system* s = system()) s->queue().connection_up();
}

void link::engine_closed() {
    if (d_system* s = system()) s->queue().connection_closed();
}

void link::post_failure(const std::shared_ptr<d_req>& r, int code, std::string text) {
    auto self = shared_from_this();
    boost::asio::post(io(), [self, r, code, text = std::move(text)] {
        r->end_run();
        r->fail(code, text);
        self->engine_next();
    });
}

void link::trace(int line, int direction, const char* data, std::size_t count) {
    if (d_system* s = system()) velic::trace(s, line, direction, data, count);
}

void link::arm_timer(std::chrono::milliseconds after) {
    deadline_ = std::chrono::steady_clock::now() + after;
    if (!waiting_ || wait_until_ > deadline_) start_wait(deadline_);
}

void link::cancel_timer() { deadline_ = time_point::max(); }

void link::stop_timer() {
    deadline_ = time_point::max();
    if (waiting_) {
        waiting_ = false;
        ++timer_gen_;
        timer_.cancel();
    }
}

void link::start_wait(time_point until) {
    waiting_ = true;
    wait_until_ = until;
    unsigned gen = ++timer_gen_;
    timer_.expires_at(until);
    timer_.async_wait([self = shared_from_this(), gen](const boost::system::error_code& ec) { self->on_timer(gen, ec); });
}

void link::on_timer(unsigned gen, const boost::system::error_code& ec) {
    std::lock_guard<std::mutex> lk(mu_);
    if (gen != timer_gen_) return;
    waiting_ = false;
    if (ec || deadline_ == time_point::max()) return;
    if (std::chrono::steady_clock::now() < deadline_) return start_wait(deadline_);
    deadline_ = time_point::max();
    on_deadline();
}

void link::deliver_chunk(std::unique_lock<std::mutex>& lk, const std::string& chunk, std::vector<std::string>& output,
                         bool prompt) {
    std::shared_ptr<d_req> r = running_;
    std::string reply;
    bool idle = false;
    if (prompt) {
        reply = reply_line(held_);
        held_.clear();
        running_.reset();
        if (r) r->end_run();
        idle = outstanding_ > 0 && --outstanding_ == 0;
        if (idle) state_ = ls_idle;
    }
    lk.unlock();
    trace(0, 1, chunk.data(), chunk.size());
    if (r)
        for (auto& o : output) r->deliver_output(o.data(), o.size());
    if (!prompt) return;
    if (r) {
        if (r->state == st_canceled)
            r->fail(D_ERR_CANCELED, "Request canceled");
        else
            r->finish_with_reply(reply);
    }
    if (idle) next_or_rest();
}

void use_classic_locale() { std::locale::global(std::locale::classic()); }

} // namespace velic
