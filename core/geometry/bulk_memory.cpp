#include "core/geometry/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "core/geometry/parallel_for.h"

namespace ov {

void prepareBulkMemory(void* begin, std::size_t bytes) {
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kWorthIt = std::size_t{2} << 20;
    if (bytes < kWorthIt) return;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1), last = (start + bytes) & ~(kPage - 1);
    if (last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // In pieces of whole huge pages on a few threads: one thread alone spends most of the call zeroing and
    // compacting pages, which other threads do side by side; beyond eight they queue on the kernel's locks.
    constexpr std::uintptr_t kPiece = std::uintptr_t{16} << 20;
    const std::uintptr_t alignedFirst = first & ~(kPiece - 1);
    const std::size_t pieces = static_cast<std::size_t>((last - alignedFirst + kPiece - 1) / kPiece);
    parallelFor(pieces, std::min(bulkWorkers(), 8u), [&](std::size_t p) {
        const std::uintptr_t from = std::max(first, alignedFirst + p * kPiece);
        const std::uintptr_t to = std::min(last, alignedFirst + (p + 1) * kPiece);
        if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#endif
}

}  // namespace ov
