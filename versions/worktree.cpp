// Working-tree scan, status, commit and the verified read of one committed drawing.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "commit_lock.h"
#include "commit_probe.h"
#include "snapshot_check.h"
#include "store_files.h"
#include "versions/repository.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

std::function<void(detail::CommitStep, const std::string&)> detail::commitProbe;

namespace {

void probe(detail::CommitStep step, const std::string& path = {}) {
    if (detail::commitProbe) detail::commitProbe(step, path);
}

void sortByPath(std::vector<TrackedFile>& files) {
    std::sort(files.begin(), files.end(), [](const TrackedFile& a, const TrackedFile& b) { return a.path < b.path; });
}

bool sameFiles(const std::vector<TrackedFile>& a, const std::vector<TrackedFile>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].sha256 != b[i].sha256 || a[i].size != b[i].size) return false;
    return true;
}

// Every component below the project folder exists and none is a symbolic link.
bool componentsWithoutLinks(const fs::path& root, const fs::path& relative) {
    fs::path current = root;
    for (const fs::path& part : relative) {
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    }
    return true;
}

bool regularFile(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void removeFile(const fs::path& p) { ::unlink(p.c_str()); }

}  // namespace

Outcome Repository::checkSafeTracked(const fs::path& relative) const {
    if (!safeRelative(relative)) return {false, "Unsafe drawing path"};
    if (!componentsWithoutLinks(root_, relative)) return {false, "Symlinked drawing is not permitted"};
    if (!regularFile(root_ / relative)) return {false, "Drawing missing or not a regular file"};
    return {true, {}};
}

