#pragma once
// Large fresh buffers about to be written from end to end.

#include <cstddef>

namespace ov {

// Backs [begin, begin + bytes) with memory pages now, huge pages where the kernel allows: one call instead of a
// page fault for every 4 KiB as the buffer is first written, which dominates filling a buffer of many
// megabytes. Only a hint: the contents are unchanged and nothing fails when the kernel declines.
void prepareBulkMemory(void* begin, std::size_t bytes);

}  // namespace ov
