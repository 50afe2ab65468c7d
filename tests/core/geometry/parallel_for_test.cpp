// parallelFor over the process's helper pool: every call once, the first failure after every started call
// has ended, nested calls and several callers at once, and one worker meaning the calling thread alone.
#include "core/geometry/parallel_for.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ov
