/*
 * Tunes glibc's allocator while a BulkAllocationScope is alive, and can hand freed memory back to
 * the system. The settings are process-wide, so a counter under a mutex lets scopes overlap across
 * threads: the first one in applies them, and the last one out resets the top pad.
 */
#include "import/dxf/bulk_allocation.h"

#include <mutex>
#include <system_error>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void returnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void returnFreedMemoryBeside(Beside& task, std::function<void()> release) {
    task.run([release = std::move(release)] {
        // The release must come first, since trimming can give back only memory that is already
        // freed.
        if (release) release();
        returnFreedMemory();
    });
}

}  // namespace ov
