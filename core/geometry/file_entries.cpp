/*
 * Finds or makes folders that only the current user can enter, marks a folder as in use and clears
 * away those whose process is gone. The mark is a lock on an ".owner" file: holdFolder takes it
 * and sweepAbandonedFolders tries it, so a folder counts as in use for as long as the descriptor
 * from holdFolder stays open.
 */
#include "core/geometry/file_entries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ov {

namespace fs = std::filesystem;

bool isLink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// Looks at the entry itself, so a link with a missing target still exists. A status that cannot be
// read counts as absent.
bool entryExists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool privateFolder(const fs::path& dir) {
    ::mkdir(dir.c_str(), 0700);
    // The mkdir result is not needed: a folder that was already there is judged by the same test.
    // lstat does not follow links, so a link to a folder is refused.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> userPrivateFolder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        const fs::path dir = fs::path(run) / "Orvaline";
        if (privateFolder(run) && privateFolder(dir)) return dir;
    }
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    const fs::path dir = tmp / ("Orvaline-" + std::to_string(::geteuid()));
    if (privateFolder(dir)) return dir;
    return std::nullopt;
}

int holdFolder(const fs::path& dir) {
    // The lock is taken before the file gets its name, so a ".owner" is never seen unlocked while its
    // process lives.
    const fs::path pending = dir / ".owner.new";
    const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(pending.c_str(), (dir / ".owner").c_str()) != 0) {
        ::close(fd);
        ::unlink(pending.c_str());
        return -1;
    }
    // The caller has to keep this descriptor open, as closing it releases the lock.
    return fd;
}

void sweepAbandonedFolders(const fs::path& parent, const std::string& prefix, const fs::path& keep) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (dir == keep || dir.filename().string().rfind(prefix, 0) != 0) continue;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open((dir / ".owner").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // A folder without an owner file was never finished by its process; old ones are stale.
            std::error_code tec;
            // The ten minutes give a process time to get from creating its folder to naming the
            // owner file.
            const auto age = fs::file_time_type::clock::now() - fs::last_write_time(dir, tec);
            if (!tec && age > std::chrono::minutes(10)) fs::remove_all(dir, tec);
            continue;
        }
        // Getting the lock without waiting means that no process holds it any more. It is kept
        // until the folder has been removed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code rec;
            fs::remove_all(dir, rec);
        }
        ::close(fd);
    }
}

}  // namespace ov
