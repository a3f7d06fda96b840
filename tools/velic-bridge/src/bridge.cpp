/*
 * Connects a set of units, driven through the SDK's asynchronous requests, to an MQTT broker.
 * Subscribed unit parameters are published as retained JSON values, and set or exec requests
 * arriving on PREFIX/UNIT/set|exec/LEVEL are answered on PREFIX/UNIT/result/LEVEL. One thread runs
 * everything in `run`: each loop polls the SDK, advances each unit's offline/connecting/online
 * state machine, handles broker events and then flushes queued output. Retained topics are
 * coalesced in `retained_` with the `dirty_` queue, while results wait in a bounded FIFO. SDK
 * answers reach their handlers through the file-wide `g_handlers` map, keyed by request.
 */
#include "bridge.h"

#include "log.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace velic_bridge {

namespace {

// Unwritten or unacknowledged publishes beyond which the bridge holds back
// and coalesces; with the size limits of payloads this bounds the memory the
// MQTT library can take.
constexpr int max_in_flight = 1000;
// Results waiting for the broker; older ones are dropped (and counted) first.
constexpr std::size_t max_results = 1000;
// Writes and commands queued for one unit.
constexpr int max_busy = 64;

using Handler = std::function<void(d_req*, int, const char*)>;
// Shared by every request the SDK reports. Subscription handlers are stored directly and stay for
// good. Entries made by `track_once` remove themselves before they run.
std::unordered_map<d_req*, Handler> g_handlers; // one-shot requests, and subscriptions for good

// Installed as the SDK's request callback in the constructor. Answers for requests with no entry
// are ignored, and a null text is passed on as an empty string.
void on_request(d_req* req, int code, const char* text) {
    auto it = g_handlers.find(req);
    if (it == g_handlers.end()) return;
    // The copy keeps the function object alive while a one-shot handler erases its own map entry
    // during the call.
    Handler handler = it->second; // the handler may end the entry
    handler(req, code, text ? text : "");
}

// A null request, which the SDK returns when it refuses, registers nothing, so callers must answer
// that case themselves. Because the entry is erased before the handler runs, the handler may start
// and track a new request, as the set-then-get chain does.
void track_once(d_req* req, Handler handler) {
    if (!req) return;
    g_handlers[req] = [handler = std::move(handler)](d_req* r, int code, const char* text) {
        g_handlers.erase(r);
        handler(r, code, text);
    };
}

// Maps SDK levels as follows: D_LOG_ERROR and above become errors, D_LOG_WARNING becomes a
// warning, and everything else is debug, which is dropped unless verbose.
void on_sdk_log(int level, d_req*, d_object*, const char* message) {
    Level l = level >= D_LOG_ERROR ? Level::error : level == D_LOG_WARNING ? Level::warning : Level::debug;
    if (l == Level::debug && !verbose()) return;
    log(l, std::string("sdk: ") + (message ? message : ""));
}

// Used as the error code when a path is not in the unit's writable or commands list.
const int access_denied = -22; // "no access" in the unit's error table

} // namespace

// One configured unit. `connect_unit` moves it from offline to connecting, the connect answer
// moves it to online, and `unit_lost` returns it to offline with a scheduled retry. `busy` counts
// writes and commands still awaiting an answer.
struct Bridge::Unit {
    UnitConfig cfg;
    d_system* sys = nullptr;
    std::string base; // prefix/name
    std::size_t index = 0;
    enum State { offline, connecting, online } state = offline;
    // The default value lies in the past, so the first `poll_units` connects at once.
    clock::time_point next_attempt{};
    clock::time_point connect_started{};
    d_req* connect_req = nullptr;
    // Seconds until the next attempt. It doubles after each failed attempt and is capped at 30,
    // giving 0.5, 1, 2, 4, 8, 16, 30, 30.
    double backoff = 0.5;
    // Set after the first success, so later successes count as reconnects in the stats.
    bool was_online = false;
    bool failing = false; // a failed attempt was logged; the next ones are not
    int busy = 0;
    // The unit answers polls instead of pushing: time stamps are local times
    // of receipt then, so the bridge stamps them itself in UTC.
    bool polled() const { return cfg.serial || cfg.mon_port == 0; }
};

