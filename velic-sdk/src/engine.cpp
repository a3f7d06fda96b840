#include "engine.h"

#include "link.h"
#include "log.h"
#include "runtime.h"
#include "telegram.h"

#include <boost/asio/post.hpp>
#include <boost/config.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace velic {

d_req*& last_update() {
    static d_req* last = nullptr;
    return last;
}

int connection_state(d_system* sys) {
    if (!sys) return 0;
    link* l = sys->root()->link.get();
    if (!l) return 0;
    switch (l->state()) {
    case ls_idle:
    case ls_busy: return 2;
    case ls_connecting:
    case ls_monitor_up:
    case ls_disconnecting: return 1;
    default: return 0;
    }
}

engine::engine(d_system* sys) : sys_(sys), poll_timer_(io()), alive_(std::make_shared<bool>(true)) {}

engine::~engine() = default;

void engine::cancel_on_link(const std::vector<std::shared_ptr<d_req>>& running) {
    if (running.empty() || !sys_->link) return;
    std::weak_ptr<link> l = sys_->link;
    for (auto& r : running)
        boost::asio::post(io(), [l, r] {
            if (auto k = l.lock()) k->cancel_running(r);
        });
}

void engine::enqueue(std::shared_ptr<d_req> r) {
    {
        std::lock_guard<std::recursive_mutex> lk(mu_);
        std::vector<std::shared_ptr<d_req>> running;
        queue_.push(std::move(r), cancel_mode(), running);
        // What ran is given up: a connect or a disconnect does not wait
        // behind a request that may never get its reply.
        cancel_on_link(running);
    }
    process();
}

void engine::post_process() {
    std::weak_ptr<bool> alive = alive_;
    boost::asio::post(io(), [this, alive] {
        if (alive.lock()) process();
    });
}

void engine::cancel(d_req* r) {
    {
        std::lock_guard<std::recursive_mutex> lk(mu_);
        r->cancel();
        auto held = std::static_pointer_cast<d_req>(r->shared_from_this());
        if (r->state == st_cancel_running && sys_->link) cancel_on_link({held});
        // A waiting request completes now, not when the queue gets past the
        // one that runs (which may be stuck); the queue drops it later.
        if (r->state == st_canceled)
            boost::asio::post(io(), [held] { held->fail(D_ERR_CANCELED, "Request canceled"); });
    }
    post_process();
}

void engine::release(const std::shared_ptr<d_req>& r) {
    r->hold = false; // atomic: the queue drops the request when it next looks
}

void engine::set_link(std::shared_ptr<link> l) {
    std::lock_guard<std::recursive_mutex> lk(mu_);
    if (sys_->link) sys_->link->close();
    sys_->link = std::move(l);
}

void engine::process() {
    // A callback below may delete the system (and this engine with it).
    std::shared_ptr<d_object> keep = sys_->weak_from_this().lock();
    std::lock_guard<std::recursive_mutex> lk(mu_);
    bool waiting = false;
    for (;;) {
        link* l = sys_->link.get();
        auto takes = [&](const d_req& r) {
            // A disconnect is not kept waiting by a line that still drains
            // the reply of a request given up.
            return !l || connection_state(sys_) == 0 || l->state() == ls_idle || r.type == D_REQ_DISCONNECT;
        };
        request_queue::step s = queue_.next(takes, waiting);
        if (s.kind == request_queue::step::cancel) {
            // Completions run callbacks that may add or finish requests (the
            // lock is re-entrant), so the queue is looked at again after each.
            s.req->fail(D_ERR_CANCELED, "Request canceled");
            if (!alive_) return; // the system went away in that callback
            continue;
        }
        if (s.kind == request_queue::step::dispatch) {
            if (l) {
                l->start_request(s.req);
            } else {
                s.req->state = st_canceled;
                post_process();
            }
            return;
        }
        break;
    }
    process_polls(waiting);
}

void engine::finish_subscription(const std::shared_ptr<monitor_req>& m) {
    if (last_update() == m.get()) last_update() = nullptr;
    auto it = subs_.find(m->object->full_name);
    if (it != subs_.end() && it->second == m) {
        subs_.erase(it);
        count_erase();
    }
}

