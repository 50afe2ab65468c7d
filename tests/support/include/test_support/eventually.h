#pragma once
// Waiting in a test for what another process shows: polled until it holds or a limit passes. The limit is a
// hang check, never a measure of speed, so it lies far above what a sanitizer build on a loaded machine needs.

#include <chrono>
#include <thread>

namespace ov::testing {

// Whether done() held; done is asked at once, then after every pause, until the limit has passed and at least
// `tries` askings were made (a check that takes seconds itself, such as reading a screenshot, is then asked as
// often on a loaded machine as on an idle one).
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds pause = std::chrono::milliseconds(50),
                std::chrono::milliseconds limit = std::chrono::seconds(60), int tries = 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int asked = 1;; ++asked) {
        if (done()) return true;
        if (asked >= tries && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace ov::testing