// `systems` must hold at least one entry per configured unit, and the destructor deletes them. The
// callbacks are installed before any request is made, so no answer can arrive unrouted.
Bridge::Bridge(Config config, std::vector<d_system*> systems) : config_(std::move(config)) {
    prefix_ = config_.broker.prefix;
    d_set_log_callback(on_sdk_log);
    d_set_log_level(verbose() ? D_LOG_INFO : D_LOG_WARNING);
    d_set_req_callback(on_request);
    // Every accepted write is sent and answered; max_busy bounds them.
    d_set_req_cancel_mode(0);

    // Each unit adds two wildcard subscriptions on the main link.
    std::vector<std::string> subscriptions;
    for (std::size_t n = 0; n < config_.units.size(); ++n) {
        auto u = std::make_unique<Unit>();
        u->cfg = config_.units[n];
        u->sys = systems[n];
        u->base = prefix_ + "/" + u->cfg.name;
        u->index = n;
        subscriptions.push_back(u->base + "/set/+");
        subscriptions.push_back(u->base + "/exec/+");
        // `Unit` objects live behind `unique_ptr`, so the raw pointers held here and in the
        // handler lambdas stay valid as `units_` grows.
        by_name_[u->cfg.name] = u.get();
        units_.push_back(std::move(u));
    }
    // The main link is tagged -1, so `handle` can tell its events from those of the status links,
    // which carry their unit index.
    mqtt_ = std::make_unique<MqttLink>(config_.broker, config_.broker.client_id, prefix_ + "/bridge/status",
                                       subscriptions, inbox_, -1);
    // Each unit gets its own connection, with its own client id and status topic and no
    // subscriptions, all feeding the same inbox.
    for (std::size_t n = 0; n < units_.size(); ++n)
        status_links_.push_back(std::make_unique<MqttLink>(config_.broker,
                                                           config_.broker.client_id + "-" + units_[n]->cfg.name,
                                                           units_[n]->base + "/status", std::vector<std::string>{},
                                                           inbox_, int(n)));

    // Retained state first known to the broker: the bridge and every unit
    // offline, until they are not.
    put_retained(prefix_ + "/bridge/status", "online", 1);
    // Each unit starts as retained offline. Each publish entry becomes a subscription whose
    // handler stays registered, since it fires on every update.
    for (auto& u : units_) {
        set_status(*u, false);
        for (const Publish& p : u->cfg.publish) {
            d_object* o = d_find_object(reinterpret_cast<d_object*>(u->sys), p.path.c_str());
            std::string topic = u->base + "/value/" + topic_encode(p.path);
            Unit* unit = u.get();
            // A handler is stored only when the SDK returns a request.
            d_req* req = d_subscribe_param(o, p.interval_ms, p.threshold);
            if (req)
                g_handlers[req] = [this, unit, o, topic](d_req* r, int code, const char* text) {
                    on_update(*unit, o, topic, r, code, text);
                };
        }
    }
}

// The links are stopped first so no events or publishes follow. The SDK systems are deleted next,
// and only then are the callbacks and handlers cleared.
Bridge::~Bridge() {
    mqtt_.reset();
    status_links_.clear();
    for (auto& u : units_) d_system_delete(u->sys);
    d_set_req_callback(nullptr);
    d_set_log_callback(nullptr);
    g_handlers.clear();
}

// Holds one pending entry per topic. A topic already waiting has its payload replaced in place,
// and a value is counted as coalesced. Otherwise the topic is queued once in `dirty_`. For
// example, three updates of one topic before a flush give one publish and add 2 to coalesced. The
// link defaults to the main one.
void Bridge::put_retained(const std::string& topic, std::string payload, int qos, bool value, MqttLink* link) {
    Pending& p = retained_[topic];
    p.link = link ? link : mqtt_.get();
    if (p.dirty) {
        if (value) ++stats_.coalesced;
    } else {
        p.dirty = true;
        dirty_.push_back(topic);
    }
    p.payload = std::move(payload);
    p.qos = qos;
    p.value = value;
}

