#pragma once
// Work beside the caller, on threads of its own.

#include <cstddef>
#include <exception>
#include <functional>

#include "util/workers/side_thread.h"

namespace ov {

// One task at a time beside the caller, which takes each back before it gives the next, with what it threw.
// The thread is started for the first task and kept for the next ones, since a job hands on many; it ends,
// after the task under way, when the Beside is destroyed, and what that task threw is dropped.
class Beside {
public:
    // Whether a task was given and not yet taken back with get().
    bool valid() const { return given_; }

    // Runs `task` beside; std::system_error when no thread can be started (then nothing was given).
    void start(std::function<void()> task);

    // Takes back the task before, then runs `task` beside, or here when no thread can be started.
    void run(std::function<void()> task);

    // Whether the task given last has ended (or none was given).
    bool idle() { return thread_.idle(); }

    // Until the task has ended; it stays to be taken back.
    void wait() { thread_.wait(); }

    // Waits for the task and takes it back, rethrowing what it threw.
    void get();

private:
    std::exception_ptr failure_;  // the task's, read once it has run
    bool given_ = false;
    SideThread thread_;  // last: it ends, after the task under way, before what the task writes
};

// Runs body(0) .. body(count - 1) side by side, body(0) on the calling thread and each other call on a thread
// started for it, or on the caller after body(0) when none can be started; the first failure by index is
// rethrown once every call has ended. For a few long calls that use the pool of parallelFor themselves: a
// pool helper running one of them would be kept from their own work.
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace ov