void engine::count_erase() {
    last_push_ = nullptr;
    // After a wrap of the count, a link learned that many erases ago would
    // look valid again: every link goes instead.
    if (++erased_ == 0)
        for (auto& [path, m] : subs_) m->pushed_next = nullptr;
}

void engine::process_polls(bool waiting) {
    for (std::shared_ptr<monitor_req> top; (top = queue_.first_due());) {
        if (top->state == st_canceled) { // the parameter's value stays as it is
            top->result = make_error(D_ERR_CANCELED, "Request canceled");
            top->complete(D_ERR_CANCELED, "Request canceled");
        }
        if (top->state != st_finished) break;
        queue_.drop_first_due();
        finish_subscription(top);
    }
    std::shared_ptr<monitor_req> top = queue_.first_due();
    if (!top) return;
    link* l = sys_->link.get();
    if (!l || l->state() != ls_idle || waiting) return; // requests go first
    if (top->state != st_queued) return;
    stamp_t now = now_utc();
    if (top->next_due > now) {
        poll_timer_.expires_after(std::chrono::microseconds(top->next_due - now));
        std::weak_ptr<bool> alive = alive_;
        poll_timer_.async_wait([this, alive](const boost::system::error_code& ec) {
            if (!ec && alive.lock()) process();
        });
        return;
    }
    top->state = st_running;
    queue_.advance_first_due(now);
    l->start_request(top);
}

void engine::connection_up() {
    std::lock_guard<std::recursive_mutex> lk(mu_);
    queue_.clear_schedule();
    link* l = sys_->link.get();
    if (!l) return;
    if (!l->has_monitor_line()) {
        for (auto& [path, m] : subs_) {
            if (m->cancel_requested()) continue;
            m->set_poll_mode(true);
            m->state = st_queued;
            queue_.schedule(m);
        }
        return;
    }
    awaiting_add_.clear();
    for (auto& [path, m] : subs_) {
        if (m->cancel_requested()) continue;
        m->set_poll_mode(false);
        m->removing = false;
        m->state = st_running;
        send_add(m);
    }
}

void engine::send_add(const std::shared_ptr<monitor_req>& m) {
    awaiting_add_.push_back(m);
    m->add_unanswered = true;
    removed_.erase(m->object->full_name);
    sys_->link->start_request(m);
}

void engine::add_refused(std::string_view line) {
    std::shared_ptr<monitor_req> m;
    while (!m && !awaiting_add_.empty()) {
        m = awaiting_add_.front().lock();
        awaiting_add_.pop_front();
        auto it = m ? subs_.find(m->object->full_name) : subs_.end();
        if (it == subs_.end() || it->second != m || m->cancel_requested()) m.reset();
    }
    if (!m) return;
    // The unit holds no subscription: this one ends with the error, and a
    // new subscribe sends a new add.
    std::string text = "Subscription refused by the unit: " + std::string(line);
    log(D_LOG_WARNING, m.get(), m->object, text);
    m->state = st_cancel_running;
    m->fail(D_ERR_GENERIC, text);
    m->state = st_finished;
    finish_subscription(m);
}

// Out of line: it runs once per add, not per update.
BOOST_NOINLINE void engine::add_answered(const std::shared_ptr<monitor_req>& m) {
    // Compared by owner rather than locked: a page that subscribes many at
    // once scans many, and no reference count is touched. m is alive, so a
    // weak pointer shares its owner only when it points to it.
    for (auto a = awaiting_add_.begin(); a != awaiting_add_.end();)
        a = !a->owner_before(m) && !m.owner_before(*a) ? awaiting_add_.erase(a) : a + 1;
    m->add_unanswered = false;
}

void engine::connection_closed() {
    std::lock_guard<std::recursive_mutex> lk(mu_);
    queue_.clear_schedule();
    poll_timer_.cancel();
    awaiting_add_.clear();
    // Every subscribed parameter learns that its value is no longer current;
    // a poll that was running is failed by the link itself.
    std::vector<std::shared_ptr<monitor_req>> subs;
    for (auto& [path, m] : subs_) subs.push_back(m);
    for (auto& m : subs) {
        int s = m->state;
        if (s == st_ended || s == st_canceled || s == st_cancel_running || s == st_finished) continue;
        if (m->poll_mode && s == st_running) continue;
        m->state = st_running;
        m->end_run();
        m->fail(D_ERR_NOT_CONNECTED, "Not connected");
    }
}

