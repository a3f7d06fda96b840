/*
 * Replaces the global operator new and delete so that every allocation goes through malloc and
 * free, and counts heap bytes only while a window is open. While counting, take adds each block's
 * usable size to a shared running total and raises the shared peak, and give subtracts the same
 * usable size for the same block. alloc_start resets both totals before switching counting on, and
 * alloc_stop switches it off and reads them.
 */
#include "alloc_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {

std::atomic<bool> g_on{false};
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

void* take(std::size_t n) {
    // malloc(0) may return null, which operator new would turn into bad_alloc, so a zero-byte
    // request asks for one byte.
    void* p = std::malloc(n ? n : 1);
    if (p && g_on.load(std::memory_order_relaxed)) {
        long long now = g_held += (long long)malloc_usable_size(p);
        long long peak = g_peak.load(std::memory_order_relaxed);
        // compare_exchange_weak reloads peak when it fails. The loop ends once this total is no
        // longer above the stored peak or the store succeeds, so concurrent callers can only raise
        // the peak.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

void give(void* p) {
    // Blocks from before the window make the count go below zero; the window
    // then reports what it added, which is what is asked.
    if (p && g_on.load(std::memory_order_relaxed)) g_held -= (long long)malloc_usable_size(p);
    std::free(p);
}

} // namespace

void alloc_start() {
    g_held = 0;
    g_peak = 0;
    g_on = true;
}

alloc_window alloc_stop() {
    g_on = false;
    long long held = g_held.load(), peak = g_peak.load();
    // A window that freed more than it allocated ends with a negative count; it is clamped to zero
    // so the size_t cast cannot wrap.
    return {std::size_t(held > 0 ? held : 0), std::size_t(peak > 0 ? peak : 0)};
}

} // namespace bench

void* operator new(std::size_t n) {
    if (void* p = bench::take(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = bench::take(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return bench::take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return bench::take(n); }
void operator delete(void* p) noexcept { bench::give(p); }
void operator delete[](void* p) noexcept { bench::give(p); }
void operator delete(void* p, std::size_t) noexcept { bench::give(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench::give(p); }
