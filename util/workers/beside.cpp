/*
 * Runs work on other threads and brings its exceptions back to the caller. A Beside task leaves
 * what it threw in failure_, which get reads only after waiting; sideBySide keeps one slot for
 * each call.
 */
#include "util/workers/beside.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ov {

void Beside::start(std::function<void()> task) {
    thread_.start();
    thread_.give([this, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
    given_ = true;
}

void Beside::run(std::function<void()> task) {
    if (given_) get();
    try {
        // Passes a copy, so the task is still whole for the fallback below.
        start(task);
    } catch (const std::system_error&) {
        task();  // no thread to be had
    }
}

void Beside::get() {
    thread_.wait();
    given_ = false;
    // Cleared before the rethrow, or the next get would throw it again.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void sideBySide(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    std::vector<std::exception_ptr> failures(count);
    const auto call = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    // First index without a thread: if starting index 3 fails, the caller runs 0, then 3 onwards.
    std::size_t started = 1;
    try {
        threads.reserve(count - 1);
        for (; started < count; ++started) threads.emplace_back(call, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the caller runs the rest.
    }
    call(0);
    for (std::size_t i = started; i < count; ++i) call(i);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace ov
