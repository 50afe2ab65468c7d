#include "util/workers/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "util/workers/parallel_for.h"

namespace ov {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kWorthIt = std::size_t{2} << 20;

// The whole pages of a range.
std::pair<std::uintptr_t, std::uintptr_t> wholePages(void* begin, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    return {(start + kPage - 1) & ~(kPage - 1), (start + bytes) & ~(kPage - 1)};
}

// The whole pages of the ranges in pieces of at most 2 MiB, each piece within one 2 MiB frame.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> pagePieces(std::span<const BulkRange> ranges) {
    constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> pieces;
    for (const BulkRange& r : ranges) {
        const auto [first, last] = wholePages(r.begin, r.bytes);
        for (std::uintptr_t at = first; at < last; at = (at & ~(kPiece - 1)) + kPiece)
            pieces.emplace_back(at, std::min(last, (at & ~(kPiece - 1)) + kPiece));
    }
    return pieces;
}

// Each piece to madvise on up to eight threads: one thread alone spends most of the call zeroing or freeing
// pages, which other threads do side by side; beyond eight they queue on the kernel's locks.
void advisePieces(std::span<const BulkRange> ranges, int advice) {
    const auto pieces = pagePieces(ranges);
    parallelFor(pieces.size(), std::min(bulkWorkers(), 8u), [&](std::size_t p) {
        ::madvise(reinterpret_cast<void*>(pieces[p].first), pieces[p].second - pieces[p].first, advice);
    });
}

}  // namespace

void populateBulkMemory(std::span<const BulkRange> ranges) {
#ifdef MADV_POPULATE_WRITE
    advisePieces(ranges, MADV_POPULATE_WRITE);
#else
    (void)ranges;
#endif
}

void releaseBulkMemory(std::span<const BulkRange> ranges) {
    std::vector<BulkRange> large;
    for (const BulkRange& r : ranges)
        if (r.bytes >= kWorthIt) large.push_back(r);
    if (!large.empty()) advisePieces(large, MADV_DONTNEED);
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
