#pragma once
// Counts every heap allocation of the program, so a test can tell how much memory a call asks for and a
// benchmark how much it holds at its peak. Include this header in exactly one source file of a test or
// benchmark program: it replaces the global operator new and delete.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ov::testing {

struct AllocationCounters {
    std::atomic<std::size_t> total{0};    // bytes asked for since the start
    std::atomic<std::size_t> largest{0};  // the largest single request since the last reset
    std::atomic<std::size_t> live{0};     // bytes held now
    std::atomic<std::size_t> peak{0};     // the most held at once since the last reset

    void resetPeaks() {
        largest = 0;
        peak = live.load();
    }
};

inline AllocationCounters& allocations() {
    static AllocationCounters counters;
    return counters;
}

// Bytes asked for while f runs.
template <class F>
std::size_t bytesAllocatedBy(F&& f) {
    const std::size_t before = allocations().total.load();
    f();
    return allocations().total.load() - before;
}

}  // namespace ov::testing

// Plain malloc and free behind new and delete; GCC cannot tell that they pair up once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ov::testing::AllocationCounters& c = ov::testing::allocations();
    c.total.fetch_add(size, std::memory_order_relaxed);
    for (std::size_t big = c.largest.load(); size > big && !c.largest.compare_exchange_weak(big, size);) {
    }
    const std::size_t held = c.live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    for (std::size_t peak = c.peak.load(); held > peak && !c.peak.compare_exchange_weak(peak, held);) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    ov::testing::allocations().live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The library's temporary buffers and arrays come through these; they must pair with the delete above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
