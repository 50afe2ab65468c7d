#include "import/dxf/bulk_allocation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/geometry/parallel_for.h"

namespace ov {

namespace {

#if defined(__GLIBC__)
constexpr int kBulkTopPad = 64 << 20;         // the largest heap glibc makes for a thread
constexpr int kDefaultTopPad = 128 << 10;     // glibc's own default
constexpr int kBulkMmapThreshold = 32 << 20;  // the largest threshold glibc's own adjustment sets
#endif

std::mutex scopeLock;
int scopes = 0;

}  // namespace

BulkAllocationScope::BulkAllocationScope() {
    const std::lock_guard<std::mutex> hold(scopeLock);
#if defined(__GLIBC__)
    if (scopes == 0) {
        ::mallopt(M_TOP_PAD, kBulkTopPad);
        ::mallopt(M_MMAP_THRESHOLD, kBulkMmapThreshold);
    }
#endif
    ++scopes;
}

BulkAllocationScope::~BulkAllocationScope() {
    const std::lock_guard<std::mutex> hold(scopeLock);
    --scopes;
#if defined(__GLIBC__)
    if (scopes == 0) ::mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}

void prefaultForWriting(void* begin, std::size_t bytes, unsigned workers) {
#if defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to <= from) return;
    constexpr std::uintptr_t kPiece = std::uintptr_t{8} << 20;
    const std::size_t pieces = static_cast<std::size_t>((to - from + kPiece - 1) / kPiece);
    // Beyond a few threads page faults only queue up on the kernel's locks.
    parallelFor(pieces, std::min(workers, 8u), [&](std::size_t p) {
        const std::uintptr_t at = from + p * kPiece;
        // Best effort: a kernel without the advice leaves the faults to the writes.
        static_cast<void>(::madvise(reinterpret_cast<void*>(at), std::min(kPiece, to - at), MADV_POPULATE_WRITE));
    });
#else
    static_cast<void>(begin);
    static_cast<void>(bytes);
    static_cast<void>(workers);
#endif
}

}  // namespace ov
