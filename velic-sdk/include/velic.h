/*
 * velic-sdk: flat C interface to a femtosecond fibre laser unit.
 *
 * The SDK models a unit from an XML description, talks to it over TCP or a
 * serial line, queues requests per system and reports completions through
 * callbacks. It never starts a thread that calls application code: every
 * callback runs in the thread that is inside d_run/d_run_one/d_poll/
 * d_poll_one or inside a synchronous call.
 *
 * Threads:
 * - Every function may be called from any thread. The process-wide list of
 *   systems, the callback pointers, the log level and the cancel mode are
 *   guarded; d_system_delete must not race with calls on the same system.
 * - All systems share one event loop. Any thread may drive it (d_run,
 *   d_run_one, d_poll, d_poll_one, or a synchronous call while it waits);
 *   when several do, callbacks run in several threads at once and must be
 *   safe for that. A synchronous call completes no callback of its own but
 *   may run callbacks of other requests while it waits; inside a callback
 *   it polls the loop instead of blocking on it.
 * - Synchronous results are per calling thread: the d_value pointer that
 *   d_get_param, d_gsv_param, d_set_param_2, d_exec_command and
 *   d_exec_command_inout return is that thread's own, valid until the same
 *   thread's next synchronous call of that kind on the same object (or the
 *   model is rebuilt, or the system deleted). Another thread's call never
 *   changes it. d_get_param_cached is the loop's shared copy: read it in a
 *   thread that drives the loop, or while no other thread does.
 * - d_run returns when d_stop is called or the loop runs out of work; a
 *   connected unit always leaves work (its reads are pending), so d_run does
 *   not return while a unit is connected. An application with a loop of its
 *   own calls d_poll (non-blocking) from it: when a socket of
 *   d_active_socket_fds is readable, and in any case every 10 to 50 ms, as
 *   time-outs and polled subscriptions run on timers (d_need_poll is 1).
 *
 * Ownership: the SDK owns every model object, link and request. Callers free
 * only values made by d_value_new/d_value_atomic_new (d_value_delete) and
 * systems (d_system_delete). Pointers into SDK objects stay valid as
 * documented at each function.
 *
 * Result codes are 0 for success and negative for failures (see
 * d_result_code); the unit's own error numbers pass through unchanged.
 */
#ifndef VELIC_SDK_VELIC_H
#define VELIC_SDK_VELIC_H

#if defined(_WIN32)
#  if defined(VELIC_SDK_BUILDING)
#    define D_API __declspec(dllexport)
#  else
#    define D_API __declspec(dllimport)
#  endif
#else
#  define D_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. A d_system* may be used wherever a d_object* is expected
   (cast it in C). */
typedef struct d_value d_value;
typedef struct d_object d_object;
typedef struct d_system d_system;
typedef struct d_req d_req;

/* Value kinds (d_value_type, d_param_type, d_command_return_type). */
enum d_value_kind {
    D_EMPTY = -1,
    D_VOID = 0,
    D_BOOL = 1,
    D_INT = 2,
    D_REAL = 3,
    D_STRING = 4,
    D_BINARY = 5,
    D_ATOMIC = 6,
    D_COMPOUND = 7, /* kind of compound types only; never held by a value */
    D_ERROR = 8
};

/* Object kinds (d_object_type). */
enum d_object_kind { D_PARAM = 0, D_COMMAND = 1, D_SUBSYSTEM = 2, D_SYSTEM = 3 };

/* Request types (d_request_type). */
enum d_request_kind {
    D_REQ_GET = 0,
    D_REQ_GSV = 1,
    D_REQ_SET = 2,
    D_REQ_EXEC = 3,
    D_REQ_CONNECT = 4,
    D_REQ_DISCONNECT = 5,
    D_REQ_BROWSE = 6,
    D_REQ_MONITOR = 7
};

/* Library result codes. The unit's own error numbers are passed through
   unchanged and may collide with none of these only by convention. */
enum d_result_code {
    D_OK = 0,
    D_ERR_CLASS = -1,          /* wrong object class; unknown host; no "ul" */
    D_ERR_PARSE = -2,          /* literal parse or model error */
    D_ERR_NO_COMMAND = -3,     /* no suitable "change-ul" command */
    D_ERR_GENERIC = -8,        /* unnumbered error reply; system not listed */
    D_ERR_FILE = -17,          /* model file cannot be opened */
    D_ERR_BUSY = -18,          /* link exists and is not disconnected */
    D_ERR_TIMEOUT = -19,       /* serial time-out (link stays open) */
    D_ERR_ADDRESS = -20,       /* bad discovery address; invalidated level */
    D_ERR_LEVEL = -22,         /* unit reports another user level */
    D_ERR_CONNECTED = -24,     /* already connected */
    D_ERR_NOT_CONNECTED = -25, /* not connected, or the connection failed */
    D_ERR_CANCELED = -26       /* request canceled */
};

