#pragma once
// Runs body(0) .. body(count - 1), each once, on up to `workers` threads, the calling thread among them.
// The first exception a call throws is rethrown once every started call has ended; when no further thread
// can be started the caller runs the rest itself. The other threads come from a pool kept for the life of
// the process (at most 63), so a call costs no thread starts; calls may nest and may come from several
// threads at once. A forked child starts a pool of its own.

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace ov {

void parallelFor(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body);

// As parallelFor, on helpers of a second pool that each open files in a descriptor table of their own, with
// only the standard streams in it: many threads opening and closing many files then never meet on the lock
// of the process's table. body may use only descriptors it opens itself (and the standard streams) and must
// close them; the caller's own share of the calls runs in the process's table.
void parallelForOwnFiles(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body);

// While one lives, on any thread, the pools' helpers look for the next call a moment before they sleep, and
// callers for their last helpers: for a phase that makes many short calls one after another, where waking the
// helpers anew at each call would cost more than the calls. Idle helpers spin then, so a burst is kept short.
class ParallelBurst {
public:
    ParallelBurst();
    ~ParallelBurst();
    ParallelBurst(const ParallelBurst&) = delete;
    ParallelBurst& operator=(const ParallelBurst&) = delete;
};

// Workers for a large job on this machine: the hardware threads, at most 16.
unsigned bulkWorkers();

// All the hardware threads (at most the pool's 63), for a job that only reads and that the user waits on.
unsigned hardwareWorkers();

// Writes a byte in each page of [first, first + bytes) on the workers. The kernel maps and clears the pages of
// a fresh large allocation as each is first written: on one thread that costs more than the filling after it.
void touchPagesOnWorkers(void* first, std::size_t bytes);

// Room for `count` elements in `v`, the pages of a large fresh room touched on the workers first, so that the
// thread that resizes and fills it does not stop at each of them.
template <class T, class Allocator>
void reserveOnWorkers(std::vector<T, Allocator>& v, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (v.capacity() >= count) return;
    v.reserve(count);
    touchPagesOnWorkers(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace ov
