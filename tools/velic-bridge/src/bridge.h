// The SDK side of the bridge. Everything that touches the SDK runs on one
// thread (the one that calls run()): the SDK's callbacks arrive there inside
// d_poll, MQTT messages arrive there through the inbox, and publishing goes
// out from there.
#pragma once

#include "codec.h"
#include "config.h"
#include "mqtt_link.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velic_bridge {

struct Stats {
    long long updates_in = 0;      // values from the units
    long long updates_out = 0;     // values published
    long long coalesced = 0;       // values replaced by a newer one before they could go out
    long long dropped = 0;         // results and requests dropped because a bounded queue was full
    long long unit_reconnects = 0; // connections made again after a loss
    long long writes = 0, refused = 0;
};

class Bridge {
public:
    // Takes over the systems load_config made (one per unit, same order).
    Bridge(Config config, std::vector<d_system*> systems);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Until SIGINT/SIGTERM (blocked by the caller, taken through signal_fd);
    // then publishes offline, disconnects and returns 0.
    int run(int signal_fd);

private:
    using clock = std::chrono::steady_clock;
    struct Unit;
    struct Pending {
        MqttLink* link = nullptr; // the connection it goes out on
        std::string payload;
        int qos = 0;
        bool dirty = false;
        bool value = false; // a unit's value (counted in stats)
    };

    // Outbox: retained topics hold their latest payload (sent again after the
    // broker returns); a newer payload replaces one not yet sent. Results go
    // through a bounded queue.
    void put_retained(const std::string& topic, std::string payload, int qos, bool value = false,
                      MqttLink* link = nullptr);
    void put_result(const std::string& topic, std::string payload);
    void flush();

    void poll_units();
    void connect_unit(Unit& u);
    void unit_lost(Unit& u, const std::string& why);
    void set_status(Unit& u, bool online);
    void on_update(Unit& u, d_object* p, const std::string& topic, d_req* req, int code, const char* text);

    void handle(const Event& e);
    void handle_set(Unit& u, const std::string& level, const std::string& payload, std::size_t size);
    void handle_exec(Unit& u, const std::string& level, const std::string& payload, std::size_t size);
    void answer(Unit& u, const std::string& path_level, const json& id, bool ok, const json& value_or_error);
    void publish_stats();
    void shut_down();

    Config config_;
    std::vector<std::unique_ptr<Unit>> units_;
    std::map<std::string, Unit*> by_name_;
    Inbox inbox_;
    std::unique_ptr<MqttLink> mqtt_; // values, results, requests, the bridge's status
    // One connection per unit for its status alone: MQTT gives a connection
    // one last will, and each unit's status needs its own "offline" will.
    std::vector<std::unique_ptr<MqttLink>> status_links_;
    std::string prefix_;

    std::unordered_map<std::string, Pending> retained_;
    std::deque<std::string> dirty_; // topics of retained_ waiting, in order
    std::deque<std::pair<std::string, std::string>> results_;
    bool broker_up_ = false;

    Stats stats_;
    clock::time_point next_stats_;
};

} // namespace velic_bridge
