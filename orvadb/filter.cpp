/*
 * Answers a one-column comparison on a snapshot with the ids of the matching rows.
 * Snapshot::filter tries the result cache, then the equality route, then the rule chart, and a
 * path that declines falls through to the next. What remains is a chunk scan: bounds and manifolds
 * shrink the candidate chunks, plan_filter samples them to choose a worker count and kernel, and
 * run_planned chooses schedule and materialization. Timings of automatic parallel runs flow back
 * into process-wide profiles that steer later queries. Parallel runs put their pieces together in
 * candidate order, so they give chunks in the same order as a serial scan.
 */
#include "filter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "derived.h"
#include "mix.h"
#include "orvadb/database.h"
#include "reciprocal.h"

namespace orvadb::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kGolden = kGoldenGamma;

std::uint64_t mix(std::uint64_t z) { return splitmix_finish(z); }

// The raw 64 bits, not a numeric conversion: signed -1 becomes 2^64 - 1, and a double keeps its
// bit pattern, so 0.0 and -0.0 differ here although they compare equal.
std::uint64_t value_bits(const Value& v) {
    switch (v.index()) {
        case 0: return static_cast<std::uint64_t>(std::get<0>(v));
        case 1: return std::get<1>(v);
        default: return std::bit_cast<std::uint64_t>(std::get<2>(v));
    }
}

// Anything other than equal and greater is treated as less, which is why Snapshot::filter rejects
// out-of-range comparison codes before any cell is read.
template <class T>
bool compare_cells(T cell, T value, Compare compare) {
    switch (compare) {
        case Compare::equal: return cell == value;
        case Compare::greater: return cell > value;
        default: return cell < value;
    }
}

// Whether the live or dead cell at slot compares true; NaN never does.
bool cell_matches(const Chunk& chunk, std::uint64_t column, std::size_t slot, Compare compare, const Value& value) {
    // The column storage and the value must hold the same alternative, since std::get throws
    // std::bad_variant_access on a mismatch. The slot is not range-checked and liveness is left to
    // the caller.
    const ColumnStorage& storage = chunk.columns[column];
    switch (storage.index()) {
        case 0: return compare_cells(std::get<0>(storage)[slot], std::get<0>(value), compare);
        case 1: return compare_cells(std::get<1>(storage)[slot], std::get<1>(value), compare);
        default: return compare_cells(std::get<2>(storage)[slot], std::get<2>(value), compare);
    }
}

// A state without its own runtime shares one fallback; the static pointer is initialised once,
// even with concurrent callers, and holds its reference until the program ends.
Runtime& runtime_of(const State& state) {
    if (state.runtime) return *state.runtime;
    static const std::shared_ptr<Runtime> shared = shared_runtime();
    return *shared;
}

// A null list stands for all chunks of the state, where position and chunk index are the same.
// This spares building an identity list when nothing was pruned.
std::uint64_t chunk_at(const std::vector<std::uint64_t>* list, std::uint64_t position) {
    return list != nullptr ? (*list)[position] : position;
}

// The chunk-range scan: positions [begin, end) of the candidate chunks, appended to out in order.
void scan_positions(const State& state, std::uint64_t column, Compare compare, const Value& value,
                    const std::vector<std::uint64_t>* list, std::uint64_t begin, std::uint64_t end,
                    std::vector<std::uint64_t>& out, ScanKernel kernel) {
    for (std::uint64_t p = begin; p < end; ++p) {
        const std::uint64_t k = chunk_at(list, p);
        const Chunk& chunk = *state.chunks[k];
        // A row id is the chunk index shifted by kChunkShift plus the slot, so ids of a later
        // chunk follow those of an earlier one.
        const std::uint64_t base = k << kChunkShift;
        const ColumnStorage& storage = chunk.columns[column];
        const std::uint8_t* alive = chunk.alive.data();
        switch (storage.index()) {
            case 0: {
                const auto& values = std::get<0>(storage);
                // The kernel choice matters for signed columns alone; the two loops below test
                // liveness and value directly and ignore it.
                scan_i64(values, std::span<const std::uint8_t>(alive, values.size()), std::get<0>(value), compare, base,
                         out, kernel);
                break;
            }
            case 1: {
                const auto& values = std::get<1>(storage);
                const std::uint64_t v = std::get<1>(value);
                for (std::size_t s = 0; s < values.size(); ++s) {
                    // Dead slots still hold a cell value, so liveness has to be tested along with
                    // the comparison.
                    if (alive[s] != 0 && compare_cells(values[s], v, compare)) out.push_back(base + s);
                }
                break;
            }
            default: {
                const auto& values = std::get<2>(storage);
                const double v = std::get<2>(value);
                for (std::size_t s = 0; s < values.size(); ++s) {
                    if (alive[s] != 0 && compare_cells(values[s], v, compare)) out.push_back(base + s);
                }
                break;
            }
        }
    }
}

// --- process-wide profiles -------------------------------------------------------------------------------

// One table of entries per process, shared by every database and thread, guarded by its own mutex.
template <class Entry, std::size_t N>
struct Profile {
    // Guards the non-atomic entries. Branch entries are atomic as well, so plan_filter can read a
    // decided one without taking this lock.
    std::mutex mutex;
    std::array<Entry, N> entries{};
};

using BranchProfile = Profile<std::atomic<std::uint8_t>, 21>;
using ScheduleProfile = Profile<ScheduleStats, 63>;
using MaterializationProfile = Profile<MaterializationStats, 63>;

template <class P>
P& process_profile() {
    // One instance per profile type, created on first use; C++ makes that initialisation safe
    // against concurrent first callers.
    static P profile;
    return profile;
}

BranchProfile& branch_profile() { return process_profile<BranchProfile>(); }
ScheduleProfile& schedule_profile() { return process_profile<ScheduleProfile>(); }
MaterializationProfile& materialization_profile() { return process_profile<MaterializationProfile>(); }

unsigned compare_class(Compare compare) { return compare == Compare::equal ? 0 : compare == Compare::greater ? 1 : 2; }