// A bounded FIFO. Once 1000 results wait, each new one pushes out the oldest and counts a drop.
void Bridge::put_result(const std::string& topic, std::string payload) {
    if (results_.size() >= max_results) {
        results_.pop_front();
        ++stats_.dropped;
        log(Level::warning, "the broker takes too long: dropped the oldest waiting result");
    }
    results_.emplace_back(topic, std::move(payload));
}

// Results go first, while the main link has room; a refused publish stops the pass and is retried
// on the next loop. Retained topics then go out in the order they became dirty.
void Bridge::flush() {
    while (!results_.empty() && mqtt_->in_flight() < max_in_flight) {
        auto& r = results_.front();
        if (!mqtt_->publish(r.first, r.second, 1, false)) break;
        results_.pop_front();
    }
    while (!dirty_.empty()) {
        auto it = retained_.find(dirty_.front());
        // A queued topic that has no entry is skipped.
        if (it == retained_.end()) {
            dirty_.pop_front();
            continue;
        }
        Pending& p = it->second;
        // While the bridge's own connection is down, values wait here and
        // newer ones replace them.
        if (!mqtt_->connected()) return;
        if (p.link->in_flight() >= max_in_flight) return;
        // A connection that is down gets all its topics again when it is back.
        if (p.link->connected() && !p.link->publish(it->first, p.payload, p.qos, true)) return;
        // Only values actually handed to a connected link are counted as sent.
        if (p.link->connected() && p.value) ++stats_.updates_out;
        p.dirty = false;
        dirty_.pop_front();
    }
}

// Published on the unit's own status link with QoS 1, and never counted as a coalesced value.
void Bridge::set_status(Unit& u, bool online) {
    put_retained(u.base + "/status", online ? "online" : "offline", 1, false, status_links_.at(u.index).get());
}

// A setup result of D_ERR_BUSY is not treated as a failure. The connect answer is ignored once the
// unit has left the connecting state. A success resets the back-off and the failure-logging flag.
void Bridge::connect_unit(Unit& u) {
    int rc = u.cfg.serial ? d_serial_conn(u.sys, u.cfg.port.c_str(), u.cfg.baud, u.cfg.settings.c_str())
                          : d_tcp_conn(u.sys, u.cfg.host.c_str(), u.cfg.cmd_port, u.cfg.mon_port);
    if (rc != 0 && rc != D_ERR_BUSY) {
        unit_lost(u, "cannot set up the link (error " + std::to_string(rc) + ")");
        return;
    }
    log(Level::info, u.cfg.name + ": connecting to " + u.cfg.link_text());
    u.state = Unit::connecting;
    u.connect_started = clock::now();
    u.connect_req = d_connect_async(u.sys);
    Unit* unit = &u;
    track_once(u.connect_req, [this, unit](d_req*, int code, const char* text) {
        unit->connect_req = nullptr;
        // Covers a late answer arriving after a timeout or loss has already moved the unit on.
        if (unit->state != Unit::connecting) return;
        if (code != 0) {
            unit_lost(*unit, "error " + std::to_string(code) + ": " + text);
            return;
        }
        unit->state = Unit::online;
        unit->backoff = 0.5;
        unit->failing = false;
        if (unit->was_online) ++stats_.unit_reconnects;
        unit->was_online = true;
        log(Level::notice, unit->cfg.name + ": connected to " + unit->cfg.link_text());
        set_status(*unit, true);
    });
}

// Logs once per outage. Losing an online unit always logs and resets the back-off, so its first
// retry comes after 0.5 s. Repeated failed attempts log only the first. For example, a unit lost
// while online has its next attempt at now+0.5 s, with the back-off then set to 1.
void Bridge::unit_lost(Unit& u, const std::string& why) {
    bool was = u.state == Unit::online;
    if (was) {
        log(Level::warning, u.cfg.name + ": lost the unit at " + u.cfg.link_text() + ": " + why + "; reconnecting");
        set_status(u, false);
        u.backoff = 0.5;
    } else if (!u.failing) {
        log(Level::warning, u.cfg.name + ": cannot connect to " + u.cfg.link_text() + ": " + why +
                                "; trying again with back-off");
        u.failing = true;
    }
    u.state = Unit::offline;
    // Cancels the pending connect and drops its handler, so a stale answer can never run.
    if (u.connect_req) {
        d_request_cancel(u.connect_req);
        g_handlers.erase(u.connect_req);
        u.connect_req = nullptr;
    }
    u.next_attempt = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(u.backoff));
    u.backoff = std::min(u.backoff * 2, 30.0);
}