/* User levels: a lower number is a higher privilege; -1 means nobody. */
enum d_user_level { D_UL_INTERNAL = 0, D_UL_SERVICE = 1, D_UL_MAINTENANCE = 2, D_UL_NORMAL = 3 };

/* Log levels of d_log_callback. */
enum d_log_level { D_LOG_DETAIL = 0, D_LOG_INFO = 1, D_LOG_WARNING = 2, D_LOG_ERROR = 3, D_LOG_OFF = 4 };

/* Called at the completion of every asynchronous request (and once per
   update of a subscription or answer of a discovery). */
typedef void (*d_req_callback)(d_req* req, int code, const char* text);
/* Called when an asynchronous command execution delivers output bytes. */
typedef void (*d_output_callback)(d_req* req, const char* data, int count);
/* Called for every block a link sends or receives: line 0 command line or
   serial port, 1 monitoring line; direction 0 sent, 1 received. */
typedef void (*d_comm_callback)(d_system* sys, int line, int direction, const char* data, int count);
/* Called for every log record at or above the threshold; message is valid
   only during the call. */
typedef void (*d_log_callback)(int level, d_req* req, d_object* obj, const char* message);

/* ---- Values -------------------------------------------------------------
   Values made here belong to the caller (free with d_value_delete). Values
   returned by the SDK belong to their object and must not be freed. */

D_API d_value* d_value_new(void);                   /* kind empty */
D_API d_value* d_value_atomic_new(unsigned count);  /* atomic, count empty elements */
D_API void d_value_delete(d_value* v);              /* null is ignored */
D_API void d_value_reset(d_value* v);               /* back to empty, no time stamp */
D_API int d_value_type(const d_value* v);           /* kind code */
D_API int d_value_is_empty(const d_value* v);       /* 1 for kinds empty and void */
/* Setters replace kind and content, clear the time stamp, return v. */
D_API d_value* d_value_set_bool(d_value* v, int b);
D_API d_value* d_value_set_int(d_value* v, int i);
D_API d_value* d_value_set_real(d_value* v, double r);
D_API d_value* d_value_set_str(d_value* v, const char* s);
D_API d_value* d_value_set_bin(d_value* v, const char* data, unsigned count);
/* Accessors; a value of another kind gives 0, 0.0 or null. */
D_API int d_value_bool(const d_value* v);
D_API int d_value_int(const d_value* v);
D_API double d_value_real(const d_value* v);
/* Content bytes of a string or binary value, NUL-terminated; valid until the
   value changes. d_value_bin is the same function. */
D_API const char* d_value_str(const d_value* v);
D_API const char* d_value_bin(const d_value* v);
D_API unsigned d_value_len(const d_value* v);          /* bytes of string/binary, else 0 */
D_API unsigned d_value_atomic_size(const d_value* v);  /* elements of atomic, else 0 */
/* Element of an atomic value (writable), or null. The _const form is the
   same function. */
D_API d_value* d_value_atomic_element(d_value* v, unsigned index);
D_API const d_value* d_value_atomic_element_const(const d_value* v, unsigned index);
D_API int d_value_error_code(const d_value* v);
D_API const char* d_value_error_text(const d_value* v);
/* Milliseconds since 1970-01-01 on the stamp's own scale, or -1. */
D_API long long d_value_timestamp(const d_value* v);

/* ---- Library frame ---------------------------------------------------- */

D_API const char* d_version(void); /* "2.0.0" */
/* Null when this SDK serves callers built against major.minor, else a
   constant message. */
D_API const char* d_check_version(unsigned major, unsigned minor);
/* Installs the log callback (null uninstalls); returns the previous one. */
D_API d_log_callback d_set_log_callback(d_log_callback cb);
/* Sets the threshold (clamped to 0..4, initially 2); returns the previous. */
D_API int d_set_log_level(int level);

/* ---- System model ----------------------------------------------------- */

D_API d_system* d_system_new(void);           /* appended to the list of systems */
/* 0, or -8 when the system is not listed. Drops subscriptions, disconnects,
   destroys the tree; the handle is invalid afterwards. */
D_API int d_system_delete(d_system* sys);
/* 0; -1 not a system; -17 file cannot be opened, is not a regular file or
   is larger than 4 MiB; -2 model error (logged), also for two objects of
   one path; a failed build leaves an empty tree.
   Replaces the tree: earlier object pointers become invalid. */
