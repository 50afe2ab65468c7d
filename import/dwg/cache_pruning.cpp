/*
 * Keeps a cache folder within a byte and file cap by deleting the least recently written files.
 * pruneCacheFolder lists and weighs the matches, then passes the oldest to a caller's remove
 * callback, whose shape removeIdleDatabase has. The order rests on modification times alone, which
 * touchCacheFile refreshes.
 */
#include "cache_pruning.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace ov {

namespace fs = std::filesystem;

namespace {

struct Entry {
    fs::path path;
    std::uint64_t bytes = 0;
    fs::file_time_type time;
};

// Counts 0 for anything but a regular file, symlinks included, so a missing sibling adds nothing.
std::uint64_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(st)) return 0;
    const std::uintmax_t n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

void pruneCacheFolder(const fs::path& folder, std::string_view prefix, std::string_view extension,
                      std::span<const char* const> siblings, CacheCap cap, const fs::path& keep,
                      const std::function<bool(const fs::path&)>& remove) {
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(extension)) continue;
        std::error_code sec;
        if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
        Entry e{it->path(), sizeOf(it->path()), it->last_write_time(sec)};
        if (sec) continue;
        for (const char* suffix : siblings) e.bytes += sizeOf(it->path().string() + suffix);
        total += e.bytes;
        entries.push_back(std::move(e));
    }
    // A listing that broke off midway removes nothing, since its totals would be incomplete.
    if (ec || (total <= cap.bytes && entries.size() <= cap.files)) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    std::size_t files = entries.size();
    for (const Entry& e : entries) {
        if (total <= cap.bytes && files <= cap.files) break;
        // A skipped file still counts towards both totals, so newer files go in its place. With a
        // cap of 100 bytes and three files of 50, the oldest goes and the loop stops at 100; if
        // that one is declined, the second goes.
        if (e.path == keep || !remove(e.path)) continue;
        total -= e.bytes;
        --files;
    }
}

bool removeIdleDatabase(const fs::path& file) {
    const std::string lock = file.string() + ".lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // LOCK_NB gives up at once on a held lock instead of waiting for its holder.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    std::error_code ec;
    bool removed = fs::remove(file, ec) && !ec;
    for (const char* suffix : {".journal", ".pending"}) fs::remove(file.string() + suffix, ec);
    // Under the lock: the next opener makes a new lock file beside a new database.
    if (fd >= 0) {
        ::unlink(lock.c_str());
        ::close(fd);
    }
    return removed;
}

void touchCacheFile(const fs::path& file) {
    std::error_code ec;
    fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
}

}  // namespace ov