// Picks the nearest anchor and returns 0 to 6. For 0.3 the distances to 0.25 and 0.5 are 0.05 and
// 0.2, so the bin is 3. The strict comparison leaves a tie with the lower bin.
unsigned selectivity_bin(double selectivity) {
    static constexpr double kAnchors[7] = {0.001, 0.01, 0.1, 0.25, 0.5, 0.8, 0.99};
    const double s = std::clamp(selectivity, 0.0, 1.0);
    unsigned best = 0;
    for (unsigned i = 1; i < 7; ++i) {
        if (std::fabs(s - kAnchors[i]) < std::fabs(s - kAnchors[best])) best = i;
    }
    return best;
}

// k is the number of samples already in v, so the first sample replaces v and later ones weigh a
// quarter: 10 followed by 20 gives 12.5. Callers must raise their sample count after this call,
// not before.
void running_mean(double& v, std::uint32_t k, double x) { v = k == 0 ? x : 0.75 * v + 0.25 * x; }

double binary_entropy(double f) {
    // At 0 or 1 the formula would multiply zero by an infinite logarithm and yield NaN, so the
    // limit value 0 is returned directly.
    if (f <= 0 || f >= 1) return 0;
    return -f * std::log2(f) - (1 - f) * std::log2(1 - f);
}

// Median without sorting: for 5, 2, 9 the inner terms are min 2 and min(5, 9) = 5, and the larger
// of those, 5, is the median.
double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Decides direct against scalar once per branch slot and process by timing both on real candidate
// chunks. The mutex stays held during the probes, so a second thread that also saw an undecided
// entry waits, then finds the answer at the re-read below. Entry 0 means undecided, 1 direct, 2
// scalar.
ScanKernel calibrate_kernel(const State& state, const std::vector<std::uint64_t>* list, std::uint64_t column,
                            Compare compare, std::int64_t value, unsigned index) {
    BranchProfile& profile = branch_profile();
    std::lock_guard lock(profile.mutex);
    std::uint8_t entry = profile.entries[index].load(std::memory_order_relaxed);
    if (entry == 0) {
        const std::uint64_t n = list != nullptr ? list->size() : state.chunks.size();
        // With no chunk to time, the entry stays 0 so that a later query can still calibrate it.
        if (n == 0) return ScanKernel::direct;
        const std::uint64_t probes = std::min<std::uint64_t>(n, 4);
        std::vector<std::uint64_t> scratch;
        const auto probe = [&](ScanKernel kernel) {
            const auto start = Clock::now();
            for (std::uint64_t i = 0; i < probes; ++i) {
                // Spreads up to four probes over the candidates: with n = 10 the positions are 0,
                // 2, 5 and 7.
                const std::uint64_t k = chunk_at(list, std::min(n - 1, n * i / probes));
                const Chunk& chunk = *state.chunks[k];
                const auto& values = std::get<0>(chunk.columns[column]);
                scan_i64(values, std::span<const std::uint8_t>(chunk.alive.data(), values.size()), value, compare,
                         k << kChunkShift, scratch, kernel);
            }
            return static_cast<double>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        };
        double direct[3];
        double scalar[3];
        // The two kernels take turns rather than running in two blocks, and the medians of three
        // are compared, so one disturbed run does not settle the choice.
        direct[0] = probe(ScanKernel::direct);
        scalar[0] = probe(ScanKernel::scalar);
        scalar[1] = probe(ScanKernel::scalar);
        direct[1] = probe(ScanKernel::direct);
        direct[2] = probe(ScanKernel::direct);
        scalar[2] = probe(ScanKernel::scalar);
        // Scalar has to be more than 10 percent faster to win. With a direct median of 1000 ns,
        // scalar at 920 ns still records 1, while 850 ns records 2.
        entry = 0.9 * median3(direct[0], direct[1], direct[2]) > median3(scalar[0], scalar[1], scalar[2]) ? 2 : 1;
        profile.entries[index].store(entry, std::memory_order_relaxed);
    }
    return entry == 2 ? ScanKernel::scalar : ScanKernel::direct;
}

// --- parallel execution ----------------------------------------------------------------------------------

struct ParallelSpec {
    unsigned workers = 2;
    ScanKernel kernel = ScanKernel::direct;
    ScheduleMode schedule = ScheduleMode::ranges;
    MaterializeMode materialization = MaterializeMode::lists;
    bool automatic = false;  // reserve row lists from the estimate; at most 4 bitmap workers
    // Expected matching fraction of the scanned rows; reserve_lists uses it when automatic is set.
    double share = 0;
};

// Slowest worker divided by the mean: times 10, 10, 10, 30 average 15 and give 2.0. If all times
// are zero the result is 1.0, meaning balanced. The fixed array limits workers to 32.
double imbalance_of(const std::array<double, 32>& times, unsigned workers) {
    double sum = 0;
    double peak = 0;
    for (unsigned w = 0; w < workers; ++w) {
        sum += times[w];
        peak = std::max(peak, times[w]);
    }
    return sum > 0 ? peak / (sum / workers) : 1.0;
}

// Empties the leased lists, which may still hold rows from an earlier lease, and in automatic mode
// grows them ahead of the scan. For 4,000,000 rows, share 0.1, 4 workers and factor 1.08, each
// list gets room for about 108,064 ids.
void reserve_lists(Runtime& runtime, ScratchLease& lease, std::uint64_t rows, unsigned workers, double share,
                   double factor, bool automatic) {
    std::uint64_t reserve = 0;
    if (automatic) {
        const double r = std::ceil(static_cast<double>(rows) * share / workers * factor + 64);
        // No reserve goes beyond an even split of the rows plus 64, however high the estimated
        // share is.
        reserve = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(0.0, r)), rows / workers + 64);
    }
    for (std::size_t w = 0; w < lease.size(); ++w) {
        std::vector<std::uint64_t>& list = lease[w].primary;
        list.clear();
        if (reserve > 0 && list.capacity() < reserve) {
            list.reserve(reserve);
            runtime.scratch_reserves.fetch_add(1);
        }
    }
}

