// Working-tree scan, status, commit and the verified read of one committed drawing.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "commit_lock.h"
#include "commit_probe.h"
#include "snapshot_check.h"
#include "store_files.h"
#include "util/workers/parallel_for.h"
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

// Whether test(i) holds for every i below count, tested in blocks on the workers: the strings of a list of
// drawings lie all over the heap, and one thread comparing them mostly waits on memory.
bool everyInBlocks(std::size_t count, const std::function<bool(std::size_t)>& test) {
    constexpr std::size_t kBlock = 512;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    std::atomic<bool> all{true};
    ov::parallelFor(blocks, std::min(ov::bulkWorkers(), static_cast<unsigned>(blocks)), [&](std::size_t k) {
        const std::size_t end = std::min(count, (k + 1) * kBlock);
        for (std::size_t i = k * kBlock; i < end && all.load(std::memory_order_relaxed); ++i)
            if (!test(i)) all = false;
    });
    return all;
}

bool sameFiles(const std::vector<TrackedFile>& a, const std::vector<TrackedFile>& b) {
    return a.size() == b.size() && everyInBlocks(a.size(), [&](std::size_t i) {
               return a[i].path == b[i].path && a[i].sha256 == b[i].sha256 && a[i].size == b[i].size;
           });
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
    // Each drawing is hashed on a worker through a descriptor that refuses a link; the walk did not follow
    // links, so no folder on the way is one. Workers take runs of drawings of one folder, open the folder once
    // for the run and fill in the drawings' entries in their part. The parts in order are the tree in path
    // order; the first refusal in that order is the answer.
    const auto refusal = [](detail::DigestFailure why) -> const char* {
        switch (why) {
            case detail::DigestFailure::None: return nullptr;
            case detail::DigestFailure::Link:
            case detail::DigestFailure::Missing: return "Symlinked drawing is not permitted";
            case detail::DigestFailure::NotRegular: return "Drawing missing or not a regular file";
            case detail::DigestFailure::Unreadable: break;
        }
        return "Could not hash drawing";
    };
    std::vector<std::vector<TrackedFile>> entries;
    std::vector<std::vector<const char*>> refusals;
    const bool walked = detail::walkTracked(
        root_,
        [&](std::size_t parts) {
            entries.resize(parts);
            refusals.resize(parts);
        },
        [&](std::size_t part, detail::WalkedTree& tree) {
            entries[part].resize(tree.files.size());
            refusals[part].assign(tree.files.size(), nullptr);
        },
        [&](std::size_t part, detail::WalkedTree& tree, std::size_t first, std::size_t last) {
            std::vector<TrackedFile>& files = entries[part];
            std::vector<const char*>& why = refusals[part];
            const std::string& folder = tree.folders[tree.files[first].folder];
            for (std::size_t i = first; i < last; ++i) {
                files[i].path = folder.empty() ? std::move(tree.files[i].name) : folder + '/' + tree.files[i].name;
                // Names from the listing hold no "/" and are never "." or "..", so this holds; checked all
                // the same.
                if (!safeRelativeText(files[i].path)) why[i] = "Unsafe drawing path";
            }
            const int fd = folder.empty()
                               ? ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : ::open((root_ / folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const char* failed = refusal(errno == ELOOP                        ? detail::DigestFailure::Link
                                             : errno == ENOENT || errno == ENOTDIR ? detail::DigestFailure::Missing
                                                                                   : detail::DigestFailure::Unreadable);
                for (std::size_t i = first; i < last; ++i)
                    if (!why[i]) why[i] = failed;
                return;
            }
            detail::digestEachAt(
                fd, last - first,
                [&](std::size_t j) { return files[first + j].path.c_str() + (folder.empty() ? 0 : folder.size() + 1); },
                [&](std::size_t j, detail::DigestFailure failed, detail::FileDigest& digest) {
                    TrackedFile& file = files[first + j];
                    if (!why[first + j]) why[first + j] = refusal(failed);
                    file.sha256 = std::move(digest.sha256);
                    file.size = digest.size;
                });
            ::close(fd);
        });
    if (!walked) return {false, "Folder scan interrupted"};
    std::size_t total = 0;
    for (std::size_t part = 0; part < entries.size(); ++part) {
        for (const char* why : refusals[part])
            if (why) return {false, why};
        total += entries[part].size();
    }
    out.reserve(total);
    for (std::vector<TrackedFile>& files : entries) std::move(files.begin(), files.end(), std::back_inserter(out));
    return {true, {}};
}

Outcome Repository::status(WorktreeStatus& out) const {
    out = WorktreeStatus{};
    const std::optional<std::string> branch = activeBranch();
    if (!branch) return {false, "Repository HEAD is invalid"};
    const std::optional<std::string> headId = head(*branch);
    if (!headId) return {false, "Branch head is invalid"};
    // The head record is read while the drawings are hashed; a failed scan still answers first.
    Commit working;
    Outcome scanned;
    std::optional<Commit> record;
    ov::parallelFor(headId->empty() ? 1 : 2, 2, [&](std::size_t task) {
        if (task == 0)
            scanned = scan(working.files);
        else
            record = readCommit(*headId);
    });
    if (!scanned.ok) return scanned;
    Commit base;
    if (!headId->empty()) {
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

enum class Found : unsigned char { Absent, ShardIsLink, Intact };

// Which of the named blobs are in the store and hash to their names. Workers take runs of blobs of one shard
// folder and open the folder once for the run, without following a link (which tells a linked shard).
std::vector<Found> checkBlobs(const fs::path& objects, const std::vector<const std::string*>& hashes) {
    std::vector<std::size_t> order(hashes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto shard = [&](std::size_t i) { return std::string_view(*hashes[i]).substr(0, 2); };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return shard(a) < shard(b); });
    constexpr std::size_t kRun = 16;
    std::vector<std::size_t> runs;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (runs.empty() || k - runs.back() == kRun || shard(order[k]) != shard(order[runs.back()])) runs.push_back(k);
    std::vector<Found> found(hashes.size(), Found::Absent);
    detail::hashInParallel(runs.size(), [&](std::size_t r) {
        const std::size_t first = runs[r], last = r + 1 < runs.size() ? runs[r + 1] : order.size();
        const int fd = ::open((objects / std::string(shard(order[first]))).c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP)
                for (std::size_t k = first; k < last; ++k) found[order[k]] = Found::ShardIsLink;
            return;
        }
        detail::digestEachAt(
            fd, last - first, [&](std::size_t j) { return hashes[order[first + j]]->c_str(); },
            [&](std::size_t j, detail::DigestFailure why, const detail::FileDigest& digest) {
                const std::size_t i = order[first + j];
                if (why == detail::DigestFailure::None && digest.sha256 == *hashes[i]) found[i] = Found::Intact;
            });
        ::close(fd);
    });
    return found;
}

std::vector<const std::string*> hashesOf(const std::vector<TrackedFile>& files) {
    std::vector<const std::string*> out;
    out.reserve(files.size());
    for (const TrackedFile& f : files) out.push_back(&f.sha256);
    return out;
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

    // Without sources the collection does not need the parent, so its record is read, and the blobs it names
    // checked, while the drawings are hashed: most of them are the blobs the new record names. The record's
    // canonical check runs beside the blob check, whose findings count only for a record that passes it. A
    // parent that cannot be verified still answers first.
    const fs::path objects = data() / "objects";
    std::optional<Commit> parent;
    std::vector<Found> parentFound;
    Outcome collected;
    const std::vector<TrackedFile> noFiles;
    if (sources.empty() && !parentId->empty()) {
        ov::parallelFor(2, 2, [&](std::size_t task) {
            if (task == 0) {
                std::string text;
                std::optional<Commit> read = detail::readRecord(*this, *parentId, text);
                if (!read) return;
                bool canonical = false;
                ov::parallelFor(2, 2, [&](std::size_t part) {
                    if (part == 0)
                        canonical = canonicalRecord(*read, text);
                    else
                        parentFound = checkBlobs(objects, hashesOf(read->files));
                });
                if (!canonical) {
                    parentFound.clear();
                    return;
                }
                parent = std::move(read);
            } else {
                collected = scan(record.files);
            }
        });
        if (!parent) return {false, "Parent commit cannot be verified"};
    } else {
        if (!parentId->empty()) {
            parent = readCommit(*parentId);
            if (!parent) return {false, "Parent commit cannot be verified"};
        }
        collected = collect(*this, parent ? parent->files : noFiles, sources, record.files);
    }
    const std::vector<TrackedFile>& parentFiles = parent ? parent->files : noFiles;
    if (!collected.ok) return collected;

    if (!sources.empty() && parent && sameFiles(record.files, parent->files)) {
        for (const fs::path& source : sources)
            if (!snapshotFile(*parentId, pathUtf8(source.lexically_normal())))
                return {false, "Source snapshot blob is corrupt"};
        if (out) *out = *parent;
        return {true, {}};
    }

    probe(detail::CommitStep::Collected);
    const std::size_t count = record.files.size();
    // Blobs already in the store are checked and re-hashed up front: those of drawings the parent recorded
    // with the same content above, the rest now. The loop further down still decides in list order, and
    // looks again at anything that was not there yet.
    //
    // Blobs reach the disk before the record that names them, and the record before the branch that names it
    // (atomicText syncs the file and its folder), so a power cut never leaves a branch naming something lost.
    // A new blob is on disk before it takes its name, so no blob is ever torn. The parent's blobs were put on
    // disk by the commit that recorded them; any other blob found intact may come from an interrupted commit
    // and is synced again.
    std::vector<Found> found(count, Found::Absent);
    std::vector<char> durable(count, 0);
    std::vector<char> known(count, 0);
    const auto pair = [&](std::size_t i, std::size_t j) {
        if (record.files[i].sha256 != parentFiles[j].sha256) return;
        durable[i] = 1;
        if (!parentFound.empty()) {
            found[i] = parentFound[j];
            known[i] = 1;
        }
    };
    // A tree whose membership did not change pairs its drawings with the parent's by position; any other by a
    // merge of the two lists.
    const bool aligned = count == parentFiles.size() && everyInBlocks(count, [&](std::size_t i) {
                             if (record.files[i].path != parentFiles[i].path) return false;
                             pair(i, i);
                             return true;
                         });
    if (!aligned) {
        std::fill(found.begin(), found.end(), Found::Absent);
        std::fill(durable.begin(), durable.end(), 0);
        std::fill(known.begin(), known.end(), 0);
        for (std::size_t i = 0, j = 0; i < count && j < parentFiles.size();) {
            const int order = record.files[i].path.compare(parentFiles[j].path);
            if (order == 0) pair(i, j);
            i += order <= 0;
            j += order >= 0;
        }
    }
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < count; ++i)
        if (!known[i]) rest.push_back(i);
    std::vector<const std::string*> restHashes;
    for (const std::size_t i : rest) restHashes.push_back(&record.files[i].sha256);
    const std::vector<Found> restFound = checkBlobs(objects, restHashes);
    for (std::size_t k = 0; k < rest.size(); ++k) found[rest[k]] = restFound[k];
    std::size_t toSync = 0;
    for (std::size_t i = 0; i < count; ++i)
        toSync += found[i] == Found::Absent || (found[i] == Found::Intact && !durable[i]);
    detail::DiskSync disk(data(), toSync);

    // Drawings whose content is not in the store are copied to staging names side by side, each synced by its
    // copier when there are few.
    struct Staging {
        bool shardMade = false;
        fs::path path;
        std::optional<detail::FileDigest> copy;
    };
    std::vector<Staging> staging(count);
    std::vector<std::size_t> copies;
    for (std::size_t i = 0; i < count; ++i)
        if (found[i] == Found::Absent) copies.push_back(i);
    ov::parallelFor(copies.size(), static_cast<unsigned>(std::min<std::size_t>(8, copies.size())), [&](std::size_t c) {
        const std::size_t i = copies[c];
        const fs::path blob = objectPath(record.files[i].sha256);
        std::error_code ec;
        if (detail::isLink(blob.parent_path()) || detail::presence(blob) != detail::Presence::Absent) return;
        fs::create_directories(blob.parent_path(), ec);
        if (ec) return;
        staging[i].shardMade = true;
        staging[i].path = blob.native() + ".tmp-" + randomId().substr(0, 20);
        staging[i].copy =
            detail::copyFileHashed(root_ / pathFromUtf8(record.files[i].path), staging[i].path, disk.syncEachFile());
    });
    if (disk.bulk() && !copies.empty()) detail::syncFileSystem(data());
    // Every way out removes the staging copies not yet published.
    struct StagedCopies {
        std::vector<Staging>& staging;
        ~StagedCopies() {
            for (const Staging& s : staging)
                if (!s.path.empty()) removeFile(s.path);
        }
    } cleanup{staging};

    for (std::size_t index = 0; index < count; ++index) {
        const TrackedFile& file = record.files[index];
        if (found[index] == Found::ShardIsLink) return {false, "Symlinked snapshot shard not permitted"};
        if (found[index] == Found::Intact) {
            if (!durable[index]) {
                const fs::path blob = objectPath(file.sha256);
                disk.file(blob);
                disk.folder(blob.parent_path());
                disk.folder(objects);
            }
            probe(detail::CommitStep::BlobStaged, file.path);
            continue;
        }
        const fs::path blob = objectPath(file.sha256);
        const fs::path shard = blob.parent_path();
        disk.folder(shard);
        disk.folder(objects);
        if (detail::isLink(shard)) return {false, "Symlinked snapshot shard not permitted"};
        std::error_code ec;
        if (fs::symlink_status(blob, ec).type() != fs::file_type::not_found) {
            const std::optional<detail::FileDigest> there = detail::digestFile(blob);
            if (!there || there->sha256 != file.sha256) return {false, "Content store corruption detected"};
            disk.file(blob);
            probe(detail::CommitStep::BlobStaged, file.path);
            continue;
        }
        Staging& staged = staging[index];
        if (!staged.shardMade) {
            fs::create_directories(shard, ec);
            if (ec) return {false, "Cannot create blob shard"};
        }
        if (!staged.copy) return {false, "Failed to stage drawing blob"};
        if (staged.copy->sha256 != file.sha256) return {false, "Drawing modified while committing; nothing published"};
        if (!renameNoReplace(staged.path, blob)) {
            const std::optional<detail::FileDigest> there = detail::digestFile(blob);
            if (!there || there->sha256 != file.sha256) return {false, "Cannot publish drawing blob"};
            disk.file(blob);
        } else {
            staged.path.clear();
        }
        probe(detail::CommitStep::BlobStaged, file.path);
    }
    probe(detail::CommitStep::Staged);

    // The second collection, the syncs, and the record and branch texts (the record's sets its id), written
    // and synced beside their targets, touch nothing of each other; all end before the record is published.
    // Staged texts not published are removed on every way out.
    std::vector<TrackedFile> again;
    StagedText recordText, branchText;
    Outcome recordStaged, branchStaged;
    ov::parallelFor(3, 3, [&](std::size_t task) {
        if (task == 0) {
            collected = collect(*this, parentFiles, sources, again);
        } else if (task == 1) {
            disk.finish();
        } else {
            const std::string text = serializeIdentified(record);
            recordStaged = recordText.stage(data() / "commits" / (record.id + ".og"), text);
            if (recordStaged.ok) branchStaged = branchText.stage(branchPath(*branch), encodeHead(record.id));
        }
    });
    if (!collected.ok) return collected;
    if (again.size() != record.files.size()) return {false, "Drawing-set membership changed during Commit"};
    if (!sameFiles(again, record.files)) return {false, "Drawing changed during Commit; snapshot not published"};

    if (!recordStaged.ok) return recordStaged;
    Outcome published = recordText.publish(false);
    if (!published.ok) return published;
    if (!branchStaged.ok) return branchStaged;
    published = branchText.publish(true);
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