namespace {

// A hint to the processor that these bytes are wanted soon.
void prefetch(const void* at, std::size_t size) {
#if defined(__GNUC__)
    for (std::size_t i = 0; i < size; i += 64) __builtin_prefetch(static_cast<const char*>(at) + i);
#else
    (void)at;
    (void)size;
#endif
}

} // namespace

void engine::monitor_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::string_view name;
    switch (pushed_line_name(line, name)) {
    case pushed_line::unreadable:
        log(D_LOG_WARNING, nullptr, sys_, "Bad telegram received: " + std::string(line));
        return;
    case pushed_line::command_error: {
        log(D_LOG_INFO, nullptr, sys_, "Error telegram reveived: " + std::string(line));
        std::shared_ptr<d_object> keep = sys_->weak_from_this().lock();
        std::lock_guard<std::recursive_mutex> lk(mu_);
        add_refused(line);
        return;
    }
    case pushed_line::parameter: break;
    }
    std::shared_ptr<d_object> keep = sys_->weak_from_this().lock();
    std::lock_guard<std::recursive_mutex> lk(mu_);
    monitor_req* found = nullptr;
    std::shared_ptr<monitor_req> m;
    if (last_push_ && last_push_->pushed_next && last_push_->pushed_next_erased == erased_ &&
        last_push_->pushed_next->object->full_name == name) {
        found = last_push_->pushed_next;
        m = std::static_pointer_cast<monitor_req>(found->shared_from_this());
    } else if (auto it = subs_.find(name); it != subs_.end()) {
        m = it->second;
        found = m.get();
        if (last_push_) {
            last_push_->pushed_next = found;
            last_push_->pushed_next_object = found->object;
            last_push_->pushed_next_erased = erased_;
        }
    }
    last_push_ = found;
    // Each push touches another subscription and parameter, mostly the ones
    // learned to follow this one: have them fetched into the cache while this
    // update is parsed and delivered, not when the next line asks for them.
    if (found && found->pushed_next && found->pushed_next_erased == erased_) {
        const auto* next = static_cast<const d_param*>(found->pushed_next_object);
        prefetch(found->pushed_next, sizeof(monitor_req));
        prefetch(&next->full_name, sizeof next->full_name);
        prefetch(&next->cached, sizeof next->cached);
    }
    if (!m) {
        // after an unsubscribe, pushes already under way are expected (and
        // many, after a whole page unsubscribes): no text when nobody logs it
        int level = removed_.count(name) ? D_LOG_DETAIL : D_LOG_WARNING;
        if (log_enabled(level)) log(level, nullptr, sys_, "Parameter '" + std::string(name) + "' is not subscribed");
        return;
    }
    // its add is answered; the list is looked at only then, so that an update
    // costs nothing for the subscriptions still waiting for theirs
    if (m->add_unanswered) add_answered(m);
    m->handle_push(line);
}

d_req* engine::subscribe(d_param* p, unsigned interval_ms, double threshold) {
    std::shared_ptr<monitor_req> m;
    if (std::isnan(threshold)) {
        // Refused before anything is sent; an existing subscription stays as
        // it is. The handle completes once, through the loop.
        auto refused = std::make_shared<monitor_req>(p->shared_from_this());
        refused->state = st_cancel_running;
        boost::asio::post(io(), [refused] {
            refused->result = make_error(D_ERR_PARSE, "Threshold is not a number");
            if (refused->claim()) refused->complete(D_ERR_PARSE, "Threshold is not a number");
        });
        return refused.get();
    }
    {
        std::lock_guard<std::recursive_mutex> lk(mu_);
        link* l = sys_->link.get();
        bool up = connection_state(sys_) == 2;
        auto it = subs_.find(p->full_name);
        if (it == subs_.end()) {
            m = std::make_shared<monitor_req>(p->shared_from_this());
            m->set_interval(interval_ms, threshold);
            m->next_due = now_utc(); // a new subscription polls at once, as a pushed one answers at once
            subs_.emplace(std::string_view(m->object->full_name), m);
            if (up && !l->has_monitor_line()) {
                m->set_poll_mode(true);
                queue_.schedule(m);
            } else if (up) {
                m->set_poll_mode(false);
                m->state = st_running;
                send_add(m);
            }
        } else {
            m = it->second;
            int s = m->state;
            if (s == st_cancel_running)
                m->state = st_running;
            else if (s != st_running)
                m->state = st_queued;
            m->set_interval(interval_ms, threshold);
            if (up && !l->has_monitor_line()) {
                if (!queue_.scheduled(m))
                    queue_.schedule(m);
                else
                    queue_.reorder();
            } else if (up) {
                m->removing = false;
                m->state = st_running;
                send_add(m);
            }
        }
    }
    process();
    return m.get();
}