// Runs once per loop iteration and drives the state transitions by time and by the SDK's
// connection state.
void Bridge::poll_units() {
    auto now = clock::now();
    for (auto& u : units_) {
        switch (u->state) {
        case Unit::offline:
            if (now >= u->next_attempt) connect_unit(*u);
            break;
        case Unit::connecting:
            // The SDK has its own limits; a unit that says nothing at all
            // should not hold the bridge for them.
            if (now - u->connect_started > std::chrono::seconds(15)) unit_lost(*u, "no answer within 15 s");
            break;
        case Unit::online:
            // A connection state of 0 is treated as a closed link.
            if (d_connection_state(u->sys) == 0) unit_lost(*u, "the connection closed");
            break;
        }
    }
}

void Bridge::on_update(Unit& u, d_object*, const std::string& topic, d_req* req, int code, const char* text) {
    // A closed connection and our own unsubscribe are no values: the
    // status tells of the first, fresh values follow the reconnect.
    if (code == D_ERR_NOT_CONNECTED || code == D_ERR_CANCELED) return;
    if (u.state != Unit::online && d_connection_state(u.sys) != 2) return;
    ++stats_.updates_in;
    const d_value* v = d_request_result(req);
    // With no value or a negative stamp, the local time is used. Polled units always use local
    // time.
    long long stamp = v ? d_value_timestamp(v) : -1;
    if (stamp < 0 || u.polled()) stamp = now_ms();
    json out;
    // A proper value goes under "value". An error value carries the unit's own code and text.
    // Anything else carries the request's code and text.
    if (code == 0 && v && d_value_type(v) != D_ERROR)
        out["value"] = value_json(v);
    else if (v && d_value_type(v) == D_ERROR)
        out["error"] = error_json(d_value_error_code(v), d_value_error_text(v) ? d_value_error_text(v) : "");
    else
        out["error"] = error_json(code, text);
    out["time"] = utc_time(stamp);
    // Published with QoS 0 and marked as a value, so replaced updates are counted as coalesced.
    put_retained(topic, dump(out), 0, true);
}

// Every refusal goes through here and is counted. Results are queued in the FIFO, not retained.
void Bridge::answer(Unit& u, const std::string& path_level, const json& id, bool ok, const json& value_or_error) {
    json out;
    out["id"] = id;
    out["ok"] = ok;
    out[ok ? "value" : "error"] = value_or_error;
    if (!ok) ++stats_.refused;
    put_result(u.base + "/result/" + path_level, dump(out));
}

namespace {

// The common checks of a set or exec payload: size, JSON, an object with
// only the known keys, an id that is a string, number or null.
bool read_request(const std::string& payload, std::size_t size, const std::vector<std::string>& keys, json& request,
                  json& id, std::string& why) {
    // `id` is reset first, so a payload that fails to parse is answered with a null id. The id is
    // read before the unknown-key check, so that refusal still carries it. For example,
    // {"id":7,"value":1,"x":2} is refused with id 7 and the text unknown key "x".
    id = nullptr;
    if (size > MqttLink::max_payload) {
        why = "payload too large (" + std::to_string(size) + " bytes, at most " +
              std::to_string(MqttLink::max_payload) + ")";
        return false;
    }
    // Parsing without exceptions yields a discarded value on invalid JSON.
    request = json::parse(payload, nullptr, false);
    if (request.is_discarded()) return why = "the payload is not JSON", false;
    if (!request.is_object()) return why = "the payload is not a JSON object", false;
    if (auto it = request.find("id"); it != request.end()) {
        if (!(it->is_string() || it->is_number() || it->is_null())) return why = "\"id\" must be a string, number or null", false;
        id = *it;
    }
    for (auto& [key, value] : request.items())
        if (key != "id" && std::find(keys.begin(), keys.end(), key) == keys.end())
            return why = "unknown key \"" + key + "\"", false;
    return true;
}

} // namespace