// Gives each worker one contiguous run of candidate positions and its own list. Joining the lists
// in worker order then restores candidate order without sorting. Returns the imbalance of the
// worker times, which run_planned records for static schedules.
double run_ranges(const State& state, std::uint64_t column, Compare compare, const Value& value,
                  const std::vector<std::uint64_t>* list, std::uint64_t n, std::uint64_t rows, const ParallelSpec& spec,
                  std::vector<std::uint64_t>& out) {
    Runtime& runtime = runtime_of(state);
    const unsigned workers = spec.workers;
    ScratchLease lease = runtime.acquire(workers);
    const ReciprocalPartition part(n, workers);
    reserve_lists(runtime, lease, rows, workers, spec.share, 1.08, spec.automatic);
    std::array<double, 32> times{};
    runtime.run(workers, [&](unsigned w) {
        const auto start = Clock::now();
        scan_positions(state, column, compare, value, list, part.boundary(w), part.boundary(w + 1), lease[w].primary,
                       spec.kernel);
        // Each worker writes its own element, so no lock is needed; the values are read after run
        // returns.
        times[w] =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    });
    const double imbalance = imbalance_of(times, workers);
    std::size_t total = 0;
    // Summing the sizes first lets the output be allocated once. The lease has to stay alive until
    // the copying below is done.
    for (unsigned w = 0; w < workers; ++w) total += lease[w].primary.size();
    out.clear();
    out.reserve(total);
    for (unsigned w = 0; w < workers; ++w) out.insert(out.end(), lease[w].primary.begin(), lease[w].primary.end());
    return imbalance;
}

// Records which worker ran a task and where its rows lie in that worker's list. Positions are
// stored rather than pointers or iterators because the list can reallocate while later tasks
// append to it.
struct FilterTask {
    std::uint32_t worker = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

double run_tasks(const State& state, std::uint64_t column, Compare compare, const Value& value,
                 const std::vector<std::uint64_t>* list, std::uint64_t n, std::uint64_t rows, const ParallelSpec& spec,
                 std::vector<std::uint64_t>& out) {
    Runtime& runtime = runtime_of(state);
    const unsigned workers = spec.workers;
    // Four tasks per worker, but no more than 64 and no more than there are chunks: 4 workers on
    // 100 chunks get 16 tasks, on 10 chunks they get 10.
    const std::uint64_t task_count = std::min<std::uint64_t>({std::uint64_t{4} * workers, 64, n});
    const ReciprocalPartition part(n, task_count);
    std::vector<FilterTask> tasks(task_count);
    ScratchLease lease = runtime.acquire(workers);
    reserve_lists(runtime, lease, rows, workers, spec.share, 1.12, spec.automatic);
    std::atomic<std::uint64_t> next{0};
    runtime.dynamic_filters.fetch_add(1);
    runtime.dynamic_tasks.fetch_add(task_count);
    runtime.run(workers, [&](unsigned w) {
        std::vector<std::uint64_t>& mine = lease[w].primary;
        for (;;) {
            // The atomic increment hands out each task index once, so tasks[k] has a single writer
            // and needs no lock.
            const std::uint64_t k = next.fetch_add(1);
            if (k >= task_count) return;
            tasks[k].worker = w;
            tasks[k].begin = mine.size();
            scan_positions(state, column, compare, value, list, part.boundary(k), part.boundary(k + 1), mine,
                           spec.kernel);
            tasks[k].end = mine.size();
        }
    });
    std::size_t total = 0;
    for (const FilterTask& t : tasks) total += t.end - t.begin;
    out.clear();
    out.reserve(total);
    // Goes through tasks in index order, not worker order. One worker may have run tasks 0 and 5,
    // and joining whole lists would put the rows of task 5 ahead of those of task 1.
    for (const FilterTask& t : tasks) {
        const std::vector<std::uint64_t>& from = lease[t.worker].primary;
        out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(t.begin),
                   from.begin() + static_cast<std::ptrdiff_t>(t.end));
    }
    // Worker times are not measured here; run_planned does not use this value when it records a
    // dynamic sample.
    return 1.0;
}

// Works in two parallel passes over the same partition: the first builds a match bitmap and a
// count per chunk, the second writes row ids straight into the output at offsets summed from the
// counts. Unlike the list variants it needs no copy from per-worker lists. The column must be
// signed, which callers check before choosing this mode.
double run_bitmap(const State& state, std::uint64_t column, Compare compare, const Value& value,
                  const std::vector<std::uint64_t>* list, std::uint64_t n, const ParallelSpec& spec,
                  std::vector<std::uint64_t>& out) {
    Runtime& runtime = runtime_of(state);
    const unsigned workers = spec.automatic ? std::min(spec.workers, 4u) : spec.workers;
    ScratchLease lease = runtime.acquire(workers);
    const ReciprocalPartition part(n, workers);
    std::vector<std::uint16_t> counts(n, 0);
    std::vector<std::uint64_t> offsets(n + 1, 0);
    std::array<double, 32> times{};
    for (unsigned w = 0; w < workers; ++w) {
        // Each chunk gets 64 words, or 4096 bits, in its worker's buffer. Buffers are sized before
        // the workers start, so the pointers they take stay valid through both passes.
        const std::uint64_t words = (part.boundary(w + 1) - part.boundary(w)) * 64;
        std::vector<std::uint64_t>& buffer = lease[w].secondary;
        if (buffer.capacity() < words) {
            buffer.reserve(words);
            runtime.scratch_reserves.fetch_add(1);
        }
        buffer.resize(words);
    }
    const std::int64_t query = std::get<0>(value);
    runtime.run(workers, [&](unsigned w) {
        const auto start = Clock::now();
        std::uint64_t* words = lease[w].secondary.data();
        const std::uint64_t first = part.boundary(w);
        for (std::uint64_t i = first; i < part.boundary(w + 1); ++i) {
            const std::uint64_t k = chunk_at(list, i);
            const Chunk& chunk = *state.chunks[k];
            const auto& values = std::get<0>(chunk.columns[column]);
            counts[i] = static_cast<std::uint16_t>(
                build_i64_bitmap(values, std::span<const std::uint8_t>(chunk.alive.data(), values.size()), query,
                                 compare, std::span<std::uint64_t>(words + 64 * (i - first), 64)));
        }
        times[w] =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    });
    // Turns counts into start offsets: counts 3, 0, 5 give 0, 3, 3, 8, and the last entry is the
    // size of the output.
    for (std::uint64_t i = 0; i < n; ++i) offsets[i + 1] = offsets[i] + counts[i];
    out.clear();
    // The output must have its full size before the second pass, because workers write to disjoint
    // parts of it through raw pointers.
    out.resize(offsets[n]);
    runtime.run(workers, [&](unsigned w) {
        const std::uint64_t* words = lease[w].secondary.data();
        // The partition has to match the first pass: the bitmap of position i lives in the buffer
        // of worker w at i - first.
        const std::uint64_t first = part.boundary(w);
        for (std::uint64_t i = first; i < part.boundary(w + 1); ++i) {
            const std::uint64_t k = chunk_at(list, i);
            std::uint64_t* target = counts[i] > 0 ? out.data() + offsets[i] : nullptr;
            const std::uint64_t written =
                materialize_i64_bitmap(std::span<const std::uint64_t>(words + 64 * (i - first), 64),
                                       state.chunks[k]->alive.size(), k << kChunkShift, target);
            // Each chunk has exactly counts[i] slots reserved in the output. A different number
            // written would leave stray zeros or run into the slots of the next chunk.
            if (written != counts[i]) throw std::runtime_error("bitmap-prefix materialization count mismatch");
        }
    });
    runtime.bitmap_filters.fetch_add(1);
    runtime.bitmap_rows.fetch_add(out.size());
    return imbalance_of(times, workers);
}

