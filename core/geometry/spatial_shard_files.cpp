#include "spatial_shard_files.h"

#include "core/geometry/file_entries.h"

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
    const int fd = holdFolder(mine);
    if (fd < 0) {
        std::error_code ec;
        fs::remove_all(mine, ec);
        return std::nullopt;
    }
    ownerFd = fd;
    sweepAbandonedFolders(canvas, "p", mine);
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
