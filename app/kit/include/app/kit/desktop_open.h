#pragma once
// Handing a file or an address to the desktop's default viewer (xdg-open).

#include <atomic>
#include <memory>
#include <string>

namespace ov::linux_ui {

// What became of a started xdg-open: kStillRunning until it ends, then its exit status (127: the program
// could not be run; 128 + the signal that ended it).
inline constexpr int kStillRunning = -1;
using DesktopOpenStatus = std::shared_ptr<std::atomic<int>>;

// Starts xdg-open, found through the search path, with the target as its only argument (no shell reads it),
// in a session of its own with its output going nowhere, and does not wait for it; a thread of its own
// collects it when it ends, so none stays a zombie, and writes its end into *status when given (a fresh
// status is made for each start). False when it could not be started.
bool openWithDesktop(const std::string& target, DesktopOpenStatus* status = nullptr);

}  // namespace ov::linux_ui
