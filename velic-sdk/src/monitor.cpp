// Subscriptions: pushed updates from the monitoring line, or polls on the
// command line filtered by threshold and equality.
#include "monitor.h"

#include "engine.h"
#include "log.h"
#include "runtime.h"
#include "telegram.h"

#include <cmath>
#include <limits>

namespace velic {

// Keeps one parameter under subscription. In poll mode it reads the parameter on the command line,
// and handle_reply drops replies too close to the cached value. Otherwise it writes the monitoring
// line's add or remove telegram, and handle_push takes the pushed updates. Each kept update goes
// through store_update, which writes the cache, completes the request and records it as the last
// update.
monitor_req::monitor_req(std::shared_ptr<d_object> p) : d_req(D_REQ_MONITOR, std::move(p)), next_due(now_utc()) {}

monitor_req::~monitor_req() {
    // Cleared here so last_update() never points at a destroyed subscription.
    if (last_update() == this) last_update() = nullptr; // d_last_param_update never hands out a freed one
}

void monitor_req::set_interval(unsigned ms, double thr) {
    std::int64_t old = interval_us;
    // Intervals below 50 ms are raised to 50: 20 ms gives 50000 µs, and 200 ms gives 200000.
    interval_us = std::int64_t(std::max<std::uint64_t>(ms, 50) * 1000u);
    // Shifts the pending due time by the change, so going from 50000 to 200000 µs moves it 150000
    // µs later.
    next_due += interval_us - old;
    switch (static_cast<d_param*>(object)->value_kind()) {
    // A negative threshold is none; +infinity is the largest the unit can
    // read (NaN never gets here: it is refused).
    case D_INT: threshold = std::isnan(thr) || thr < 0 ? 0.0 : std::floor(std::min(2147483647.0, thr)); break;
    // NaN or a negative value becomes 0, which means no filter; +infinity is capped at the largest
    // double.
    case D_REAL: threshold = std::isnan(thr) || thr < 0 ? 0.0 : std::min(std::numeric_limits<double>::max(), thr); break;
    default:
        threshold = 0;
        if (thr != 0) log(D_LOG_WARNING, this, object, "Threshold ignored for non-numeric parameter");
    }
}

void monitor_req::set_poll_mode(bool on) {
    // Clearing first_seen makes the first poll after switching always store, with no comparison
    // against the cache.
    if (on) first_seen = false;
    poll_mode = on;
}

void monitor_req::write_telegram(std::string& out) {
    if (poll_mode) return telegram::param_ref(out, object->full_name);
    if (removing) return telegram::remove(out, object->full_name);
    d_value t;
    switch (static_cast<d_param*>(object)->value_kind()) {
    case D_INT: t = make_int(std::int32_t(threshold)); break;
    case D_REAL: t = make_real(threshold); break;
    default: break;
    }
    telegram::add(out, object->full_name, interval_us / 1000, t);
}

void monitor_req::handle_reply(std::string_view reply) {
    auto p = static_cast<d_param*>(object);
    const d_value& old = p->cached;
    d_value fresh = parse_for_type(reply, p->type.get(), now_utc());
    // With an empty cache there is nothing to compare, so the reply is always kept.
    if (old.kind != D_EMPTY) {
        bool drop = false;
        if (old.kind == D_ERROR || fresh.kind == D_ERROR) {
            drop = values_equal(old, fresh);
        } else if (first_seen) {
            switch (p->value_kind()) {
            case D_INT: {
                const std::int32_t* a = std::get_if<std::int32_t>(&old.content);
                const std::int32_t* b = std::get_if<std::int32_t>(&fresh.content);
                // The comparison is done in double so an int32 difference cannot overflow. A drop
                // leaves the cache alone, so the reference stays the last kept value: with cached
                // 10 and threshold 5, replies 11 to 14 are dropped and 15 is kept.
                drop = a && b && (*a == *b || std::fabs(double(*b) - double(*a)) < threshold);
                break;
            }
            case D_REAL: {
                const double* a = std::get_if<double>(&old.content);
                const double* b = std::get_if<double>(&fresh.content);
                // The equality test keeps two equal infinities as a drop, since their difference
                // is NaN and fails the comparison.
                drop = a && b && (*a == *b || threshold > std::fabs(*b - *a));
                break;
            }
            default: drop = values_equal(old, fresh);
            }
        }
        if (drop) {
            // unchanged: no cache write, no callback; pending again
            if (cancel_requested()) {
                state = st_finished;
            } else {
                state = st_queued;
                release_claim();
            }
            return;
        }
    }
    first_seen = true;
    result = std::move(fresh);
    store_update();
}

void monitor_req::handle_push(std::string_view line) {
    // One per thread, so that its strings keep their room from update to update.
    static thread_local monitor_telegram t;
    parse_pushed_telegram(line, t);
    auto p = static_cast<d_param*>(object);
    if (t.code != 0)
        result = make_error(t.code, t.error_text);
    else
        result = parse_for_type(t.value_text, p->type.get(), t.stamp);
    store_update();
}

void monitor_req::store_update() {
    static const std::string success = "Success"; // not made anew for every update
    static_cast<d_param*>(object)->cached = result;
    if (result.kind == D_ERROR)
        complete(result.error_code(), result.error_text());
    else
        complete(0, success);
    last_update() = this;
}

// Unlike the base fail it does not claim first, so the error is always cached and completed.
// complete re-arms the subscription unless it was canceled.
void monitor_req::fail(int code, const std::string& text) {
    result = make_error(code, text);
    store_update();
}

} // namespace velic
