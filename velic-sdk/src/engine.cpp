#include "engine.h"

#include "link.h"
#include "log.h"
#include "runtime.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <thread>

namespace velic {

namespace {

bool due_later(const std::shared_ptr<monitor_req>& a, const std::shared_ptr<monitor_req>& b) {
    return a->next_due > b->next_due; // min-heap on the due time
}

bool equivalent(const d_req& a, const d_req& b) {
    return !a.sync && !b.sync && a.type == b.type && a.object == b.object;
}

} // namespace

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

void engine::enqueue(std::shared_ptr<d_req> r) {
    {
        std::lock_guard<std::recursive_mutex> lk(mu);
        if (r->type == D_REQ_CONNECT)
            for (auto& q : queue_) q->cancel();
        if (r->sync) {
            r->hold = true;
            auto it = queue_.begin();
            while (it != queue_.end() &&
                   ((*it)->sync || (*it)->state == st_running || (*it)->state == st_cancel_running))
                ++it;
            queue_.insert(it, r);
        } else {
            auto& bucket = queued_[{r->type, r->object}];
            switch (cancel_mode()) {
            case 1:
                if (!queue_.empty()) {
                    auto& last = queue_.back();
                    if (last->state == st_queued && equivalent(*last, *r)) last->cancel();
                }
                break;
            case 2:
                for (auto& w : bucket)
                    if (auto q = w.lock(); q && q->state == st_queued) q->cancel();
                bucket.clear();
                break;
            default: break;
            }
            if (bucket.size() >= 16) // keep only those that can still be superseded
                bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                            [](const std::weak_ptr<d_req>& w) {
                                                auto q = w.lock();
                                                return !q || q->state != st_queued;
                                            }),
                             bucket.end());
            bucket.push_back(r);
            queue_.push_back(r);
        }
    }
    process();
}

void engine::post_process() {
    std::weak_ptr<bool> alive = alive_;
    boost::asio::post(io(), [this, alive] {
        if (alive.lock()) process();
    });
}

void engine::process() {
    std::lock_guard<std::recursive_mutex> lk(mu);
    // Completions below run callbacks that may add or finish requests (the
    // lock is re-entrant), so the scan restarts after each of them.
restart:
    for (std::size_t i = 0; i < queue_.size();) {
        std::shared_ptr<d_req> r = queue_[i];
        switch (r->state.load()) {
        case st_queued: {
            link* l = sys_->link.get();
            if (connection_state(sys_) == 0 || (l && l->state() == ls_idle)) {
                if (l) {
                    r->state = st_running;
                    l->start_request(r);
                } else {
                    r->cancel();
                    post_process();
                }
            }
            goto done;
        }
        case st_canceled:
            r->fail(D_ERR_CANCELED, "Request canceled");
            goto restart;
        case st_finished:
            if (!r->hold)
                queue_.erase(queue_.begin() + std::ptrdiff_t(i));
            else
                ++i;
            break;
        default: goto done; // running on the link
        }
    }
    if (queue_.empty()) queued_.clear();
done:
    process_polls();
}

void engine::heap_push(const std::shared_ptr<monitor_req>& m) {
    heap_.push_back(m);
    std::push_heap(heap_.begin(), heap_.end(), due_later);
}

void engine::heap_rebuild() { std::make_heap(heap_.begin(), heap_.end(), due_later); }

void engine::finish_subscription(const std::shared_ptr<monitor_req>& m) {
    if (last_update() == m.get()) last_update() = nullptr;
    auto it = subs_.find(m->object->full_name);
    if (it != subs_.end() && it->second == m) subs_.erase(it);
}

void engine::process_polls() {
    while (!heap_.empty()) {
        std::shared_ptr<monitor_req> top = heap_.front();
        if (top->state == st_canceled) {
            top->result = make_error(D_ERR_CANCELED, "Request canceled");
            top->complete(D_ERR_CANCELED, "Request canceled");
        }
        if (top->state != st_finished) break;
        std::pop_heap(heap_.begin(), heap_.end(), due_later);
        heap_.pop_back();
        finish_subscription(top);
    }
    if (heap_.empty()) return;
    link* l = sys_->link.get();
    if (!l || l->state() != ls_idle) return;
    for (auto& r : queue_)
        if (r->state == st_queued) return; // requests go first
    std::shared_ptr<monitor_req> top = heap_.front();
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
    std::pop_heap(heap_.begin(), heap_.end(), due_later);
    // Missed periods are skipped: the next poll lies in the future.
    std::int64_t behind = now - top->next_due;
    top->next_due += (behind / top->interval_us + 1) * top->interval_us;
    std::push_heap(heap_.begin(), heap_.end(), due_later);
    l->start_request(top);
}

