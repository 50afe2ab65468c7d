#include "app/kit/loop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace ov::linux_ui {

std::shared_ptr<LoopWake> LoopWake::make() {
    return std::shared_ptr<LoopWake>(new LoopWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)));
}

LoopWake::~LoopWake() {
    if (fd_ >= 0) ::close(fd_);
}

void LoopWake::raise() const {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter is still raised; nothing else can fail here that the loop could act on.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool LoopWake::drain() const {
    if (fd_ < 0) return false;
    std::uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

}  // namespace ov::linux_ui