int engine::unsubscribe(d_param* p) {
    {
        std::lock_guard<std::recursive_mutex> lk(mu_);
        auto it = subs_.find(p->full_name);
        if (it == subs_.end()) return -1;
        std::shared_ptr<monitor_req> m = it->second;
        link* l = sys_->link.get();
        bool up = connection_state(sys_) == 2;
        if (up) {
            if (m->poll_mode) {
                // finished with -26 when it comes to the top of the poll schedule
                m->cancel();
            } else {
                m->state = st_cancel_running;
                m->removing = true;
                removed_.insert(m->object->full_name);
                l->start_request(m);
                m->result = make_error(D_ERR_CANCELED, "Request canceled"); // the value stays as it is
                m->complete(D_ERR_CANCELED, "Request canceled");
            }
        }
        if (!m->poll_mode || !up) {
            queue_.unschedule(m);
            finish_subscription(m);
        }
    }
    process();
    return 0;
}

void engine::drop_subscriptions() {
    std::lock_guard<std::recursive_mutex> lk(mu_);
    link* l = sys_->link.get();
    if (l && l->has_monitor_line() && connection_state(sys_) == 2) {
        // stop the unit's pushes for parameters that are about to go away
        for (auto& [path, m] : subs_) {
            m->state = st_cancel_running;
            m->removing = true;
            l->start_request(m);
        }
    }
    queue_.clear_schedule();
    poll_timer_.cancel();
    for (auto& [path, m] : subs_) {
        if (last_update() == m.get()) last_update() = nullptr;
        if (m->state == st_queued) m->state = st_finished;
        else if (m->state == st_running) m->state = st_cancel_running; // a poll on the line ends with -26
    }
    subs_.clear();
    count_erase();
}

void engine::abandon_model(const std::shared_ptr<void>& old_tree) {
    {
        std::lock_guard<std::recursive_mutex> lk(mu_);
        for (auto& [path, m] : subs_) m->old_tree = old_tree;
        drop_subscriptions();
        std::vector<std::shared_ptr<d_req>> running;
        queue_.for_each([&](const std::shared_ptr<d_req>& r) { r->old_tree = old_tree; });
        queue_.cancel_all(running);
        cancel_on_link(running);
    }
    post_process();
}

void engine::shutdown() {
    drop_subscriptions();
    std::deque<std::shared_ptr<d_req>> pending;
    {
        std::lock_guard<std::recursive_mutex> lk(mu_);
        pending = queue_.take_all();
        alive_.reset();
    }
    if (sys_->link) sys_->link->close();
    // No request is left without its completion, and none gets two.
    for (auto& r : pending) {
        if (r->finished()) continue;
        r->cancel();
        r->end_run();
        r->fail(D_ERR_CANCELED, "Request canceled");
    }
}

void run_sync(const std::shared_ptr<d_req>& r) {
    r->sync = true;
    d_system* sys = r->root.get();
    engine& e = sys->queue();
    e.enqueue(r);
    bool needs_connection = r->type <= D_REQ_EXEC;
    while (r->state != st_finished) {
        std::size_t ran = run_for_wait(r.get(), r->object);
        if (r->state == st_finished) break;
        if (needs_connection && connection_state(sys) == 0) {
            r->result = make_error(D_ERR_NOT_CONNECTED, "Not connected");
            break;
        }
        if (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    e.release(r);
}

} // namespace velic
