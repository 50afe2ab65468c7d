#include "commit_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/document/orvagit_files.h"
#include "versions/store_primitives.h"

namespace ov::orvagit::detail {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "commit.lock";
constexpr const char* kOwnerName = "owner";

std::string firstLine(const std::optional<std::string>& text) {
    if (!text) return {};
    return text->substr(0, text->find('\n'));
}

std::string bootId() { return firstLine(readText("/proc/sys/kernel/random/boot_id", 128)); }

// Start time of a process in clock ticks since boot (field 22 of its stat line), empty when it is gone.
std::string startTicks(long pid) {
    const std::optional<std::string> stat = readText("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return {};
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) return {};
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < stat->size() && (*stat)[at] == ' ') ++at;
        const std::size_t end = stat->find(' ', at);
        if (field == 22) return stat->substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) return {};
        at = end;
    }
    return {};
}

std::string valueOf(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
            return std::string(line.substr(key.size() + 1));
        at = end + 1;
    }
    return {};
}

bool renameNoReplace(const fs::path& from, const fs::path& to, bool& unsupported) {
    unsupported = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    unsupported = errno == EINVAL || errno == ENOSYS;
    return false;
}

// The owner file of a lock being prepared; a lock is not durable state (a new boot frees it), so unsynced.
bool writeOwner(const fs::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

void removeTree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Holds an advisory lock on the store folder while a takeover looks at and replaces a lock.
class StoreGuard {
public:
    explicit StoreGuard(const fs::path& store) {
        fd_ = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) return;
        int rc;
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    ~StoreGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

}  // namespace

// Folders of locks that were released or taken over but not yet removed when their process died.
void CommitLock::removeLeftovers() const {
    std::error_code ec;
    const std::string done = std::string(kLockName) + ".done-";
    const std::string stale = std::string(kLockName) + ".stale-";
    std::vector<fs::path> garbage;
    for (fs::directory_iterator it(store_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.rfind(done, 0) == 0 || name.rfind(stale, 0) == 0) garbage.push_back(it->path());
    }
    for (const fs::path& p : garbage) removeTree(p);
}

CommitLock::CommitLock(fs::path store) : store_(std::move(store)) {}

CommitLock::~CommitLock() {
    if (!held_) return;
    const fs::path lock = store_ / kLockName;
    // Only our own lock goes; moved aside first so that the name is free in one step.
    if (firstLine(readText(lock / kOwnerName, 256)) != firstLine(owner_)) return;
    const fs::path aside = store_ / (std::string(kLockName) + ".done-" + randomId().substr(0, 20));
    if (::rename(lock.c_str(), aside.c_str()) == 0)
        removeTree(aside);
    else
        removeTree(lock);
}

std::string CommitLock::ownerText() {
    const long pid = static_cast<long>(::getpid());
    return "pid " + std::to_string(pid) + "\nboot " + bootId() + "\nstart " + startTicks(pid) + "\n";
}

bool CommitLock::ownerAlive(const std::string& owner) {
    const std::string pidText = valueOf(owner, "pid");
    const std::string boot = valueOf(owner, "boot");
    if (pidText.empty() || pidText.size() > 10 || pidText.find_first_not_of("0123456789") != std::string::npos)
        return true;  // not a lock this system wrote: never taken over
    const std::string currentBoot = bootId();
    if (!boot.empty() && !currentBoot.empty() && boot != currentBoot) return false;
    const long pid = std::stol(pidText);
    if (pid <= 0) return true;
    const std::string start = valueOf(owner, "start");
    const std::string nowStart = startTicks(pid);
    if (!nowStart.empty()) return start.empty() || start == nowStart;
    // No /proc entry: ask the kernel directly.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool CommitLock::acquire() {
    if (held_) return true;
    owner_ = ownerText();
    const fs::path lock = store_ / kLockName;
    const fs::path staged = store_ / (std::string(kLockName) + ".new-" + randomId().substr(0, 20));
    if (::mkdir(staged.c_str(), 0777) != 0) return false;
    if (!writeOwner(staged / kOwnerName, owner_)) {
        removeTree(staged);
        return false;
    }
    bool unsupported = false;
    if (renameNoReplace(staged, lock, unsupported)) return held_ = true;
    if (unsupported) {
        // File systems without the no-replace rename: the plain directory creation, never taken over.
        removeTree(staged);
        if (::mkdir(lock.c_str(), 0777) != 0) return false;
        if (!writeOwner(lock / kOwnerName, owner_)) {
            removeTree(lock);
            return false;
        }
        return held_ = true;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
        removeTree(staged);
        return false;
    }

    // A lock exists: take it over only when its owner is gone, deciding under the store guard.
    StoreGuard guard(store_);
    if (guard.locked()) {
        const std::optional<std::string> owner = readText(lock / kOwnerName, 256);
        struct stat st {};
        const bool lockIsFolder = ::lstat(lock.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (owner && lockIsFolder && !ownerAlive(*owner)) {
            const fs::path stale = store_ / (std::string(kLockName) + ".stale-" + randomId().substr(0, 20));
            if (::rename(lock.c_str(), stale.c_str()) == 0) {
                removeTree(stale);
                removeLeftovers();
                if (renameNoReplace(staged, lock, unsupported)) return held_ = true;
            }
        }
    }
    removeTree(staged);
    return false;
}

}  // namespace ov::orvagit::detail
