// History audit, snapshot references, verified export into a new folder, and GITRESTORE.

#include <sys/stat.h>

#include <set>
#include <system_error>

#include "store_files.h"
#include "versions/repository.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

// Unsafe covers what is visible without reading the content: a missing file, a link, a wrong type
// or a wrong size. Corrupted means that the content could not be hashed or has another digest.
enum class BlobState { Intact, Unsafe, Corrupted };

// The blob of one entry: no link at the shard or the blob, a regular file of the recorded size, and content
// that hashes to the recorded digest.
BlobState checkBlob(const Repository& repository, const TrackedFile& entry) {
    const fs::path blob = repository.objectPath(entry.sha256);
    if (detail::isLink(blob.parent_path())) return BlobState::Unsafe;
    struct stat st {};
    // The size is compared before hashing, so a truncated blob is found without reading it. lstat
    // reports a link itself, which then fails the regular-file test.
    if (::lstat(blob.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != entry.size)
        return BlobState::Unsafe;
    const std::optional<detail::FileDigest> digest = detail::digestFile(blob);
    if (!digest || digest->sha256 != entry.sha256) return BlobState::Corrupted;
    return BlobState::Intact;
}

// The project folder without a trailing separator.
fs::path folderOf(const fs::path& root) { return root.has_filename() ? root : root.parent_path(); }

}  // namespace

Outcome Repository::verifyHistory(HistoryAudit& audit, std::size_t maxCommits) const {
    // The counts start from zero and are not cleared on failure, so they show how far the audit
    // got.
    audit = HistoryAudit{};
    const std::optional<std::string> branch = activeBranch();
    if (!branch) return {false, "Repository HEAD invalid"};
    const std::optional<std::string> headId = head(*branch);
    if (!headId) return {false, "Branch head invalid"};
    std::set<std::string> visited, checked;
    // A branch without commits has an empty head; the loop is then skipped and the audit succeeds
    // with all counts at zero.
    std::string current = *headId;
    while (!current.empty()) {
        // The limit is tested only when another commit is waiting. With a limit of 3, a history of
        // three commits passes and one of four fails.
        if (audit.commits >= maxCommits) return {false, "History audit exceeded commit limit"};
        if (!visited.insert(current).second) return {false, "Commit history cycle detected"};
        const std::optional<Commit> record = readCommit(current);
        if (!record) return {false, "Missing or tampered ancestor commit: " + current};
        for (const TrackedFile& entry : record->files) {
            ++audit.files;
            // Content shared between commits is hashed once. Two commits with the same five
            // different files give 10 files but 5 blobs.
            if (!checked.insert(entry.sha256).second) continue;
            switch (checkBlob(*this, entry)) {
                case BlobState::Unsafe: return {false, "Missing/unsafe snapshot blob: " + entry.path};
                case BlobState::Corrupted: return {false, "Corrupted snapshot blob: " + entry.path};
                case BlobState::Intact: break;
            }
            ++audit.blobs;
        }
        ++audit.commits;
        // The walk follows the single parent link and ends at the commit whose parent is empty.
        current = record->parent;
    }
    return {true, {}};
}

