// The request queue of one system: the order of its requests, superseding
// by cancel mode, synchronous requests first, and the poll schedule of its
// subscriptions. No I/O and no lock: the engine holds one around it and
// carries out what it answers.
#pragma once

#include "monitor.h"

#include <deque>
#include <memory>
#include <vector>

namespace velic {

class request_queue {
public:
    request_queue() = default;
    request_queue(const request_queue&) = delete;
    request_queue& operator=(const request_queue&) = delete;
    ~request_queue();

    // Adds a request. A connect or a disconnect first cancels everything
    // before it; requests that were running then are added to
    // `canceled_running`, so that the link can give them up. A synchronous
    // request goes before the waiting asynchronous ones; an asynchronous one
    // supersedes equivalent waiting ones (same type and object) by the
    // cancel mode: 0 none, 1 the last request if equivalent, 2 all.
    void push(std::shared_ptr<d_req> r, int cancel_mode, std::vector<std::shared_ptr<d_req>>& canceled_running);

    struct step {
        enum kind_t { none, dispatch, cancel } kind = none;
        std::shared_ptr<d_req> req;
    };
    // What comes next, front to back: a canceled request to complete, or
    // the first waiting request when `takes(request)` says the link takes
    // it now (it is then marked running). Finished requests are dropped on
    // the way, unless a synchronous caller still holds them. `waiting` tells
    // whether requests wait behind the link (polls then wait too).
    template <class F> step next(F&& takes, bool& waiting);

    // Cancels every request that has not finished; those running are added
    // to `running` for the link.
    void cancel_all(std::vector<std::shared_ptr<d_req>>& running);
    std::deque<std::shared_ptr<d_req>> take_all();
    template <class F> void for_each(F&& f) {
        for (auto& r : queue_) f(r);
    }

    // The poll schedule: subscriptions in poll mode by due time.
    void schedule(const std::shared_ptr<monitor_req>& m);
    void unschedule(const std::shared_ptr<monitor_req>& m);
    bool scheduled(const std::shared_ptr<monitor_req>& m) const;
    void reorder(); // after due times changed
    void clear_schedule() { heap_.clear(); }
    // The subscription due first, or null.
    std::shared_ptr<monitor_req> first_due() const { return heap_.empty() ? nullptr : heap_.front(); }
    void drop_first_due();
    // Marks the first subscription polled at `now`: missed periods are
    // skipped, so its next due time lies in the future.
    void advance_first_due(stamp_t now);

private:
    void link_index(d_req* r);
    void unlink_index(d_req* r);
    void erase_at(std::size_t i);

    std::deque<std::shared_ptr<d_req>> queue_;
    std::vector<std::shared_ptr<monitor_req>> heap_; // min-heap by due time
};

template <class F> request_queue::step request_queue::next(F&& takes, bool& waiting) {
    waiting = false;
    for (std::size_t i = 0; i < queue_.size();) {
        const std::shared_ptr<d_req>& r = queue_[i];
        switch (r->state.load()) {
        case st_queued:
            waiting = true;
            if (!takes(*r)) return {};
            unlink_index(r.get());
            r->state = st_running;
            return {step::dispatch, r};
        case st_canceled:
            unlink_index(r.get());
            // Already being completed: its callback runs and may have come
            // back here through a new request; it finishes when that returns.
            if (r->claimed()) {
                ++i;
                break;
            }
            return {step::cancel, r};
        case st_finished:
            if (r->hold) {
                ++i;
            } else {
                erase_at(i);
            }
            break;
        default: // running on the link: one request at a time
            waiting = i + 1 < queue_.size();
            return {};
        }
    }
    return {};
}

} // namespace velic
