// Request, connection and event-loop exports not yet backed by a link.
#include "alias.h"
#include "model.h"

using namespace velic;

namespace {
// Writes the error into the given slot and returns that slot's address.
const d_value* not_connected(d_value& slot) {
    slot = make_error(D_ERR_NOT_CONNECTED, "Not connected");
    return &slot;
}
// Shared by all calls made with an object of the wrong class; each such call overwrites it.
d_value g_scratch;
} // namespace

extern "C" {

D_API int d_connect(d_system*) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_connect_async(d_system*) { return nullptr; }
D_API int d_disconnect(d_system*) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_disconnect_async(d_system*) { return nullptr; }
D_API const d_value* d_get_param(d_object* p) {
    auto param = as_param(p);
    // The error is written into the parameter's cached value, so d_get_param_cached afterwards
    // also shows Not connected.
    return not_connected(param ? param->cached : g_scratch);
}
D_API d_req* d_get_param_async(d_object*) { return nullptr; }
D_API const d_value* d_gsv_param(d_object* p) {
    auto param = as_param(p);
    // Same pattern as d_get_param, using the parameter's gsv value.
    return not_connected(param ? param->gsv : g_scratch);
}
D_API d_req* d_gsv_param_async(d_object*) { return nullptr; }
D_API int d_set_param(d_object*, const d_value*) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_set_param_async(d_object*, const d_value*) { return nullptr; }
D_ALIAS(int, d_set_param_atomic, (d_object * p, const d_value* v), d_set_param, (p, v))
D_ALIAS(d_req*, d_set_param_atomic_async, (d_object * p, const d_value* v), d_set_param_async, (p, v))
D_API const d_value* d_set_param_2(d_object* p, const d_value*) {
    auto param = as_param(p);
    // The error lands in the parameter's set_result.
    return not_connected(param ? param->set_result : g_scratch);
}
D_API int d_set_param_bool(d_object*, int) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_set_param_bool_async(d_object*, int) { return nullptr; }
D_API int d_set_param_int(d_object*, int) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_set_param_int_async(d_object*, int) { return nullptr; }
D_API int d_set_param_real(d_object*, double) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_set_param_real_async(d_object*, double) { return nullptr; }
D_API int d_set_param_str(d_object*, const char*) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_set_param_str_async(d_object*, const char*) { return nullptr; }
D_API int d_set_param_bin(d_object*, const char*, unsigned) { return D_ERR_NOT_CONNECTED; }
D_API d_req* d_set_param_bin_async(d_object*, const char*, unsigned) { return nullptr; }
D_API const d_value* d_exec_command(d_object* c, const d_value*) {
    auto cmd = as_cmd(c);
    // The error lands in the command's result, or in the scratch value for a wrong class.
    return not_connected(cmd ? cmd->result : g_scratch);
}
D_API d_req* d_exec_command_async(d_object*, const d_value*) { return nullptr; }
D_API const d_value* d_exec_command_inout(d_object* c, const d_value* a, const char*, unsigned, void*, void*) {
    // Input and its count are dropped, so this behaves like d_exec_command.
    return d_exec_command(c, a);
}
D_API d_req* d_exec_command_inout_async(d_object*, const d_value*, const char*, unsigned) { return nullptr; }
// Request getters answer as they would for a null request.
D_API int d_request_id(const d_req*) { return 0; }
D_API int d_request_type(const d_req*) { return -1; }
D_API d_object* d_request_object(const d_req*) { return nullptr; }
D_API const d_value* d_request_result(const d_req*) { return nullptr; }
D_API int d_request_cancel(d_req*) { return 0; }
// Setting up a link always answers not connected here.
D_API int d_tcp_conn(d_system*, const char*, int, int) { return D_ERR_NOT_CONNECTED; }
D_API int d_serial_conn(d_system*, const char*, int, const char*) { return D_ERR_NOT_CONNECTED; }
D_API const char* d_conn_str(d_system*) { return ""; }
D_API int d_connection_state(d_system*) { return 0; }
D_ALIAS(int, d_is_connected, (d_system * s), d_connection_state, (s))
D_API int d_user_level(d_system*) { return -1; }
// Uses the same 0..4 range check as the linked version, answering -1 outside it and -25 otherwise.
D_API int d_change_user_level(d_system*, int level, const char*) { return unsigned(level) > 4 ? -1 : -25; }
// The loop functions do nothing and return 0.
D_API int d_run(void) { return 0; }
D_API int d_run_one(void) { return 0; }
D_API int d_poll(void) { return 0; }
D_API int d_poll_one(void) { return 0; }
D_API void d_stop(void) {}
D_API int d_need_poll(void) { return 1; }
D_API int d_active_socket_fds(int*, int) { return 0; }
D_API d_req_callback d_set_req_callback(d_req_callback) { return nullptr; }
D_API d_output_callback d_set_output_callback(d_output_callback) { return nullptr; }
D_API d_comm_callback d_set_comm_callback(d_comm_callback) { return nullptr; }
// The cancel mode is not stored; 1 is returned for every mode.
D_API int d_set_req_cancel_mode(int) { return 1; }
D_API d_req* d_subscribe_param(d_object*, unsigned, double) { return nullptr; }
D_API int d_unsubscribe_param(d_object*) { return -1; }
D_API const d_value* d_get_param_cached(d_object* p) {
    auto param = as_param(p);
    // Returns null for a wrong-class object, where the linked version returns the wrong-class
    // error value.
    return param ? &param->cached : nullptr;
}
D_API d_req* d_last_param_update(void) { return nullptr; }
D_API d_req* d_browse_async(const char*, int) { return nullptr; }

} // extern "C"
