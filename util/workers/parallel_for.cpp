#include "util/workers/parallel_for.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Bursts alive (ParallelBurst). While there are any, a helper that ran out of work looks for the next call a
// moment before it sleeps, and a caller for its last helpers: waking a sleeping thread costs a system call and
// a scheduling apiece, more than a short call of a burst takes. Outside bursts nothing spins, so the idle pool
// takes no time from the threads that work.
std::atomic<int> bursts{0};

bool bursting() { return bursts.load(std::memory_order_relaxed) > 0; }

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Calls ready() until it holds, for a moment at most, or at once no longer when the burst ends; whether it held.
template <class Ready>
bool spinUntil(Ready ready) {
    constexpr auto kSpin = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        relax();
        if (i % 64 == 0 && (!bursting() || std::chrono::steady_clock::now() >= until)) return false;
    }
}

// The lock, in a burst taken without sleeping while another thread holds it only a moment:
// helpers ending a call together would otherwise wake each other in turn.
void lockSpinning(std::unique_lock<std::mutex>& lock) {
    if (!bursting() || !spinUntil([&] { return lock.try_lock(); })) lock.lock();
}

// One call of parallelFor: its calls are handed out from one counter to the caller and its helpers.
struct Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    // Under the pool's lock:
    std::size_t tickets = 0;              // helpers still wanted
    std::atomic<std::size_t> running{0};  // helpers inside work(); changed under the lock, read without it too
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
// finishes even when every helper is busy elsewhere (nested calls, or a process forked without them). There
// are two pools: one whose helpers share the process's descriptor table, and one whose helpers each have a
// table of their own.
class HelperPool {
public:
    // Never destroyed: its threads outlive every caller. A forked child has none of the parent's threads and
    // may inherit its lock or condition variable mid-use, so it starts pools of its own.
    static HelperPool& instance(bool ownFiles) {
        static const bool registered = (::pthread_atfork(nullptr, nullptr,
                                                         [] {
                                                             for (std::atomic<HelperPool*>& pool : current_)
                                                                 pool.store(nullptr);
                                                             forked_.store(true);
                                                         }),
                                        true);
        static_cast<void>(registered);
        std::atomic<HelperPool*>& current = current_[ownFiles ? 1 : 0];
        HelperPool* pool = current.load(std::memory_order_acquire);
        if (pool != nullptr) return *pool;
        auto* fresh = new HelperPool(ownFiles);
        if (current.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return *fresh;
        delete fresh;  // another caller made one first; this one never started a thread
        return *pool;
    }

    void run(Job& job, std::size_t helpers) {
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Jobs of the file pool run side by side (a commit hashes its drawings while it checks the blobs
            // they had): it grows to serve all of them at once.
            std::size_t wanted = helpers;
            if (ownFiles_) {
                wanted += running_;
                for (const Job* queued : queue_) wanted += queued->tickets;
            }
            startThreads(lock, wanted);
            if (threads_ > 0) {
                job.tickets = std::min(helpers, threads_);
                queue_.push_back(&job);
                posted_.store(queue_.size(), std::memory_order_release);
                // Helpers still looking take it unwoken.
                wake = sleepers_ > 0;
            }
        }
        if (wake) wake_.notify_all();
        job.work();
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        lockSpinning(lock);
        job.tickets = 0;
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
        posted_.store(queue_.size(), std::memory_order_release);
        if (job.running.load() != 0 && bursting()) {
            // The last helper ends under the lock: the job is destroyed only once the lock is taken after it.
            lock.unlock();
            spinUntil([&] { return job.running.load(std::memory_order_acquire) == 0; });
            lockSpinning(lock);
        }
        job.idle.wait(lock, [&] { return job.running.load() == 0; });
    }

private:
    explicit HelperPool(bool ownFiles) : ownFiles_(ownFiles) {}

    // Raises the thread count towards `wanted` (at most kMaxHelpers); a thread that cannot be started ends
    // the raising, and the callers make do with fewer.
    void startThreads(std::unique_lock<std::mutex>& lock, std::size_t wanted) {
        wanted = std::min(wanted, kMaxHelpers);
        while (threads_ < wanted && !exhausted_) {
            try {
                std::thread([this] {
                    // A table of its own: a copy of the process's, with all but the standard streams closed.
                    if (ownFiles_) (void)::close_range(3, ~0U, CLOSE_RANGE_UNSHARE);
                    serve();
                }).detach();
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
            if (queue_.empty() && bursting()) {
                lock.unlock();
                spinUntil([&] { return posted_.load(std::memory_order_acquire) != 0; });
                lockSpinning(lock);
            }
            if (queue_.empty()) {
                ++sleepers_;
                wake_.wait(lock, [&] { return !queue_.empty(); });
                --sleepers_;
            }
            Job* job = queue_.front();
            if (--job->tickets == 0) {
                queue_.pop_front();
                posted_.store(queue_.size(), std::memory_order_release);
            }
            job->running.fetch_add(1);
            ++running_;
            lock.unlock();
            job->work();
            lockSpinning(lock);
            // The caller destroys the job once running is 0 again; it waits for that under this lock.
            --running_;
            if (job->running.fetch_sub(1) == 1) job->idle.notify_all();
        }
    }

    static inline std::atomic<HelperPool*> current_[2] = {nullptr, nullptr};
    static inline std::atomic<bool> forked_{false};

    const bool ownFiles_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job*> queue_;              // jobs that still want helpers, oldest first
    std::atomic<std::size_t> posted_{0};  // queue_.size(), for helpers looking without the lock
    std::size_t sleepers_ = 0;            // helpers waiting on wake_
    std::size_t threads_ = 0;
    std::size_t running_ = 0;  // helpers inside a job's work()
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot start threads in the child of a threaded process: there callers work alone.
    bool exhausted_ = forked_.load();
#else
    bool exhausted_ = false;
#endif
};

}  // namespace

ParallelBurst::ParallelBurst() { bursts.fetch_add(1, std::memory_order_relaxed); }

ParallelBurst::~ParallelBurst() { bursts.fetch_sub(1, std::memory_order_relaxed); }

void touchPagesOnWorkers(void* first, std::size_t bytes) {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kChunk = std::size_t{1} << 21;
    // Below a few chunks the workers' wake-up costs more than the pages.
    if (bytes < 4 * kChunk) return;
    auto* const base = static_cast<volatile unsigned char*>(first);
    parallelFor((bytes + kChunk - 1) / kChunk, bulkWorkers(), [&](std::size_t c) {
        for (std::size_t at = c * kChunk, end = std::min(bytes, at + kChunk); at < end; at += kPage) base[at] = 0;
    });
}

// Read once: the count comes from a file of the system, and painters ask for it at every batch.
unsigned bulkWorkers() {
    static const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    return workers;
}

unsigned hardwareWorkers() {
    static const unsigned workers =
        std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxHelpers));
    return workers;
}

namespace {

void runJob(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body, bool ownFiles) {
    Job job;
    job.count = count;
    job.body = &body;
    const std::size_t helpers = std::min<std::size_t>(count, std::max(workers, 1u)) - (count > 0 ? 1 : 0);
    if (helpers == 0) {
        job.work();
    } else {
        HelperPool::instance(ownFiles).run(job, helpers);
    }
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace

void parallelFor(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body) {
    runJob(count, workers, body, false);
}

void parallelForOwnFiles(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& body) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer tracks descriptors by number across the whole process, which private tables would
    // confuse: its runs share the one table.
    runJob(count, workers, body, false);
#else
    runJob(count, workers, body, true);
#endif
}

}  // namespace ov
