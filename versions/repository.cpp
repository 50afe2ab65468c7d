/*
 * Lays out the store folder and reads its chain of references: HEAD names a branch, the branch
 * file names a commit id, and each commit record names its parent. The readers go through
 * checkRoot, directly or by way of another method, so a new project needs initialize first.
 * Unreadable or malformed data comes back as no value or a shorter list, whereas the operations
 * that write report an Outcome with a message.
 */
#include "versions/repository.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "snapshot_check.h"
#include "store_files.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

// The order matters: initialize pairs each folder with its failure message by index.
constexpr const char* kStoreFolders[] = {"objects", "commits", "branches", "deliveries"};
constexpr std::string_view kMarker = "ORVAGIT1\n";

// Strips line ends only, so "main\r\n" gives "main", while a trailing blank stays and makes the
// name or id invalid.
std::string_view trimLineEnds(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Both queries are needed: status follows a link and accepts one that leads to a folder, and
// symlink_status then exposes the link itself.
bool isDirectoryNotLink(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::is_directory(st)) return false;
    const fs::file_status lst = fs::symlink_status(p, ec);
    return !ec && !fs::is_symlink(lst);
}

}  // namespace

Repository::Repository(fs::path root) : root_(std::move(root)) {}

fs::path Repository::data() const { return root_ / ".orvagit"; }

// Does not check the name; head and branch apply safeBranch before using it, which keeps
// separators and ".." out of the path.
fs::path Repository::branchPath(std::string_view name) const { return data() / "branches" / std::string(name); }

