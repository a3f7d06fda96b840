/*
 * Two cooperating pieces. Inbox is a mutex-guarded queue with an eventfd: the MQTT thread pushes
 * events, and the SDK thread waits on the fd, calls `clear_wakeup`, then `take`. MqttLink owns one
 * mosquitto client; `start` spawns a thread that runs `run()`, which connects to the URLs in turn
 * with back-off and drives `mosquitto_loop`. The static callbacks run on that thread, update
 * `connected_` and `in_flight_`, and push `broker_up`, `broker_down` and message events. `stop`
 * sets `quit_` under the mutex, wakes any back-off wait and joins the thread.
 */
#include "mqtt_link.h"

#include "log.h"

#include <mosquitto.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace velic_bridge {

Inbox::Inbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot make an eventfd");
}

Inbox::~Inbox() { close(fd_); }

bool Inbox::push(Event e) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only message events are bounded, by count and by total payload bytes; broker up and down
        // events always get in, so state changes are never dropped.
        if (e.kind == Event::message &&
            (events_.size() >= limit || bytes_ + e.payload.size() > byte_limit))
            return false;
        bytes_ += e.payload.size();
        events_.push_back(std::move(e));
    }
    std::uint64_t one = 1;
    // Adds 1 to the eventfd counter; several pushes before a read still wake the reader only once,
    // and the result of the nonblocking write is ignored.
    [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
    return true;
}

std::deque<Event> Inbox::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Event> out;
    out.swap(events_);
    // Every payload was handed out, so the byte count starts again from zero.
    bytes_ = 0;
    return out;
}

void Inbox::clear_wakeup() {
    std::uint64_t count;
    // Reading an eventfd returns its counter and resets it to zero; when it is already zero the
    // nonblocking read fails, and that is ignored.
    [[maybe_unused]] auto n = read(fd_, &count, sizeof count);
}

MqttLink::MqttLink(const BrokerConfig& config, const std::string& client_id, const std::string& will_topic,
                   std::vector<std::string> subscriptions, Inbox& inbox, int link)
    : config_(config), name_(client_id == config.client_id ? "" : " (" + client_id + ")"), link_(link),
      subscriptions_(std::move(subscriptions)), inbox_(inbox) {
    mosquitto_lib_init();
    // Clean session; `this` is the userdata that each static callback casts back.
    mosq_ = mosquitto_new(client_id.c_str(), true, this);
    if (!mosq_) throw std::runtime_error("cannot make an MQTT client");
    // Publishing comes from the SDK thread while this one runs the loop.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, on_connect);
    mosquitto_disconnect_callback_set(mosq_, on_disconnect);
    mosquitto_publish_callback_set(mosq_, on_publish);
    mosquitto_message_callback_set(mosq_, on_message);
    mosquitto_log_callback_set(mosq_, on_log);
    if (!config_.username.empty())
        mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                  config_.password.empty() ? nullptr : config_.password.c_str());
    // Payload "offline" (7 bytes), QoS 1, retained.
    mosquitto_will_set(mosq_, will_topic.c_str(), 7, "offline", 1, true);
    // Whether TLS is used follows the first URL; without a ca_file the system certificate
    // directory is used.
    if (config_.urls.front().tls) {
        int rc = mosquitto_tls_set(mosq_, config_.ca_file.empty() ? nullptr : config_.ca_file.c_str(),
                                   config_.ca_file.empty() ? "/etc/ssl/certs" : nullptr,
                                   config_.cert_file.empty() ? nullptr : config_.cert_file.c_str(),
                                   config_.key_file.empty() ? nullptr : config_.key_file.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(std::string("cannot set up TLS: ") + mosquitto_strerror(rc));
    }
}

MqttLink::~MqttLink() {
    stop();
    mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
}

void MqttLink::start() { thread_ = std::thread([this] { run(); }); }

void MqttLink::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call, such as the destructor's after an explicit `stop`, returns here once the
        // thread is joined.
        if (quit_ && !thread_.joinable()) return;
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool MqttLink::wait_for(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `wait_for` with a predicate returns the predicate, so this is true after a full timeout and
    // false as soon as `quit_` is set.
    return !wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return quit_; });
}

bool MqttLink::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
    if (!connected_) return false;
    // Counted before the call because `on_publish` may run on the loop thread before
    // `mosquitto_publish` returns.
    ++in_flight_;
    int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        --in_flight_;
        return false;
    }
    return true;
}

