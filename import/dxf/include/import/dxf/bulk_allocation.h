#pragma once
// Memory for bulk imports. glibc gives each thread's heap its writable size in small steps, each an mprotect
// that holds the address-space lock every other thread's page faults wait for, and it serves blocks from
// 128 KiB up with fresh mappings, whose pages fault in again every time; import workers allocating
// gigabytes side by side spend most of their time waiting on both. While a BulkAllocationScope is alive new
// heaps are made writable whole and blocks below 32 MiB (the largest threshold glibc's own adjustment
// reaches) come from the heaps; the last scope to end restores the default padding, so memory freed
// afterwards is trimmed as usual. Scopes nest and may live on several threads.

#include <cstddef>
#include <functional>

#include "util/workers/beside.h"
#include "util/workers/bulk_memory.h"

namespace ov {

class BulkAllocationScope {
public:
    BulkAllocationScope();
    ~BulkAllocationScope();
    BulkAllocationScope(const BulkAllocationScope&) = delete;
    BulkAllocationScope& operator=(const BulkAllocationScope&) = delete;
};

// Gives the pages of memory freed so far back to the system, which the allocator would otherwise keep for its
// own reuse: called when an import has freed a large part of its working set, so that the next part does
// not raise the process's peak on top of it.
void returnFreedMemory();

// returnFreedMemory beside the caller on `task`, after `release` (which frees what the caller reads no more):
// a trim walks every heap, so one runs at a time.
void returnFreedMemoryBeside(Beside& task, std::function<void()> release = {});

// The unused capacity of a vector backed with pages now (prepareBulkMemory), before it is filled.
template <class Vector>
void prepareCapacity(Vector& v) {
    prepareBulkMemory(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(*v.data()));
}

}  // namespace ov
