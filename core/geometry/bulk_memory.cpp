#include "core/geometry/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace ov {

void prepareBulkMemory(void* begin, std::size_t bytes) {
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kWorthIt = std::size_t{2} << 20;
    if (bytes < kWorthIt) return;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1), last = (start + bytes) & ~(kPage - 1);
    if (last <= first) return;
    void* const at = reinterpret_cast<void*>(first);
    ::madvise(at, last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(at, last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace ov
