#pragma once
// Handing a file or an address to the desktop's default viewer (xdg-open).

#include <string>

namespace ov::linux_ui {

// Starts xdg-open, found through the search path, with the target as its only argument (no shell reads it),
// in a session of its own with its output going nowhere, and does not wait for it; a thread of its own
// collects it when it ends, so none stays a zombie. False when it could not be started.
bool openWithDesktop(const std::string& target);

}  // namespace ov::linux_ui
