// A Beside hands back what its task threw, runs the next task only after taking back the one before, and its
// destruction waits for the task under way.
#include "util/workers/beside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ov {
namespace {

TEST(Beside, HandsBackWhatTheTaskThrewOnce) {
    Beside beside;
    EXPECT_FALSE(beside.valid());
    EXPECT_TRUE(beside.idle());
    beside.start([] { throw std::runtime_error("beside"); });
    EXPECT_TRUE(beside.valid());
    beside.wait();
    EXPECT_TRUE(beside.idle());
    EXPECT_TRUE(beside.valid());  // waiting does not take it back
    EXPECT_THROW(beside.get(), std::runtime_error);
    EXPECT_FALSE(beside.valid());
    beside.start([] {});
    EXPECT_NO_THROW(beside.get());
}

TEST(Beside, RunTakesBackTheTaskBeforeFirst) {
    Beside beside;
    std::atomic<int> order{0};
    int first = -1, second = -1;
    beside.run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first = order++;
    });
    beside.run([&] { second = order++; });
    beside.get();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    beside.run([] { throw std::runtime_error("before"); });
    bool ranNext = false;
    EXPECT_THROW(beside.run([&] { ranNext = true; }), std::runtime_error);
    EXPECT_FALSE(ranNext);  // the failure comes back before the next task is given
    EXPECT_FALSE(beside.valid());
}

TEST(Beside, DestructionWaitsForTheTaskUnderWayAndDropsItsFailure) {
    std::atomic<bool> ended{false};
    {
        Beside beside;
        beside.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
            throw std::runtime_error("dropped");
        });
    }
    EXPECT_TRUE(ended.load());
}

TEST(SideBySide, EachCallOnAThreadOfItsOwnTheFirstOnTheCaller) {
    for (const std::size_t count : {0u, 1u, 2u, 9u}) {
        std::vector<std::thread::id> on(count);
        std::atomic<std::size_t> inside{0};
        sideBySide(count, [&](std::size_t i) {
            on[i] = std::this_thread::get_id();
            // Every call waits for all the others: only calls that truly run side by side get past.
            ++inside;
            while (inside.load() < count) std::this_thread::yield();
        });
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(on[i] == std::this_thread::get_id(), i == 0) << count << " " << i;
            for (std::size_t j = 0; j < i; ++j) EXPECT_NE(on[i], on[j]) << count << " " << i << " " << j;
        }
    }
}

TEST(SideBySide, TheFirstFailureByIndexComesBackAfterEveryCallEnded) {
    std::atomic<int> ended{0};
    try {
        sideBySide(6, [&](std::size_t i) {
            if (i == 4) throw std::runtime_error("4");
            if (i == 0) {
                // The later failure has happened first; the earlier one is still to come.
                while (ended.load() < 4) std::this_thread::yield();
                ++ended;
                throw std::runtime_error("0");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++ended;
        });
        ADD_FAILURE() << "no failure came back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "0");
    }
    EXPECT_EQ(ended.load(), 5);
}

}  // namespace
}  // namespace ov
