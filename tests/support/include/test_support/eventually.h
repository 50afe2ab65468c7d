#pragma once
// Waiting in a test for what another process shows: polled until it holds or a limit passes. The limit is a
// hang check, never a measure of speed, so it lies far above what a sanitizer build on a loaded machine needs.

#include <chrono>
#include <thread>

namespace ov::testing {

// Whether done() held before the limit; done is asked at once, then after every pause.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds pause = std::chrono::milliseconds(50),
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace ov::testing
