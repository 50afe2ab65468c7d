/*
 * Stores a byte string by write, fsync, close and rename, in that order; the folder is synced last
 * so that the rename itself reaches the disk. A failure before the rename leaves the target as it
 * was, and the returned value names the stage that failed.
 */
#include "atomic_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ov::linux_ui {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A signal that arrives before any byte was written only repeats the call; a partial write
        // goes round again with the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicWriteFailure writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::filesystem::create_directories(folder);
    std::filesystem::path temp = target;
    temp += ".tmp";
    // A leftover temporary file (or anything planted under its name) is removed, never written through.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return AtomicWriteFailure::Open;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when the write
    // failed.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return AtomicWriteFailure::Write;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        if (std::rename(temp.c_str(), target.c_str()) != 0) return AtomicWriteFailure::Commit;
    }
    syncFolder(folder);
    return AtomicWriteFailure::None;
}

}  // namespace ov::linux_ui
