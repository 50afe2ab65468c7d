#pragma once
// The process-wide worker pool and scratch buffers that database scans borrow.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvadb::detail {

struct RuntimeStats {
    std::uint64_t parallel_runs = 0;
    std::uint64_t queued_tasks = 0;
    std::uint64_t lease_wait_ns = 0;
    std::uint64_t leased_slots = 0;
    std::uint64_t warm_slot_reuses = 0;
    std::uint64_t scratch_reserves = 0;
    std::uint64_t perf_samples = 0;
    std::uint64_t branch_instructions = 0;
    std::uint64_t branch_misses = 0;
    std::uint64_t cache_misses = 0;
    std::uint64_t dynamic_filters = 0;
    std::uint64_t dynamic_tasks = 0;
    std::uint64_t bitmap_filters = 0;
    std::uint64_t bitmap_rows = 0;
    std::uint64_t manifold_filters = 0;
    std::uint64_t manifold_chunks_probed = 0;
    std::uint64_t manifold_chunks_pruned = 0;
    std::uint64_t manifold_chunks_missing = 0;
    std::uint64_t manifold_probes = 0;
    std::uint64_t chart_queries = 0;
    std::uint64_t chart_rows = 0;
    std::uint64_t chart_rows_verified = 0;
    std::uint64_t chart_declines = 0;
    std::uint64_t chart_runs = 0;
    std::uint64_t chart_search_steps = 0;
    std::uint64_t synthetic_routes = 0;
    std::uint64_t synthetic_candidates = 0;
    std::uint64_t synthetic_rows_verified = 0;
    std::uint64_t synthetic_route_misses = 0;
};

struct ScratchSlot {
    std::vector<std::uint64_t> primary;
    std::vector<std::uint64_t> secondary;
};

class Runtime;

// Move-only lease of scratch slots; returns them on release or destruction.
class ScratchLease {
public:
    ScratchLease(Runtime* runtime, std::vector<std::size_t> slots);
    ScratchLease(ScratchLease&& other) noexcept;
    ScratchLease& operator=(ScratchLease&& other) noexcept;
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    ~ScratchLease();

    void release() noexcept;
    ScratchSlot& operator[](std::size_t i);
    std::size_t size() const { return slots_.size(); }
    const std::vector<std::size_t>& slots() const { return slots_; }

private:
    Runtime* runtime_ = nullptr;
    std::vector<std::size_t> slots_;
};

class Runtime {
public:
    static constexpr std::size_t kPrimaryKeepBytes = 12582912;
    static constexpr std::size_t kSecondaryKeepBytes = 1048576;
    static constexpr std::uint32_t kMaxCapacity = 32;

    // Sized for the given hardware thread count: 0 counts as 1, at most kMaxCapacity. Starts no thread.
    explicit Runtime(unsigned hardware_threads = std::thread::hardware_concurrency());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Calls fn(slot) once for every slot below count; slot 0 on the caller. Returns when every slot has
    // returned, then rethrows the first error. A slot may itself call run: slots that no idle worker has
    // taken by the time the caller finishes slot 0 run on the caller, so nested and concurrent runs never
    // wait on a queue that nobody drains.
    void run(unsigned count, const std::function<void(unsigned)>& fn);
    // Blocks until count slots are free. A thread holding a lease must release it before asking again.
    ScratchLease acquire(unsigned count);
    void release_slots(std::vector<std::size_t>& slots) noexcept;
    RuntimeStats stats() const;
    void note_synthetic_route(std::uint64_t candidates, std::uint64_t rows_verified, bool missing);

    const std::uint32_t capacity;

private:
    friend class ScratchLease;
    void ensure_threads(unsigned n);
    void enqueue(const void* run, std::function<void()> task);
    // Takes the earliest queued task of the given run out of the queue; empty when none is left.
    std::function<void()> withdraw(const void* run);
    void worker_loop(std::stop_token stop);
    void invoke_sampled(const std::function<void(unsigned)>& fn, unsigned slot);

    // A queued slot call, tagged with the run it belongs to.
    struct Task {
        const void* run;
        std::function<void()> call;
    };

    std::mutex queue_mutex_;
    std::mutex slot_mutex_;
    std::mutex thread_mutex_;
    std::condition_variable task_cv_;
    std::condition_variable slot_cv_;
    std::deque<Task> queue_;
    std::vector<std::jthread> workers_;
    std::vector<ScratchSlot> slots_;
    std::vector<bool> in_use_;

public:
    // Counters; added to atomically by the pool and the filter paths.
    std::atomic<std::uint64_t> parallel_runs{0};
    std::atomic<std::uint64_t> queued_tasks{0};
    std::atomic<std::uint64_t> lease_wait_ns{0};
    std::atomic<std::uint64_t> leased_slots{0};
    std::atomic<std::uint64_t> warm_slot_reuses{0};
    std::atomic<std::uint64_t> scratch_reserves{0};
    std::atomic<std::uint64_t> sample_ticket{0};
    std::atomic<std::uint64_t> perf_samples{0};
    std::atomic<std::uint64_t> branch_instructions{0};
    std::atomic<std::uint64_t> branch_misses{0};
    std::atomic<std::uint64_t> cache_misses{0};
    std::atomic<std::uint64_t> dynamic_filters{0};
    std::atomic<std::uint64_t> dynamic_tasks{0};
    std::atomic<std::uint64_t> bitmap_filters{0};
    std::atomic<std::uint64_t> bitmap_rows{0};
    std::atomic<std::uint64_t> manifold_filters{0};
    std::atomic<std::uint64_t> manifold_chunks_probed{0};
    std::atomic<std::uint64_t> manifold_chunks_pruned{0};
    std::atomic<std::uint64_t> manifold_chunks_missing{0};
    std::atomic<std::uint64_t> manifold_probes{0};
    std::atomic<std::uint64_t> chart_queries{0};
    std::atomic<std::uint64_t> chart_rows{0};
    std::atomic<std::uint64_t> chart_rows_verified{0};
    std::atomic<std::uint64_t> chart_declines{0};
    std::atomic<std::uint64_t> chart_runs{0};
    std::atomic<std::uint64_t> chart_search_steps{0};
    std::atomic<std::uint64_t> synthetic_routes{0};
    std::atomic<std::uint64_t> synthetic_candidates{0};
    std::atomic<std::uint64_t> synthetic_rows_verified{0};
    std::atomic<std::uint64_t> synthetic_route_misses{0};
};

// The one runtime of the process; never null.
std::shared_ptr<Runtime> shared_runtime();

}  // namespace orvadb::detail