double run_parallel(const State& state, std::uint64_t column, Compare compare, const Value& value,
                    const std::vector<std::uint64_t>* list, std::uint64_t n, std::uint64_t rows,
                    const ParallelSpec& spec, std::vector<std::uint64_t>& out) {
    // The task schedule takes precedence and collects rows in lists, so a materialization choice
    // has an effect with ranges alone.
    if (spec.schedule == ScheduleMode::tasks) return run_tasks(state, column, compare, value, list, n, rows, spec, out);
    if (spec.materialization == MaterializeMode::bitmap) {
        return run_bitmap(state, column, compare, value, list, n, spec, out);
    }
    return run_ranges(state, column, compare, value, list, n, rows, spec, out);
}

// Numeric fields joined by colons; a signed value of -1 on column 3 starts with 3: and ends in
// :18446744073709551615. The type is left out because the column fixes it. Query options are also
// left out, so a result found by one path can answer a later call made with other options.
std::string cache_key(std::uint64_t column, Compare compare, const Value& value) {
    return std::to_string(column) + ':' + std::to_string(static_cast<unsigned>(compare)) + ':' +
           std::to_string(value_bits(value));
}

std::uint64_t elapsed_ns(Clock::time_point since) {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// Zero asks for the machine's thread count; hardware_concurrency may itself return 0 when unknown,
// hence the floor of 1.
unsigned hardware_threads(std::uint32_t threads) {
    return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// Estimates the matching share in two sampling passes. The first draws up to 256 single cells over
// the candidates and derives fraction, upper bound and confidence; the second compares up to eight
// chunks with each other and derives spread, which shows whether matches cluster. Cells are read
// directly, so the cost stays bounded whatever the table size.
SelectivityEstimate estimate_selectivity(const State& state, const std::vector<std::uint64_t>* list,
                                         std::uint64_t column, Compare compare, const Value& value,
                                         std::uint64_t budget) {
    const std::uint64_t n = list != nullptr ? list->size() : state.chunks.size();
    SelectivityEstimate est;
    if (n == 0 || budget == 0) return {0, 0, 1, 0, 0};
    const std::uint64_t m = std::min<std::uint64_t>(budget, 256);
    const auto compare_word = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(compare)));
    // The seed depends on the query, the column and the state's generation, with no clock or
    // random source, so repeating a query over the same candidates draws the same cells and gives
    // the same estimate.
    const std::uint64_t seed = mix((compare_word ^ (column << 32) ^ state.generation ^ value_bits(value)) + kGolden);
    const ReciprocalPartition p1(n, m);
    std::uint64_t hits = 0;
    for (std::uint64_t k = 0; k < m; ++k) {
        // With fewer chunks than samples, the same chunk is drawn repeatedly while the slot keeps
        // changing with k.
        const Chunk& chunk = *state.chunks[chunk_at(list, std::min(p1.boundary(k), n - 1))];
        // Skipping an empty chunk also avoids a modulo by zero; it is not counted as a sample.
        if (chunk.alive.empty()) continue;
        const std::size_t slot = mix(seed + k + kGolden) % chunk.alive.size();
        ++est.samples;
        // A dead slot counts as a sample without a hit. The fraction therefore refers to all
        // physical slots, the same basis as the row count that the planner multiplies it with.
        if (chunk.alive[slot] != 0 && cell_matches(chunk, column, slot, compare, value)) ++hits;
    }
    if (est.samples == 0) return est;
    const double samples = static_cast<double>(est.samples);
    const double p = static_cast<double>(hits) / samples;
    // Wilson score interval at 95 percent. With 64 hits in 256 samples, p is 0.25, centre about
    // 0.254 and half about 0.053, so upper is about 0.306 and confidence about 0.79. With no hits
    // at all, upper is still about 0.015 rather than 0, so rare matches are not ruled out.
    const double z = 1.959963984540054;
    const double z2 = 3.8414588206941254;
    const double centre = (p + z2 / (2 * samples)) / (1 + z2 / samples);
    const double half = z * std::sqrt((p * (1 - p) + z2 / (4 * samples)) / samples) / (1 + z2 / samples);
    est.fraction = p;
    est.upper = std::min(1.0, std::max(0.0, centre + half));
    est.confidence = std::min(1.0, std::max(0.0, 1 - 4 * half));
    // Spread compares chunks with each other, so a single chunk has none to measure.
    if (n == 1) return est;
    const std::uint64_t groups = std::min<std::uint64_t>(n, 8);
    const ReciprocalPartition p2(n, groups);
    std::array<double, 8> q{};
    for (std::uint64_t g = 0; g < groups; ++g) {
        const Chunk& chunk = *state.chunks[chunk_at(list, std::min(p2.boundary(g), n - 1))];
        if (chunk.alive.empty()) continue;
        const std::uint64_t s = mix(((g + 1) * 0xd1b54a32d192ed03ull ^ seed) + kGolden);
        unsigned count = 0;
        for (std::uint64_t j = 0; j < 16; ++j) {
            const std::size_t slot = mix(s + kGolden + j) % chunk.alive.size();
            count += chunk.alive[slot] != 0 && cell_matches(chunk, column, slot, compare, value);
        }
        // Hits out of 16 draws, as a fraction. A group whose chunk is empty keeps 0 and still
        // takes part in the mean.
        q[g] = count * 0.0625;
    }
    double mean = 0;
    for (std::uint64_t g = 0; g < groups; ++g) mean += q[g];
    mean /= static_cast<double>(groups);
    double var = 0;
    for (std::uint64_t g = 0; g < groups; ++g) var += (q[g] - mean) * (q[g] - mean);
    var /= static_cast<double>(groups);
    // Subtracts the variance that 16 random draws would show even if all chunks were alike. If
    // four of eight chunks match fully and four not at all, the mean is 0.5, the variance 0.25 and
    // the noise about 0.016, leaving about 0.234. The cap of 0.25 is the largest variance that
    // values between 0 and 1 can have.
    est.spread = std::min(0.25, std::max(0.0, var - mean * (1 - mean) * 0.0625));
    return est;
}