D_API int d_build_model_from_file(d_system* sys, const char* path);
D_API int d_build_model_from_str(d_system* sys, const char* xml);
/* Object at path (names joined by ":") relative to context, or null. A null
   context means the first system; an empty path the context itself. */
D_API d_object* d_find_object(d_object* context, const char* path);
D_API d_object* d_first_child(d_object* obj);  /* null: first system */
D_API d_object* d_next_child(d_object* obj);   /* next sibling, or null */
D_API d_object* d_parent(d_object* obj);       /* null for a system */
/* Length of the full name; copies at most size-1 bytes and a NUL; stores
   the root system in *root_out when given. */
D_API int d_object_name(d_object* obj, char* buffer, unsigned size, d_system** root_out);
D_API int d_object_type(d_object* obj);        /* d_object_kind, -1 for null */
D_API void* d_object_user_data(d_object* obj);
D_API void d_object_set_user_data(d_object* obj, void* data);
D_API int d_param_type(d_object* p);           /* value kind of the type */
D_API int d_param_read_level(d_object* p);
D_API int d_param_write_level(d_object* p);
D_API int d_cmd_exec_level(d_object* cmd);
/* Argument count; fills the first min(n, count) entries. Names point into
   the model. An argument of an undeclared type reports kind -1. */
D_API int d_command_args_names(d_object* cmd, const char** names, int n);
D_API int d_command_args_types(d_object* cmd, int* types, int n);
D_API int d_command_return_type(d_object* cmd);
/* Identity texts filled by discovery; empty until set. */
D_API const char* d_system_serial_number(d_system* s);
D_API const char* d_system_firmware_version(d_system* s);
D_API const char* d_system_velic_version(d_system* s);
D_API const char* d_system_type(d_system* s);
D_API const char* d_system_model(d_system* s);
D_API const char* d_system_label(d_system* s);
D_API int d_system_features(d_system* s);      /* -1 until set */
D_API const char* d_system_ip_addr(d_system* s); /* host of the TCP link, or "" */
D_API int d_system_cmd_port(d_system* s);
D_API int d_system_mon_port(d_system* s);

/* ---- Requests ----------------------------------------------------------
   Synchronous forms block (driving the event loop) and fire no callbacks;
   on a system that is not connected they return -25 / an error value at
   once. Asynchronous forms return a handle that is valid until its
   completion callback has returned. Returned value pointers belong to the
   parameter or command and stay valid until the same slot is written again
   or the model is rebuilt. Every request completes exactly once. A connect
   or a disconnect first gives up what is queued or running before it (-26);
   rebuilding the model cancels pending requests (-26), whose objects stay
   readable until their callbacks have returned. */

D_API int d_connect(d_system* s);
D_API d_req* d_connect_async(d_system* s);
D_API int d_disconnect(d_system* s);
D_API d_req* d_disconnect_async(d_system* s);
D_API const d_value* d_get_param(d_object* p);      /* the cached value */
D_API d_req* d_get_param_async(d_object* p);
D_API const d_value* d_gsv_param(d_object* p);      /* the set value */
D_API d_req* d_gsv_param_async(d_object* p);
/* The unit's status integer (0 success, >0 warning) or an error code. A
   value without a literal (null, empty, error, or an atomic value with such
   an element) or not of the parameter's shape (an atomic or compound type
   takes an atomic value of one element per member, a scalar type a scalar)
   is refused with -2 and nothing is sent. */
D_API int d_set_param(d_object* p, const d_value* v);
D_API d_req* d_set_param_async(d_object* p, const d_value* v);
D_API int d_set_param_atomic(d_object* p, const d_value* v);      /* = d_set_param */
D_API d_req* d_set_param_atomic_async(d_object* p, const d_value* v);
D_API const d_value* d_set_param_2(d_object* p, const d_value* v); /* status or error value */
D_API int d_set_param_bool(d_object* p, int b);
D_API d_req* d_set_param_bool_async(d_object* p, int b);
D_API int d_set_param_int(d_object* p, int i);
D_API d_req* d_set_param_int_async(d_object* p, int i);
D_API int d_set_param_real(d_object* p, double r);
D_API d_req* d_set_param_real_async(d_object* p, double r);
D_API int d_set_param_str(d_object* p, const char* s);
D_API d_req* d_set_param_str_async(d_object* p, const char* s);
/* The bytes travel as a string value (quoted, escaped). */
D_API int d_set_param_bin(d_object* p, const char* d, unsigned count);
D_API d_req* d_set_param_bin_async(d_object* p, const char* d, unsigned count);
/* args: null/empty for none, an atomic value (one element per argument) or
   a single value. An argument without a literal (empty, error, at any
   depth) or not of its declared type's shape (an atomic or compound type
   takes an atomic value of one element per member) is refused with -2 and
   nothing is sent; so is input for a command that declares none, and text
   input with a line "#" (blanks around it ignored; LF or CR end a line)
   before its last line: such a line would end the input early and the
   unit would read the lines after it as telegrams. Text input is refused,
   not escaped; the SDK ends it with a line "#" unless its last line is one.
   The synchronous forms answer a refusal with an error value (-2), the
   asynchronous ones complete with -2 through the loop. */
