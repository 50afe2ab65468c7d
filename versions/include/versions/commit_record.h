#pragma once
// A commit: one snapshot of a project's tracked drawings with its parent, branch, time and message; its text
// record (first line "ORVGIT2"), the id rule, the strict parser, and file-level differences.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::orvagit {

struct TrackedFile {
    std::string path;    // project-relative, UTF-8, "/" separators
    std::string sha256;  // content digest, also the blob's name
    std::uint64_t size = 0;
};

struct Commit {
    std::string id;
    std::string parent;  // empty for the first commit of a branch
    std::string branch;
    std::string message;  // 1 to 4096 bytes
    std::string nonce;
    std::uint64_t when = 0;          // milliseconds since the Unix epoch
    std::vector<TrackedFile> files;  // strictly increasing byte order of path
};

struct FileDelta {
    enum class Kind { Added = 0, Removed = 1, Modified = 2 };
    std::string path;
    Kind kind = Kind::Added;
};

inline constexpr std::size_t kMaxCommitMessage = 4096;

std::string serialize(const Commit& commit);
// Digest of the record with its id line set to 64 zeros: covers every other field.
std::string commitId(const Commit& commit);
// Sets commit.id to commitId(commit) and returns serialize(commit).
std::string serializeIdentified(Commit& commit);
// Whether text is exactly serialize(commit) and commit.id is its commitId.
bool canonicalRecord(const Commit& commit, std::string_view text);
// The record's fields, or no value when any line breaks the format. Does not check the id.
std::optional<Commit> parseCommit(std::string_view text);
// Removed and modified paths of first (in path order), then paths added in second.
std::vector<FileDelta> diffFiles(const Commit& first, const Commit& second);
bool commitContains(const Commit& commit, std::string_view path);

}  // namespace ov::orvagit
