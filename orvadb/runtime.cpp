/*
 * Runs a function over numbered slots on a pool of worker threads and lends out reusable scratch
 * buffers. run() queues slots 1 and up, runs slot 0 on the calling thread, then withdraws its own
 * tasks that no worker has taken and waits on a latch before rethrowing the first exception
 * caught. acquire() blocks until enough scratch slots are free and returns a ScratchLease, which
 * gives them back through release_slots() when released, assigned over or destroyed. Of the slot
 * calls that run() spreads out, one in 256 is measured with hardware counters, and stats() reads
 * the running totals.
 */
#include "orvadb/runtime.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <latch>
#include <stdexcept>
#include <system_error>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstring>

namespace orvadb::detail {

namespace {

// Per-thread hardware counters for the sampled slot calls; -1 when unavailable.
struct ThreadPerf {
    int fds[3] = {-1, -1, -1};
    bool opened = false;

    void open() {
        // Set before the attempt, so a thread whose counters fail to open does not repeat the
        // system calls at each later sample.
        opened = true;
        // invoke_sampled() relies on this order: index 0 is branches, 1 is branch misses, 2 is
        // cache misses.
        static constexpr std::uint64_t kEvents[3] = {PERF_COUNT_HW_BRANCH_INSTRUCTIONS, PERF_COUNT_HW_BRANCH_MISSES,
                                                     PERF_COUNT_HW_CACHE_MISSES};
        // The attribute record is sized 136 bytes even where the installed headers are older.
        struct AttrBuffer {
            perf_event_attr attr;
            std::uint64_t tail[2];
        };
        static_assert(sizeof(AttrBuffer) >= 136);
        for (int i = 0; i < 3; ++i) {
            AttrBuffer buffer;
            // The kernel reads all 136 bytes, so those past the installed struct must be zero or
            // the call may be rejected.
            std::memset(&buffer, 0, sizeof buffer);
            buffer.attr.size = 136;
            buffer.attr.type = PERF_TYPE_HARDWARE;
            buffer.attr.config = kEvents[i];
            buffer.attr.exclude_kernel = 1;
            buffer.attr.exclude_hv = 1;
            // Pid 0 with cpu -1 follows the calling thread on whichever CPU it runs, which is why
            // each thread needs its own set.
            fds[i] = static_cast<int>(syscall(SYS_perf_event_open, &buffer.attr, 0, -1, -1, 0));
            if (fds[i] < 0) {
                // All or nothing: invoke_sampled() tests only fds[0], so a partial set must not
                // survive.
                close_all();
                return;
            }
        }
    }
    void close_all() {
        for (int& fd : fds) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    ~ThreadPerf() { close_all(); }
};

// A failed or short read yields 0, which the subtraction in invoke_sampled() has to tolerate.
std::uint64_t read_counter(int fd) {
    std::uint64_t value = 0;
    return ::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value) ? value : 0;
}

// A thread count of 0 becomes 1, so there is at least one slot and capacity - 1 in the constructor
// cannot wrap.
std::uint32_t capacity_for(unsigned hardware_threads) {
    return std::clamp<std::uint32_t>(hardware_threads, 1, Runtime::kMaxCapacity);
}

}  // namespace

ScratchLease::ScratchLease(Runtime* runtime, std::vector<std::size_t> slots)
    : runtime_(runtime), slots_(std::move(slots)) {}

// The source gives up its runtime pointer, so its destructor returns early and the slots are
// released once, by the new owner.
ScratchLease::ScratchLease(ScratchLease&& other) noexcept : runtime_(other.runtime_), slots_(std::move(other.slots_)) {
    other.runtime_ = nullptr;
    other.slots_.clear();
}

ScratchLease& ScratchLease::operator=(ScratchLease&& other) noexcept {
    if (this == &other) return *this;
    // The slots held so far go back first; overwriting slots_ without this would leave them marked
    // in use for good.
    release();
    runtime_ = other.runtime_;
    slots_ = std::move(other.slots_);
    other.runtime_ = nullptr;
    other.slots_.clear();
    return *this;
}

ScratchLease::~ScratchLease() { release(); }

// Repeat calls do nothing, because the pointer is cleared after the first. The pointer does not
// own the runtime, so a lease must end before its Runtime does.
void ScratchLease::release() noexcept {
    if (runtime_ == nullptr) return;
    runtime_->release_slots(slots_);
    runtime_ = nullptr;
}

ScratchSlot& ScratchLease::operator[](std::size_t i) {
    const std::size_t slot = slots_.at(i);  // a released or moved-from lease holds no indexes
    return runtime_->slots_.at(slot);
}

// slots_ and in_use_ are sized from capacity, so capacity has to be declared before them in the
// class.
Runtime::Runtime(unsigned hardware_threads)
    : capacity(capacity_for(hardware_threads)), slots_(capacity), in_use_(capacity, false) {
    workers_.reserve(capacity - 1);
}

Runtime::~Runtime() {
    {
        // Under the queue mutex, so a worker between its check and its wait cannot miss the stop.
        std::lock_guard lock(queue_mutex_);
        // Workers wait without passing their stop token to the condition variable, so the request
        // alone wakes nobody and the notify is needed too.
        for (auto& w : workers_) w.request_stop();
        task_cv_.notify_all();
    }
    workers_.clear();  // joins
    queue_.clear();
}

// Calls fn once for each slot below count and returns when all calls have ended. A count of 0 or 1
// is a plain fn(0) on the caller, with no queue, counters or exception capture. With count 4,
// slots 1 to 3 are queued and the latch starts at 3.
void Runtime::run(unsigned count, const std::function<void(unsigned)>& fn) {
    if (count <= 1) {
        fn(0);
        return;
    }
    if (count > capacity) throw std::invalid_argument("worker count exceeds runtime capacity");
    try {
        ensure_threads(count - 1);
    } catch (const std::system_error&) {
        // No new thread: the slots no worker takes run on the caller below.
    }
    parallel_runs.fetch_add(1);
    queued_tasks.fetch_add(count - 1);

    // Tasks hold references to these locals, so run() must not leave before the latch reaches
    // zero. The latch's address also serves as the key that identifies this run's tasks in the
    // queue.
    std::latch done(count - 1);
    std::exception_ptr first;
    std::mutex error_mutex;
    auto run_slot = [&](unsigned slot) {
        try {
            invoke_sampled(fn, slot);
        } catch (...) {
            std::lock_guard lock(error_mutex);
            if (!first) first = std::current_exception();
        }
    };

    unsigned slot = 1;
    try {
        for (; slot < count; ++slot) {
            enqueue(&done, [&run_slot, &done, slot] {
                run_slot(slot);
                done.count_down();
            });
        }
    } catch (...) {
        // Could not queue: the caller runs the rest itself.
        for (; slot < count; ++slot) {
            // The slot whose enqueue threw was never queued, so the loop resumes at that slot.
            // Each one still counts down, or the wait below would never end.
            run_slot(slot);
            done.count_down();
        }
    }
    run_slot(0);
    // Whatever is still queued runs here, so this thread waits only for slots that are running: a worker
    // that nests a run, or many concurrent callers, can then never wait on each other's queued tasks.
    try {
        while (std::function<void()> task = withdraw(&done)) task();
    } catch (...) {
        // The queue could not be locked: the workers still take what is left.
    }
    done.wait();
    if (first) std::rethrow_exception(first);
}

ScratchLease Runtime::acquire(unsigned count) {
    if (count == 0 || count > capacity) throw std::invalid_argument("invalid scratch lease size");
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(slot_mutex_);
    // Waits for the full count and takes it under one lock, so two callers never each hold part of
    // what they need.
    slot_cv_.wait(lock,
                  [&] { return static_cast<unsigned>(std::count(in_use_.begin(), in_use_.end(), false)) >= count; });
    std::vector<std::size_t> taken;
    // Reserved before any slot is marked, so push_back cannot throw and leave a slot in use with
    // no lease to free it.
    taken.reserve(count);
    for (std::size_t i = 0; i < slots_.size() && taken.size() < count; ++i) {
        if (in_use_[i]) continue;
        if (slots_[i].primary.capacity() != 0 || slots_[i].secondary.capacity() != 0) warm_slot_reuses.fetch_add(1);
        in_use_[i] = true;
        // Indexes need not be adjacent: with slots 0 and 2 busy, a request for two takes 1 and 3,
        // and lease[0] is slot 1.
        taken.push_back(i);
    }
    leased_slots.fetch_add(count);
    const auto waited = std::chrono::steady_clock::now() - start;
    lease_wait_ns.fetch_add(static_cast<std::uint64_t>(std::chrono::nanoseconds(waited).count()));
    return ScratchLease(this, std::move(taken));
}

void Runtime::release_slots(std::vector<std::size_t>& slots) noexcept {
    {
        std::lock_guard lock(slot_mutex_);
        for (std::size_t i : slots) {
            ScratchSlot& s = slots_[i];
            s.primary.clear();
            s.secondary.clear();
            // clear() keeps the allocation for the next lease; only a buffer whose capacity
            // exceeds the limit is swapped with an empty vector to give its memory back.
            if (s.primary.capacity() * sizeof(std::uint64_t) > kPrimaryKeepBytes)
                std::vector<std::uint64_t>().swap(s.primary);
            if (s.secondary.capacity() * sizeof(std::uint64_t) > kSecondaryKeepBytes) {
                std::vector<std::uint64_t>().swap(s.secondary);
            }
            in_use_[i] = false;
        }
    }
    slots.clear();
    // Waiters may want different counts, so waking just one could pick a caller that still lacks
    // slots while another could go on.
    slot_cv_.notify_all();
}

// Each counter is loaded on its own, so totals read during a run may not match each other.
RuntimeStats Runtime::stats() const {
    RuntimeStats s;
    s.parallel_runs = parallel_runs.load();
    s.queued_tasks = queued_tasks.load();
    s.lease_wait_ns = lease_wait_ns.load();
    s.leased_slots = leased_slots.load();
    s.warm_slot_reuses = warm_slot_reuses.load();
    s.scratch_reserves = scratch_reserves.load();
    s.perf_samples = perf_samples.load();
    s.branch_instructions = branch_instructions.load();
    s.branch_misses = branch_misses.load();
    s.cache_misses = cache_misses.load();
    s.dynamic_filters = dynamic_filters.load();
    s.dynamic_tasks = dynamic_tasks.load();
    s.bitmap_filters = bitmap_filters.load();
    s.bitmap_rows = bitmap_rows.load();
    s.manifold_filters = manifold_filters.load();
    s.manifold_chunks_probed = manifold_chunks_probed.load();
    s.manifold_chunks_pruned = manifold_chunks_pruned.load();
    s.manifold_chunks_missing = manifold_chunks_missing.load();
    s.manifold_probes = manifold_probes.load();
    s.chart_queries = chart_queries.load();
    s.chart_rows = chart_rows.load();
    s.chart_rows_verified = chart_rows_verified.load();
    s.chart_declines = chart_declines.load();
    s.chart_runs = chart_runs.load();
    s.chart_search_steps = chart_search_steps.load();
    s.synthetic_routes = synthetic_routes.load();
    s.synthetic_candidates = synthetic_candidates.load();
    s.synthetic_rows_verified = synthetic_rows_verified.load();
    s.synthetic_route_misses = synthetic_route_misses.load();
    return s;
}

void Runtime::note_synthetic_route(std::uint64_t candidates, std::uint64_t rows_verified, bool missing) {
    synthetic_routes.fetch_add(1);
    synthetic_candidates.fetch_add(candidates);
    synthetic_rows_verified.fetch_add(rows_verified);
    // A miss is also counted in synthetic_routes, so misses are a subset of routes.
    if (missing) synthetic_route_misses.fetch_add(1);
}

// The pool only grows, up to the largest n asked for. If a thread fails to start, those already
// added stay and a later run tries again.
void Runtime::ensure_threads(unsigned n) {
    if (n == 0) return;
    std::lock_guard lock(thread_mutex_);
    while (workers_.size() < n) {
        workers_.emplace_back([this](std::stop_token stop) { worker_loop(stop); });
    }
}

void Runtime::enqueue(const void* run, std::function<void()> task) {
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(Task{run, std::move(task)});
    }
    task_cv_.notify_one();
}

