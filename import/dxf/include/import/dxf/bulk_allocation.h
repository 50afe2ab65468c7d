#pragma once
// Memory for bulk imports. glibc gives each thread's heap its writable size in small steps, each an mprotect
// that holds the address-space lock every other thread's page faults wait for, and it serves blocks from
// 128 KiB up with fresh mappings, whose pages fault in again every time; import workers allocating
// gigabytes side by side spend most of their time waiting on both. While a BulkAllocationScope is alive new
// heaps are made writable whole and blocks below 32 MiB (the largest threshold glibc's own adjustment
// reaches) come from the heaps; the last scope to end restores the default padding, so memory freed
// afterwards is trimmed as usual. Scopes nest and may live on several threads.

#include <cstddef>

namespace ov {

class BulkAllocationScope {
public:
    BulkAllocationScope();
    ~BulkAllocationScope();
    BulkAllocationScope(const BulkAllocationScope&) = delete;
    BulkAllocationScope& operator=(const BulkAllocationScope&) = delete;
};

// Faults in the pages wholly inside [begin, begin + bytes) for writing, on up to `workers` threads, without
// changing their contents: a large block about to be filled on one thread then takes no page faults there.
void prefaultForWriting(void* begin, std::size_t bytes, unsigned workers);

// The same for the unused capacity of a vector.
template <class Vector>
void prefaultCapacity(Vector& v, unsigned workers) {
    prefaultForWriting(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(*v.data()), workers);
}

}  // namespace ov
