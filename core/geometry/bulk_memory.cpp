#include "core/geometry/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/geometry/parallel_for.h"

namespace ov {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kWorthIt = std::size_t{2} << 20;

// The whole pages of a range.
std::pair<std::uintptr_t, std::uintptr_t> wholePages(void* begin, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    return {(start + kPage - 1) & ~(kPage - 1), (start + bytes) & ~(kPage - 1)};
}

}  // namespace

void populateBulkMemory(std::span<const BulkRange> ranges) {
#ifdef MADV_POPULATE_WRITE
    // In pieces of 2 MiB on a few threads: one thread alone spends most of the call zeroing pages, which
    // other threads do side by side; beyond eight they queue on the kernel's locks.
    constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> pieces;
    for (const BulkRange& r : ranges) {
        const auto [first, last] = wholePages(r.begin, r.bytes);
        for (std::uintptr_t at = first; at < last; at = (at & ~(kPiece - 1)) + kPiece)
            pieces.emplace_back(at, std::min(last, (at & ~(kPiece - 1)) + kPiece));
    }
    parallelFor(pieces.size(), std::min(bulkWorkers(), 8u), [&](std::size_t p) {
        ::madvise(reinterpret_cast<void*>(pieces[p].first), pieces[p].second - pieces[p].first, MADV_POPULATE_WRITE);
    });
#else
    (void)ranges;
#endif
}

void prepareBulkMemory(void* begin, std::size_t bytes) {
    if (bytes < kWorthIt) return;
    const auto [first, last] = wholePages(begin, bytes);
    if (last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    const BulkRange range{begin, bytes};
    populateBulkMemory({&range, 1});
}

}  // namespace ov
