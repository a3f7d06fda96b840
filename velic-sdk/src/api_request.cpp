// Exported request, connection, user-level and subscription functions.
#include "alias.h"
#include "browse.h"
#include "engine.h"
#include "link.h"
#include "log.h"
#include "runtime.h"
#include "serial_link.h"
#include "tcp_link.h"
#include "telegram.h"

#include <boost/asio/post.hpp>

#include <cstring>

using namespace velic;

namespace {

// Answer of value-returning exports called with an object of another class.
const d_value* wrong_class() {
    // One error value per thread, built on first use; every wrong-class call on that thread gets
    // the same pointer, which stays valid for the thread's lifetime.
    static thread_local d_value v = make_error(D_ERR_CLASS, "Wrong object class");
    return &v;
}

// Writes the error into the caller's slot and returns that slot's address, so the pointer lives as
// long as the slot does.
const d_value* not_connected(d_value& slot) {
    slot = make_error(D_ERR_NOT_CONNECTED, "Not connected");
    return &slot;
}

// Only a connection state of 2 counts as connected; d_active_socket_fds picks its systems by the
// same value.
bool connected(d_object* o) { return connection_state(o->root()) == 2; }

// Requests go to the queue of the object's root system, so every request for objects of one system
// shares that queue; the caller gets the raw pointer of the shared request.
d_req* start(const std::shared_ptr<d_req>& r) {
    r->root->queue().enqueue(r);
    return r.get();
}

// shared_from_this needs the object to be owned by a shared_ptr already, otherwise it throws;
// requests take this shared pointer for the object they act on.
std::shared_ptr<d_object> keep(d_object* o) { return o->shared_from_this(); }

// Accepts any system and returns its root, so connection calls made on a subsystem act on the
// root; null when the object is not a system.
d_system* root_of(d_system* s) {
    d_system* sys = as_system(s);
    return sys ? sys->root() : nullptr;
}

// A value that has no literal (none, empty, an error, at any depth) or does
// not match the parameter's type would reach the unit as text of no meaning;
// it is refused before anything is sent.
bool writable(const d_param* p, const d_value* v) { return v && fits_type(*v, p->type.get()); }
// Shared by synchronous and asynchronous writes, so both report the same refusal text.
const char k_unwritable[] = "Value cannot be written";

// Returns null past the last declared argument, so surplus argument elements are checked against
// no type.
const velic::d_type_t* arg_type(const d_cmd* cmd, std::size_t i) {
    return i < cmd->args.size() ? cmd->args[i]->type.get() : nullptr;
}

// Why an execution is refused before anything is sent, or null. Arguments
// must fit their declared types; input goes only to a command that declares
// it, and text input must not end itself before its last line (the lines
// after such an end would be read as telegrams).
const char* exec_refusal(const d_cmd* cmd, const d_value* args, const char* input, unsigned count) {
    // Null, empty and void mean no arguments. An atomic value is a list whose element i is checked
    // against argument i: for two elements, element 0 against args[0] and element 1 against
    // args[1]. Any other kind is one value, checked against the first argument.
    if (args && args->kind != D_EMPTY && args->kind != D_VOID) {
        if (args->kind == D_ATOMIC) {
            const auto& elements = std::get<std::vector<d_value>>(args->content);
            for (std::size_t i = 0; i < elements.size(); ++i)
                if (!fits_type(elements[i], arg_type(cmd, i))) return "Argument cannot be written";
        } else if (!fits_type(*args, arg_type(cmd, 0))) {
            return "Argument cannot be written";
        }
    }
    // Null input or a count of 0 passes whatever the command declares.
    if (input && count > 0) {
        if (cmd->input_kind != D_STRING && cmd->input_kind != D_BINARY) return "Command takes no input";
        if (cmd->input_kind == D_STRING && !text_input_ok(std::string_view(input, count)))
            return "Text input has a line \"#\" before its end";
    }
    return nullptr;
}

// Order of checks: class, then writability, then connection, and only then a request. Each outcome
// after the class check is also stored in the parameter's set slot, which d_set_param_2 returns.
int set_sync(d_object* p, const d_value* v) {
    d_param* param = as_param(p);
    if (!param) return D_ERR_CLASS;
    // A reference into the parameter itself, so the stored result outlives this call.
    d_value& mine = param->sync_result(d_object::slot_set);
    if (!writable(param, v)) {
        mine = make_error(D_ERR_PARSE, k_unwritable);
        return D_ERR_PARSE;
    }
    if (!connected(param)) {
        not_connected(mine);
        return D_ERR_NOT_CONNECTED;
    }
    auto r = std::make_shared<param_set_req>(keep(param), *v);
    run_sync(r);
    mine = r->result;
    return r->int_result();
}

d_req* set_async(d_object* p, const d_value* v) {
    d_param* param = as_param(p);
    if (!param) return nullptr;
    // A null value becomes a default d_value so a request still exists; writable refuses it below.
    auto r = std::make_shared<param_set_req>(keep(param), v ? *v : d_value());
    if (writable(param, v)) return start(r);
    // completes through the loop, as every asynchronous request does
    boost::asio::post(io(), [r] { r->fail(D_ERR_PARSE, k_unwritable); });
    return r.get();
}

d_value bool_value(int b) {
    d_value v;
    d_value_set_bool(&v, b);
    return v;
}
d_value int_value(int i) {
    d_value v;
    d_value_set_int(&v, i);
    return v;
}
d_value real_value(double r) {
    d_value v;
    d_value_set_real(&v, r);
    return v;
}
// Exactly n bytes are taken, so binary data with zero bytes survives; a null s gives an empty
// string whatever n is. Binary writes also travel as D_STRING.
d_value str_value(const char* s, std::size_t n) {
    d_value v;
    v.kind = D_STRING;
    v.content = s ? std::string(s, n) : std::string();
    return v;
}

// A temporary as an argument that takes a pointer.
const d_value& as_lvalue(const d_value& v) { return v; }

// Null when the system has no child "ul" or that child is not a parameter.
d_param* find_ul(d_system* sys) { return as_param(sys->child("ul")); }

// The execution itself, after the checks of the exports.
const d_value* exec_sync(d_cmd* cmd, const d_value* args, const char* input, unsigned count);

} // namespace

