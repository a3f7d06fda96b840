/*
 * Numbers each request and moves it through its states with compare-exchange steps in cancel and
 * end_run. Completion goes through claim first. complete then runs the callback of an asynchronous
 * request and either re-arms discovery and subscriptions or finishes. The concrete requests write
 * their telegram and parse the reply into result; a read also writes it into the parameter's
 * cache.
 */
#include "request.h"

#include "runtime.h"
#include "telegram.h"

#include <atomic>

using namespace velic;

namespace velic {

int next_request_id() {
    static std::atomic<int> counter{0};
    // Pre-increment from 0, so the first id is 1 and concurrent callers get distinct ids.
    return ++counter;
}

} // namespace velic

d_req::d_req(int t, std::shared_ptr<d_object> o)
    : id(next_request_id()), type(t), object_ref(std::move(o)), object(object_ref.get()) {
    // shared_from_this needs the root to be owned by a shared_ptr already; without an object the
    // root stays empty.
    if (object) root = std::static_pointer_cast<d_system>(object->root()->shared_from_this());
}

d_req::~d_req() = default;

void d_req::deliver_output(const char* data, std::size_t count) {
    if (sync) return;
    if (d_output_callback cb = output_callback()) cb(this, data, int(count));
}

void d_req::fail(int code, const std::string& text) {
    if (!claim()) return;
    result = make_error(code, text);
    complete(code, text);
}

void d_req::cancel() {
    int expected = st_queued;
    // From st_running, the failed first exchange loads 2 into expected, so the second exchange
    // turns it into st_cancel_running. Ended or finished requests are left as they are.
    if (!state.compare_exchange_strong(expected, st_canceled) && expected == st_running)
        state.compare_exchange_strong(expected, st_cancel_running);
}

void d_req::complete(int code, const std::string& text) {
    // Sampled before the callback and checked again after it, so a cancel made inside the callback
    // also finishes a subscription instead of re-arming it.
    bool canceled = cancel_requested();
    if (!sync) {
        count_completion();
        if (d_req_callback cb = req_callback()) cb(this, code, text.c_str());
    }
    // Discovery and subscriptions stay armed until they are canceled.
    if ((type == D_REQ_BROWSE || type == D_REQ_MONITOR) && !canceled && !cancel_requested()) {
        state = st_queued;
        release_claim();
    } else {
        state = st_finished;
    }
}

void d_req::end_run() {
    int expected = st_running;
    // Same two-step exchange as cancel: a cancel asked during the run ends as st_canceled.
    if (!state.compare_exchange_strong(expected, st_ended) && expected == st_cancel_running)
        state.compare_exchange_strong(expected, st_canceled);
}

int d_req::int_result() const {
    if (result.kind == D_ERROR) return result.error_code();
    if (auto i = std::get_if<std::int32_t>(&result.content)) return *i;
    // A non-error result that is not an int32, such as a real, gives 0.
    return 0;
}

void d_req::finish_with_reply(const std::string& reply) {
    int code = 0;
    std::string text;
    // Error replies go through fail, which claims by itself. A normal reply is parsed only if this
    // caller wins the claim; otherwise it is dropped.
    if (parse_error_reply(reply, code, text)) {
        fail(code, text);
    } else if (claim()) {
        handle_reply(reply);
    }
}

namespace velic {

namespace {
void complete_with_value(d_req& r) {
    if (r.result.kind == D_ERROR)
        r.complete(r.result.error_code(), r.result.error_text());
    else
        r.complete(0, "Success");
}
} // namespace

void param_get_req::write_telegram(std::string& out) { telegram::param_ref(out, object->full_name); }

void param_get_req::handle_reply(std::string_view reply) {
    auto p = static_cast<d_param*>(object);
    result = parse_for_type(reply, p->type.get());
    // A read also refreshes the parameter's cache; the fail override below caches errors too.
    p->cached = result;
    complete_with_value(*this);
}

void param_get_req::fail(int code, const std::string& text) {
    if (!claim()) return;
    result = make_error(code, text);
    static_cast<d_param*>(object)->cached = result;
    complete(code, text);
}

void param_gsv_req::write_telegram(std::string& out) { telegram::param_gsv(out, object->full_name); }

void param_gsv_req::handle_reply(std::string_view reply) {
    result = parse_for_type(reply, static_cast<d_param*>(object)->type.get());
    complete_with_value(*this);
}

void param_set_req::write_telegram(std::string& out) { telegram::param_set(out, object->full_name, input); }

void param_set_req::handle_reply(std::string_view reply) {
    result = parse_scalar(reply, D_INT);
    if (result.kind == D_ERROR)
        complete(result.error_code(), result.error_text());
    else
        complete(std::get<std::int32_t>(result.content), "");
}

cmd_exec_req::cmd_exec_req(std::shared_ptr<d_object> c, const d_value* args, const char* data, unsigned count)
    : d_req(D_REQ_EXEC, std::move(c)) {
    if (args) input = *args;
    if (data && count) input_data.assign(data, count);
}

void cmd_exec_req::write_telegram(std::string& out) {
    telegram::exec(out, object->full_name, input, static_cast<d_cmd*>(object)->input_kind, input_data);
}

void cmd_exec_req::deliver_output(const char* data, std::size_t count) {
    if (sync) return;
    if (static_cast<d_cmd*>(object)->output_kind == D_BINARY) {
        // Binary output arrives as base64 and is decoded before the callback sees it.
        std::string bytes = base64_decode(std::string_view(data, count));
        d_req::deliver_output(bytes.data(), bytes.size());
    } else {
        d_req::deliver_output(data, count);
    }
}

void cmd_exec_req::handle_reply(std::string_view reply) {
    result = parse_for_type(reply, static_cast<d_cmd*>(object)->ret.get());
    complete_with_value(*this);
}

void connect_req::handle_reply(std::string_view) {
    result = make_int(0);
    complete(0, "Success");
}

void disconnect_req::handle_reply(std::string_view) {
    // Every parameter under the object loses its cached value.
    for_each_param(object, [](d_param* p) { p->cached.reset(); });
    result = make_int(0);
    complete(0, "Success");
}

} // namespace velic
