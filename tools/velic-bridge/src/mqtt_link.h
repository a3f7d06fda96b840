// The broker connection: libmosquitto (Debian's libmosquitto-dev) driven by a
// thread of its own, which connects, reconnects with back-off (trying the
// configured URLs in turn) and hands everything it receives to the SDK
// thread through a bounded inbox. The SDK thread publishes; a publish that
// is not yet written (QoS 0) or not yet acknowledged (QoS 1) counts as in
// flight, so that the bridge can hold back and coalesce instead of letting
// the library queue without bound.
#pragma once

#include "config.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace velic_bridge {

struct Event {
    enum Kind { message, broker_up, broker_down } kind = message;
    std::string topic;
    std::string payload;
    std::size_t size = 0; // the payload's size as received; payload is empty when it was too big
    int link = -1;        // which connection: -1 the bridge's own, else a unit's index
};

// Events for the SDK thread; push wakes it through an eventfd.
class Inbox {
public:
    static constexpr std::size_t limit = 4096;            // events
    static constexpr std::size_t byte_limit = 8u << 20;   // bytes of payload
    Inbox();
    ~Inbox();
    // False (and the event dropped) when full; broker events always fit.
    bool push(Event e);
    std::deque<Event> take();
    int fd() const { return fd_; }
    void clear_wakeup();

private:
    std::mutex mutex_;
    std::deque<Event> events_;
    std::size_t bytes_ = 0;
    int fd_ = -1;
};

class MqttLink {
public:
    // Largest payload passed on; bigger ones arrive as an event without payload.
    static constexpr std::size_t max_payload = 65536;

    // One connection: client_id, will_topic the topic its last will sets to
    // "offline", link the number its events carry.
    MqttLink(const BrokerConfig& config, const std::string& client_id, const std::string& will_topic,
             std::vector<std::string> subscriptions, Inbox& inbox, int link);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    void start();
    // Sends DISCONNECT (no last will then) and ends the thread.
    void stop();

    bool connected() const { return connected_; }
    // From the SDK thread. False when the library refuses (not connected).
    bool publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    int in_flight() const { return in_flight_; }
    long long reconnects() const { return reconnects_; }
    long long inbox_drops() const { return inbox_drops_; }

private:
    void run();
    bool wait_for(double seconds); // false when stop() was asked
    static void on_connect(mosquitto*, void* self, int rc);
    static void on_disconnect(mosquitto*, void* self, int rc);
    static void on_publish(mosquitto*, void* self, int mid);
    static void on_message(mosquitto*, void* self, const mosquitto_message* m);
    static void on_log(mosquitto*, void* self, int level, const char* text);

    BrokerConfig config_;
    std::string name_; // for log lines: "" for the bridge's own connection
    int link_;
    std::vector<std::string> subscriptions_;
    Inbox& inbox_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<bool> ever_connected_{false};
    std::atomic<bool> session_{false}; // the broker accepted the current connection
    std::atomic<int> in_flight_{0};
    std::atomic<long long> reconnects_{0};
    std::atomic<long long> inbox_drops_{0};
    std::chrono::steady_clock::time_point last_drop_log_{};
};

} // namespace velic_bridge
