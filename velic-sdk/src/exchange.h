// The command line's exchange with the unit, without any I/O: it is told
// what happened (bytes read, write done, deadline reached, line broken,
// cancel) and answers with what the link has to do. The TCP and the serial
// link both drive one.
#pragma once

#include "line_reader.h"
#include "request.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velic {

using steady_time = std::chrono::steady_clock::time_point;

struct exchange_options {
    bool echo = false;           // the unit echoes every line it receives (serial)
    bool recover = false;        // a time-out asks for a fresh prompt instead of closing (serial)
    bool greeting_output = true; // text before the first prompt is output of the connect request
    std::chrono::milliseconds recovery{1000};
    std::size_t max_line = k_max_line;
    std::string write_error = "Error sending telegram on command line: ";
};

// What the link has to do after an event. The I/O part (write, deadline,
// close) is done under the link's lock; the rest, in the order of the
// fields, after releasing it.
struct exchange_actions {
    std::string write;       // bytes to send (and to give to the communication trace)
    bool arm = false;        // wait until `deadline` (max(): no deadline)
    steady_time deadline{};
    bool close = false;      // the line is lost: close it
    std::vector<std::pair<int, std::string>> log;
    std::shared_ptr<d_req> req;      // the request the entries below concern
    std::vector<std::string> output; // its command output, in order
    enum class end { none, reply, fail } finish = end::none;
    std::string reply; // end::reply: the reply line (an error reply or a value)
    int code = 0;      // end::fail: code and text
    std::string text;
    bool closed = false; // tell the engine that the connection is closed
    bool idle = false;   // the line is idle: ask the engine for the next request
};

class command_exchange {
public:
    enum class phase {
        closed,
        greeting,   // waiting for the unit's first prompt, which completes the connect
        idle,       // nothing runs; whatever arrives is dropped
        running,    // a request waits for its reply and prompt
        draining,   // the request was finished early; its prompt is awaited and dropped
        recovering, // after a time-out: waiting for the prompt that ")" asks for (a bare one)
    };

    explicit command_exchange(exchange_options options = {});

    phase state() const { return phase_; }
    // A request may start: idle and the last write is done.
    bool ready() const { return phase_ == phase::idle && !writing_; }
    const std::shared_ptr<d_req>& running() const { return running_; }
    void set_recovery_time(std::chrono::milliseconds t) { opt_.recovery = t; }

    // The line is open: `text` (if any) goes out and the greeting's prompt
    // completes `connect`.
    exchange_actions open(std::shared_ptr<d_req> connect, std::string text, std::chrono::milliseconds timeout,
                          steady_time now);
    // Starts a request whose telegram is `text`; only when ready(). The
    // deadline counts from now and is moved once, to the end of the write.
    exchange_actions start(std::shared_ptr<d_req> r, std::string text, std::chrono::milliseconds timeout,
                           steady_time now);
    exchange_actions received(const char* data, std::size_t n);
    // The write of the last `write` is done; `error` is empty on success.
    exchange_actions written(const std::string& error, steady_time now);
    exchange_actions deadline_reached(steady_time now);
    // The line broke (read error, closed by the unit).
    exchange_actions broken(const std::string& why);
    // Cancels `r` if it runs: it finishes now, and its reply is dropped.
    exchange_actions cancel(const d_req* r);
    // The line is closed on purpose: what runs finishes with (code, text).
    exchange_actions shut(int code, const std::string& text);

private:
    void reset_input();
    void to_idle(exchange_actions& a);
    void process(exchange_actions& a);
    bool next_segment(std::size_t& end, bool& prompt);
    bool find_first_prompt(std::size_t& end);
    void compact();
    void run_segment(exchange_actions& a, std::size_t end, bool prompt);
    void finish_reply(exchange_actions& a);
    void fail_running(exchange_actions& a, int code, const std::string& text);
    void end_all(exchange_actions& a, int code, const std::string& text); // what runs ends; phase closed
    void lose(exchange_actions& a, int code, const std::string& text);    // the same, and the line is closed
    void recover(exchange_actions& a, steady_time now);
    void set_deadline(exchange_actions& a, steady_time at);

    exchange_options opt_;
    phase phase_ = phase::closed;
    std::shared_ptr<d_req> running_;
    std::chrono::milliseconds timeout_{0};
    steady_time deadline_ = steady_time::max();
    bool writing_ = false;
    bool write_moved_deadline_ = false;
    bool late_prompt_seen_ = false; // recovering: a late reply ended, the line is alive
    std::string echo_; // sent lines whose echo is still expected
    std::string held_;
    std::string in_;         // received, not yet taken; starts at head_
    std::size_t head_ = 0;
    std::size_t scan_ = 0;   // line ends before this were looked at
    std::size_t last_lf_ = std::string::npos;
    char prev_ = '\n';       // the byte before in_[head_]
};

// Removes the echo of the sent telegram lines from the start of a received
// chunk; returns where the unit's own text begins. Lines not yet echoed
// stay in `sent`. On a mismatch `sent` is emptied and `mismatch` set.
std::size_t remove_echo(std::string& sent, const char* chunk, std::size_t n, bool& mismatch);

} // namespace velic
