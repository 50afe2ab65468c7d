#pragma once
// Replaces a small state file as a whole: the bytes go to "<target>.tmp", created exclusively and without
// following links, are synced, and the temporary file is renamed over the target.

#include <filesystem>
#include <string>
#include <string_view>

namespace ov::linux_ui {

enum class AtomicWriteFailure { None, Open, Write, Commit };

// Creates the target's folder first; a failure to do so throws std::filesystem::filesystem_error. A rename
// that fails once is retried after removing the target.
AtomicWriteFailure writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace ov::linux_ui
