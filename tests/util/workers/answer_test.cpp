// Single calls on threads of their own: an answer taken later, with what the call threw, and a task let go.
#include "util/workers/answer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace ov {
namespace {

TEST(Answer, TheCallRunsBesideAndItsResultOrFailureIsTakenLater) {
    const std::thread::id caller = std::this_thread::get_id();
    auto answer = answerBeside([caller] { return std::this_thread::get_id() != caller ? std::string("beside") : ""; });
    EXPECT_EQ(answer.get(), "beside");
    auto failed = answerBeside([]() -> int { throw std::runtime_error("no answer"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(Answer, ALetGoTaskRunsOnAThreadNobodyJoins) {
    std::mutex m;
    std::condition_variable ran;
    bool done = false;
    std::thread::id where;
    ASSERT_TRUE(letGo([&] {
        std::lock_guard<std::mutex> lock(m);
        where = std::this_thread::get_id();
        done = true;
        ran.notify_one();
    }));
    std::unique_lock<std::mutex> lock(m);
    ran.wait(lock, [&] { return done; });
    EXPECT_NE(where, std::this_thread::get_id());
}

}  // namespace
}  // namespace ov
