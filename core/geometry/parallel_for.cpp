#include "core/geometry/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ov {

unsigned bulkWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

void parallelFor(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                body(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;  // nothing new starts
            }
        }
    };
    std::vector<std::thread> threads;
    const std::size_t extra = std::min<std::size_t>(count, std::max(workers, 1u)) - (count > 0 ? 1 : 0);
    try {
        for (std::size_t t = 0; t < extra; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads: those started and this one share the work.
    }
    work();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ov