extern "C" {

// The result is read as soon as run_sync returns.
D_API int d_connect(d_system* s) {
    d_system* sys = root_of(s);
    if (!sys) return D_ERR_CLASS;
    auto r = std::make_shared<connect_req>(keep(sys));
    run_sync(r);
    return r->int_result();
}

D_API d_req* d_connect_async(d_system* s) {
    d_system* sys = root_of(s);
    return sys ? start(std::make_shared<connect_req>(keep(sys))) : nullptr;
}

D_API int d_disconnect(d_system* s) {
    d_system* sys = root_of(s);
    if (!sys) return D_ERR_CLASS;
    auto r = std::make_shared<disconnect_req>(keep(sys));
    run_sync(r);
    return r->int_result();
}

D_API d_req* d_disconnect_async(d_system* s) {
    d_system* sys = root_of(s);
    return sys ? start(std::make_shared<disconnect_req>(keep(sys))) : nullptr;
}

// The result is kept in the parameter's get slot, so the pointer stays valid after the call and
// the next synchronous get on the same parameter overwrites it. Nothing is sent when the root is
// not connected.
D_API const d_value* d_get_param(d_object* p) {
    d_param* param = as_param(p);
    if (!param) return wrong_class();
    d_value& mine = param->sync_result(d_object::slot_get);
    if (!connected(param)) return not_connected(mine);
    auto r = std::make_shared<param_get_req>(keep(param));
    run_sync(r);
    mine = r->result;
    return &mine;
}

D_API d_req* d_get_param_async(d_object* p) {
    d_param* param = as_param(p);
    return param ? start(std::make_shared<param_get_req>(keep(param))) : nullptr;
}

// Same pattern as d_get_param, with the gsv slot.
D_API const d_value* d_gsv_param(d_object* p) {
    d_param* param = as_param(p);
    if (!param) return wrong_class();
    d_value& mine = param->sync_result(d_object::slot_gsv);
    if (!connected(param)) return not_connected(mine);
    auto r = std::make_shared<param_gsv_req>(keep(param));
    run_sync(r);
    mine = r->result;
    return &mine;
}

D_API d_req* d_gsv_param_async(d_object* p) {
    d_param* param = as_param(p);
    return param ? start(std::make_shared<param_gsv_req>(keep(param))) : nullptr;
}

D_API int d_set_param(d_object* p, const d_value* v) { return set_sync(p, v); }
D_API d_req* d_set_param_async(d_object* p, const d_value* v) { return set_async(p, v); }
// The atomic variants behave exactly like the plain set calls.
D_ALIAS(int, d_set_param_atomic, (d_object * p, const d_value* v), d_set_param, (p, v))
D_ALIAS(d_req*, d_set_param_atomic_async, (d_object * p, const d_value* v), d_set_param_async, (p, v))

D_API const d_value* d_set_param_2(d_object* p, const d_value* v) {
    // In every path after the class check, set_sync has filled the set slot that is returned here.
    d_param* param = as_param(p);
    if (!param) return wrong_class();
    set_sync(p, v);
    return &param->sync_result(d_object::slot_set);
}

// The temporary lives until the end of the full statement, which covers the whole set_sync or
// set_async call its address is passed to.
D_API int d_set_param_bool(d_object* p, int b) { return set_sync(p, &as_lvalue(bool_value(b))); }
D_API d_req* d_set_param_bool_async(d_object* p, int b) { return set_async(p, &as_lvalue(bool_value(b))); }
D_API int d_set_param_int(d_object* p, int i) { return set_sync(p, &as_lvalue(int_value(i))); }
D_API d_req* d_set_param_int_async(d_object* p, int i) { return set_async(p, &as_lvalue(int_value(i))); }
D_API int d_set_param_real(d_object* p, double r) { return set_sync(p, &as_lvalue(real_value(r))); }
D_API d_req* d_set_param_real_async(d_object* p, double r) { return set_async(p, &as_lvalue(real_value(r))); }
// A null string is written as an empty string.
D_API int d_set_param_str(d_object* p, const char* s) { return set_sync(p, &as_lvalue(str_value(s, s ? std::strlen(s) : 0))); }
D_API d_req* d_set_param_str_async(d_object* p, const char* s) {
    return set_async(p, &as_lvalue(str_value(s, s ? std::strlen(s) : 0)));
}
// count bytes are taken from d; a null d gives an empty value.
D_API int d_set_param_bin(d_object* p, const char* d, unsigned count) { return set_sync(p, &as_lvalue(str_value(d, count))); }
D_API d_req* d_set_param_bin_async(d_object* p, const char* d, unsigned count) {
    return set_async(p, &as_lvalue(str_value(d, count)));
}

// The two trailing pointers are ignored.
D_API const d_value* d_exec_command_inout(d_object* c, const d_value* args, const char* input, unsigned count,
                                          void*, void*) {
    d_cmd* cmd = as_cmd(c);
    if (!cmd) return wrong_class();
    // A refusal is stored in the command's exec slot, like every synchronous result, and nothing
    // is sent.
    if (const char* why = exec_refusal(cmd, args, input, count)) {
        d_value& mine = cmd->sync_result(d_object::slot_exec);
        mine = make_error(D_ERR_PARSE, why);
        return &mine;
    }
    return exec_sync(cmd, args, input, count);
}

} // extern "C"

