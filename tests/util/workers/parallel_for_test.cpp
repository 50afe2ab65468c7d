// parallelFor over the process's helper pool: every call once, the first failure after every started call
// has ended, nested calls and several callers at once, in bursts too, one worker meaning the calling thread
// alone, and a forked child's own pool.
#include "util/workers/parallel_for.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ov {
namespace {

TEST(ParallelFor, EveryCallRunsOnceWhateverTheWorkers) {
    for (const std::size_t count : {0u, 1u, 2u, 63u, 1000u}) {
        for (const unsigned workers : {0u, 1u, 3u, 32u, 100u}) {
            std::vector<std::atomic<int>> runs(count);
            parallelFor(count, workers, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << count << " " << workers << " " << i;
        }
    }
}

TEST(ParallelFor, OneWorkerIsTheCallingThread) {
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    parallelFor(100, 1, [&](std::size_t) { elsewhere += std::this_thread::get_id() != self; });
    EXPECT_EQ(elsewhere, 0);
}

TEST(ParallelFor, TheFirstFailureComesBackAfterEveryStartedCallEnded) {
    std::atomic<int> running{0}, started{0};
    try {
        parallelFor(10000, 16, [&](std::size_t i) {
            ++running;
            ++started;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            --running;
            if (i % 7 == 3) throw std::runtime_error("call " + std::to_string(i));
        });
        ADD_FAILURE() << "no failure came back";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("call ", 0), 0u);
    }
    EXPECT_EQ(running, 0);
    EXPECT_LT(started, 10000);  // nothing new starts after a failure
}

// Calls inside calls and callers on several threads share the pool without waiting for each other forever:
// a caller always works on its own calls.
// Every helper a call asks for comes, not only the first ones woken: each call below waits until all its
// threads are inside it at once, which a helper left asleep would never let happen.
bool allThreadsMeetInOneCall(unsigned workers) {
    std::atomic<unsigned> inside{0};
    std::atomic<bool> met{true};
    parallelFor(workers, workers, [&](std::size_t) {
        ++inside;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (inside.load() < workers) {
            if (std::chrono::steady_clock::now() > deadline) {
                met = false;
                return;
            }
            std::this_thread::yield();
        }
    });
    return met;
}

TEST(ParallelFor, EveryHelperAskedForJoinsTheCall) {
    for (const unsigned workers : {2u, 5u, 8u})
        for (int round = 0; round < 20; ++round)
            ASSERT_TRUE(allThreadsMeetInOneCall(workers)) << workers << " workers, round " << round;
}

// Room reserved with its pages touched on the workers keeps the elements it held.
TEST(ParallelFor, RoomReservedOnTheWorkersKeepsWhatItHeld) {
    std::vector<std::uint64_t> v(1000, 7);
    reserveOnWorkers(v, std::size_t{3} << 20);
    ASSERT_GE(v.capacity(), std::size_t{3} << 20);
    ASSERT_EQ(v.size(), 1000u);
    for (const std::uint64_t x : v) ASSERT_EQ(x, 7u);
    v.resize(std::size_t{3} << 20, 9);
    EXPECT_EQ(v[999], 7u);
    EXPECT_EQ(v.back(), 9u);
}

TEST(ParallelFor, NestedCallsAndSeveralCallersFinish) {
    std::atomic<long> sum{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 6; ++c) {
        callers.emplace_back([&] {
            parallelFor(40, 64, [&](std::size_t i) {
                parallelFor(50, 64, [&](std::size_t k) { sum += static_cast<long>(i * k); });
            });
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(sum, 6L * (39 * 40 / 2) * (49 * 50 / 2));
}

// In bursts, where helpers look for the next call instead of sleeping: many short calls in a row on several
// callers at once, nested calls and a failure all finish with every call run once, and once the bursts end a
// call still gets every helper it asks for from helpers that went back to sleep.
TEST(ParallelFor, CallsInBurstsFinishAndTheHelpersSleepAfter) {
    std::atomic<long> sum{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            const ParallelBurst burst;
            for (int round = 0; round < 300; ++round) {
                const std::size_t count = static_cast<std::size_t>(1 + (round * 7 + c) % 97);
                std::vector<std::atomic<int>> runs(count);
                parallelFor(count, 8, [&](std::size_t i) { ++runs[i]; });
                for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << c << " " << round << " " << i;
                if (round % 50 == 0)
                    parallelFor(8, 8, [&](std::size_t i) {
                        parallelFor(10, 4, [&](std::size_t k) { sum += static_cast<long>(i * k); });
                    });
                if (round % 60 == 1) {
                    try {
                        parallelFor(64, 8, [](std::size_t i) {
                            if (i == 5) throw std::runtime_error("failed");
                        });
                    } catch (const std::runtime_error&) {
                        ++failures;
                    }
                }
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(sum, 4L * 6 * (7 * 8 / 2) * (9 * 10 / 2));
    EXPECT_EQ(failures, 4 * 5);
    EXPECT_TRUE(allThreadsMeetInOneCall(6));
}

// The file pool's helpers open files in tables of their own: a descriptor of the caller's is not theirs.
// Its callers on two threads at once get all the helpers they ask for, side by side.
TEST(ParallelFor, OwnFileHelpersKeepTheirTablesAndServeCallersSideBySide) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the file pool is the shared one";
#endif
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 3);
    const std::thread::id self = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::atomic<int> helperCalls{0}, helperSawIt{0};
    parallelForOwnFiles(64, 8, [&](std::size_t) {
        if (std::this_thread::get_id() != self) {
            helperSawIt += ::fcntl(fd, F_GETFD) != -1;
            ++helperCalls;
        }
        while (helperCalls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    ::close(fd);
    EXPECT_GT(helperCalls, 0);
    EXPECT_EQ(helperSawIt, 0);

    // Each call waits until all sixteen are inside at once: two callers and fourteen helpers.
    std::atomic<int> inside{0};
    std::atomic<bool> allMet{true};
    const auto job = [&] {
        parallelForOwnFiles(8, 8, [&](std::size_t) {
            ++inside;
            while (inside < 16)
                if (std::chrono::steady_clock::now() > deadline) {
                    allMet = false;
                    break;
                } else {
                    std::this_thread::yield();
                }
        });
    };
    std::thread other(job);
    job();
    other.join();
    EXPECT_TRUE(allMet);
}

// A child forked while the pool's threads wait has none of them, and inherits their lock and condition
// variable as they were: its own calls must still finish, on helpers of its own.
TEST(ParallelFor, AForkedChildRunsItsOwnCalls) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer refuses new threads in a child forked from several";
#endif
    std::atomic<long> warm{0};
    for (int round = 0; round < 20; ++round) parallelFor(64, 16, [&](std::size_t i) { warm += static_cast<long>(i); });
    ASSERT_EQ(warm, 20L * 63 * 64 / 2);
    for (int round = 0; round < 10; ++round) {
        parallelFor(64, 16, [&](std::size_t) {});  // helpers just woken, some still on the pool's lock
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);  // a hang ends the child by SIGALRM
            std::atomic<long> sum{0};
            parallelFor(1000, 16, [&](std::size_t i) { sum += static_cast<long>(i); });
            ::_exit(sum == 999L * 1000 / 2 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace ov
