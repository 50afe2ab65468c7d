#pragma once
// Blocks SIGPIPE in the calling thread while it lives and swallows the signal a write into a closed pipe or
// socket raises, so the peer's end shows up as EPIPE and never ends the process, whatever its disposition.

#include <errno.h>
#include <signal.h>
#include <time.h>

namespace ov {

class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
    }
    ~SigpipeGuard() {
        if (broken_ && !pendingBefore_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    // A write may have met a closed peer: its signal, if any, is taken when the guard ends.
    void brokenPipe() { broken_ = true; }

private:
    sigset_t pipeSet_;
    sigset_t previous_;
    bool pendingBefore_ = false;
    bool broken_ = false;
};

}  // namespace ov