// Index 0 to 62 from three comparison classes, seven selectivity bins and three size classes split
// at 2,000,000 and 8,000,000 rows. An equality at 0.3 over 5,000,000 rows gives (0 * 7 + 3) * 3 +
// 1 = 10. The schedule and materialization profiles share this numbering.
unsigned schedule_slot(Compare compare, double selectivity, std::uint64_t rows) {
    const unsigned r = rows <= 1999999 ? 0 : rows >= 8000000 ? 2 : 1;
    return (compare_class(compare) * 7 + selectivity_bin(selectivity)) * 3 + r;
}

// Index 0 to 20, without a size class: greater at 0.01 is 1 * 7 + 1 = 8.
unsigned branch_slot(Compare compare, double selectivity) {
    return compare_class(compare) * 7 + selectivity_bin(selectivity);
}

// A relative cost for w workers, meaningful in comparison with other w. For 1,000,000 rows, upper
// 0.1 and confidence 1, one worker costs 1,300,000, two about 1,062,000, four about 831,000 and
// eight about 976,000, so four is cheapest. The tables end at index 8, so w must not exceed 8.
double plan_cost(unsigned w, std::uint64_t rows_count, const SelectivityEstimate& est) {
    static constexpr double kA[9] = {0, 0, 1.75, 2.5, 3.25, 4.0, 4.75, 5.5, 6.25};
    static constexpr double kB[9] = {
        0, 0, 1.8, 2.6, 3.4000000000000004, 3.5000000000000004, 3.6000000000000005, 3.7, 3.8000000000000003};
    static constexpr double kC[9] = {0, 0, 110000, 165000, 220000, 275000, 330000, 385000, 440000};
    const double rows = static_cast<double>(rows_count);
    // Uses the upper bound rather than the fraction, so a vague estimate is charged for more
    // matches.
    const double matches = std::min(1.0, std::max(0.0, est.upper)) * rows;
    if (w <= 1) return rows + 3 * matches;
    // Low confidence raises the fixed cost of going parallel by up to 15 percent, which pushes
    // uncertain plans toward fewer workers.
    const double u = (1 - std::min(1.0, std::max(0.0, est.confidence))) * 0.15 + 1;
    const double first = w == 5 ? 3 * matches * 0.25 : 3 * matches / kA[w];
    return first + rows / kB[w] + 2.25 * matches + kC[w] * u;
}

// Chooses worker count and kernel for automatic mode. The caller passes n and rows after pruning,
// so both decisions rest on the chunks that will really be scanned.
FilterPlan plan_filter(const State& state, const std::vector<std::uint64_t>* list, std::uint64_t n, std::uint64_t rows,
                       std::uint64_t column, Compare compare, const Value& value, std::uint32_t threads) {
    FilterPlan plan;
    // Small inputs skip the sampling and keep the plan's default values.
    if (rows <= kSmallFilterRows) return plan;
    plan.estimated = true;
    plan.est = estimate_selectivity(state, list, column, compare, value, rows);
    if (threads != 1) {
        // More workers than chunks would leave some idle, and 8 is the last index of the cost
        // tables.
        const std::uint64_t w_max = std::min<std::uint64_t>({hardware_threads(threads), n, 8});
        if (w_max > 1 && rows > kSerialRows) {
            const double single = plan_cost(1, rows, plan.est);
            double best = single;
            unsigned chosen = 1;
            for (unsigned w = 2; w <= w_max; ++w) {
                const double c = plan_cost(w, rows, plan.est);
                if (c < best) {
                    best = c;
                    chosen = w;
                }
            }
            // Parallel execution must save at least 10 percent: against a single cost of 1,300,000
            // the best parallel cost may be at most 1,170,000.
            plan.workers = best > 0.9 * single ? 1 : chosen;
        }
    }
    if (state.schema[column].type == Type::i64 && rows >= 1000000 && plan.est.samples >= 32 &&
        plan.est.confidence >= 0.35) {
        const double f = std::clamp(plan.est.fraction, 0.0, 1.0);
        // Near an even split the entropy is high and the default kernel stays. The limit of 0.8
        // lies between 0.24, with about 0.795, and 0.25, with about 0.811; the same holds mirrored
        // above one half.
        if (binary_entropy(f) < 0.8) {
            const unsigned index = branch_slot(compare, f);
            // A decided entry is read without a lock. Only an entry still at 0 goes through
            // calibrate_kernel, which takes the mutex and checks again.
            const std::uint8_t entry = branch_profile().entries[index].load(std::memory_order_acquire);
            if (entry == 2) {
                plan.kernel = ScanKernel::scalar;
            } else if (entry == 1) {
                plan.kernel = ScanKernel::direct;
            } else {
                plan.kernel = calibrate_kernel(state, list, column, compare, std::get<0>(value), index);
            }
        }
    }
    return plan;
}