std::optional<std::string> resolveSnapshot(const Repository& repository, std::string_view reference) {
    const std::size_t n = reference.size();
    // The length selects the form: 4 for HEAD, 64 for a full ID, 7 to 63 for a prefix. A
    // four-digit prefix such as "abcd" is therefore refused rather than searched.
    if (n == 4) {
        if (reference != "HEAD" && reference != "head") return std::nullopt;
        const std::optional<std::string> branch = repository.activeBranch();
        if (!branch) return std::nullopt;
        std::optional<std::string> id = repository.head(*branch);
        if (!id || id->empty()) return std::nullopt;
        return id;
    }
    if (n == 64) {
        // A full ID is read directly and need not belong to the current history, whereas a prefix
        // is searched only there.
        if (!isLowerHexId(reference) || !repository.readCommit(reference)) return std::nullopt;
        return std::string(reference);
    }
    if (n < 7 || n > 63) return std::nullopt;
    if (reference.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    std::optional<std::string> match;
    for (const Commit& commit : repository.history(100000)) {
        if (commit.id.compare(0, n, reference) != 0) continue;
        // A second match makes the prefix ambiguous and gives no result, which is why the search
        // does not stop at the first one.
        if (match) return std::nullopt;
        match = commit.id;
    }
    return match;
}

Outcome Repository::exportSnapshot(std::string_view id, const fs::path& output,
                                   const std::function<bool()>& cancelled) const {
    const auto stop = [&] { return cancelled && cancelled(); };
    if (stop()) return {false, "Snapshot export cancelled"};
    const std::optional<Commit> record = readCommit(id);
    if (!record) return {false, "Snapshot commit missing or invalid"};
    // A path that ends in a separator has no file name and is refused here.
    if (output.empty() || !output.has_filename()) return {false, "Choose a new output folder"};
    switch (detail::presence(output)) {
        case detail::Presence::Unknown: return {false, "Cannot inspect output destination"};
        case detail::Presence::Present: return {false, "Output folder already exists or is unsafe"};
        case detail::Presence::Absent: break;
    }
    std::error_code ec;

    if (!output.has_parent_path()) return {false, "Output parent directory missing"};
    // The parent's links are resolved so that the overlap test below cannot miss a project reached
    // through another path.
    const fs::path parent = fs::weakly_canonical(output.parent_path(), ec);
    if (ec || !fs::is_directory(parent, ec) || ec) return {false, "Output parent directory missing"};
    const fs::path project = fs::weakly_canonical(root_, ec);
    if (ec) return {false, "Cannot resolve repository root"};
    const fs::path target = (parent / output.filename()).lexically_normal();
    if (detail::pathWithin(target, project) || detail::pathWithin(project, target))
        return {false, "Output folder overlaps live repository"};

    // The files are gathered under a temporary sibling name, so the requested folder appears only
    // when it is complete.
    const fs::path staging = target.native() + ".stage-" + randomId().substr(0, 16);
    if (::mkdir(staging.c_str(), 0777) != 0) return {false, "Could not stage snapshot directory"};
    detail::StagingCleanup cleanup{staging};

    detail::DiskSync disk(staging, record->files.size());
    for (const TrackedFile& entry : record->files) {
        // Cancellation is checked around each file, not within one, so a large copy finishes
        // first. The cleanup then removes the partial staging folder.
        if (stop()) return {false, "Snapshot export cancelled"};
        const fs::path relative = pathFromUtf8(entry.path);
        // This must come before the path is joined to staging, since a name such as "../x" would
        // lead out of it.
        if (!safeRelative(relative)) return {false, "Unsafe snapshot file name"};
        switch (checkBlob(*this, entry)) {
            case BlobState::Unsafe: return {false, "Unsafe/missing snapshot blob: " + entry.path};
            case BlobState::Corrupted: return {false, "Corrupted snapshot blob: " + entry.path};
            case BlobState::Intact: break;
        }
        const fs::path destination = staging / relative;
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return {false, "Cannot make snapshot subdirectory"};
        // Every folder between the file and staging is registered for syncing: a/b/c.dwg registers
        // a/b and then a. Staging itself is registered once, after the loop.
        for (fs::path folder = destination.parent_path(); folder != staging && detail::pathWithin(folder, staging);
             folder = folder.parent_path())
            disk.folder(folder);
        const std::optional<detail::FileDigest> copy =
            detail::copyFileHashed(objectPath(entry.sha256), destination, disk.syncEachFile());
        if (!copy) return {false, "Cannot write snapshot file"};
        // The blob was hashed before copying; this second comparison catches a blob that changed
        // in between.
        if (copy->sha256 != entry.sha256) return {false, "Snapshot copy verification failed"};
        if (stop()) return {false, "Snapshot export cancelled"};
    }
    if (stop()) return {false, "Snapshot export cancelled"};

    if (detail::presence(target) != detail::Presence::Absent) return {false, "Output folder appeared during export"};
    // The copies reach the disk before the folder appears under its name.
    disk.folder(staging);
    disk.finish();
    // An earlier failure leaves nothing under the target name, which prepareCompare and
    // exportDelivery rely on.
    if (!renameNoReplace(staging, target)) return {false, "Could not publish snapshot folder"};
    // The staging name is gone after the rename, so the cleanup has nothing left to remove.
    cleanup.path.clear();
    syncFolder(parent);
    return {true, {}};
}

WorkflowReply runRestore(Repository& repository, const std::vector<std::string>& words) {
    // The empty reply is for words that are not this command, as in prepareCompare.
    if (words.empty() || words[0] != "GITRESTORE") return {};
    if (words.size() < 2 || words.size() > 3)
        return workflowFail("GITRESTORE <HEAD|Commit ID> [new output folder]; never overwrites active project");
    const std::optional<std::string> id = resolveSnapshot(repository, words[1]);
    if (!id) return workflowFail("Snapshot not found in reachable history");
    fs::path destination;
    if (words.size() == 3) {
        destination = pathFromUtf8(words[2]);
    } else {
        // The trailing separator has to go first. For a root of "/w/plan/" the file name would be
        // empty and the parent "/w/plan", which would put the restored folder inside the project.
        const fs::path project = folderOf(repository.root());
        // For a project at /w/plan this gives /w/plan-restored-, then ten digits of the commit ID
        // and seven random characters, so repeated restores of one commit get separate folders.
        destination = project.parent_path() /
                      (project.filename().native() + "-restored-" + id->substr(0, 10) + "-" + randomId().substr(0, 7));
    }
    // A relative path would depend on the working directory of the process, so it is refused.
    if (!destination.has_root_directory()) return workflowFail("Restore destination must be an absolute new folder");
    const Outcome exported = repository.exportSnapshot(*id, destination, {});
    if (!exported.ok) return workflowFail("Restore refused: " + exported.message);
    WorkflowReply reply = workflowOk("Snapshot restored to new folder: " + pathUtf8(destination));
    reply.folder = destination;
    return reply;
}

}  // namespace ov::orvagit
