// The process-wide worker runtime: slot runs, worker growth, scratch leases, counters and the reciprocal
// range helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <linux/perf_event.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvadb/database.h"
#include "orvadb/runtime.h"
#include "orvadb_test_util.h"
#include "reciprocal.h"
#include "test_support/blocked_thread.h"

// Exercises a pool in which the calling thread runs slot 0 and workers take the other slots,
// together with the scratch buffers leased from it and the division helpers that split work. Most
// tests build a private Runtime with a chosen hardware thread count, so counters and workers start
// from zero; a few use the shared one and compare differences. Thread counts are read from /proc
// and blocking is observed from outside. The pool test starts this program again through the
// environment below, because only a fresh process has a shared pool without workers.
extern char** environ;

namespace orvadb::test {
namespace {

using detail::Runtime;

// Linux lists one entry per live thread in this directory, the calling thread included.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Threads of this process before a runtime starts any. One thread is started and joined first, since a
// sanitizer may start a helper thread of its own with the first thread of the process.
std::size_t threads_before_workers() {
    std::thread([] {}).join();
    std::size_t n = thread_count();
    // Three equal readings in a row are needed, 2 ms apart; a changed one starts the count again.
    for (int stable = 0; stable < 3;) {  // until the joined thread has left /proc
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::size_t now = thread_count();
        stable = now == n ? stable + 1 : 0;
        n = now;
    }
    return n;
}

// The kernel's number for the calling thread, the same kind of id that /proc/self/task lists.
long thread_id() { return ::syscall(SYS_gettid); }

// Runs fn(slot) for count slots and checks that every slot ran exactly once.
void run_counted(Runtime& rt, unsigned count, const std::function<void(unsigned)>& fn) {
    // Sized for the largest capacity and not for count, so a stray slot number beyond count is
    // recorded, and at() throws for one beyond the array.
    std::array<std::atomic<int>, Runtime::kMaxCapacity> calls{};
    rt.run(count, [&](unsigned slot) {
        calls.at(slot)++;
        fn(slot);
    });
    // A count of 0 still runs slot 0 once, hence the lower limit of 1.
    for (unsigned s = 0; s < Runtime::kMaxCapacity; ++s)
        ASSERT_EQ(calls[s].load(), s < std::max(count, 1u) ? 1 : 0) << s;
}

TEST(OrvadbRuntime, CapacityFollowsTheHardwareThreadCount) {
    // The hardware count may be reported as 0 when unknown, which must still give one slot; above
    // 32 the capacity stops growing.
    const std::pair<unsigned, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {5, 5}, {32, 32}, {64, 32}};
    for (const auto& [hardware, capacity] : cases) {
        Runtime rt(hardware);
        EXPECT_EQ(rt.capacity, capacity) << hardware;
        EXPECT_EQ(error_of([&] { rt.run(capacity + 1, [](unsigned) {}); }), "worker count exceeds runtime capacity");
        EXPECT_EQ(error_of([&] { rt.acquire(capacity + 1); }), "invalid scratch lease size");
        EXPECT_EQ(error_of([&] { rt.acquire(0); }), "invalid scratch lease size");
    }
    const auto shared = detail::shared_runtime();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, detail::shared_runtime());
    EXPECT_EQ(shared->capacity, std::clamp(std::thread::hardware_concurrency(), 1u, 32u));
}