std::uint8_t branch_profile_entry(unsigned index) { return branch_profile().entries.at(index).load(); }

// Returns a copy made under the lock, so its fields belong together even while queries are
// recording. A slot above 62 throws std::out_of_range.
ScheduleStats schedule_profile_entry(unsigned slot) {
    ScheduleProfile& p = schedule_profile();
    std::lock_guard lock(p.mutex);
    return p.entries.at(slot);
}

MaterializationStats materialization_profile_entry(unsigned slot) {
    MaterializationProfile& p = materialization_profile();
    std::lock_guard lock(p.mutex);
    return p.entries.at(slot);
}

namespace {

// Automatic mode past the planner: schedule and materialization from the profiles, the run, and recording.
void run_planned(const State& state, std::uint64_t column, Compare compare, const Value& value,
                 const std::vector<std::uint64_t>* list, std::uint64_t n, std::uint64_t rows, const FilterPlan& plan,
                 const QueryOptions& options, std::vector<std::uint64_t>& out) {
    const SelectivityEstimate& est = plan.est;
    ParallelSpec spec;
    spec.automatic = true;
    spec.kernel = plan.kernel;
    spec.workers = std::min<unsigned>(plan.workers, runtime_of(state).capacity);
    // Sizes the row lists. With enough confidence it takes the midpoint of fraction and upper plus
    // a small margin: 0.25 and 0.306 give 0.28. A weaker estimate uses the upper bound, trading
    // memory for fewer reallocations during the scan.
    spec.share =
        est.confidence >= 0.6 ? std::min(1.0, est.fraction + (est.upper - est.fraction) * 0.5 + 0.002) : est.upper;
    const unsigned slot = schedule_slot(compare, est.fraction, rows);
    bool record_schedule = false;
    bool record_dynamic = false;
    // A schedule set by the caller is followed and leaves both record flags false, so forced runs
    // do not shift the schedule averages.
    if (options.schedule == ScheduleMode::ranges) {
        spec.schedule = ScheduleMode::ranges;
    } else if (options.schedule == ScheduleMode::tasks) {
        spec.schedule = ScheduleMode::tasks;
    } else {
        spec.schedule = ScheduleMode::ranges;
        record_schedule = true;
        // Tasks are considered only with at least four chunks per worker and matches that vary
        // between chunks. Other automatic runs use ranges and still add static samples.
        if (n >= std::uint64_t{4} * spec.workers && est.spread >= 0.0125) {
            ScheduleProfile& profile = schedule_profile();
            std::lock_guard lock(profile.mutex);
            ScheduleStats& e = profile.entries[slot];
            if (e.dynamic_samples == 0) {
                // Before any task run has been measured, ranges need two samples and an average
                // imbalance of 1.2. Even then one in four such queries tries tasks, until a first
                // dynamic sample is recorded.
                if (e.static_samples >= 2 && e.static_imbalance >= 1.2) {
                    ++e.tries;
                    if (e.tries % 4 == 0) spec.schedule = ScheduleMode::tasks;
                }
            } else if (e.static_samples != 0 && e.dynamic_ns_per_row < 0.95 * e.static_ns_per_row) {
                // With both sides measured, tasks must be more than 5 percent cheaper per row:
                // against 10 ns static, 9.4 qualifies and 9.6 does not.
                spec.schedule = ScheduleMode::tasks;
            }
            if (spec.schedule == ScheduleMode::tasks) {
                record_schedule = false;
                record_dynamic = true;
            }
        }
    }
    const auto start = Clock::now();
    bool record_materialization = false;
    const bool signed_column = state.schema[column].type == Type::i64;
    if (spec.schedule == ScheduleMode::ranges) {
        if (options.materialization == MaterializeMode::lists) {
            spec.materialization = MaterializeMode::lists;
        } else if (options.materialization == MaterializeMode::bitmap) {
            // Bitmaps exist for signed columns alone, so a request on another type falls back to
            // lists.
            spec.materialization = signed_column ? MaterializeMode::bitmap : MaterializeMode::lists;
        } else if (signed_column) {
            record_materialization = true;
            spec.materialization = MaterializeMode::lists;
            if (rows >= 2000000 && est.confidence >= 0.45 && est.fraction >= 0.02) {
                MaterializationProfile& profile = materialization_profile();
                std::lock_guard lock(profile.mutex);
                MaterializationStats& m = profile.entries[slot];
                if (m.lists_samples == 0) {
                    // The first run in a slot normally uses lists; when at least 90 percent of the
                    // sample matches, bitmaps go first. The branches below then give the untried
                    // mode its first sample before averages are compared.
                    if (est.fraction >= 0.9 && m.bitmap_samples == 0) spec.materialization = MaterializeMode::bitmap;
                } else if (m.bitmap_samples == 0) {
                    spec.materialization = MaterializeMode::bitmap;
                } else {
                    ++m.tries;
                    const bool better = m.bitmap_ns_per_row < 0.95 * m.lists_ns_per_row;
                    // On each 256th comparison the choice is inverted, so the losing mode is timed
                    // again and its average can follow a changed load. Better and tick both true
                    // selects lists; both false does too.
                    const bool tick = (m.tries & 0xFF) == 0;
                    if (better != tick) spec.materialization = MaterializeMode::bitmap;
                }
            }
        }
    }
    // No profile lock is held here: the guards above ended with their blocks, so concurrent
    // queries do not wait for each other's scans.
    const double imbalance = run_parallel(state, column, compare, value, list, n, rows, spec, out);
    if (rows == 0) return;
    // Cost per physical row of the candidates, dead slots included, which makes runs of different
    // size comparable within a slot.
    const double x = static_cast<double>(elapsed_ns(start)) / static_cast<double>(rows);
    if (spec.schedule == ScheduleMode::ranges && record_materialization) {
        MaterializationProfile& profile = materialization_profile();
        std::lock_guard lock(profile.mutex);
        MaterializationStats& m = profile.entries[slot];
        if (spec.materialization == MaterializeMode::bitmap) {
            running_mean(m.bitmap_ns_per_row, m.bitmap_samples, x);
            ++m.bitmap_samples;
        } else {
            running_mean(m.lists_ns_per_row, m.lists_samples, x);
            ++m.lists_samples;
        }
    }
    if (record_dynamic || record_schedule) {
        ScheduleProfile& profile = schedule_profile();
        std::lock_guard lock(profile.mutex);
        ScheduleStats& e = profile.entries[slot];
        if (record_dynamic) {
            running_mean(e.dynamic_ns_per_row, e.dynamic_samples, x);
            ++e.dynamic_samples;
        } else {
            // Both averages take the same earlier count, so static_samples may rise only after the
            // second call; otherwise the first imbalance would be blended with the initial value
            // instead of replacing it.
            running_mean(e.static_ns_per_row, e.static_samples, x);
            running_mean(e.static_imbalance, e.static_samples, imbalance);
            ++e.static_samples;
        }
    }
}

}  // namespace

}  // namespace orvadb::detail

