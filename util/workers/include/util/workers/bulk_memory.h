#pragma once
// Large fresh buffers about to be written from end to end.

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace ov {

// Backs [begin, begin + bytes) with memory pages now, huge pages where the kernel allows: one call instead of a
// page fault for every 4 KiB as the buffer is first written, which dominates filling a buffer of many
// megabytes. Only a hint: the contents are unchanged and nothing fails when the kernel declines.
void prepareBulkMemory(void* begin, std::size_t bytes);

// The same for several ranges at once, in small pages: a range's pages are all written soon, but a huge page
// would make the kernel compact memory first when free memory is short, which stalls far longer than the
// small pages cost.
struct BulkRange {
    void* begin = nullptr;
    std::size_t bytes = 0;
};
void populateBulkMemory(std::span<const BulkRange> ranges);

// Gives the pages of ranges about to be freed back to the system now, on a few threads: the kernel frees the
// pages of one range on one thread alone, at a fraction of the speed of several side by side. The contents
// read as zeros afterwards; bytes sharing a page with memory outside a range are left alone.
void releaseBulkMemory(std::span<const BulkRange> ranges);

// An allocator whose new elements are left as they come: room that is written in full before it is read (a
// large list resized, then filled in place on the workers) need not be cleared or set first by the thread that
// resizes it.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    static_assert(std::is_trivially_destructible_v<T>);
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

}  // namespace ov