void MqttLink::run() {
    // The delay doubles after each wait up to 30 s: 0.5, 1, 2, 4, 8, 16, 30, 30 …
    double backoff = 0.5;
    std::size_t next_url = 0;
    bool warned = false; // one warning per streak of failed attempts
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_) break;
        }
        // Cycles through the URLs; with two URLs the attempts go 0, 1, 0, 1 …
        const BrokerUrl& url = config_.urls[next_url++ % config_.urls.size()];
        log(Level::info, "connecting to the broker at " + url.text + name_);
        // Cleared so that after the loop it tells whether `on_connect` accepted this attempt.
        session_ = false;
        int rc = mosquitto_connect(mosq_, url.host.c_str(), url.port, 30);
        if (rc == MOSQ_ERR_SUCCESS) {
            bool quitting = false;
            // Runs until the connection ends or stop() is asked.
            while (rc == MOSQ_ERR_SUCCESS) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    quitting = quit_;
                }
                if (quitting) break;
                // A 100 ms timeout keeps the check of `quit_` above running about ten times a
                // second.
                rc = mosquitto_loop(mosq_, 100, 1);
            }
            if (quitting) {
                mosquitto_disconnect(mosq_);
                // Write the DISCONNECT out before the socket closes.
                for (int n = 0; n < 10 && mosquitto_loop(mosq_, 20, 1) == MOSQ_ERR_SUCCESS; ++n) {
                }
                break;
            }
            // The exchange makes sure one `broker_down` is sent per connection, whether or not
            // `on_disconnect` already sent it.
            if (connected_.exchange(false)) inbox_.push(Event{Event::broker_down, {}, {}, 0, link_});
            in_flight_ = 0; // unwritten QoS 0 packets went with the socket
            // Only after an accepted session are the back-off and the warning reset, so a fresh
            // outage retries after 0.5 s and is logged again.
            if (session_) {
                log(Level::warning, "lost the broker at " + url.text + name_ + ": " + mosquitto_strerror(rc) + "; reconnecting");
                backoff = 0.5;
                warned = false;
            }
        } else if (!warned) {
            log(Level::warning, "cannot connect to the broker at " + url.text + name_ + ": " + mosquitto_strerror(rc) +
                                    (rc == MOSQ_ERR_ERRNO ? std::string(" (") + std::strerror(errno) + ")" : "") +
                                    "; trying again with back-off");
            warned = true;
        }
        if (!wait_for(backoff)) break;
        backoff = std::min(backoff * 2, 30.0);
    }
    // Covers the break paths, so `publish` refuses once the thread has ended.
    connected_ = false;
}

void MqttLink::on_connect(mosquitto* m, void* self_, int rc) {
    auto* self = static_cast<MqttLink*>(self_);
    if (rc != 0) {
        log(Level::warning, std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    // Subscriptions are made again on every connect because the clean session drops them.
    for (const std::string& topic : self->subscriptions_) mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
    // Counts every accepted connection after the first.
    if (self->ever_connected_.exchange(true)) ++self->reconnects_;
    self->session_ = true;
    self->connected_ = true;
    // The bridge's own connection is logged at notice, and unit links at info, which shows only
    // when verbose.
    log(self->link_ < 0 ? Level::notice : Level::info, "connected to the broker" + self->name_);
    self->inbox_.push(Event{Event::broker_up, {}, {}, 0, self->link_});
}

void MqttLink::on_disconnect(mosquitto*, void* self_, int) {
    auto* self = static_cast<MqttLink*>(self_);
    if (self->connected_.exchange(false)) self->inbox_.push(Event{Event::broker_down, {}, {}, 0, self->link_});
}

void MqttLink::on_publish(mosquitto*, void* self_, int) {
    auto* self = static_cast<MqttLink*>(self_);
    // The compare-exchange loop stops at zero, so an acknowledgement arriving after `run()`
    // cleared the count cannot drive it negative.
    int n = self->in_flight_.load();
    while (n > 0 && !self->in_flight_.compare_exchange_weak(n, n - 1)) {
    }
}

void MqttLink::on_message(mosquitto*, void* self_, const mosquitto_message* m) {
    auto* self = static_cast<MqttLink*>(self_);
    Event e;
    e.topic = m->topic ? m->topic : "";
    e.link = self->link_;
    // A negative length is taken as 0; a payload larger than `max_payload` is left empty, but its
    // size is kept so the receiver can tell it was too big.
    e.size = std::size_t(std::max(m->payloadlen, 0));
    if (e.size <= max_payload) e.payload.assign(static_cast<const char*>(m->payload), e.size);
    if (!self->inbox_.push(std::move(e))) {
        ++self->inbox_drops_;
        auto now = std::chrono::steady_clock::now();
        // Warnings about drops are limited to one per second, while `inbox_drops_` still counts
        // each one; the default `last_drop_log_` lets the first drop log.
        if (now - self->last_drop_log_ > std::chrono::seconds(1)) {
            self->last_drop_log_ = now;
            log(Level::warning, "too many requests waiting; dropped one on " + std::string(m->topic ? m->topic : "") +
                                    " (" + std::to_string(self->inbox_drops_.load()) + " so far)");
        }
    }
}

void MqttLink::on_log(mosquitto*, void*, int level, const char* text) {
    // Only the library's error, warning and notice messages are passed on, and only when verbose.
    if (!verbose() || !(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING | MOSQ_LOG_NOTICE))) return;
    log(Level::info, std::string("mqtt: ") + (text ? text : ""));
}

} // namespace velic_bridge
