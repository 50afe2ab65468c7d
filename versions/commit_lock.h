#pragma once
// The commit lock of one store: the folder ".orvagit/commit.lock", which exists exactly while a commit runs.
// It is published whole by one rename with an "owner" file inside (process id, boot id and process start
// time), so a lock is never seen without its owner. A lock whose owner is gone (another boot, no such
// process, or a process of that id started later) is taken over; any other existing lock is refused.
// Takeovers are serialised by an advisory lock on the store folder, so two of them cannot both succeed.

#include <filesystem>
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

    // The owner text this process writes: "pid <n>\nboot <id>\nstart <ticks>\n".
    static std::string ownerText();
    // True when an owner text names a process that still runs.
    static bool ownerAlive(const std::string& owner);

private:
    void removeLeftovers() const;

    std::filesystem::path store_;
    std::string owner_;
    bool held_ = false;
};

}  // namespace ov::orvagit::detail
