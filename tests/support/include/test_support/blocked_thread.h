#pragma once
// A test that checks that a thread waits (for a lock, a slot, a worker) first waits until that thread is
// blocked, rather than sleeping for a while and hoping it got there: once the kernel shows it asleep, a
// "still waiting" check means what it says, however loaded the machine.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "test_support/eventually.h"

namespace ov::testing {

// The calling thread's kernel id, for blockedThread.
inline pid_t threadId() { return ::gettid(); }

// Whether the thread of this process with that id is asleep in the kernel (state S or D).
inline bool threadAsleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const std::size_t close = text.rfind(')');  // the name may hold blanks and parentheses
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    return text[close + 2] == 'S' || text[close + 2] == 'D';
}

// Waits until the thread that stores its threadId() into `tid` has done so and is asleep; false when that
// takes longer than a hang check allows.
inline bool blockedThread(const std::atomic<pid_t>& tid) {
    return eventually([&] { return tid.load() != 0 && threadAsleep(tid.load()); }, std::chrono::milliseconds(1));
}

}  // namespace ov::testing
