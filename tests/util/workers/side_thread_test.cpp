// A side thread runs its tasks one at a time in the order given, on one thread, and ends only after them.
#include "util/workers/side_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ov {
namespace {

TEST(SideThread, RunsTasksInOrderOnOneThreadAndEndsAfterThem) {
    std::vector<int> ran;
    std::vector<std::thread::id> on;
    {
        SideThread side;
        EXPECT_FALSE(side.started());
        EXPECT_TRUE(side.idle());
        for (int i = 0; i < 100; ++i)
            side.give([&, i] {
                ran.push_back(i);
                on.push_back(std::this_thread::get_id());
            });
        EXPECT_TRUE(side.started());
    }  // destruction runs what was given
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
    for (const std::thread::id id : on) EXPECT_EQ(id, on.front());
    EXPECT_NE(on.front(), std::this_thread::get_id());
}

TEST(SideThread, WaitsUntilNoMoreThanTheTasksLeftAreToRun) {
    SideThread side;
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    side.give([&] {
        while (!release.load()) std::this_thread::yield();
        ++done;
    });
    side.give([&] { ++done; });
    EXPECT_FALSE(side.idle());
    release = true;
    side.wait(1);
    EXPECT_GE(done.load(), 1);
    side.wait();
    EXPECT_EQ(done.load(), 2);
    EXPECT_TRUE(side.idle());
}

}  // namespace
}  // namespace ov
