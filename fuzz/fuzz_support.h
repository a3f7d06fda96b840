// Shared by the fuzz targets: invariant checks (a failed check aborts, so
// libFuzzer keeps the input as a crash), model types made in code, and a
// log callback that checks what the SDK logs.
#pragma once

#include "model.h"
#include "value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace fuzz {

// Exact equality that, unlike velic::values_equal, also takes NaN (by its
// sign) and void as equal to themselves: a round trip must keep both.
inline bool same_value(const d_value& a, const d_value& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == D_VOID || a.kind == D_EMPTY) return true;
    if (a.kind == D_REAL) {
        double x = std::get<double>(a.content), y = std::get<double>(b.content);
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) && std::signbit(x) == std::signbit(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    if (a.kind == D_ATOMIC) {
        const auto& x = std::get<std::vector<d_value>>(a.content);
        const auto& y = std::get<std::vector<d_value>>(b.content);
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same_value(x[i], y[i])) return false;
        return true;
    }
    return velic::values_equal(a, b);
}

// A value whose literal reads back: no errors or empty elements anywhere.
inline bool has_exact_format(const d_value& v) {
    switch (v.kind) {
    case D_VOID:
    case D_BOOL:
    case D_INT:
    case D_REAL:
    case D_STRING:
    case D_BINARY: return true;
    case D_ATOMIC:
        for (const d_value& e : std::get<std::vector<d_value>>(v.content))
            if (e.kind < D_VOID || e.kind > D_BINARY) return false;
        return true;
    default: return false;
    }
}

// A type of the given kind whose members have the given kinds.
inline std::shared_ptr<velic::d_type_t> make_type(int kind, std::initializer_list<int> member_kinds = {}) {
    auto t = std::make_shared<velic::d_type_t>();
    t->kind = kind;
    for (int k : member_kinds) {
        auto m = std::make_shared<velic::member_type>();
        m->type = std::make_shared<velic::d_type_t>();
        m->type->kind = k;
        t->members.push_back(m);
    }
    return t;
}

inline void check_log(int level, d_req*, d_object*, const char* message) {
    FUZZ_CHECK(level >= D_LOG_DETAIL && level <= D_LOG_ERROR);
    FUZZ_CHECK(message != nullptr);
    (void)std::strlen(message);
}

// Every log record goes through check_log, so that building the messages
// runs too.
inline void log_everything() {
    d_set_log_callback(check_log);
    d_set_log_level(D_LOG_DETAIL);
}

} // namespace fuzz