namespace {

// Skips exec_refusal; d_change_user_level calls it directly with arguments it has built itself.
const d_value* exec_sync(d_cmd* cmd, const d_value* args, const char* input, unsigned count) {
    d_value& mine = cmd->sync_result(d_object::slot_exec);
    if (!connected(cmd)) return not_connected(mine);
    auto r = std::make_shared<cmd_exec_req>(keep(cmd), args, input, count);
    run_sync(r);
    mine = r->result;
    return &mine;
}

} // namespace

extern "C" {

D_API const d_value* d_exec_command(d_object* c, const d_value* args) {
    return d_exec_command_inout(c, args, nullptr, 0, nullptr, nullptr);
}

D_API d_req* d_exec_command_inout_async(d_object* c, const d_value* args, const char* input, unsigned count) {
    d_cmd* cmd = as_cmd(c);
    if (!cmd) return nullptr;
    // The request is built before the checks, so a refused execution still has a request to fail
    // and return.
    auto r = std::make_shared<cmd_exec_req>(keep(cmd), args, input, count);
    const char* why = exec_refusal(cmd, args, input, count);
    if (!why) return start(r);
    // completes through the loop, as every asynchronous request does
    boost::asio::post(io(), [r, text = std::string(why)] { r->fail(D_ERR_PARSE, text); });
    return r.get();
}

D_API d_req* d_exec_command_async(d_object* c, const d_value* args) {
    return d_exec_command_inout_async(c, args, nullptr, 0);
}

// A null request gives 0, -1, null or null from these four getters.
D_API int d_request_id(const d_req* r) { return r ? r->id : 0; }
D_API int d_request_type(const d_req* r) { return r ? r->type : -1; }
D_API d_object* d_request_object(const d_req* r) { return r ? r->object : nullptr; }
// Points into the request, so it is readable only while the request exists.
D_API const d_value* d_request_result(const d_req* r) { return r ? &r->result : nullptr; }

// Browse requests are cancelled by the browse code, and all others by their root's queue; a
// request without a root is ignored. The return value is 0 in every case.
D_API int d_request_cancel(d_req* r) {
    if (!r) return 0;
    if (r->type == D_REQ_BROWSE) {
        cancel_browse(r);
        return 0;
    }
    if (!r->root) return 0;
    r->root->queue().cancel(r);
    return 0;
}

D_API int d_tcp_conn(d_system* s, const char* host, int cmd_port, int mon_port) {
    d_system* sys = root_of(s);
    if (!sys) return D_ERR_CLASS;
    // A link can be replaced only while it is disconnected; otherwise the call answers busy and
    // keeps the old link.
    if (sys->link && sys->link->state() != ls_disconnected) return D_ERR_BUSY;
    // Ports are checked against 0..65535 before the casts to unsigned short below; a null host or
    // a bad port is answered with D_ERR_CLASS.
    if (!host || cmd_port < 0 || cmd_port > 65535 || mon_port < 0 || mon_port > 65535) return D_ERR_CLASS;
    use_classic_locale();
    sys->queue().set_link(std::make_shared<tcp_link>(sys, host, (unsigned short)cmd_port, (unsigned short)mon_port));
    return D_OK;
}

D_API int d_serial_conn(d_system* s, const char* port, int baud, const char* settings) {
    d_system* sys = root_of(s);
    if (!sys) return D_ERR_CLASS;
    if (sys->link && sys->link->state() != ls_disconnected) return D_ERR_BUSY;
    use_classic_locale();
    // A null port or settings string is passed on as empty.
    sys->queue().set_link(
        std::make_shared<serial_link>(sys, port ? port : "", unsigned(baud), settings ? settings : ""));
    return D_OK;
}

D_API const char* d_conn_str(d_system* s) {
    d_system* sys = root_of(s);
    if (!sys) return "";
    // Refilled on each call, so the returned pointer stays valid until the next d_conn_str on this
    // system.
    sys->conn_str_cache = sys->link ? sys->link->conn_str() : std::string();
    return sys->conn_str_cache.c_str();
}

D_API int d_connection_state(d_system* s) {
    d_system* sys = root_of(s);
    return sys ? connection_state(sys) : 0;
}
// d_is_connected returns the state value, not a yes/no answer.
D_ALIAS(int, d_is_connected, (d_system * s), d_connection_state, (s))

D_API int d_user_level(d_system* s) {
    d_system* sys = root_of(s);
    if (!sys || !sys->link) return -1;
    int st = sys->link->state();
    // Only an idle or busy link can report a level; any other link state gives -1.
    if (st != ls_idle && st != ls_busy) return -1;
    d_param* ul = find_ul(as_system(s));
    if (!ul || ul->value_kind() != D_INT) return -1;
    // The cached value is used only when its variant holds an int and its kind is D_INT; an error
    // left there by d_change_user_level falls through to a fresh read.
    if (auto i = std::get_if<std::int32_t>(&ul->cached.content); i && ul->cached.kind == D_INT) return *i;
    // d_get_param never returns null: it answers with its slot or the wrong-class value.
    const d_value* v = d_get_param(ul);
    return v->kind == D_INT ? std::get<std::int32_t>(v->content) : -1;
}

D_API int d_change_user_level(d_system* s, int level, const char* password) {
    // The unsigned cast lets only 0..4 through: -1 becomes 4294967295, which is greater than 4.
    if (unsigned(level) > 4) return -1;
    d_system* sys = as_system(s);
    if (!sys) return D_ERR_NO_COMMAND;
    d_cmd* cmd = as_cmd(sys->child("change-ul"));
    // The command must take an int and a string and return an int; any other shape counts as no
    // command.
    if (!cmd || !cmd->ret || cmd->ret->kind != D_INT || cmd->args.size() != 2 || !cmd->args[0]->type ||
        !cmd->args[1]->type || cmd->args[0]->type->kind != D_INT || cmd->args[1]->type->kind != D_STRING)
        return D_ERR_NO_COMMAND;
    if (!connected(sys)) return D_ERR_NOT_CONNECTED;
    std::string pw = password ? password : "";
    // The monitoring line reads the password raw: one that cannot travel so
    // would leave the two lines at different levels. Refused before anything
    // is sent.
    if (!telegram::raw_password_ok(pw)) return D_ERR_PARSE;
    d_value args;
    args.kind = D_ATOMIC;
    args.content = std::vector<d_value>{int_value(level), str_value(pw.data(), pw.size())};
    // An empty password is the line the unit waits for after the telegram.
    const d_value* result = pw.empty() ? exec_sync(cmd, &args, "\n", 1) : exec_sync(cmd, &args, nullptr, 0);
    d_param* ul = find_ul(sys);
    // The cached level is invalidated before the result is looked at, so even a failed change
    // makes d_user_level ask the unit again.
    if (ul) ul->cached = make_error(D_ERR_ADDRESS, "Invalidated user level");
    d_system* root = sys->root();
    // The monitoring line gets the same change whatever the command answered.
    if (root->link && root->link->has_monitor_line()) {
        std::string text;
        telegram::change_ul(text, level, pw);
        root->link->write_monitor_raw(text);
    }
    if (result->kind == D_ERROR) return result->error_code();
    if (ul) ul->cached = *result;
    // The change holds only if the unit answers with the requested level: asking for 3 and getting
    // 2 gives D_ERR_LEVEL.
    return (result->kind == D_INT && std::get<std::int32_t>(result->content) == level) ? 0 : D_ERR_LEVEL;
}

// Browse sockets come first, then those of connected TCP systems. At most n are copied, but the
// total is returned so the caller can size its buffer: with n = 2 and 5 sockets, two are filled
// and 5 is returned.
D_API int d_active_socket_fds(int* fds, int n) {
    std::vector<int> all;
    browse_sockets(all);
    for (auto& sys : systems_snapshot())
        if (sys->link && sys->link->tcp() && connection_state(sys.get()) == 2) sys->link->sockets(all);
    for (int i = 0; fds && i < n && i < int(all.size()); ++i) fds[i] = all[i];
    return int(all.size());
}

D_API d_req* d_subscribe_param(d_object* p, unsigned interval_ms, double threshold) {
    d_param* param = as_param(p);
    // Subscriptions run on the root's queue; a wrong-class object gives null.
    return param ? param->root()->queue().subscribe(param, interval_ms, threshold) : nullptr;
}

D_API int d_unsubscribe_param(d_object* p) {
    d_param* param = as_param(p);
    return param ? param->root()->queue().unsubscribe(param) : -1;
}

D_API const d_value* d_get_param_cached(d_object* p) {
    d_param* param = as_param(p);
    // Sends nothing: the pointer is to the parameter's own cached value.
    return param ? &param->cached : wrong_class();
}

D_API d_req* d_last_param_update(void) { return last_update(); }

} // extern "C"