// With 64 hardware threads: capacity 32, and the pool grows to the largest run less one, never further,
// nested runs included.
TEST(OrvadbRuntime, StartsWorkersOnDemandUpToCapacityLessOne) {
    const std::size_t base = threads_before_workers();
    Runtime rt(64);
    // Building a Runtime starts no thread; workers come with the first run that needs them.
    EXPECT_EQ(thread_count(), base);

    const std::thread::id caller = std::this_thread::get_id();
    // Counts 0 and 1 both mean one direct call on the caller. Such a run starts no worker, is not
    // counted as parallel and draws no sampling ticket, as the checks after the loop show.
    for (unsigned count : {0u, 1u}) {
        int calls = 0;
        rt.run(count, [&](unsigned slot) {
            EXPECT_EQ(slot, 0u);
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++calls;
        });
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(thread_count(), base);
    EXPECT_EQ(rt.stats().parallel_runs, 0u);
    EXPECT_EQ(rt.sample_ticket.load(), 0u);

    run_counted(rt, 8, [&](unsigned slot) {
        if (slot == 0) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
        }
    });
    // Eight slots need seven workers because the caller takes slot 0. The run of three that
    // follows uses those again, and the pool does not shrink.
    EXPECT_EQ(thread_count(), base + 7);
    run_counted(rt, 3, [](unsigned) {});
    EXPECT_EQ(thread_count(), base + 7);
    // All 31 workers and the caller can be inside outer slots at once, so the nested slots finish
    // only if threads waiting in run also execute queued work.
    run_counted(rt, 32, [&](unsigned) { run_counted(rt, 32, [](unsigned) {}); });
    EXPECT_EQ(thread_count(), base + 31);
    // An oversized run must fail before a slot is called, so it leaves neither side effects nor
    // new workers.
    bool ran = false;
    EXPECT_EQ(error_of([&] { rt.run(33, [&](unsigned) { ran = true; }); }), "worker count exceeds runtime capacity");
    EXPECT_FALSE(ran);
    EXPECT_EQ(thread_count(), base + 31);
    const detail::RuntimeStats s = rt.stats();
    // The runs of 8, 3 and 32 slots plus 32 nested ones make 35. Each queues its count less one,
    // since the caller's own slot is never queued: 7 + 2 + 31 + 992 = 1032.
    EXPECT_EQ(s.parallel_runs, 3u + 32u);
    EXPECT_EQ(s.queued_tasks, 7u + 2u + 31u + 32u * 31u);
}

TEST(OrvadbRuntime, RethrowsOneErrorAfterEverySlotFinished) {
    Runtime rt(8);
    std::atomic<int> finished{0};
    const std::string e = error_of([&] {
        rt.run(4, [&](unsigned slot) {
            // Slot 3 outlasts the throw in slot 1 by far, so an early rethrow would show as a
            // finished count below 4.
            std::this_thread::sleep_for(std::chrono::milliseconds(slot == 3 ? 30 : 1));
            finished++;
            if (slot == 1 || slot == 3) throw std::runtime_error("slot " + std::to_string(slot));
        });
    });
    EXPECT_TRUE(e == "slot 1" || e == "slot 3") << e;
    EXPECT_EQ(finished.load(), 4);

    // An error deep in a nested run reaches the outer caller, again only after every slot finished.
    finished = 0;
    EXPECT_EQ(error_of([&] {
                  rt.run(4, [&](unsigned outer) {
                      if (outer == 2) {
                          rt.run(4, [&](unsigned inner) {
                              // The inner run rethrows inside outer slot 2, which therefore never
                              // reaches its own increment. The other three outer slots do, which
                              // gives the 3 checked below.
                              if (inner == 3) throw std::length_error("inner");
                          });
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      finished++;
                  });
              }),
              "inner");
    EXPECT_EQ(finished.load(), 3);

    // Calling an empty function throws inside the slot. Both paths must pass that on, the direct
    // call for one slot and the queued one for four.
    const std::function<void(unsigned)> empty;
    EXPECT_THROW(rt.run(1, empty), std::bad_function_call);
    EXPECT_THROW(rt.run(4, empty), std::bad_function_call);
}

TEST(OrvadbRuntime, LeasesSlotsAndKeepsModestBuffersWarm) {
    Runtime rt(4);
    {
        detail::ScratchLease all = rt.acquire(4);
        ASSERT_EQ(all.size(), 4u);
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all.slots()[i], i);
        // Elements take 8 bytes, and each buffer is judged alone by its capacity: up to 12 MiB for
        // primary and 1 MiB for secondary. Slot 1 exceeds both limits by a little or a lot and
        // loses both buffers, while slots 0 and 2 stay within them.
        all[0].primary.reserve(100000);
        all[0].secondary.reserve(131072);  // exactly 1 MiB: kept
        all[1].primary.reserve(2000000);   // above 12 MiB: freed
        all[1].secondary.reserve(131073);
        all[2].primary.reserve(1572864);  // exactly 12 MiB: kept
        EXPECT_THROW(all[4], std::out_of_range);
        std::atomic<bool> granted{false};
        std::atomic<pid_t> waiting{0};
        std::thread waiter([&] {
            // Publishes the thread's id before the call that blocks, so the test can watch that
            // thread.
            waiting = ov::testing::threadId();
            detail::ScratchLease one = rt.acquire(1);
            granted = true;
        });
        // The flag check below means something only once the waiter really sits in acquire, so
        // this is established first and not left to a fixed sleep.
        EXPECT_TRUE(ov::testing::blockedThread(waiting));
        EXPECT_FALSE(granted.load());
        // After the move the old object holds no slot and indexing it throws; the new owner
        // behaves the same once it has released.
        detail::ScratchLease moved = std::move(all);
        EXPECT_EQ(all.size(), 0u);
        EXPECT_THROW(all[0], std::out_of_range);
        moved.release();
        EXPECT_THROW(moved[0], std::out_of_range);
        // The join must come before the end of this block, because the waiter uses granted and
        // waiting by reference.
        waiter.join();
        EXPECT_TRUE(granted.load());
    }
    const detail::RuntimeStats before = rt.stats();
    // Four slots from the first lease and one from the waiter; slots are counted, not calls.
    EXPECT_EQ(before.leased_slots, 5u);
    EXPECT_GT(before.lease_wait_ns, 0u);

    detail::ScratchLease again = rt.acquire(4);
    EXPECT_EQ(again[0].primary.capacity(), 100000u);
    EXPECT_EQ(again[0].secondary.capacity(), 131072u);
    EXPECT_EQ(again[0].primary.size(), 0u);
    EXPECT_EQ(again[1].primary.capacity(), 0u);
    EXPECT_EQ(again[1].secondary.capacity(), 0u);
    EXPECT_EQ(again[2].primary.capacity(), 1572864u);
    EXPECT_EQ(again[3].primary.capacity(), 0u);
    // Only slots that come back with a kept buffer count as warm: 0 and 2 do, 1 was emptied and 3
    // was never filled.
    EXPECT_EQ(rt.stats().warm_slot_reuses, before.warm_slot_reuses + 2);
}

