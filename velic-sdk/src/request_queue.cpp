/*
 * Holds pending requests in a deque. Each object also keeps a newest-first list of its queued
 * asynchronous requests, so push can supersede equivalent ones. Subscriptions sit in a heap
 * ordered by next_due, with the earliest at the front. A request leaves the index when it is
 * erased, taken, superseded or found no longer queued.
 */
#include "request_queue.h"

#include <algorithm>

namespace velic {

namespace {

bool due_later(const std::shared_ptr<monitor_req>& a, const std::shared_ptr<monitor_req>& b) {
    // The std heap functions put the largest element first, so comparing with greater puts the
    // earliest due time at the front.
    return a->next_due > b->next_due; // min-heap on the due time
}

bool equivalent(const d_req& a, const d_req& b) {
    return !a.sync && !b.sync && a.type == b.type && a.object == b.object;
}

} // namespace

request_queue::~request_queue() {
    // Unlinking keeps objects' queued_async from pointing at requests the queue no longer holds.
    for (auto& r : queue_) unlink_index(r.get());
}

// Each object keeps its waiting asynchronous requests in a list, newest
// first, so that superseding finds the equivalent ones without scanning
// the queue or keeping a map of every object ever queued.
void request_queue::link_index(d_req* r) {
    if (!r->object || r->sync) return;
    d_req*& head = r->object->queued_async;
    r->older_same_object = head;
    r->newer_same_object = nullptr;
    if (head) head->newer_same_object = r;
    head = r;
}

void request_queue::unlink_index(d_req* r) {
    if (!r->object) return;
    d_req*& head = r->object->queued_async;
    // A request is linked exactly when it is the head or has a newer neighbour; any other request
    // is left alone.
    if (head != r && !r->newer_same_object) return; // not in a list
    if (r->newer_same_object)
        r->newer_same_object->older_same_object = r->older_same_object;
    else
        head = r->older_same_object;
    if (r->older_same_object) r->older_same_object->newer_same_object = r->newer_same_object;
    r->older_same_object = r->newer_same_object = nullptr;
}

void request_queue::erase_at(std::size_t i) {
    unlink_index(queue_[i].get());
    if (i == 0)
        queue_.pop_front();
    else
        queue_.erase(queue_.begin() + std::ptrdiff_t(i));
}

void request_queue::cancel_all(std::vector<std::shared_ptr<d_req>>& running) {
    for (auto& q : queue_) {
        q->cancel();
        // Requests on the link become cancel_running and are collected for the caller to finish,
        // including ones that were already cancel_running.
        if (q->state == st_cancel_running) running.push_back(q);
    }
}

void request_queue::push(std::shared_ptr<d_req> r, int cancel_mode,
                         std::vector<std::shared_ptr<d_req>>& canceled_running) {
    if (r->type == D_REQ_CONNECT || r->type == D_REQ_DISCONNECT) cancel_all(canceled_running);
    if (r->sync) {
        r->hold = true;
        auto it = queue_.begin();
        // Sync requests go after earlier sync ones and those on the link, but before every other
        // queued request. With [running A, sync B, queued C], a new sync D lands between B and C.
        while (it != queue_.end() &&
               ((*it)->sync || (*it)->state == st_running || (*it)->state == st_cancel_running))
            ++it;
        queue_.insert(it, std::move(r));
        return;
    }
    switch (cancel_mode) {
    case 1:
        if (!queue_.empty()) {
            d_req& last = *queue_.back();
            // Mode 1 looks only at the newest entry. The superseded request stays in the deque as
            // canceled but leaves the index.
            if (last.state == st_queued && equivalent(last, *r)) {
                last.cancel();
                unlink_index(&last);
            }
        }
        break;
    // Mode 2 cancels every queued equivalent of the object and prunes entries that have left
    // st_queued.
    case 2:
        if (r->object)
            for (d_req* q = r->object->queued_async; q;) {
                // Saved before unlink_index clears the links.
                d_req* older = q->older_same_object;
                if (q->state != st_queued) {
                    unlink_index(q); // dispatched or canceled meanwhile
                } else if (equivalent(*q, *r)) {
                    q->cancel();
                    unlink_index(q);
                }
                q = older;
            }
        break;
    default: break;
    }
    link_index(r.get());
    queue_.push_back(std::move(r));
}

std::deque<std::shared_ptr<d_req>> request_queue::take_all() {
    for (auto& r : queue_) unlink_index(r.get());
    std::deque<std::shared_ptr<d_req>> out;
    out.swap(queue_);
    return out;
}

void request_queue::schedule(const std::shared_ptr<monitor_req>& m) {
    heap_.push_back(m);
    std::push_heap(heap_.begin(), heap_.end(), due_later);
}

void request_queue::unschedule(const std::shared_ptr<monitor_req>& m) {
    auto it = std::find(heap_.begin(), heap_.end(), m);
    if (it == heap_.end()) return;
    // Erasing from the middle breaks heap order, so the heap is rebuilt.
    heap_.erase(it);
    reorder();
}

bool request_queue::scheduled(const std::shared_ptr<monitor_req>& m) const {
    return std::find(heap_.begin(), heap_.end(), m) != heap_.end();
}

void request_queue::reorder() { std::make_heap(heap_.begin(), heap_.end(), due_later); }

void request_queue::drop_first_due() {
    std::pop_heap(heap_.begin(), heap_.end(), due_later);
    heap_.pop_back();
}

void request_queue::advance_first_due(stamp_t now) {
    std::pop_heap(heap_.begin(), heap_.end(), due_later);
    monitor_req& m = *heap_.back();
    std::int64_t behind = now - m.next_due;
    // Moves the due time to the first slot after now on the same grid. Due 1000, interval 200 and
    // now 1450 give behind 450 and next_due 1600. With now 950, behind is -50, which divides to 0,
    // so next_due becomes 1200.
    m.next_due += (behind / m.interval_us + 1) * m.interval_us;
    std::push_heap(heap_.begin(), heap_.end(), due_later);
}

} // namespace velic