// The checks run in order: payload shape, permission, value type against the parameter, online,
// and busy limit. After a successful set, the value is read back and the reply reports it.
void Bridge::handle_set(Unit& u, const std::string& level, const std::string& payload, std::size_t size) {
    json request, id;
    std::string why;
    auto path = topic_decode(level);
    if (!read_request(payload, size, {"value"}, request, id, why))
        return answer(u, level, id, false, error_json(D_ERR_PARSE, why));
    // This answer uses the raw level, because the path may not have decoded.
    if (!path || !u.cfg.writable.count(*path))
        return answer(u, level, id, false,
                      error_json(access_denied, "'" + (path ? *path : level) + "' is not writable through the bridge"));
    // Later answers use the level re-encoded from the decoded path.
    std::string result_level = topic_encode(*path);
    if (!request.contains("value")) return answer(u, result_level, id, false, error_json(D_ERR_PARSE, "no \"value\""));
    d_object* p = d_find_object(reinterpret_cast<d_object*>(u.sys), path->c_str());
    SdkValue value = value_from_json(d_param_type(p), request["value"], why);
    if (!value) return answer(u, result_level, id, false, error_json(D_ERR_PARSE, *path + ": " + why));
    if (u.state != Unit::online) return answer(u, result_level, id, false, error_json(D_ERR_NOT_CONNECTED, "Not connected"));
    if (u.busy >= max_busy)
        return answer(u, result_level, id, false,
                      error_json(D_ERR_BUSY, "too many writes and commands waiting for " + u.cfg.name));
    log(Level::info, u.cfg.name + ": set " + *path + " = " + dump(request["value"]));
    d_req* req = d_set_param_async(p, value.get());
    if (!req) return answer(u, result_level, id, false, error_json(D_ERR_PARSE, "the SDK refused the value"));
    ++stats_.writes;
    ++u.busy;
    Unit* unit = &u;
    track_once(req, [this, unit, p, id, result_level](d_req*, int code, const char* text) {
        // Negative codes are failures. A positive code is a unit warning, passed on as "status" in
        // the final answer.
        if (code < 0) {
            --unit->busy;
            return answer(*unit, result_level, id, false, error_json(code, text));
        }
        // The unit may keep another value than the one sent (a limit): the
        // answer is what it now has.
        d_req* get = d_get_param_async(p);
        if (!get) {
            --unit->busy;
            return answer(*unit, result_level, id, false, error_json(D_ERR_NOT_CONNECTED, "Not connected"));
        }
        // The set's code is captured as `status`, because the get's own `code` shadows the name.
        track_once(get, [this, unit, id, result_level, status = code](d_req* r, int code, const char* text) {
            --unit->busy;
            const d_value* v = d_request_result(r);
            if (code != 0 || !v || d_value_type(v) == D_ERROR) return answer(*unit, result_level, id, false, error_json(code, text));
            json out;
            out["id"] = id;
            out["ok"] = true;
            out["value"] = value_json(v);
            if (status > 0) out["status"] = status; // a warning of the unit, 2: clipped to a limit
            put_result(unit->base + "/result/" + result_level, dump(out));
        });
    });
}