TEST(OrvadbRuntime, MovedLeasesReleaseOnlyWhatTheyHold) {
    Runtime rt(2);
    detail::ScratchLease a = rt.acquire(1);
    detail::ScratchLease b = rt.acquire(1);
    // The lowest free slot is handed out first; the slot numbers expected below rely on this.
    EXPECT_EQ(a.slots(), std::vector<std::size_t>{0});
    EXPECT_EQ(b.slots(), std::vector<std::size_t>{1});
    detail::ScratchLease& alias = a;
    a = std::move(alias);  // self-assignment keeps the lease
    EXPECT_EQ(a.slots(), std::vector<std::size_t>{0});
    a = std::move(b);  // gives slot 0 back first
    EXPECT_EQ(a.slots(), std::vector<std::size_t>{1});
    // With two slots in total and slot 1 held by a, this call would block forever if the
    // assignment had not given slot 0 back.
    detail::ScratchLease c = rt.acquire(1);
    EXPECT_EQ(c.slots(), std::vector<std::size_t>{0});
    {
        // b was emptied by the assignment above, so destroying this object must return nothing; a
        // slot returned here would be given out twice.
        detail::ScratchLease gone = std::move(b);  // moved-from twice: holds nothing
        EXPECT_EQ(gone.size(), 0u);
    }
    // Both slots are now held, by a and c, so a further request has to wait until a releases slot
    // 1.
    std::atomic<bool> granted{false};
    std::atomic<pid_t> waiting{0};
    std::thread waiter([&] {
        waiting = ov::testing::threadId();
        detail::ScratchLease one = rt.acquire(1);
        granted = true;
    });
    EXPECT_TRUE(ov::testing::blockedThread(waiting));
    EXPECT_FALSE(granted.load()) << "a moved-from lease released a slot";
    a.release();
    waiter.join();
    EXPECT_TRUE(granted.load());
}

