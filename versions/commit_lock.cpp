#include "commit_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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
constexpr const char* kBusy = "Another OrvaGit commit is active; retry after it finishes";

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

// The file name of the program a process runs, or empty when it cannot be read (another user's process
// shows its command name only).
std::string programOf(const std::string& pid) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + pid + "/exe", ec);
    if (!ec) return exe.filename().native();
    return firstLine(readText("/proc/" + pid + "/comm", 256));
}

bool isOrvalineProgram(const std::string& program) {
    if (program == programOf("self")) return true;
    std::string lower = program;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return lower.rfind("orvaline", 0) == 0;
}

}  // namespace

// Folders of released locks that were moved aside but not yet removed when their process died.
void CommitLock::removeLeftovers() const {
    std::error_code ec;
    const std::string done = std::string(kLockName) + ".done-";
    std::vector<fs::path> garbage;
    for (fs::directory_iterator it(store_, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename().native().rfind(done, 0) == 0) garbage.push_back(it->path());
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

std::optional<std::string> CommitLock::whyNotRunning(const std::optional<std::string>& owner) {
    const std::string pidText = owner ? valueOf(*owner, "pid") : std::string();
    if (pidText.empty() || pidText.size() > 10 || pidText.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(pidText) <= 0)
        return "has no owner record";
    const std::string boot = valueOf(*owner, "boot");
    const std::string currentBoot = bootId();
    if (!boot.empty() && !currentBoot.empty() && boot != currentBoot) return "was taken before the system last started";
    const long pid = std::stol(pidText);
    const std::string process = "belongs to process " + pidText;
    const std::string start = valueOf(*owner, "start");
    const std::string nowStart = startTicks(pid);
    if (nowStart.empty()) {
        // No /proc entry: ask the kernel directly.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return process + ", which has ended";
        return std::nullopt;
    }
    if (!start.empty() && start != nowStart) return process + ", which has ended";  // the id was used again
    const std::string program = programOf(pidText);
    if (!program.empty() && !isOrvalineProgram(program)) return process + ", which is not an Orvaline program";
    return std::nullopt;
}

// The answer to a commit that met an existing lock. The lock is never taken over; one that no running commit
// can hold is named, so that a person can remove it.
std::string CommitLock::refusalFor(const fs::path& lock) {
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) return kBusy;  // released meanwhile
    const bool isFolder = S_ISDIR(st.st_mode);
    const std::optional<std::string> why =
        whyNotRunning(isFolder ? readText(lock / kOwnerName, 256) : std::optional<std::string>());
    if (!why) return kBusy;
    return "OrvaGit commit lock " + pathUtf8(lock) + " " + *why + "; it can be removed when no commit runs";
}

bool CommitLock::acquire() {
    if (held_) return true;
    refusal_.clear();
    owner_ = ownerText();
    const fs::path lock = store_ / kLockName;
    const fs::path staged = store_ / (std::string(kLockName) + ".new-" + randomId().substr(0, 20));
    if (::mkdir(staged.c_str(), 0777) != 0) {
        refusal_ = kBusy;
        return false;
    }
    if (!writeOwner(staged / kOwnerName, owner_)) {
        removeTree(staged);
        refusal_ = kBusy;
        return false;
    }
    bool unsupported = false;
    if (renameNoReplace(staged, lock, unsupported)) {
        removeLeftovers();
        return held_ = true;
    }
    const bool exists = errno == EEXIST || errno == ENOTEMPTY;
    removeTree(staged);
    if (unsupported) {
        // File systems without the no-replace rename: the plain directory creation.
        if (::mkdir(lock.c_str(), 0777) == 0) {
            if (writeOwner(lock / kOwnerName, owner_)) return held_ = true;
            removeTree(lock);
        } else if (errno == EEXIST) {
            refusal_ = refusalFor(lock);
            return false;
        }
        refusal_ = kBusy;
        return false;
    }
    refusal_ = exists ? refusalFor(lock) : kBusy;
    return false;
}

}  // namespace ov::orvagit::detail