Outcome Repository::scan(std::vector<TrackedFile>& out) const {
    out.clear();
    Outcome root = checkRoot();
    if (!root.ok) return root;
    std::vector<fs::path> relatives;  // the walk's paths, made relative on the workers
    std::error_code ec;
    fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
    for (;; it.increment(ec)) {
        if (ec) return {false, "Folder scan interrupted"};
        if (it == fs::recursive_directory_iterator()) break;
        const fs::directory_entry& entry = *it;
        if (it.depth() == 0 && entry.path().filename() == ".orvagit") {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code typeError;
        const fs::file_status st = entry.symlink_status(typeError);
        if (typeError || fs::is_symlink(st) || !fs::is_regular_file(st)) continue;
        if (!trackedExtension(entry.path())) continue;
        relatives.push_back(entry.path());
    }
    // Each drawing is hashed on a worker through a descriptor that refuses a link; the walk did not follow
    // links, so no folder on the way is one. The first refusal in walk order is the answer.
    std::vector<Outcome> checks(relatives.size(), Outcome{true, {}});
    std::vector<detail::FileDigest> digests(relatives.size());
    detail::hashInParallel(relatives.size(), [&](std::size_t i) {
        relatives[i] = relatives[i].lexically_relative(root_);
        if (!safeRelative(relatives[i])) {
            checks[i] = {false, "Unsafe drawing path"};
            return;
        }
        switch (detail::digestDrawing(root_ / relatives[i], digests[i])) {
            case detail::DigestFailure::None: break;
            case detail::DigestFailure::Link:
            case detail::DigestFailure::Missing: checks[i] = {false, "Symlinked drawing is not permitted"}; break;
            case detail::DigestFailure::NotRegular: checks[i] = {false, "Drawing missing or not a regular file"}; break;
            case detail::DigestFailure::Unreadable: checks[i] = {false, "Could not hash drawing"}; break;
        }
    });
    out.reserve(relatives.size());
    for (std::size_t i = 0; i < relatives.size(); ++i) {
        if (!checks[i].ok) return checks[i];
        out.push_back({pathUtf8(relatives[i]), std::move(digests[i].sha256), digests[i].size});
    }
    sortByPath(out);
    return {true, {}};
}

Outcome Repository::status(WorktreeStatus& out) const {
    out = WorktreeStatus{};
    const std::optional<std::string> branch = activeBranch();
    if (!branch) return {false, "Repository HEAD is invalid"};
    const std::optional<std::string> headId = head(*branch);
    if (!headId) return {false, "Branch head is invalid"};
    Commit working;
    Outcome scanned = scan(working.files);
    if (!scanned.ok) return scanned;
    Commit base;
    if (!headId->empty()) {
        std::optional<Commit> record = readCommit(*headId);
        if (!record) return {false, "Head commit missing or tampered"};
        base = std::move(*record);
    }
    out.branch = *branch;
    out.head = *headId;
    out.changes = diffFiles(base, working);
    return {true, {}};
}

namespace {

// The drawings a commit records: the whole working tree, or the parent's list with the sources updated.
Outcome collect(const Repository& repository, const std::vector<TrackedFile>& parentFiles,
                const std::vector<fs::path>& sources, std::vector<TrackedFile>& out) {
    if (sources.empty()) return repository.scan(out);
    out = parentFiles;
    for (const fs::path& source : sources) {
        if (!trackedExtension(source)) return {false, "Unsupported source snapshot extension"};
        if (!safeRelative(source)) return {false, "Unsafe drawing path"};
        if (!componentsWithoutLinks(repository.root(), source)) return {false, "Symlinked drawing is not permitted"};
        if (!regularFile(repository.root() / source)) return {false, "Drawing missing or not a regular file"};
        std::optional<detail::FileDigest> digest = detail::digestFile(repository.root() / source);
        if (!digest) return {false, "Cannot read source snapshot"};
        const std::string key = pathUtf8(source.lexically_normal());
        auto it = std::find_if(out.begin(), out.end(), [&](const TrackedFile& f) { return f.path == key; });
        if (it != out.end()) {
            it->sha256 = std::move(digest->sha256);
            it->size = digest->size;
        } else {
            out.push_back({key, std::move(digest->sha256), digest->size});
        }
    }
    sortByPath(out);
    return {true, {}};
}

}  // namespace

Outcome Repository::commit(std::string message, bool allSaved, Commit* out, const std::vector<fs::path>& sources) {
    if (!allSaved) return {false, "Save all modified drawings before committing the drawing set"};
    if (message.empty() || message.size() > kMaxCommitMessage || message.find('\0') != std::string::npos)
        return {false, "Commit message required (up to 4096 bytes)"};
    const std::optional<std::string> branch = activeBranch();
    if (!branch) return {false, "Repository unavailable"};
    if (!head(*branch)) return {false, "Branch unavailable"};

    detail::CommitLock lock(data());
    if (!lock.acquire()) return {false, lock.refusal()};

    const std::optional<std::string> parentId = head(*branch);
    if (!parentId) return {false, "Branch unreadable after locking"};
    Commit record;
    record.nonce = randomId();
    record.parent = *parentId;
    record.branch = *branch;
    record.message = std::move(message);
    record.when = detail::nowMillis();

    std::optional<Commit> parent;
    if (!parentId->empty()) {
        parent = readCommit(*parentId);
        if (!parent) return {false, "Parent commit cannot be verified"};
    }
    const std::vector<TrackedFile> noFiles;
    const std::vector<TrackedFile>& parentFiles = parent ? parent->files : noFiles;
    Outcome collected = collect(*this, parentFiles, sources, record.files);
    if (!collected.ok) return collected;

    if (!sources.empty() && parent && sameFiles(record.files, parent->files)) {
        for (const fs::path& source : sources)
            if (!snapshotFile(*parentId, pathUtf8(source.lexically_normal())))
                return {false, "Source snapshot blob is corrupt"};
        if (out) *out = *parent;
        return {true, {}};
    }

    probe(detail::CommitStep::Collected);
    // Blobs reach the disk before the record that names them, and the record before the branch that names it
    // (atomicText syncs the file and its folder), so a power cut never leaves a branch naming something lost.
    detail::DiskSync disk(data(), record.files.size());
    disk.folder(data() / "objects");
    // Shards and blobs already in the store are checked and re-hashed up front on workers; the loop below
    // still decides in list order, and looks again at anything that was not there yet.
    struct Found {
        bool shardIsLink = false;
        std::optional<detail::FileDigest> digest;
    };
    std::vector<Found> found(record.files.size());
    detail::hashInParallel(record.files.size(), [&](std::size_t i) {
        const fs::path blob = objectPath(record.files[i].sha256);
        found[i].shardIsLink = detail::isLink(blob.parent_path());
        if (!found[i].shardIsLink) found[i].digest = detail::digestFile(blob);
    });
    for (std::size_t index = 0; index < record.files.size(); ++index) {
        const TrackedFile& file = record.files[index];
        const fs::path blob = objectPath(file.sha256);
        const fs::path shard = blob.parent_path();
        if (found[index].shardIsLink) return {false, "Symlinked snapshot shard not permitted"};
        disk.folder(shard);
        if (found[index].digest && found[index].digest->sha256 == file.sha256) {
            disk.file(blob);  // an earlier, interrupted commit may have published it unsynced
            probe(detail::CommitStep::BlobStaged, file.path);
            continue;
        }
        if (detail::isLink(shard)) return {false, "Symlinked snapshot shard not permitted"};
        std::error_code ec;
        if (fs::symlink_status(blob, ec).type() != fs::file_type::not_found) {
            const std::optional<detail::FileDigest> there = detail::digestFile(blob);
            if (!there || there->sha256 != file.sha256) return {false, "Content store corruption detected"};
            disk.file(blob);
            probe(detail::CommitStep::BlobStaged, file.path);
            continue;
        }
        fs::create_directories(shard, ec);
        if (ec) return {false, "Cannot create blob shard"};
        const fs::path staging = blob.native() + ".tmp-" + randomId().substr(0, 20);
        const std::optional<detail::FileDigest> staged =
            detail::copyFileHashed(root_ / pathFromUtf8(file.path), staging, disk.syncEachFile());
        if (!staged) {
            removeFile(staging);
            return {false, "Failed to stage drawing blob"};
        }
        if (staged->sha256 != file.sha256) {
            removeFile(staging);
            return {false, "Drawing modified while committing; nothing published"};
        }
        if (!renameNoReplace(staging, blob)) {
            removeFile(staging);
            const std::optional<detail::FileDigest> there = detail::digestFile(blob);
            if (!there || there->sha256 != file.sha256) return {false, "Cannot publish drawing blob"};
            disk.file(blob);
        }
        probe(detail::CommitStep::BlobStaged, file.path);
    }
    probe(detail::CommitStep::Staged);

    std::vector<TrackedFile> again;
    collected = collect(*this, parentFiles, sources, again);
    if (!collected.ok) return collected;
    if (again.size() != record.files.size()) return {false, "Drawing-set membership changed during Commit"};
    if (!sameFiles(again, record.files)) return {false, "Drawing changed during Commit; snapshot not published"};

    disk.finish();
    record.id = commitId(record);
    Outcome published = atomicText(data() / "commits" / (record.id + ".og"), serialize(record), false);
    if (!published.ok) return published;
    published = atomicText(branchPath(*branch), encodeHead(record.id), true);
    if (!published.ok) return published;
    if (out) *out = std::move(record);
    return {true, {}};
}

std::optional<std::string> Repository::snapshotFile(std::string_view commitId, std::string_view path) const {
    const std::optional<Commit> record = readCommit(commitId);
    if (!record) return std::nullopt;
    return detail::verifiedBlob(*this, *record, path);
}

std::optional<std::string> detail::verifiedBlob(const Repository& repository, const Commit& record,
                                                std::string_view path) {
    if (!safeRelative(pathFromUtf8(path))) return std::nullopt;
    const auto it =
        std::find_if(record.files.begin(), record.files.end(), [&](const TrackedFile& f) { return f.path == path; });
    if (it == record.files.end()) return std::nullopt;
    const fs::path blob = repository.objectPath(it->sha256);
    if (detail::isLink(blob.parent_path())) return std::nullopt;
    struct stat st {};
    if (::lstat(blob.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
    const std::optional<detail::FileDigest> digest = detail::digestFile(blob);
    if (!digest || digest->sha256 != it->sha256) return std::nullopt;
    return pathUtf8(blob);
}

std::optional<std::string> detail::SnapshotCheck::operator()(std::string_view commit, std::string_view path) {
    auto it = records_.find(commit);
    if (it == records_.end()) it = records_.emplace(std::string(commit), repository_.readCommit(commit)).first;
    if (!it->second) return std::nullopt;
    return verifiedBlob(repository_, *it->second, path);
}

}  // namespace ov::orvagit
