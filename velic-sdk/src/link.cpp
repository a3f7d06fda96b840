/*
 * Shared machinery of every link. A request becomes a telegram that goes to the command exchange.
 * act then carries out what the exchange answers: writing, arming the time-out and closing lines
 * while mu_ is held, then, with the lock released, tracing, logging, delivering output, completing
 * the request and calling the engine. One steady_timer with a generation counter serves as a
 * long-lived time-out wait that only restarts when a deadline moves earlier. A failure outside an
 * exchange is posted to the event loop, so a request never completes inside the call that started
 * it.
 */
#include "link.h"

#include "engine.h"
#include "log.h"
#include "runtime.h"

#include <boost/asio/post.hpp>

#include <locale>

namespace asio = boost::asio;

namespace velic {

namespace {
steady_time now() { return std::chrono::steady_clock::now(); }
} // namespace

link::link(d_system* sys, exchange_options options) : ex_(std::move(options)), sys_(sys), timer_(io()) {}

link::~link() = default;

std::string link::conn_str() const {
    // Returns a copy taken under str_mu_, so a caller on any thread gets a whole string while the
    // link may be replacing it.
    std::lock_guard<std::mutex> lk(str_mu_);
    return conn_str_;
}

void link::engine_next() {
    // After detach() system() is null, so all three engine calls become no-ops once the system is
    // gone.
    if (d_system* s = system()) s->queue().process();
}

void link::engine_up() {
    if (d_system* s = system()) s->queue().connection_up();
}

void link::engine_closed() {
    if (d_system* s = system()) s->queue().connection_closed();
}

void link::post_failure(const std::shared_ptr<d_req>& r, int code, std::string text) {
    // Holding the link in the handler keeps it alive until the posted completion has run.
    auto self = shared_from_this();
    boost::asio::post(io(), [self, r, code, text = std::move(text)] {
        // The run ends before the failure is reported; engine_next then lets the queue start its
        // next request.
        r->end_run();
        r->fail(code, text);
        self->engine_next();
    });
}

void link::trace(int line, int direction, const char* data, std::size_t count) {
    if (d_system* s = system()) velic::trace(s, line, direction, data, count);
}

void link::start_exchange(lock& lk, const std::shared_ptr<d_req>& r) {
    // Both ways out leave lk released: here by hand, otherwise inside act.
    if (state_ == ls_disconnected || !ex_.ready()) {
        lk.unlock();
        return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
    }
    state_ = ls_busy;
    // Reusing the last telegram's string: clear() empties it but keeps its capacity, so writing a
    // similar telegram needs no new allocation.
    std::string text = std::move(spare_); // the room of an earlier telegram
    text.clear();
    r->write_telegram(text);
    // Each subclass may add the time to send the text; the base adds zero.
    auto timeout = timeout_for(r->type) + transmission_time(text.size());
    // state_ stays ls_busy until act sees the exchange ready again and sets ls_idle.
    act(lk, ex_.start(r, std::move(text), timeout, now()));
}

void link::forget_exchange() {
    // The posted failure does not call engine_next.
    exchange_actions old = ex_.shut(D_ERR_NOT_CONNECTED, "Not connected");
    if (old.req)
        asio::post(io(), [r = old.req] {
            r->end_run();
            r->fail(D_ERR_NOT_CONNECTED, "Not connected");
        });
}

void link::open_exchange(lock& lk, const std::shared_ptr<d_req>& connect, std::string text,
                         std::chrono::milliseconds timeout) {
    // The line is open, so on_timer must no longer treat a deadline as the connect's own (it
    // checks connecting_).
    connecting_.reset();
    act(lk, ex_.open(connect, std::move(text), timeout, now()));
}

void link::cancel_running(const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    act(lk, ex_.cancel(r.get()));
}

void link::command_written(const boost::system::error_code& ec) {
    lock lk(mu_);
    // An empty message tells the exchange the write succeeded.
    act(lk, ex_.written(ec ? ec.message() : std::string(), now()));
}

std::string link::traced_copy(const char* data, std::size_t n) {
    // The received bytes are copied only when a comm callback is installed, so tracing costs no
    // copy when nobody watches.
    return comm_callback() ? std::string(data, n) : std::string();
}

void link::command_broken(lock& lk, const std::string& why) { act(lk, ex_.broken(why)); }

void link::act(lock& lk, exchange_actions&& a, std::string in) {
    std::string sent;
    if (!a.write.empty()) {
        // Copied before send_command takes the text away.
        if (comm_callback()) sent = a.write;
        bool done = send_command(std::move(a.write));
        // Records that send_command deferred join this answer's log, so they are written after mu_
        // is released.
        for (auto& record : deferred_log_) a.log.push_back(std::move(record));
        deferred_log_.clear();
        // The whole text went out at once: its write completion is handled here rather than
        // through command_written, and its idle and timer results merge into this answer.
        if (done) {
            exchange_actions w = ex_.written(std::string(), now());
            a.idle = a.idle || w.idle;
            if (w.arm) {
                a.arm = true;
                a.deadline = w.deadline;
            }
        }
    }
    if (a.arm) arm_timer(a.deadline);
    // Taken before close_lines changes the state, so engine_closed is only called for a line that
    // was up.
    bool was_up = state_ != ls_disconnected;
    if (a.close) {
        close_lines();
    } else if (ex_.ready() && (state_ == ls_busy || state_ == ls_monitor_up)) {
        state_ = ls_idle;
    }
    // Everything below calls out of the link; it runs unlocked to keep the lock order engine, then
    // link.
    lk.unlock();

    trace(0, 1, in.data(), in.size());
    trace(0, 0, sent.data(), sent.size());
    // A record is logged against the request's object, or the system when no request is involved.
    for (auto& [level, text] : a.log) log(level, a.req.get(), a.req ? a.req->object : system(), text);
    if (a.req)
        for (auto& o : a.output) a.req->deliver_output(o.data(), o.size());
    if (a.close && a.closed && was_up) engine_closed();
    // A request finishes by failure, as canceled when its state says so, or with the exchange's
    // reply.
    if (a.req && a.finish != exchange_actions::end::none) {
        a.req->end_run();
        if (a.finish == exchange_actions::end::fail)
            a.req->fail(a.code, a.text);
        else if (a.req->state == st_canceled)
            a.req->fail(D_ERR_CANCELED, "Request canceled");
        else
            a.req->finish_with_reply(a.reply);
    }
    // A request that finished early (canceled) leaves the line draining;
    // the engine may still have a disconnect that does not wait for that.
    // An idle line keeps its time-out wait: the wait finds no deadline when it
    // ends and lapses, and a request in between takes it over, so that a run
    // of requests costs no timer call and no extra turn of the loop each.
    if (a.idle || a.close || a.finish != exchange_actions::end::none) engine_next();
}

void link::finish_disconnect(lock& lk, const std::shared_ptr<d_req>& r) {
    bool was_up = state_ != ls_disconnected;
    state_ = ls_disconnected;
    // Taken under mu_, before act releases it.
    std::shared_ptr<d_req> connect = std::move(connecting_);
    // whatever still runs ends here; a disconnect does not wait for it
    act(lk, ex_.shut(D_ERR_CANCELED, "Request canceled"));
    if (connect) {
        connect->end_run();
        connect->fail(D_ERR_CANCELED, "Request canceled");
    }
    // The engine hears of the closed line before r completes.
    if (was_up) engine_closed();
    r->end_run();
    r->finish_with_reply("");
    engine_next();
}

void link::arm_timer(steady_time at) {
    deadline_ = at;
    // A wait already running until an earlier or equal time is kept. Example: waiting until t=10,
    // arm(5) restarts the wait at 5, while arm(20) keeps it; at 10 on_timer finds 20 still ahead
    // and waits again.
    if (at != steady_time::max() && (!waiting_ || wait_until_ > at)) start_wait(at);
}

void link::stop_timer() {
    deadline_ = steady_time::max();
    if (waiting_) {
        waiting_ = false;
        // A bumped generation makes the canceled wait's handler stale, whenever it runs.
        ++timer_gen_;
        timer_.cancel();
    }
}

void link::start_wait(steady_time until) {
    waiting_ = true;
    wait_until_ = until;
    unsigned gen = ++timer_gen_;
    timer_.expires_at(until);
    timer_.async_wait([self = shared_from_this(), gen](const boost::system::error_code& ec) { self->on_timer(gen, ec); });
}

void link::on_timer(unsigned gen, const boost::system::error_code& ec) {
    lock lk(mu_);
    // A later start_wait or stop_timer changed the generation; this handler belongs to an older
    // wait.
    if (gen != timer_gen_) return;
    waiting_ = false;
    // A cancellation, or a deadline cleared meanwhile, lets the wait lapse.
    if (ec || deadline_ == steady_time::max()) return;
    steady_time t = now();
    // The deadline moved later since this wait began: wait again for it.
    if (t < deadline_) return start_wait(deadline_);
    deadline_ = steady_time::max();
    // With a connect still waiting for its line, the deadline is the connect's, not an exchange's.
    if (connecting_) return on_connect_deadline();
    act(lk, ex_.deadline_reached(t));
}

void use_classic_locale() { std::locale::global(std::locale::classic()); }

} // namespace velic
