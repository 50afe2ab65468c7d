// The loop's wake-up: raised from another thread, it makes the descriptor readable until drained.

#include "app/kit/loop_wake.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

bool readable(const ov::linux_ui::LoopWake& wake, int timeoutMs) {
    pollfd fd{wake.fd(), POLLIN, 0};
    return ::poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN);
}

TEST(LoopWake, ARaiseFromAnotherThreadIsSeenOnceUntilRaisedAgain) {
    const auto wake = ov::linux_ui::LoopWake::make();
    ASSERT_GE(wake->fd(), 0);
    EXPECT_FALSE(readable(*wake, 0));
    EXPECT_FALSE(wake->drain());

    std::thread([wake] {
        wake->raise();
        wake->raise();
    }).join();
    EXPECT_TRUE(readable(*wake, 10000));
    EXPECT_TRUE(wake->drain());  // both raises at once
    EXPECT_FALSE(readable(*wake, 0));
    EXPECT_FALSE(wake->drain());

    wake->raise();
    EXPECT_TRUE(readable(*wake, 10000));
}

}  // namespace