void engine::connection_up() {
    std::lock_guard<std::recursive_mutex> lk(mu);
    heap_.clear();
    link* l = sys_->link.get();
    if (!l) return;
    if (!l->has_monitor_line()) {
        for (auto& [path, m] : subs_) {
            if (m->cancel_requested()) continue;
            m->set_poll_mode(true);
            m->state = st_queued;
            heap_.push_back(m);
        }
        heap_rebuild();
        return;
    }
    for (auto& [path, m] : subs_) {
        if (m->cancel_requested()) continue;
        m->set_poll_mode(false);
        m->removing = false;
        m->state = st_running;
        l->start_request(m);
    }
}

void engine::connection_closed() {
    std::lock_guard<std::recursive_mutex> lk(mu);
    heap_.clear();
    poll_timer_.cancel();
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

void engine::monitor_line(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto quote = line.find('\'');
    if (quote == std::string::npos || quote + 1 >= line.size()) {
        log(D_LOG_WARNING, nullptr, sys_, "Bad telegram received: " + line);
        return;
    }
    auto end = line.find_first_of(" )", quote + 1);
    if (end == std::string::npos || end == quote + 1) {
        log(D_LOG_WARNING, nullptr, sys_, "Bad telegram received: " + line);
        return;
    }
    std::string name = line.substr(quote + 1, end - quote - 1);
    if (name == "COMMAND_ERROR") {
        log(D_LOG_INFO, nullptr, sys_, "Error telegram reveived: " + line);
        return;
    }
    std::lock_guard<std::recursive_mutex> lk(mu);
    auto it = subs_.find(name);
    if (it == subs_.end()) {
        log(D_LOG_WARNING, nullptr, sys_, "Parameter '" + name + "' is not subscribed");
        return;
    }
    std::shared_ptr<monitor_req> m = it->second;
    m->handle_push(line);
}

d_req* engine::subscribe(d_param* p, unsigned interval_ms, double threshold) {
    std::shared_ptr<monitor_req> m;
    {
        std::lock_guard<std::recursive_mutex> lk(mu);
        link* l = sys_->link.get();
        bool up = connection_state(sys_) == 2;
        auto it = subs_.find(p->full_name);
        if (it == subs_.end()) {
            m = std::make_shared<monitor_req>(p->shared_from_this());
            m->set_interval(interval_ms, threshold);
            m->next_due = now_utc(); // a new subscription polls at once, as a pushed one answers at once
            subs_.emplace(p->full_name, m);
            if (up && !l->has_monitor_line()) {
                m->set_poll_mode(true);
                heap_push(m);
            } else if (up) {
                m->set_poll_mode(false);
                m->state = st_running;
                l->start_request(m);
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
                if (std::find(heap_.begin(), heap_.end(), m) == heap_.end()) heap_.push_back(m);
                heap_rebuild();
            } else if (up) {
                m->removing = false;
                m->state = st_running;
                l->start_request(m);
            }
        }
    }
    process();
    return m.get();
}

int engine::unsubscribe(d_param* p) {
    {
        std::lock_guard<std::recursive_mutex> lk(mu);
        auto it = subs_.find(p->full_name);
        if (it == subs_.end()) return -1;
        std::shared_ptr<monitor_req> m = it->second;
        link* l = sys_->link.get();
        if (connection_state(sys_) == 2) {
            if (m->poll_mode) {
                // finished with -26 when it comes to the top of the poll heap
                m->cancel();
            } else {
                m->state = st_cancel_running;
                m->removing = true;
                l->start_request(m);
                m->result = make_error(D_ERR_CANCELED, "Request canceled");
                m->complete(D_ERR_CANCELED, "Request canceled");
            }
        }
        if (!m->poll_mode || connection_state(sys_) != 2) {
            heap_.erase(std::remove(heap_.begin(), heap_.end(), m), heap_.end());
            heap_rebuild();
            finish_subscription(m);
        }
    }
    process();
    return 0;
}

void engine::drop_subscriptions() {
    std::lock_guard<std::recursive_mutex> lk(mu);
    link* l = sys_->link.get();
    if (l && l->has_monitor_line() && connection_state(sys_) == 2) {
        // stop the unit's pushes for parameters that are about to go away
        for (auto& [path, m] : subs_) {
            m->state = st_cancel_running;
            m->removing = true;
            l->start_request(m);
        }
    }
    heap_.clear();
    poll_timer_.cancel();
    for (auto& [path, m] : subs_)
        if (last_update() == m.get()) last_update() = nullptr;
    subs_.clear();
}

void engine::shutdown() {
    drop_subscriptions();
    std::deque<std::shared_ptr<d_req>> pending;
    {
        std::lock_guard<std::recursive_mutex> lk(mu);
        pending.swap(queue_);
        alive_.reset();
    }
    if (sys_->link) sys_->link->close();
    // No request is left without its completion.
    for (auto& r : pending) {
        int s = r->state;
        if (s == st_finished) continue;
        if (s == st_queued || s == st_running) r->cancel();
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
    std::lock_guard<std::recursive_mutex> lk(e.mu);
    r->hold = false;
}

} // namespace velic