// The argument types are fetched in two calls, first for the count and then to fill the list. A
// negative count yields an empty type list. Arguments are type-checked before the online and busy
// checks, as in `handle_set`.
void Bridge::handle_exec(Unit& u, const std::string& level, const std::string& payload, std::size_t size) {
    json request, id;
    std::string why;
    auto path = topic_decode(level);
    if (!read_request(payload, size, {"args"}, request, id, why))
        return answer(u, level, id, false, error_json(D_ERR_PARSE, why));
    if (!path || !u.cfg.commands.count(*path))
        return answer(u, level, id, false,
                      error_json(access_denied, "'" + (path ? *path : level) + "' may not be run through the bridge"));
    std::string result_level = topic_encode(*path);
    d_object* cmd = d_find_object(reinterpret_cast<d_object*>(u.sys), path->c_str());
    int count = d_command_args_types(cmd, nullptr, 0);
    std::vector<int> types(std::size_t(std::max(count, 0)));
    d_command_args_types(cmd, types.data(), count);
    // A missing "args" key means no arguments.
    json args = request.contains("args") ? request["args"] : json::array();
    if (!args.is_array()) return answer(u, result_level, id, false, error_json(D_ERR_PARSE, "\"args\" must be an array"));
    if (int(args.size()) != count)
        return answer(u, result_level, id, false,
                      error_json(D_ERR_PARSE, *path + " takes " + std::to_string(count) + " argument(s), not " +
                                                  std::to_string(args.size())));
    // With no arguments, a null value is passed to the SDK.
    SdkValue values(count ? d_value_atomic_new(unsigned(count)) : nullptr);
    for (int n = 0; n < count; ++n)
        if (!fill_value(d_value_atomic_element(values.get(), unsigned(n)), types[std::size_t(n)], args[std::size_t(n)], why))
            return answer(u, result_level, id, false,
                          error_json(D_ERR_PARSE, *path + ": argument " + std::to_string(n + 1) + ": " + why));
    if (u.state != Unit::online) return answer(u, result_level, id, false, error_json(D_ERR_NOT_CONNECTED, "Not connected"));
    if (u.busy >= max_busy)
        return answer(u, result_level, id, false,
                      error_json(D_ERR_BUSY, "too many writes and commands waiting for " + u.cfg.name));
    log(Level::info, u.cfg.name + ": exec " + *path + " " + dump(args));
    d_req* req = d_exec_command_async(cmd, values.get());
    if (!req) return answer(u, result_level, id, false, error_json(D_ERR_PARSE, "the SDK refused the arguments"));
    ++stats_.writes;
    ++u.busy;
    Unit* unit = &u;
    track_once(req, [this, unit, id, result_level](d_req* r, int code, const char* text) {
        --unit->busy;
        const d_value* v = d_request_result(r);
        if (code != 0 || !v || d_value_type(v) == D_ERROR) return answer(*unit, result_level, id, false, error_json(code, text));
        answer(*unit, result_level, id, true, value_json(v));
    });
}

// When a link comes back, every retained topic it owns is queued again, with the bridge status
// first on the main link. Topics already waiting keep their place. A link going down only updates
// the main-link flag.
void Bridge::handle(const Event& e) {
    switch (e.kind) {
    case Event::broker_up: {
        MqttLink* link = e.link < 0 ? mqtt_.get() : status_links_.at(std::size_t(e.link)).get();
        if (e.link < 0) broker_up_ = true;
        // Everything this connection publishes, retained again; the bridge's status first.
        std::vector<std::string> order;
        if (e.link < 0) order.push_back(prefix_ + "/bridge/status");
        for (auto& [topic, p] : retained_)
            if (p.link == link) order.push_back(topic);
        for (const std::string& topic : order) {
            Pending& p = retained_[topic];
            if (p.dirty) continue;
            p.dirty = true;
            dirty_.push_back(topic);
        }
        return;
    }
    case Event::broker_down:
        if (e.link < 0) broker_up_ = false;
        return;
    case Event::message: break;
    }
    // PREFIX/UNIT/(set|exec)/LEVEL
    if (e.link >= 0 || e.topic.compare(0, prefix_.size() + 1, prefix_ + "/") != 0) return;
    std::string rest = e.topic.substr(prefix_.size() + 1);
    auto a = rest.find('/');
    auto b = a == std::string::npos ? a : rest.find('/', a + 1);
    if (b == std::string::npos || rest.find('/', b + 1) != std::string::npos) return;
    auto it = by_name_.find(rest.substr(0, a));
    if (it == by_name_.end()) return;
    std::string kind = rest.substr(a + 1, b - a - 1), level = rest.substr(b + 1);
    if (kind == "set")
        handle_set(*it->second, level, e.payload, e.size);
    else if (kind == "exec")
        handle_exec(*it->second, level, e.payload, e.size);
}

