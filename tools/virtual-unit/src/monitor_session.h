// The monitoring line: clients register parameters and the unit pushes their values.
#pragma once

#include "server.h"

#include <map>

namespace vu {

// Whether a new value is worth a push: numbers when they moved by at least the threshold
// (any change for threshold 0), everything else when it changed at all.
bool worth_push(const Value& pushed, const Value& now, double threshold);

class MonitorSession : public std::enable_shared_from_this<MonitorSession> {
public:
    // Output a client may leave unread before the unit drops it, as a real
    // unit with its small buffers would.
    static constexpr size_t kMaxPending = size_t(4) << 20;

    MonitorSession(Context& ctx, asio::ip::tcp::socket socket);
    void start();
    void close();
    bool closed() const { return closed_; }

private:
    struct Subscription {
        long interval_ms = 0;
        double threshold = 0;
        std::optional<Value> pushed; // the value last pushed
        int pushed_error = 0;        // the error last pushed, 0 for none
        std::unique_ptr<asio::steady_timer> timer;
    };

    void read();
    void handle(const std::string& line);
    void add(const std::string& path, long interval_ms, double threshold);
    void check(const std::string& path, bool force);
    void schedule(const std::string& path);
    void send(const std::string& text);
    void flush();

    Context& ctx_;
    asio::ip::tcp::socket socket_;
    std::array<char, 4096> buf_;
    LineSplitter splitter_;
    std::map<std::string, Subscription> subs_;
    int level_ = kNormal;
    std::string pending_; // text waiting for the running write
    std::string sending_;
    bool closed_ = false;
    bool dropping_ = false; // over the limit: closes at the next turn of the loop
};

} // namespace vu
