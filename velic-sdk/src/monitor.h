// A subscription: a long-lived request that completes once per update.
#pragma once

#include "request.h"

#include <cstdint>

namespace velic {

struct monitor_req : d_req {
    explicit monitor_req(std::shared_ptr<d_object> p);
    ~monitor_req() override;
    void write_telegram(std::string& out) override;
    void handle_reply(std::string_view reply) override;
    void fail(int code, const std::string& text) override;

    void set_interval(unsigned ms, double threshold);
    void set_poll_mode(bool on);
    // An update from the monitoring line.
    void handle_push(std::string_view line);

    bool poll_mode = true;
    bool first_seen = false;
    bool removing = false; // the next monitoring-line telegram is "(remove"
    // An "(add" of it may still wait for its answer in the engine's list;
    // false only when the list holds none of it (engine's lock).
    bool add_unanswered = false;
    // The engine's count of erases when pushed_next was learned.
    std::uint32_t pushed_next_erased = 0;
    std::int64_t interval_us = 50000;
    double threshold = 0;
    stamp_t next_due;
    // The subscription that the unit pushed right after this one, as the
    // engine learned it; valid while no erase came since (engine's lock).
    monitor_req* pushed_next = nullptr;
    const d_object* pushed_next_object = nullptr; // its parameter, to fetch ahead

private:
    void store_update();
};

// Subscription updated last, process-wide.
d_req*& last_update();

} // namespace velic