D_API const d_value* d_exec_command(d_object* cmd, const d_value* args);
D_API d_req* d_exec_command_async(d_object* cmd, const d_value* args);
D_API const d_value* d_exec_command_inout(d_object* cmd, const d_value* args, const char* input, unsigned count,
                                          void* unused_a, void* unused_b);
D_API d_req* d_exec_command_inout_async(d_object* cmd, const d_value* args, const char* input, unsigned count);

D_API int d_request_id(const d_req* r);
D_API int d_request_type(const d_req* r);
D_API d_object* d_request_object(const d_req* r);
D_API const d_value* d_request_result(const d_req* r);
/* Always 0. A request that runs completes with -26 at once (through the
   loop); its late reply is dropped. */
D_API int d_request_cancel(d_req* r);

/* Configure a link (does not connect); -18 while the current link is not
   disconnected. A serial port is opened for this program alone: a port in
   use fails the connect with -25 and the system's message. */
D_API int d_tcp_conn(d_system* s, const char* host, int cmd_port, int mon_port);
D_API int d_serial_conn(d_system* s, const char* port, int baud, const char* settings);
D_API const char* d_conn_str(d_system* s);      /* "tcp://…", "serial://…" or "" */
D_API int d_connection_state(d_system* s);      /* 0 disconnected, 1 busy, 2 connected */
D_API int d_is_connected(d_system* s);          /* = d_connection_state */
D_API int d_user_level(d_system* s);            /* level, or -1 */
/* 0, or a code; -2 for a password that cannot travel raw on the monitoring
   line (a double quote or a control character), before anything is sent. */
D_API int d_change_user_level(d_system* s, int level, const char* password);

/* Event loop: each returns how many asynchronous requests completed. */
D_API int d_run(void);
D_API int d_run_one(void);
D_API int d_poll(void);
D_API int d_poll_one(void);
D_API void d_stop(void);
D_API int d_need_poll(void);                      /* always 1 */
/* Sockets worth watching for readiness; returns their total, writes <= n. */
D_API int d_active_socket_fds(int* fds, int n);

/* Callback setters return the previous pointer; null uninstalls. */
D_API d_req_callback d_set_req_callback(d_req_callback cb);
D_API d_output_callback d_set_output_callback(d_output_callback cb);
D_API d_comm_callback d_set_comm_callback(d_comm_callback cb);
/* 0 none, 1 (initial) the last equivalent queued request, 2 all equivalent
   queued requests are canceled by a new asynchronous one; returns the
   previous mode, other values change nothing. */
D_API int d_set_req_cancel_mode(int mode);

/* ---- Subscriptions ---------------------------------------------------- */

/* The subscription handle (the same one on re-subscribe); it completes once
   per update. Interval below 50 ms counts as 50 ms. A negative threshold
   counts as 0; +infinity as the largest the unit reads (the integer or real
   maximum: the first value, errors and nothing else of ordinary changes).
   NaN is refused: a handle of its own completes once with -2, nothing is
   sent and an existing subscription stays as it is. When the unit cannot
   read the subscription's "(add" (a COMMAND_ERROR answers it), the
   subscription completes with -8 and the unit's line as text, and ends. */
D_API d_req* d_subscribe_param(d_object* p, unsigned interval_ms, double threshold);
D_API int d_unsubscribe_param(d_object* p);          /* 0, or -1 when none */
D_API const d_value* d_get_param_cached(d_object* p);
D_API d_req* d_last_param_update(void);              /* or null */

/* ---- Discovery -------------------------------------------------------- */

/* Asks "whoareyou?" at address (null/empty: every broadcast address) and
   completes once per answer with the system as the request's object, until
   canceled. Must not be called from inside a request callback. */
D_API d_req* d_browse_async(const char* address, int flag);

#ifdef __cplusplus
}
#endif

#endif /* VELIC_SDK_VELIC_H */
