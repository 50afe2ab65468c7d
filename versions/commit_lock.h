#pragma once
// The commit lock of one store: the folder ".orvagit/commit.lock", which exists exactly while a commit runs.
// It is published whole by one rename with an "owner" file inside (process id, boot id and process start
// time), so a lock is never seen without its owner. An existing lock is never taken over: a commit that
// meets one is refused, and when the lock's owner cannot be running (no owner record, a process that has
// ended or is no Orvaline program, an earlier boot) the refusal names the folder and says that it can be
// removed.

#include <filesystem>
#include <optional>
#include <string>

namespace ov::orvagit::detail {

class CommitLock {
public:
    explicit CommitLock(std::filesystem::path store);
    CommitLock(const CommitLock&) = delete;
    CommitLock& operator=(const CommitLock&) = delete;
    // Removes the lock when held; errors are ignored.
    ~CommitLock();

    bool acquire();
    bool held() const { return held_; }
    // Why the last acquire failed.
    const std::string& refusal() const { return refusal_; }

    // The owner text this process writes: "pid <n>\nboot <id>\nstart <ticks>\n".
    static std::string ownerText();
    // Why an owner record (nothing when the lock has none) cannot belong to a running commit, as the end of a
    // sentence about the lock; nothing when its owner may be running.
    static std::optional<std::string> whyNotRunning(const std::optional<std::string>& owner);

private:
    void removeLeftovers() const;
    static std::string refusalFor(const std::filesystem::path& lock);

    std::filesystem::path store_;
    std::string owner_;
    std::string refusal_;
    bool held_ = false;
};

}  // namespace ov::orvagit::detail
