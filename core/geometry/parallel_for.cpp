#include "core/geometry/parallel_for.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ov {

namespace {

constexpr std::size_t kMaxHelpers = 63;

// One call of parallelFor: its calls are handed out from one counter to the caller and its helpers.
struct Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    // Under the pool's lock:
    std::size_t tickets = 0;  // helpers still wanted
    std::size_t running = 0;  // helpers inside work()
    std::condition_variable idle;

    void work() {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                (*body)(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;  // nothing new starts
            }
        }
    }
};

// Helper threads kept for the life of the process: starting threads for every call costs more than many
// calls do. A caller always works on its own job too and waits only for helpers that took part, so a job
// finishes even when every helper is busy elsewhere (nested calls, or a process forked without them).
class HelperPool {
public:
    // Never destroyed: its threads outlive every caller. A forked child has none of the parent's threads and
    // may inherit its lock or condition variable mid-use, so it starts a pool of its own.
    static HelperPool& instance() {
        static const bool registered = (::pthread_atfork(nullptr, nullptr,
                                                         [] {
                                                             current_.store(nullptr);
                                                             forked_.store(true);
                                                         }),
                                        true);
        static_cast<void>(registered);
        HelperPool* pool = current_.load(std::memory_order_acquire);
        if (pool != nullptr) return *pool;
        auto* fresh = new HelperPool;
        if (current_.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return *fresh;
        delete fresh;  // another caller made one first; this one never started a thread
        return *pool;
    }

    void run(Job& job, std::size_t helpers) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            startThreads(lock, helpers);
            if (threads_ > 0) {
                job.tickets = std::min(helpers, threads_);
                queue_.push_back(&job);
                wake_.notify_all();
            }
        }
        job.work();
        std::unique_lock<std::mutex> lock(mutex_);
        job.tickets = 0;
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
        job.idle.wait(lock, [&] { return job.running == 0; });
    }

private:
    // Raises the thread count towards `wanted` (at most kMaxHelpers); a thread that cannot be started ends
    // the raising, and the callers make do with fewer.
    void startThreads(std::unique_lock<std::mutex>& lock, std::size_t wanted) {
        wanted = std::min(wanted, kMaxHelpers);
        while (threads_ < wanted && !exhausted_) {
            try {
                std::thread([this] { serve(); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                exhausted_ = true;
            }
        }
        static_cast<void>(lock);
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Job* job = queue_.front();
            if (--job->tickets == 0) queue_.pop_front();
            ++job->running;
            lock.unlock();
            job->work();
            lock.lock();
            // The caller destroys the job once running is 0 again; it waits for that under this lock.
            if (--job->running == 0) job->idle.notify_all();
        }
    }

    static inline std::atomic<HelperPool*> current_{nullptr};
    static inline std::atomic<bool> forked_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job*> queue_;  // jobs that still want helpers, oldest first
    std::size_t threads_ = 0;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot start threads in the child of a threaded process: there callers work alone.
    bool exhausted_ = forked_.load();
#else
    bool exhausted_ = false;
#endif
};

}  // namespace

unsigned bulkWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

void parallelFor(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body) {
    Job job;
    job.count = count;
    job.body = &body;
    const std::size_t helpers = std::min<std::size_t>(count, std::max(workers, 1u)) - (count > 0 ? 1 : 0);
    if (helpers == 0) {
        job.work();
    } else {
        HelperPool::instance().run(job, helpers);
    }
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace ov
