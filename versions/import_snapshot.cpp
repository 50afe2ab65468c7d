/*
 * Commits one drawing into a version store and returns a link to the stored copy. The absolute,
 * normalized path gives the drawing's folder, and the walk upward from there ends at the first
 * store, at a folder that fails the ownership test or at the file system root. Repository then
 * runs in a fixed order: initialize, commit, snapshotFile on the new commit. Each early exit
 * returns null with a reason in error.
 */
#include "versions/import_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "versions/repository.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotTrusted = "Source snapshot skipped: folder not owned by you or writable by others";

// Mode 0755 passes, while 0775 fails on the group write bit.
bool ownedAndPrivate(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder (links followed) of this user that nobody else may write into.
bool trustedFolder(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ownedAndPrivate(st);
}

// None lets the search go on upward, Trusted ends it, and Untrusted fails the whole import.
enum class StoreTrust { None, Trusted, Untrusted };

// Whether the candidate holds a store, and whether that store is the user's own: ".orvagit" and its marker
// must be no links, owned by the user and writable by nobody else. A foreign or exposed ".orvagit" is never
// used, nor created over.
StoreTrust storeAt(const fs::path& candidate) {
    const fs::path store = candidate / ".orvagit";
    struct stat st {};
    // Only ENOENT proves absence; another error, such as denied access, may hide a store and so
    // counts as Untrusted.
    if (::lstat(store.c_str(), &st) != 0) return errno == ENOENT ? StoreTrust::None : StoreTrust::Untrusted;
    if (!S_ISDIR(st.st_mode) || !ownedAndPrivate(st)) return StoreTrust::Untrusted;
    const fs::path marker = store / "ORVAGIT";
    if (::lstat(marker.c_str(), &st) != 0) return errno == ENOENT ? StoreTrust::None : StoreTrust::Untrusted;
    if (!S_ISREG(st.st_mode) || !ownedAndPrivate(st)) return StoreTrust::Untrusted;
    return StoreTrust::Trusted;
}

}  // namespace

std::shared_ptr<SourceLink> snapshotImportSource(const fs::path& source, std::string& error) {
    // One lock for the whole process, so two imports on different threads never create or commit
    // to a store at once.
    static std::mutex snapshotMutex;
    const std::lock_guard<std::mutex> guard(snapshotMutex);

    std::error_code ec;
    fs::path file = fs::absolute(source, ec);
    if (ec) {
        error = "Original drawing is unavailable";
        return nullptr;
    }
    file = file.lexically_normal();
    struct stat st {};
    if (!file.has_filename() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Original drawing is unavailable";
        return nullptr;
    }

    const fs::path folder = file.parent_path();
    // Tested ahead of the walk, where an untrusted folder merely ends the search and would leave
    // root at this folder.
    if (!trustedFolder(folder) || storeAt(folder) == StoreTrust::Untrusted) {
        error = kNotTrusted;
        return nullptr;
    }
    fs::path root = folder;
    for (fs::path candidate = folder; !candidate.empty(); candidate = candidate.parent_path()) {
        // For /home/u/p/a.dwg with /home owned by root, an ordinary user's search covers /home/u/p
        // and /home/u, then stops; without a store, root stays /home/u/p.
        if (!trustedFolder(candidate)) break;
        const StoreTrust trust = storeAt(candidate);
        if (trust == StoreTrust::Untrusted) {
            error = kNotTrusted;
            return nullptr;
        }
        if (trust == StoreTrust::Trusted) {
            root = candidate;
            break;
        }
        // The parent of "/" is "/" again, so the loop condition alone would never end the walk.
        if (candidate == candidate.root_path()) break;
    }

    root = root.lexically_normal();
    Repository repository(root);
    const Outcome initialized = repository.initialize();
    if (!initialized.ok) {
        error = initialized.message;
        return nullptr;
    }
    const fs::path relative = file.lexically_relative(root);
    const std::string relativeText = pathUtf8(relative);
    Commit commit;
    const Outcome committed = repository.commit("Import source " + relativeText, true, &commit, {relative});
    if (!committed.ok) {
        error = committed.message;
        return nullptr;
    }
    const std::optional<std::string> blob = repository.snapshotFile(commit.id, relativeText);
    if (!blob) {
        error = "Original snapshot failed hash verification";
        return nullptr;
    }
    // snapshotFile yields only the blob's path, so the digest comes from the commit's entry with
    // the same path text.
    const auto entry = std::find_if(commit.files.begin(), commit.files.end(),
                                    [&](const TrackedFile& f) { return f.path == relativeText; });
    if (entry == commit.files.end()) {
        error = "Source missing from snapshot";
        return nullptr;
    }
    auto link = std::make_shared<SourceLink>();
    link->source = file;
    link->root = root;
    link->blob = pathFromUtf8(*blob);
    link->relative = relativeText;
    link->commit = commit.id;
    link->sha256 = entry->sha256;
    error.clear();
    return link;
}

}  // namespace ov::orvagit
