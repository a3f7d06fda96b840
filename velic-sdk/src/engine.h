// The per-system request queue, the subscriptions and the synchronous wait.
#pragma once

#include "model.h"
#include "request.h"

#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velic {

class link;

// A subscription: a long-lived request that completes once per update.
struct monitor_req : d_req {
    explicit monitor_req(std::shared_ptr<d_object> p);
    void write_telegram(std::string& out) override;
    void handle_reply(std::string_view reply) override;
    void fail(int code, const std::string& text) override;

    void set_interval(unsigned ms, double threshold);
    void set_poll_mode(bool on);
    // An update from the monitoring line.
    void handle_push(const std::string& line);

    bool poll_mode = true;
    bool first_seen = false;
    bool removing = false; // the next monitoring-line telegram is "(remove"
    std::int64_t interval_us = 50000;
    double threshold = 0;
    stamp_t next_due;

private:
    void store_update();
};

class engine {
public:
    explicit engine(d_system* sys);
    ~engine();

    void enqueue(std::shared_ptr<d_req> r);
    // Starts what can run now: the next queued request, else a due poll.
    void process();
    void post_process();

    // Called by the link with its own lock released.
    void connection_up();
    void connection_closed();
    void monitor_line(const std::string& line);

    d_req* subscribe(d_param* p, unsigned interval_ms, double threshold);
    int unsubscribe(d_param* p);
    void drop_subscriptions();
    // The system is being deleted: disconnect and drop all requests.
    void shutdown();

    std::recursive_mutex mu;

private:
    void process_polls();
    void finish_subscription(const std::shared_ptr<monitor_req>& m);
    void heap_push(const std::shared_ptr<monitor_req>& m);
    void heap_rebuild();

    struct key_hash {
        std::size_t operator()(const std::pair<int, const d_object*>& k) const {
            return std::hash<const void*>()(k.second) ^ std::size_t(k.first);
        }
    };

    d_system* sys_;
    std::deque<std::shared_ptr<d_req>> queue_;
    // Queued asynchronous requests by (type, object), so that superseding all
    // equivalent ones does not scan the whole queue.
    std::unordered_map<std::pair<int, const d_object*>, std::vector<std::weak_ptr<d_req>>, key_hash> queued_;
    std::map<std::string, std::shared_ptr<monitor_req>> subs_;
    std::vector<std::shared_ptr<monitor_req>> heap_; // poll mode, min-heap by due time
    boost::asio::steady_timer poll_timer_;
    std::shared_ptr<bool> alive_; // handlers posted by this engine check it
};

// Connection state of a system as the exports report it: 0, 1 or 2.
int connection_state(d_system* sys);

// Enqueues a synchronous request and drives the loop until it is finished
// or the system is no longer connected (then the result is -25).
void run_sync(const std::shared_ptr<d_req>& r);

// Subscription updated last, process-wide.
d_req*& last_update();

} // namespace velic
