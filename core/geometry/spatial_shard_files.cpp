#include "spatial_shard_files.h"

#include "core/geometry/file_entries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace ov {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> gFileSerial{0};

bool plainFolder(const fs::path& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the folders of processes that no longer hold their owner lock. A folder's ".owner" appears only
// once its process holds the lock on it, so an unlocked one means the process has ended.
void sweepStaleProcessFolders(const fs::path& canvas, const fs::path& mine) {
    std::error_code ec;
    for (fs::directory_iterator it(canvas, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (dir == mine || dir.filename().string().rfind("p", 0) != 0) continue;
        const int fd = ::open((dir / ".owner").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // A folder without an owner file was never finished by its process; old ones are stale.
            std::error_code tec;
            const auto age = fs::file_time_type::clock::now() - fs::last_write_time(dir, tec);
            if (!tec && age > std::chrono::minutes(10)) fs::remove_all(dir, tec);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code rec;
            fs::remove_all(dir, rec);
        }
        ::close(fd);
    }
}

// A new folder of this process (mkdtemp: no other process can have it), with its owner file locked before
// it is given its name.
std::optional<fs::path> makeProcessFolder(int& ownerFd) {
    const auto root = userPrivateFolder();
    if (!root) return std::nullopt;
    const fs::path canvas = *root / "orvadb" / "canvas";
    if (!plainFolder(*root / "orvadb") || !plainFolder(canvas)) return std::nullopt;
    std::string pattern = (canvas / ("p" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    const fs::path mine = pattern;
    // Held for the life of the process: while it is locked, the folder is in use.
    const fs::path pending = mine / ".owner.new";
    const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(pending.c_str(), (mine / ".owner").c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove_all(mine, ec);
        return std::nullopt;
    }
    ownerFd = fd;
    sweepStaleProcessFolders(canvas, mine);
    return mine;
}

}  // namespace

std::optional<fs::path> processDatabaseFolder() {
    static std::mutex mutex;
    static std::optional<fs::path> folder;
    static int ownerFd = -1;
    const std::lock_guard lock(mutex);
    // A folder removed underneath (a temp cleaner, a changed temporary folder that went away) is made anew
    // rather than handed out to builds that would then fail to create their files.
    struct stat st {};
    if (folder && ::lstat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    if (ownerFd >= 0) ::close(ownerFd);  // the lock of a folder that is gone
    ownerFd = -1;
    folder = makeProcessFolder(ownerFd);
    return folder;
}

fs::path uniqueCanvasOrvaDbPath(const fs::path& folder, unsigned shard) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return folder / ("canvas_v3_" + std::to_string(ns) + "_" + std::to_string(gFileSerial.fetch_add(1)) + "_s" +
                     std::to_string(shard) + ".ovdb");
}

void removeCanvasOrvaDbFamily(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    for (const char* suffix : {".journal", ".pending", ".lock"}) fs::remove(fs::path(path.string() + suffix), ec);
}

}  // namespace ov
