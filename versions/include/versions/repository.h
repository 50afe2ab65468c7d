#pragma once
// The version store of one project folder, kept in its hidden ".orvagit" folder: content-addressed blobs,
// write-once commit records and branch files naming their newest commit. A Repository holds only the project
// path; every operation reads the folder afresh.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "versions/commit_record.h"
#include "versions/store_primitives.h"

namespace ov::orvagit {

// Working tree against the newest commit of the active branch.
struct WorktreeStatus {
    std::string branch;
    std::string head;  // empty when the branch has no commit
    std::vector<FileDelta> changes;
};

// What a history audit read and found intact.
struct HistoryAudit {
    std::uint64_t commits = 0;
    std::uint64_t files = 0;  // entries visited, repeats included
    std::uint64_t blobs = 0;  // distinct blobs re-hashed
};

inline constexpr std::size_t kMarkerLimit = 80;
inline constexpr std::size_t kHeadLimit = 100;
inline constexpr std::size_t kBranchFileLimit = 128;
inline constexpr std::size_t kCommitRecordLimit = 64u << 20;

class Repository {
public:
    explicit Repository(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path data() const;
    std::filesystem::path branchPath(std::string_view name) const;
    std::filesystem::path objectPath(std::string_view hash) const;
    static std::string encodeHead(std::string_view id);

    // Layout, branches and history.
    Outcome checkRoot() const;
    Outcome initialize();
    std::optional<std::string> activeBranch() const;
    std::optional<std::string> head(std::string_view branch) const;
    std::vector<std::string> branches() const;
    // A record whose bytes are exactly the serialized form of its fields and which hashes to its id.
    std::optional<Commit> readCommit(std::string_view id) const;
    std::vector<Commit> history(std::size_t limit) const;
    Outcome branch(std::string_view name);

    // Working tree, status and commit.
    Outcome scan(std::vector<TrackedFile>& out) const;
    Outcome status(WorktreeStatus& out) const;
    Outcome commit(std::string message, bool allSaved, Commit* out,
                   const std::vector<std::filesystem::path>& sources = {});
    Outcome checkSafeTracked(const std::filesystem::path& relative) const;
    // Path text of the verified blob of one file of one commit.
    std::optional<std::string> snapshotFile(std::string_view commitId, std::string_view path) const;

    // History verification and export into a new folder.
    Outcome verifyHistory(HistoryAudit& audit, std::size_t maxCommits) const;
    Outcome exportSnapshot(std::string_view id, const std::filesystem::path& output,
                           const std::function<bool()>& cancelled) const;

private:
    std::filesystem::path root_;
};

// "HEAD" or "head", a full id of any branch, or a unique prefix of 7 to 63 digits of the active history.
std::optional<std::string> resolveSnapshot(const Repository& repository, std::string_view reference);

// GITRESTORE <HEAD|commit> [absolute new folder]: a verified export beside (or outside) the project.
WorkflowReply runRestore(Repository& repository, const std::vector<std::string>& words);

}  // namespace ov::orvagit
