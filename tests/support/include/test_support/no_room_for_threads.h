#pragma once
// For a test's child process: an address-space limit just above what the process maps now, which leaves no
// room for a new thread's stack.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace ov::test_support {

// False when the limit could not be set.
inline bool leaveNoRoomForThreads() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1u << 20);
    const rlimit rl{limit, limit};
    return ::setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace ov::test_support
