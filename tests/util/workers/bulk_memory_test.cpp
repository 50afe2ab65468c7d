#include "util/workers/bulk_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace ov {
namespace {

constexpr std::size_t kPage = 4096;

// Released pages read as zeros; the bytes that share a page with memory outside a range keep their values
// (a heap keeps its own records there), and a range too small to be worth it is left as it is.
TEST(BulkMemoryTest, ReleasedRangesKeepTheBytesOfPagesTheyShare) {
    constexpr std::size_t kBytes = std::size_t{16} << 20;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBytes]);
    std::memset(buffer.get(), 0xAB, kBytes);
    unsigned char* const base = buffer.get();
    // From a page's middle to another page's middle, in a buffer of whole pages on either side.
    unsigned char* const start = base + (kPage - reinterpret_cast<std::uintptr_t>(base) % kPage) + kPage + 100;
    const std::size_t bytes = (std::size_t{5} << 20) + 300;
    unsigned char* const small = start + bytes + 8 * kPage;
    const BulkRange ranges[] = {{start, bytes}, {small, 64 * kPage}};
    releaseBulkMemory(ranges);

    const auto pageOf = [](const unsigned char* p) { return reinterpret_cast<std::uintptr_t>(p) / kPage; };
    std::size_t zeroed = 0;
    for (std::size_t i = 0; i < kBytes; ++i) {
        const unsigned char* p = base + i;
        const bool whollyInside =
            p >= start && p < start + bytes && pageOf(p) > pageOf(start) && pageOf(p) < pageOf(start + bytes);
        if (whollyInside) {
            zeroed += buffer[i] == 0;
        } else if (buffer[i] != 0xAB) {
            FAIL() << "byte " << i << " outside the released pages changed";
        }
    }
    EXPECT_EQ(zeroed, (pageOf(start + bytes) - pageOf(start) - 1) * kPage);
}

}  // namespace
}  // namespace ov