// "drops" is the sum of coalesced values, dropped results and inbox drops. The stats are retained
// with QoS 0 but are not counted as a value.
void Bridge::publish_stats() {
    json out;
    out["time"] = utc_time(now_ms());
    out["updates_in"] = stats_.updates_in;
    out["updates_out"] = stats_.updates_out;
    out["drops"] = stats_.coalesced + stats_.dropped + mqtt_->inbox_drops();
    out["coalesced"] = stats_.coalesced;
    out["dropped_results"] = stats_.dropped;
    out["dropped_requests"] = mqtt_->inbox_drops();
    out["reconnects"] = {{"broker", mqtt_->reconnects()}, {"units", stats_.unit_reconnects}};
    out["writes"] = stats_.writes;
    out["refused"] = stats_.refused;
    int online = 0;
    for (auto& u : units_) online += u->state == Unit::online;
    out["units_online"] = online;
    put_retained(prefix_ + "/bridge/stats", dump(out), 0);
}

// Each pass polls the SDK, advances the units, handles events, flushes, and publishes stats every
// 10 s. Adding 10 s to `next_stats_` keeps the schedule fixed. It then waits on the signal fd, the
// inbox wakeup fd and up to 256 SDK sockets.
int Bridge::run(int signal_fd) {
    mqtt_->start();
    for (auto& l : status_links_) l->start();
    next_stats_ = clock::now() + std::chrono::seconds(10);
    std::vector<pollfd> fds;
    std::vector<int> sdk_fds(256);
    for (;;) {
        d_poll();
        poll_units();
        for (const Event& e : inbox_.take()) handle(e);
        flush();
        if (clock::now() >= next_stats_) {
            publish_stats();
            next_stats_ += std::chrono::seconds(10);
        }
        // The count is clamped in case the SDK reports more sockets than the buffer holds.
        int n = std::min(d_active_socket_fds(sdk_fds.data(), int(sdk_fds.size())), int(sdk_fds.size()));
        fds.assign({{signal_fd, POLLIN, 0}, {inbox_.fd(), POLLIN, 0}});
        for (int k = 0; k < n; ++k) fds.push_back({sdk_fds[std::size_t(k)], POLLIN, 0});
        // The SDK's timers and the broker's acknowledgements have no
        // descriptor here: a short sleep at most.
        int rc = ::poll(fds.data(), fds.size(), 10);
        // Clears the wakeup so the next poll does not return at once; the events themselves are
        // taken at the top of the next loop.
        if (rc > 0 && (fds[1].revents & POLLIN)) inbox_.clear_wakeup();
        // Any readable signal ends the loop, and `shut_down` follows.
        if (rc > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo info{};
            [[maybe_unused]] auto got = read(signal_fd, &info, sizeof info);
            log(Level::notice, std::string("signal ") + std::to_string(info.ssi_signo) + ": publishing offline and stopping");
            break;
        }
    }
    shut_down();
    return 0;
}

// Queues offline for every unit and for the bridge, plus final stats. For up to 3 s, and only
// while the main link is up, it flushes until nothing is queued or in flight. It then stops the
// links and waits up to 2 s for the units to disconnect.
void Bridge::shut_down() {
    for (auto& u : units_) set_status(*u, false);
    put_retained(prefix_ + "/bridge/status", "offline", 1);
    publish_stats();
    // Out to the broker, and acknowledged, within a few seconds at most.
    auto until = clock::now() + std::chrono::seconds(3);
    auto settled = [this] {
        if (mqtt_->in_flight()) return false;
        for (auto& l : status_links_)
            if (l->in_flight()) return false;
        return true;
    };
    // With the main link down, the loop is skipped, since `flush` would send nothing.
    while (clock::now() < until && mqtt_->connected()) {
        d_poll();
        flush();
        if (dirty_.empty() && results_.empty() && settled()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mqtt_->stop();
    for (auto& l : status_links_) l->stop();
    for (auto& u : units_)
        if (d_connection_state(u->sys) != 0) track_once(d_disconnect_async(u->sys), [](d_req*, int, const char*) {});
    until = clock::now() + std::chrono::seconds(2);
    while (clock::now() < until &&
           std::any_of(units_.begin(), units_.end(), [](auto& u) { return d_connection_state(u->sys) != 0; })) {
        d_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    log(Level::notice, "stopped");
}

} // namespace velic_bridge