// Whether this thread may open the three hardware counters the runtime samples.
bool hardware_counters_available() {
    // -1 marks a counter that was not opened, so the closing loop can pass over it after a partial
    // failure.
    int fds[3] = {-1, -1, -1};
    bool ok = true;
    const std::uint64_t events[3] = {PERF_COUNT_HW_BRANCH_INSTRUCTIONS, PERF_COUNT_HW_BRANCH_MISSES,
                                     PERF_COUNT_HW_CACHE_MISSES};
    for (int i = 0; i < 3 && ok; ++i) {
        perf_event_attr attr;
        // Fields left unset must be zero for the kernel to accept the structure, and size tells it
        // which layout the caller was built with.
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = events[i];
        // Counting user code only needs fewer rights, so this can succeed where counting the
        // kernel would be refused.
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        // Pid 0 with cpu -1 follows the calling thread on whichever processor it runs; the next -1
        // means no counter group. The C library offers no wrapper, hence the raw call.
        fds[i] = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        ok = fds[i] >= 0;
    }
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    return ok;
}

// One slot call in 256 is sampled; where the kernel refuses the counters they stay 0 and the rest still count.
TEST(OrvadbRuntime, SamplesHardwareCountersWhereTheKernelAllows) {
    Runtime rt(2);
    for (int i = 0; i < 300; ++i) rt.run(2, [](unsigned) {});
    // 300 runs of two slots draw 600 tickets, the caller's slot included, while only one slot per
    // run is queued.
    EXPECT_EQ(rt.sample_ticket.load(), 600u);
    const detail::RuntimeStats s = rt.stats();
    EXPECT_EQ(s.parallel_runs, 300u);
    EXPECT_EQ(s.queued_tasks, 300u);
    if (hardware_counters_available()) {
        EXPECT_EQ(s.perf_samples, 3u);  // calls 0, 256 and 512
        EXPECT_GT(s.branch_instructions, 0u);
    } else {
        EXPECT_EQ(s.perf_samples, 0u);
        EXPECT_EQ(s.branch_instructions, 0u);
        EXPECT_EQ(s.branch_misses, 0u);
        EXPECT_EQ(s.cache_misses, 0u);
    }
}

// A snapshot hands out the counters of the runtime its generation holds, the shared one of the process.
TEST(OrvadbRuntime, SnapshotsReportTheSharedRuntime) {
    // Adding or removing a counter stops the build here.
    static_assert(sizeof(detail::RuntimeStats) == 29 * sizeof(std::uint64_t));
    TempDir dir;
    const auto path = dir / "r.ovdb";
    { Database created(path, {{"k", Type::u64}}, 4096); }
    Database db(path, {}, 4096);  // loaded from its checkpoint
    // A baseline is needed because the shared counters keep whatever earlier tests added.
    const detail::RuntimeStats before = db.snapshot().runtime_stats();
    detail::shared_runtime()->note_synthetic_route(5, 3, true);
    detail::shared_runtime()->note_synthetic_route(7, 2, false);
    const detail::RuntimeStats after = db.snapshot().runtime_stats();
    EXPECT_EQ(after.synthetic_routes, before.synthetic_routes + 2);
    // The first arguments add up to 5 + 7 = 12 candidates and the second to 3 + 2 = 5 verified
    // rows; exactly one of the two flags counts as a miss.
    EXPECT_EQ(after.synthetic_candidates, before.synthetic_candidates + 12);
    EXPECT_EQ(after.synthetic_rows_verified, before.synthetic_rows_verified + 5);
    EXPECT_EQ(after.synthetic_route_misses, before.synthetic_route_misses + 1);
}

