// Requests: one exchange with the unit (or a long-lived subscription or
// discovery) with its result and state.
#pragma once

#include "model.h"
#include "value.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace velic {

enum req_state : int {
    st_queued = 0,
    st_canceled = 1,       // canceled while queued
    st_running = 2,        // handed to the link, reply pending
    st_cancel_running = 3, // cancel asked while handed to the link
    st_ended = 4,          // its run on the link ended, completion pending
    st_finished = 5,
};

class engine;

} // namespace velic

struct d_req : std::enable_shared_from_this<d_req> {
    d_req(int type, std::shared_ptr<d_object> object);
    virtual ~d_req();

    // Writes the request's telegram (and input data) for the command line.
    virtual void write_telegram(std::string& out) = 0;
    // Command output; base64-declared output is decoded first.
    virtual void deliver_output(const char* data, std::size_t count);
    // Reads the reply line (not an error reply) into the result and
    // completes; called only by the one who claimed the completion.
    virtual void handle_reply(std::string_view reply) = 0;
    // Finishes with an error; does nothing when the request was finished
    // already (by whoever came first).
    virtual void fail(int code, const std::string& text);
    virtual void cancel();

    // Every completion is claimed first, so that a request completes once
    // however many paths (reply, cancel, shutdown, delete from a callback)
    // reach it. Discovery is released again for its next answer; a
    // subscription completes once per update, even one that arrives while
    // a synchronous call inside the last update's callback drives the loop.
    bool claim() { return type == D_REQ_MONITOR || !claimed_.exchange(true); }
    // Whether somebody completes it already (its callback may be running).
    bool claimed() const { return claimed_; }
    // Completes a claimed request with (code, text): callback for
    // asynchronous requests, then the final state.
    void complete(int code, const std::string& text);
    // Ends the run on the link: finished, or canceled if asked meanwhile.
    void end_run();
    bool cancel_requested() const {
        int s = state;
        return s == velic::st_cancel_running || s == velic::st_canceled;
    }
    bool finished() const { return state == velic::st_finished; }
    // Int result of synchronous int exports: error code, else the integer.
    int int_result() const;
    // Reads a reply that may be an error reply and finishes the request.
    void finish_with_reply(const std::string& reply);

    int id;
    int type;
    std::shared_ptr<d_object> object_ref; // keeps the object alive while the request is
    d_object* object;
    std::shared_ptr<d_system> root; // the system whose queue runs it
    d_value result;
    std::atomic<int> state{velic::st_queued};
    bool sync = false;
    std::atomic<bool> hold{false};

private:
    std::atomic<bool> claimed_{false}; // beside the other flags, where it takes no room of its own

public:
    // Keeps the tree of a replaced model alive while the request can still
    // hand out its objects (their parents included).
    std::shared_ptr<void> old_tree;
    // Queued asynchronous requests of the same object, newest first (the
    // superseding index; only the request queue touches these).
    d_req* older_same_object = nullptr;
    d_req* newer_same_object = nullptr;

protected:
    // For a re-armed request whose reply turned out to be no update.
    void release_claim() { claimed_ = false; }
};

namespace velic {

struct param_get_req : d_req {
    explicit param_get_req(std::shared_ptr<d_object> p) : d_req(D_REQ_GET, std::move(p)) {}
    void write_telegram(std::string& out) override;
    void handle_reply(std::string_view reply) override;
    void fail(int code, const std::string& text) override;
};

struct param_gsv_req : d_req {
    explicit param_gsv_req(std::shared_ptr<d_object> p) : d_req(D_REQ_GSV, std::move(p)) {}
    void write_telegram(std::string& out) override;
    void handle_reply(std::string_view reply) override;
};

struct param_set_req : d_req {
    param_set_req(std::shared_ptr<d_object> p, const d_value& v) : d_req(D_REQ_SET, std::move(p)), input(v) {}
    void write_telegram(std::string& out) override;
    void handle_reply(std::string_view reply) override;

    d_value input; // only writes and commands carry one (a subscription lives long)
};

struct cmd_exec_req : d_req {
    cmd_exec_req(std::shared_ptr<d_object> c, const d_value* args, const char* data, unsigned count);
    void write_telegram(std::string& out) override;
    void deliver_output(const char* data, std::size_t count) override;
    void handle_reply(std::string_view reply) override;

    d_value input;
    std::string input_data;
};

struct connect_req : d_req {
    explicit connect_req(std::shared_ptr<d_object> s) : d_req(D_REQ_CONNECT, std::move(s)) {}
    void write_telegram(std::string&) override {}
    void handle_reply(std::string_view reply) override;
};

struct disconnect_req : d_req {
    explicit disconnect_req(std::shared_ptr<d_object> s) : d_req(D_REQ_DISCONNECT, std::move(s)) {}
    void write_telegram(std::string&) override {}
    void handle_reply(std::string_view reply) override;
};

// Next request id (the first is 1).
int next_request_id();

} // namespace velic