// Returns the oldest queued task of the given run, or an empty function, which ends the loop in
// run().
std::function<void()> Runtime::withdraw(const void* run) {
    std::lock_guard lock(queue_mutex_);
    const auto it = std::find_if(queue_.begin(), queue_.end(), [run](const Task& t) { return t.run == run; });
    if (it == queue_.end()) return {};
    std::function<void()> call = std::move(it->call);
    queue_.erase(it);
    return call;
}

void Runtime::worker_loop(std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested()) return;
        std::unique_lock lock(queue_mutex_);
        task_cv_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
        if (stop.stop_requested() && queue_.empty()) return;
        std::function<void()> task = std::move(queue_.front().call);
        queue_.pop_front();
        lock.unlock();
        // Runs unlocked, so other workers can take tasks and the task itself may call run() and
        // enqueue.
        task();
    }
}

// If fn throws during a sampled call, the exception passes through and no sample is recorded.
void Runtime::invoke_sampled(const std::function<void(unsigned)>& fn, unsigned slot) {
    const std::uint64_t ticket = sample_ticket.fetch_add(1);
    if (ticket % 256 != 0) {
        fn(slot);
        return;
    }
    thread_local ThreadPerf perf;
    if (!perf.opened) perf.open();
    if (perf.fds[0] < 0) {
        fn(slot);
        return;
    }
    std::uint64_t before[3];
    std::uint64_t after[3];
    for (int i = 0; i < 3; ++i) before[i] = read_counter(perf.fds[i]);
    fn(slot);
    for (int i = 0; i < 3; ++i) after[i] = read_counter(perf.fds[i]);
    perf_samples.fetch_add(1);
    // If the later read fails and gives 0 after a first reading of 500, this adds 0 instead of a
    // huge wrapped difference.
    branch_instructions.fetch_add(after[0] > before[0] ? after[0] - before[0] : 0);
    branch_misses.fetch_add(after[1] > before[1] ? after[1] - before[1] : 0);
    cache_misses.fetch_add(after[2] > before[2] ? after[2] - before[2] : 0);
}

std::shared_ptr<Runtime> shared_runtime() {
    // Built once, on first use, even when threads race here; a caller's copy keeps the runtime
    // alive past the static's own destruction.
    static const std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    return runtime;
}

}  // namespace orvadb::detail
