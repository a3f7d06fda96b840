// The engine of a system: its request queue under one lock, the poll
// timer, the subscriptions and the calls into the link.
#pragma once

#include "model.h"
#include "monitor.h"
#include "request_queue.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velic {

class link;

class engine {
public:
    explicit engine(d_system* sys);
    ~engine();

    void enqueue(std::shared_ptr<d_req> r);
    // Starts what can run now: the next queued request, else a due poll.
    void process();
    void post_process();
    // d_request_cancel: a waiting request completes with -26 through the
    // loop; a running one too, without waiting for its reply.
    void cancel(d_req* r);
    // A synchronous caller has copied its result: the request may go.
    void release(const std::shared_ptr<d_req>& r);
    // Replaces the system's link (d_tcp_conn, d_serial_conn).
    void set_link(std::shared_ptr<link> l);

    // Called by the link with its own lock released.
    void connection_up();
    void connection_closed();
    void monitor_line(std::string_view line);

    d_req* subscribe(d_param* p, unsigned interval_ms, double threshold);
    int unsubscribe(d_param* p);
    void drop_subscriptions();
    // The model is rebuilt: every pending request is canceled and keeps the
    // old tree alive until it is gone.
    void abandon_model(const std::shared_ptr<void>& old_tree);
    // The system is being deleted: disconnect and drop all requests.
    void shutdown();

private:
    void process_polls(bool waiting);
    // An "(add" goes out on the monitoring line; the unit answers it with a
    // value or an error telegram of that parameter, or with a COMMAND_ERROR
    // when it cannot read it. Lines are answered in order, so a
    // COMMAND_ERROR belongs to the oldest add still without its answer.
    void send_add(const std::shared_ptr<monitor_req>& m);
    void add_refused(std::string_view line);
    // The first update of a subscription answers its add.
    void add_answered(const std::shared_ptr<monitor_req>& m);
    void finish_subscription(const std::shared_ptr<monitor_req>& m);
    void cancel_on_link(const std::vector<std::shared_ptr<d_req>>& running);

    std::recursive_mutex mu_; // re-entrant: callbacks may make requests
    d_system* sys_;
    request_queue queue_;
    // Keyed by a view of the parameter's full name, which the subscription's
    // own reference to the parameter keeps alive: no copy per subscription.
    using subscriptions = std::map<std::string_view, std::shared_ptr<monitor_req>, std::less<>>;
    subscriptions subs_;
    // Where the last pushed update was found. A unit pushes the changes of a
    // round in the same order every round, so the subscription that followed
    // it last time (monitor_req::pushed_next) mostly follows it again: one
    // comparison instead of a walk down the tree. An erase counts in erased_
    // and voids every link learned before it.
    monitor_req* last_push_ = nullptr;
    std::uint32_t erased_ = 0;
    void count_erase();
    std::deque<std::weak_ptr<monitor_req>> awaiting_add_;
    // Parameters unsubscribed on the monitoring line: pushes already on
    // their way are expected, not a fault.
    std::set<std::string, std::less<>> removed_;
    boost::asio::steady_timer poll_timer_;
    std::shared_ptr<bool> alive_; // handlers posted by this engine check it
};

// Connection state of a system as the exports report it: 0, 1 or 2.
int connection_state(d_system* sys);

// Enqueues a synchronous request and drives the loop until it is finished
// or the system is no longer connected (then the result is -25).
void run_sync(const std::shared_ptr<d_req>& r);

} // namespace velic