// Blobs are spread over subfolders by their first two digits: a hash starting "ab12" lies in
// objects/ab under its full name.
fs::path Repository::objectPath(std::string_view hash) const {
    return data() / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

// The "-" stands for a branch without commits; head turns it back into an empty id.
std::string Repository::encodeHead(std::string_view id) { return id.empty() ? "-\n" : std::string(id) + "\n"; }

Outcome Repository::checkRoot() const {
    if (root_.empty() || !isDirectoryNotLink(root_)) return {false, "Invalid repository root"};
    std::error_code ec;
    const fs::path marker = data() / "ORVAGIT";
    const bool markerFile = fs::is_regular_file(fs::status(marker, ec));
    if (!markerFile || detail::isLink(data()) || detail::isLink(marker))
        return {false, "No initialized OrvaGit repository"};
    for (const char* folder : kStoreFolders)
        if (!isDirectoryNotLink(data() / folder)) return {false, "Unsafe OrvaGit directory"};
    return {true, {}};
}

// Can be run again on an existing store: it adds missing pieces and leaves a present HEAD or main
// branch file untouched.
Outcome Repository::initialize() {
    if (!isDirectoryNotLink(root_)) return {false, "Choose an existing project folder"};
    // Links must be ruled out before create_directories, which would follow them and create
    // folders at their target.
    if (detail::isLink(data())) return {false, "Symlinked OrvaGit storage is forbidden"};
    for (const char* folder : kStoreFolders)
        if (detail::isLink(data() / folder)) return {false, "Symlinked OrvaGit storage directory is forbidden"};
    static constexpr const char* kCreateFailures[] = {"Cannot create object store", "Cannot create commit store",
                                                      "Cannot create branches", "Cannot create deliveries"};
    for (std::size_t i = 0; i < 4; ++i) {
        std::error_code ec;
        fs::create_directories(data() / kStoreFolders[i], ec);
        if (ec) return {false, kCreateFailures[i]};
    }
    const fs::path marker = data() / "ORVAGIT";
    std::error_code ec;
    // symlink_status also sees a dangling link as present, so it goes to readText, which refuses
    // links, and is not taken for a missing marker.
    if (fs::symlink_status(marker, ec).type() != fs::file_type::not_found) {
        const std::optional<std::string> text = readText(marker, kMarkerLimit);
        if (!text || *text != kMarker) return {false, "Existing repository marker is invalid"};
    } else {
        Outcome published = atomicText(marker, kMarker, false);
        if (!published.ok) return published;
    }
    const fs::path headFile = data() / "HEAD";
    if (fs::symlink_status(headFile, ec).type() == fs::file_type::not_found) {
        Outcome published = atomicText(headFile, "main\n", false);
        if (!published.ok) return published;
    }
    if (fs::symlink_status(branchPath("main"), ec).type() == fs::file_type::not_found) {
        Outcome published = atomicText(branchPath("main"), "-\n", false);
        if (!published.ok) return published;
    }
    return {true, {}};
}

std::optional<std::string> Repository::activeBranch() const {
    if (!checkRoot().ok) return std::nullopt;
    const std::optional<std::string> text = readText(data() / "HEAD", kHeadLimit);
    if (!text) return std::nullopt;
    const std::string_view name = trimLineEnds(*text);
    if (!safeBranch(name)) return std::nullopt;
    return std::string(name);
}

// Three results to tell apart: no value for a bad name, store or file, an empty string for a
// branch without commits, otherwise the id.
std::optional<std::string> Repository::head(std::string_view branch) const {
    if (!safeBranch(branch) || !checkRoot().ok) return std::nullopt;
    const std::optional<std::string> text = readText(branchPath(branch), kBranchFileLimit);
    if (!text) return std::nullopt;
    const std::string_view value = trimLineEnds(*text);
    if (value == "-") return std::string();
    if (isLowerHexId(value)) return std::string(value);
    return std::nullopt;
}

std::vector<std::string> Repository::branches() const {
    std::vector<std::string> names;
    if (!checkRoot().ok) return names;
    std::error_code ec;
    fs::directory_iterator it(data() / "branches", fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Tests whether head has a value, not whether the id is filled, so a branch without
        // commits is listed too.
        if (safeBranch(name) && head(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Hands the raw text back so that readCommit can compare it byte for byte. The id inside the
// record must equal the one asked for, so a record filed under another commit's name is refused.
std::optional<Commit> detail::readRecord(const Repository& repository, std::string_view id, std::string& text) {
    if (!isLowerHexId(id) || !repository.checkRoot().ok) return std::nullopt;
    std::optional<std::string> read =
        readText(repository.data() / "commits" / (std::string(id) + ".og"), kCommitRecordLimit);
    if (!read) return std::nullopt;
    text = std::move(*read);
    std::optional<Commit> commit = parseCommit(text);
    if (!commit || !isLowerHexId(commit->id) || commit->id != id) return std::nullopt;
    return commit;
}

std::optional<Commit> Repository::readCommit(std::string_view id) const {
    std::string text;
    std::optional<Commit> commit = detail::readRecord(*this, id, text);
    // The parser splits at any white space and skips surplus words; only the canonical bytes are authentic,
    // so a blank turned into a tab, a carriage return or an extra word cannot pass as the same record.
    if (!commit || !canonicalRecord(*commit, text)) return std::nullopt;
    return commit;
}

// Newest first along the parent links. A limit reached, a repeated id or an unreadable record ends
// the walk without an error, so a short list does not prove that the first commit was reached.
std::vector<Commit> Repository::history(std::size_t limit) const {
    std::vector<Commit> out;
    const std::optional<std::string> branch = activeBranch();
    if (!branch) return out;
    const std::optional<std::string> headId = head(*branch);
    if (!headId) return out;
    std::set<std::string> visited;
    std::string current = *headId;
    while (!current.empty() && out.size() < limit) {
        if (!visited.insert(current).second) break;
        std::optional<Commit> commit = readCommit(current);
        if (!commit) break;
        // The parent must be copied out before the commit is moved into the list.
        current = commit->parent;
        out.push_back(std::move(*commit));
    }
    return out;
}

// Only writes the new branch file; HEAD is not changed, so the active branch stays the same.
Outcome Repository::branch(std::string_view name) {
    const std::optional<std::string> active = activeBranch();
    if (!active || !safeBranch(name)) return {false, "Invalid branch name"};
    std::error_code ec;
    if (fs::symlink_status(branchPath(name), ec).type() != fs::file_type::not_found)
        return {false, "Branch already exists"};
    const std::optional<std::string> headId = head(*active);
    if (!headId) return {false, "Current branch is unreadable"};
    // When the active branch has no commit, headId is empty and the new branch starts with "-" as
    // well.
    return atomicText(branchPath(name), encodeHead(*headId), false);
}

}  // namespace ov::orvagit
