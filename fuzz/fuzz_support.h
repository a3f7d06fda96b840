// Invariant checks for the fuzz targets: a failed check aborts, so libFuzzer
// keeps the input as a crash.
#pragma once

#include "value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

} // namespace fuzz