namespace orvadb {

// Each shortcut either returns through finish or leaves result empty for the next one, and the
// scan at the end can serve all column types. A path that bails out after adding rows would break
// this, because the serial scan appends to result.
std::vector<std::uint64_t> Snapshot::filter(std::uint64_t column, Compare compare, Value value,
                                            QueryOptions options) const {
    using namespace detail;
    const State& state = *state_;
    const Type type = state.schema.at(column).type;
    valid_value(type, value);
    // Later switches treat unknown codes as less, so a bad value would silently give wrong rows
    // without this check.
    if (static_cast<std::uint8_t>(compare) > 2) throw std::invalid_argument("invalid comparison");

    std::vector<std::uint64_t> result;
    const bool cache_on = options.use_cache && !options.bypass_cache && state.cache;
    const std::string key = cache_key(column, compare, value);
    if (cache_on && state.cache->get(key, result, options.hint)) return result;
    // Stores the result in the cache before moving it out, so it may run once, as the last step of
    // the call. The explicit move is needed because result is captured by reference and a plain
    // return would copy it.
    const auto finish = [&](std::uint64_t cost) {
        if (cache_on) state.cache->put(key, result, cost, options.hint);
        return std::move(result);
    };

    const auto t0 = Clock::now();
    const std::shared_ptr<DerivedColumn> derived = derived_column(state, column);
    const bool signed_column = type == Type::i64;

    if (options.synthetic_equality && compare == Compare::equal && signed_column &&
        prefer_synthetic_equality(state, *derived, column)) {
        Runtime& runtime = runtime_of(state);
        const auto [equality, delta] = lazy_synthetic_equality(state, *derived, column);
        // Without a route the miss is counted and control goes on to the chart and the scan.
        if (!equality) {
            runtime.note_synthetic_route(0, 0, true);
        } else {
            const std::int64_t v = std::get<0>(value);
            // The route groups rows by a reduced form of the value, so different values can share
            // one. Its entries may also predate the current state, with later changes listed in
            // delta. Hence each candidate is tested against the current chunk.
            const EqualityCandidates e = equality->candidates(v);
            const std::span<const SyntheticDeltaRouteI64::Entry> d =
                delta ? delta->candidates(v) : std::span<const SyntheticDeltaRouteI64::Entry>{};
            result.reserve(e.count + d.size());
            std::uint64_t checked = 0;
            const auto test = [&](std::uint64_t row) {
                // Must come before the chunk lookup, since a row past the end would index outside
                // the chunk array.
                if (row >= state.physical_rows) return;
                ++checked;
                const Chunk& chunk = *state.chunks[row >> kChunkShift];
                const std::size_t slot = row & (kChunkRows - 1);
                if (slot >= chunk.alive.size() || chunk.alive[slot] == 0) return;
                if (std::get<0>(chunk.columns[column])[slot] == v) result.push_back(row);
            };
            for (std::uint64_t i = 0; i < e.count; ++i) {
                const std::uint32_t x = e.entries[i];
                // A tagged entry keeps four tag bits above a 28-bit row number: 0x50000007 means
                // tag 5, row 7. A differing tag rejects the row without touching its chunk.
                if (e.tagged) {
                    if ((x >> 28) != e.tag) continue;
                    test(x & 0x0FFFFFFF);
                } else {
                    test(x);
                }
            }
            for (const auto& entry : d) test(entry.row);
            // A changed row can be listed in the base route and again in the delta, and delta rows
            // are appended after base rows. Sorting restores the order and unique drops the
            // repeats.
            if (!d.empty()) {
                std::sort(result.begin(), result.end());
                result.erase(std::unique(result.begin(), result.end()), result.end());
            }
            runtime.synthetic_routes.fetch_add(1);
            runtime.synthetic_candidates.fetch_add(e.count + d.size());
            runtime.synthetic_rows_verified.fetch_add(checked);
            return finish(elapsed_ns(t0));
        }
    }

    if (options.rule_chart && signed_column) {
        Runtime& runtime = runtime_of(state);
        const std::shared_ptr<const v2::RuleChartI64> chart = lazy_rule_chart(state, *derived, column);
        v2::RuleChartQueryStats stats;
        if (!chart) {
            runtime.chart_queries.fetch_add(1);
            runtime.chart_declines.fetch_add(1);
        } else {
            std::vector<std::uint64_t> candidates;
            const std::int64_t v = std::get<0>(value);
            // False means the chart declines this query; the scan then answers it, and the
            // candidates gathered so far are discarded.
            const bool ok = compare == Compare::equal ? chart->equal_rows(v, candidates, &stats)
                                                      : chart->range_rows(compare, v, candidates, &stats);
            runtime.chart_queries.fetch_add(1);
            runtime.chart_runs.fetch_add(stats.runs);
            runtime.chart_search_steps.fetch_add(stats.search_steps);
            if (!ok) {
                runtime.chart_declines.fetch_add(1);
            } else {
                result.reserve(candidates.size());
                std::uint64_t checked = 0;
                for (std::uint64_t row : candidates) {
                    if (row >= state.physical_rows) continue;
                    ++checked;
                    const Chunk& chunk = *state.chunks[row >> kChunkShift];
                    const std::size_t slot = row & (kChunkRows - 1);
                    // Chart rows are candidates too, so liveness and the actual cell decide.
                    if (chunk.alive[slot] != 0 && cell_matches(chunk, column, slot, compare, value)) {
                        result.push_back(row);
                    }
                }
                runtime.chart_rows.fetch_add(stats.rows);
                runtime.chart_rows_verified.fetch_add(checked);
                return finish(elapsed_ns(t0));
            }
        }
    }

    const std::optional<std::uint64_t> key_value = order_key(value);
    // The bounds test below needs an order key, so a value without one ends here with no rows and
    // a cost of 0.
    if (!key_value) return finish(0);
    const std::uint64_t k = *key_value;

    const std::uint64_t chunk_count = state.chunks.size();
    // Filled only once a chunk is dropped. If chunk 2 of 5 is the first to go, 0 and 1 are added
    // afterwards, then 3 and 4 as they are reached. While has_list is false, the scan treats
    // positions as chunk indexes.
    std::vector<std::uint64_t> list;
    bool has_list = false;
    std::uint64_t rows = 0;
    for (std::uint64_t i = 0; i < chunk_count; ++i) {
        const ChunkBounds b = lazy_bounds(state, *derived, i, column);
        // A chunk without live values cannot match anything. Unknown bounds cover the whole key
        // range, so an equality keeps the chunk.
        bool drop = !b.has_values;
        if (!drop) {
            switch (compare) {
                case Compare::less: drop = b.low >= k; break;
                case Compare::greater: drop = k >= b.low + b.span; break;
                // One unsigned subtraction tests both ends. With low 100 and span 50, key 120
                // gives 20 and stays, 160 gives 60 and is dropped, and 90 wraps to a number near
                // 2^64 and is dropped as well.
                default: drop = k - b.low > b.span; break;
            }
        }
        if (drop) {
            if (!has_list) {
                has_list = true;
                list.reserve(chunk_count);
                for (std::uint64_t j = 0; j < i; ++j) list.push_back(j);
            }
            continue;
        }
        // Counts physical slots, dead ones included, because the scan has to visit them all.
        rows += state.chunks[i]->alive.size();
        if (has_list) list.push_back(i);
    }
    std::uint64_t n = has_list ? list.size() : chunk_count;
    if (n == 0) return finish(0);

    if (options.manifold_pruning && compare == Compare::equal && signed_column) {
        const std::int64_t v = std::get<0>(value);
        std::uint64_t missing = 0, consulted = 0, pruned = 0, probes = 0, kept_rows = 0;
        std::vector<std::uint64_t> kept;
        kept.reserve(n);
        for (std::uint64_t p = 0; p < n; ++p) {
            const std::uint64_t c = has_list ? list[p] : p;
            const auto m = lazy_rule_manifold(state, *derived, c, column);
            bool keep = true;
            // A chunk without a manifold has to be kept, as nothing rules the value out there.
            if (!m) {
                ++missing;
            } else {
                ++consulted;
                v2::RuleQueryStats stats;
                keep = m->may_equal(v, &stats);
                probes += stats.probes;
                pruned += !keep;
            }
            if (keep) {
                kept.push_back(c);
                kept_rows += state.chunks[c]->alive.size();
            }
        }
        if (missing + consulted > 0) {
            Runtime& runtime = runtime_of(state);
            runtime.manifold_filters.fetch_add(1);
            runtime.manifold_chunks_probed.fetch_add(consulted);
            runtime.manifold_chunks_pruned.fetch_add(pruned);
            runtime.manifold_chunks_missing.fetch_add(missing);
            runtime.manifold_probes.fetch_add(probes);
        }
        // The new list is adopted only if something was pruned. Otherwise the old state stays, so
        // an unpruned table still scans without a list.
        if (pruned > 0) {
            list = std::move(kept);
            has_list = true;
            rows = kept_rows;
            n = list.size();
            if (n == 0) return finish(0);
        }
    }

    // Points at a local, so it is valid for the rest of this call; null tells the scan to take all
    // chunks.
    const std::vector<std::uint64_t>* candidates = has_list ? &list : nullptr;
    const auto mode = static_cast<std::uint32_t>(options.mode);
    // Mode 0 plans by estimate and profiles, 2 forces a parallel run, 1 is a serial scalar scan
    // and other values a serial direct one. The forced modes neither read nor feed the profiles.
    if (mode == 0) {
        const FilterPlan plan = plan_filter(state, candidates, n, rows, column, compare, value, options.threads);
        if (plan.workers <= 1) {
            scan_positions(state, column, compare, value, candidates, 0, n, result, plan.kernel);
        } else {
            run_planned(state, column, compare, value, candidates, n, rows, plan, options, result);
        }
    } else if (mode == 2) {
        // The limit of 32 matches the fixed worker-time arrays, and n keeps each worker supplied
        // with at least one chunk.
        const std::uint64_t w =
            std::max<std::uint64_t>(1, std::min<std::uint64_t>({hardware_threads(options.threads), 32, n}));
        if (w == 1) {
            scan_positions(state, column, compare, value, candidates, 0, n, result, ScanKernel::direct);
        } else {
            ParallelSpec spec;
            spec.workers = std::min<unsigned>(static_cast<unsigned>(w), runtime_of(state).capacity);
            spec.kernel = ScanKernel::direct;
            spec.schedule = options.schedule == ScheduleMode::tasks ? ScheduleMode::tasks : ScheduleMode::ranges;
            spec.materialization = options.materialization == MaterializeMode::bitmap && signed_column
                                       ? MaterializeMode::bitmap
                                       : MaterializeMode::lists;
            // The runtime's capacity can reduce the count further, so the serial case has to be
            // checked a second time.
            if (spec.workers <= 1) {
                scan_positions(state, column, compare, value, candidates, 0, n, result, ScanKernel::direct);
            } else {
                run_parallel(state, column, compare, value, candidates, n, rows, spec, result);
            }
        }
    } else {
        scan_positions(state, column, compare, value, candidates, 0, n, result,
                       mode == 1 ? ScanKernel::scalar : ScanKernel::direct);
    }
    // The cost handed to the cache covers everything since t0, including derived data this call
    // had to build.
    return finish(elapsed_ns(t0));
}

}  // namespace orvadb