TEST(OrvadbRuntime, ReciprocalDivisionMatchesHardwareDivision) {
    using detail::ReciprocalDivider;
    // For divisor 1 the reciprocal 2^64 does not fit in 64 bits, so this case cannot use the
    // ordinary scaled value.
    EXPECT_EQ(ReciprocalDivider(1).divide(12345), 12345u);
    EXPECT_EQ(ReciprocalDivider(1).divide(UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(ReciprocalDivider(8).divide(17), 2u);
    EXPECT_EQ(ReciprocalDivider(7).divide(18446744073709551615ull), 2635249153387078802ull);
    EXPECT_EQ(error_of([] { ReciprocalDivider(0); }), "reciprocal divider divisor must be non-zero");

    std::mt19937_64 random(7);
    // Values next to powers of two and at the top of the range are where a rounded reciprocal is
    // most likely to be off by one.
    std::vector<std::uint64_t> divisors{2,
                                        3,
                                        5,
                                        7,
                                        10,
                                        4095,
                                        4096,
                                        4097,
                                        UINT64_MAX,
                                        UINT64_MAX - 1,
                                        (std::uint64_t{1} << 63) + 1,
                                        (std::uint64_t{1} << 32) - 1};
    // Shifting by 0 to 63 bits gives divisors of many lengths. It can also leave 0, which the loop
    // skips because the constructor throws on it.
    for (int i = 0; i < 40; ++i) divisors.push_back(random() >> (random() % 64));
    for (std::uint64_t d : divisors) {
        if (d == 0) continue;
        const ReciprocalDivider divider(d);
        // Quotients change at multiples of d, so the probes sit on both sides of d and on the
        // largest multiple that fits, where an estimate slightly too low would show. For the
        // largest divisor d + 1 wraps to 0 and just repeats the first probe.
        for (std::uint64_t x : {std::uint64_t{0}, d - 1, d, d + 1, UINT64_MAX, UINT64_MAX - d, d * (UINT64_MAX / d)}) {
            ASSERT_EQ(divider.divide(x), x / d) << x << " / " << d;
        }
        for (int j = 0; j < 200; ++j) {
            const std::uint64_t x = random() >> (random() % 64);
            ASSERT_EQ(divider.divide(x), x / d) << x << " / " << d;
        }
    }
}

TEST(OrvadbRuntime, ReciprocalPartitionSpreadsTheRemainder) {
    using detail::ReciprocalPartition;
    const ReciprocalPartition ten(10, 3);
    const ReciprocalPartition two(2, 5);
    // Boundary i is i * total / parts rounded down: 0, 3, 6, 10 gives parts of 3, 3 and 4. An
    // index past the last part stays at the total.
    const std::vector<std::uint64_t> ten_expected{0, 3, 6, 10, 10, 10};
    // With fewer items than parts some parts are empty: 2i / 5 steps up only at i = 3 and i = 5.
    const std::vector<std::uint64_t> two_expected{0, 0, 0, 1, 1, 2, 2};
    for (std::uint64_t i = 0; i < ten_expected.size(); ++i) EXPECT_EQ(ten.boundary(i), ten_expected[i]) << i;
    for (std::uint64_t i = 0; i < two_expected.size(); ++i) EXPECT_EQ(two.boundary(i), two_expected[i]) << i;
    EXPECT_EQ(error_of([] { ReciprocalPartition(10, 0); }), "reciprocal divider divisor must be non-zero");

    for (std::uint64_t total : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4095}, std::uint64_t{10000000},
                                std::uint64_t{1} << 40, UINT64_MAX}) {
        for (std::uint64_t parts : {1, 2, 3, 7, 31, 32, 64, 1000}) {
            const ReciprocalPartition p(total, parts);
            const std::uint64_t low = total / parts;
            for (std::uint64_t i = 0; i < parts; ++i) {
                // The product needs 128 bits, since i * total overflows 64 for the largest totals.
                const auto exact = static_cast<std::uint64_t>(static_cast<unsigned __int128>(i) * total / parts);
                ASSERT_EQ(p.boundary(i), exact) << total << " " << parts << " " << i;
                const std::uint64_t size = p.boundary(i + 1) - p.boundary(i);
                ASSERT_TRUE(size == low || size == low + 1) << total << " " << parts << " " << i;
            }
            // The last boundary must hit the total exactly, otherwise items at the end would
            // belong to no part.
            ASSERT_EQ(p.boundary(parts), total);
        }
    }
}

// Tells the second process to run the test body; without it that process would start yet another
// one.
constexpr char kPoolProbe[] = "ORVADB_POOL_PROBE";

// Starts this test program again with only the current test selected and kPoolProbe set; its exit status,
// or -1 when it had not finished within the time limit (then it is killed).
int rerun_as_probe(std::chrono::seconds limit) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // argv and envp only point into these strings, so the strings must live until the spawn call
    // returns, and both lists must end with a null pointer.
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    std::string flag = std::string(kPoolProbe) + "=1";
    std::vector<char*> envp{flag.data()};
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = 0;
    // -2 keeps a failed start apart from the -1 of a timeout.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -2;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, which lets the loop check the
    // deadline between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // After the kill the child is still waited for, so that it does not remain as a zombie.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A death by signal becomes 128 plus its number, as in a shell, so a crash can never look like
    // success: signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The whole life of the process-wide pool, in a fresh process: many threads run at once, each run's slots
