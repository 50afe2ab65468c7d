#pragma once
// A wake-up for the event loop from another thread: the loop polls its descriptor beside the X connection,
// so a background task that finishes is taken at once, not at the end of the loop's next idle wait.

#include <memory>

namespace ov::linux_ui {

class LoopWake {
public:
    // Shared with the threads that raise it: the last holder closes the descriptor.
    static std::shared_ptr<LoopWake> make();
    ~LoopWake();
    LoopWake(const LoopWake&) = delete;
    LoopWake& operator=(const LoopWake&) = delete;

    // -1 when none could be made: the loop then finds the task finished on its next turn, as before.
    int fd() const { return fd_; }
    // Safe from any thread.
    void raise() const;
    // Clears raised wake-ups and tells whether there were any; the loop's thread only.
    bool drain() const;

private:
    explicit LoopWake(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace ov::linux_ui
