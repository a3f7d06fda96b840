// Exported d_value functions. A null value or an accessor of another kind
// answers 0, 0.0 or null rather than crashing.
#include "alias.h"
#include "value.h"

#include <cstring>
#include <new>

using velic::make_int;
using velic::make_real;
using velic::no_time;

extern "C" {

D_API d_value* d_value_new(void) { return new (std::nothrow) d_value(); }

// Both allocations can fail: a failed value allocation returns null, and a failed vector
// allocation deletes the half-built value before returning null.
D_API d_value* d_value_atomic_new(unsigned count) {
    d_value* v = new (std::nothrow) d_value();
    if (!v) return nullptr;
    v->kind = D_ATOMIC;
    try {
        v->content = std::vector<d_value>(count);
    } catch (...) {
        delete v;
        return nullptr;
    }
    return v;
}

D_API void d_value_delete(d_value* v) { delete v; }

D_API void d_value_reset(d_value* v) {
    if (v) v->reset();
}

// A null pointer reads as D_EMPTY, so callers can switch on the result without checking for null
// first.
D_API int d_value_type(const d_value* v) { return v ? v->kind : D_EMPTY; }

D_API int d_value_is_empty(const d_value* v) { return !v || v->kind == D_EMPTY || v->kind == D_VOID; }

// Each setter returns v so that calls can be chained, and returns null unchanged for null.
// Clearing the stamp makes d_value_timestamp answer -1 afterwards.
D_API d_value* d_value_set_bool(d_value* v, int b) {
    if (!v) return v;
    v->kind = D_BOOL;
    v->content = b != 0;
    v->stamp = no_time;
    return v;
}

D_API d_value* d_value_set_int(d_value* v, int i) {
    if (!v) return v;
    *v = make_int(std::int32_t(i));
    return v;
}

D_API d_value* d_value_set_real(d_value* v, double r) {
    if (!v) return v;
    *v = make_real(r);
    return v;
}

D_API d_value* d_value_set_str(d_value* v, const char* s) {
    if (!v) return v;
    v->kind = D_STRING;
    v->content = std::string(s ? s : "");
    v->stamp = no_time;
    return v;
}

// The length comes from count, so zero bytes inside the data are kept. Null data or a zero count
// gives an empty binary value.
D_API d_value* d_value_set_bin(d_value* v, const char* data, unsigned count) {
    if (!v) return v;
    v->kind = D_BINARY;
    v->content = (data && count) ? std::string(data, count) : std::string();
    v->stamp = no_time;
    return v;
}

// The readers test the variant alternative rather than kind, so a value of another kind yields 0
// instead of a misread.
D_API int d_value_bool(const d_value* v) {
    if (!v) return 0;
    auto b = std::get_if<bool>(&v->content);
    return b ? *b : 0;
}

D_API int d_value_int(const d_value* v) {
    if (!v) return 0;
    auto i = std::get_if<std::int32_t>(&v->content);
    return i ? *i : 0;
}

D_API double d_value_real(const d_value* v) {
    if (!v) return 0.0;
    auto r = std::get_if<double>(&v->content);
    return r ? *r : 0.0;
}

// The pointer points into the value's own string, so it stays valid only until the value is set or
// reset again.
D_API const char* d_value_str(const d_value* v) {
    if (!v || (v->kind != D_STRING && v->kind != D_BINARY)) return nullptr;
    auto s = std::get_if<std::string>(&v->content);
    return s ? s->c_str() : nullptr;
}
// Binary data may hold zero bytes, so its length must come from d_value_len and not from the
// terminator.
D_ALIAS(const char*, d_value_bin, (const d_value* v), d_value_str, (v))

D_API unsigned d_value_len(const d_value* v) {
    if (!v || (v->kind != D_STRING && v->kind != D_BINARY)) return 0;
    auto s = std::get_if<std::string>(&v->content);
    return s ? unsigned(s->size()) : 0;
}

D_API unsigned d_value_atomic_size(const d_value* v) {
    if (!v) return 0;
    auto l = std::get_if<std::vector<d_value>>(&v->content);
    return l ? unsigned(l->size()) : 0;
}

D_API d_value* d_value_atomic_element(d_value* v, unsigned index) {
    if (!v) return nullptr;
    auto l = std::get_if<std::vector<d_value>>(&v->content);
    // An index at or past the size gives null. The element pointer lives inside the vector and is
    // invalidated when the content is replaced.
    return (l && index < l->size()) ? &(*l)[index] : nullptr;
}
// const is cast away only to reuse the lookup, and the result is handed back as const.
D_ALIAS(const d_value*, d_value_atomic_element_const, (const d_value* v, unsigned index), d_value_atomic_element,
        (const_cast<d_value*>(v), index))

D_API int d_value_error_code(const d_value* v) { return v ? v->error_code() : 0; }

D_API const char* d_value_error_text(const d_value* v) {
    if (!v || v->kind != D_ERROR) return nullptr;
    return v->error_text().c_str();
}

D_API long long d_value_timestamp(const d_value* v) {
    if (!v || v->stamp == no_time) return -1;
    // floor division so that stamps before 1970 stay consistent
    long long us = v->stamp;
    // The stamp is in microseconds and is floored to milliseconds. For example, 1500 gives 1,
    // while -1500 gives -((1500+999)/1000) = -2 and not -1.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

} // extern "C"