// run nested runs of their own, and some hold scratch leases meanwhile. Every run must finish (a deadlock
// shows as the time limit), and the process must never hold more than capacity - 1 workers.
TEST(OrvadbRuntimePool, NeverExceedsCapacityLessOneWorkersOverAProcessLife) {
    if (std::getenv(kPoolProbe) == nullptr) {
        const int status = rerun_as_probe(std::chrono::seconds(120));
        ASSERT_NE(status, -1) << "the pool probe did not finish: a run deadlocked";
        EXPECT_EQ(status, 0);
        return;
    }
    // Must be read before the first run below, since the limits on the thread count are measured
    // from here.
    const std::size_t base = threads_before_workers();
    const std::shared_ptr<Runtime> rt = detail::shared_runtime();
    const unsigned cap = rt->capacity;
    constexpr int kCallers = 8;
    constexpr int kRounds = 12;

    std::mutex seen_mutex;
    std::set<long> callers;
    // Collects whichever thread ran a slot, callers included; taking the callers out later leaves
    // the workers.
    std::set<long> slot_threads;
    std::atomic<std::size_t> most_threads{0};
    std::atomic<int> miscounted{0};
    auto note = [&] {
        std::lock_guard lock(seen_mutex);
        slot_threads.insert(thread_id());
    };
    auto counted = [&](unsigned count, const std::function<void(unsigned)>& fn) {
        // One counter per slot of this run, checked only after run has returned, when no slot can
        // still write to it. Mismatches are added up in miscounted and tested once at the end.
        std::vector<std::atomic<int>> calls(count);
        rt->run(count, [&](unsigned slot) {
            note();
            calls[slot]++;
            fn(slot);
        });
        for (auto& c : calls) {
            if (c.load() != 1) ++miscounted;
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; ++t) {
        threads.emplace_back([&, t] {
            {
                std::lock_guard lock(seen_mutex);
                callers.insert(thread_id());
            }
            for (int round = 0; round < kRounds; ++round) {
                // Lives for one round and is dropped before the next acquire, so no caller waits
                // for a slot while holding another. A third of the rounds keep one during all
                // their nested runs.
                std::optional<detail::ScratchLease> lease;
                if ((t + round) % 3 == 0) lease.emplace(rt->acquire(1));
                // Even rounds use the full capacity and odd ones just over half, for example 8 and
                // 5 slots when the capacity is 8.
                const unsigned outer = round % 2 == 0 ? cap : std::max(1u, cap / 2 + 1);
                counted(outer, [&](unsigned slot) {
                    counted(std::max(1u, cap - slot % 3), [&](unsigned inner) {
                        // A third level of nesting, started by inner slots 1, 9, 17 and 25 where
                        // they exist.
                        if (inner % 8 == 1) counted(std::min(cap, 3u), [](unsigned) {});
                        // volatile keeps the compiler from removing the loop, so the slot takes a
                        // little time.
                        volatile std::uint64_t spin = 0;
                        for (int i = 0; i < 200; ++i) spin = spin + static_cast<std::uint64_t>(i);
                    });
                });
                std::size_t now = thread_count();
                std::size_t seen = most_threads.load();
                // Raises the shared maximum. A failed exchange reloads seen, and the loop ends
                // once another thread has stored a value at least as large.
                while (now > seen && !most_threads.compare_exchange_weak(seen, now)) {
                }
            }
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(miscounted.load(), 0);
    std::set<long> workers;
    for (long id : slot_threads) {
        if (callers.count(id) == 0) workers.insert(id);
    }
    EXPECT_LE(workers.size(), cap - 1);
    EXPECT_LE(workers.size(), 31u);
    // The most that may exist at one moment: the threads from before, the eight callers and a full
    // set of workers.
    EXPECT_LE(most_threads.load(), base + kCallers + cap - 1);
    // The callers are gone but the workers stay, and the full-size runs of the even rounds have
    // grown the pool to its limit, so equality is expected here.
    EXPECT_EQ(thread_count(), base + cap - 1);
    const detail::RuntimeStats s = rt->stats();
    EXPECT_GT(s.parallel_runs, 0u);
}

}  // namespace
}  // namespace orvadb::test
