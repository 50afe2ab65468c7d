#pragma once
// File-system steps shared by the store's readers and writers: link-refusing inspection, hashing and copying
// through descriptors that never follow a final link, and the syncs that put staged data on disk before a
// rename publishes it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::orvagit::detail {

namespace fs = std::filesystem;

struct FileDigest {
    std::string sha256;
    std::uint64_t size = 0;  // bytes hashed
};

// True when the path itself is a symbolic link; false when it is something else or does not exist. An
// inspection error other than absence gives the value of errorIsLink.
bool isLink(const fs::path& p, bool errorIsLink = true);

// Runs work(i) for i in [0, count) on up to bulkWorkers threads (the caller's among them), fewer for short
// lists, all joined before returning; the first exception is passed on. Many small files are hashed this way:
// the store hashes every drawing afresh on every scan and commit. The helpers open their files in descriptor
// tables of their own, so work may use only descriptors it opens itself (and the standard streams).
void hashInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

// A decimal number of digits only, no sign or blanks; no value when it does not fit 64 bits.
std::optional<std::uint64_t> parseDigits(std::string_view word);

// Removes a staging folder on every way out unless released (path cleared).
struct StagingCleanup {
    fs::path path;
    ~StagingCleanup();
};

// Whether anything, a dangling link included, exists at the path itself.
enum class Presence { Absent, Present, Unknown };
Presence presence(const fs::path& p);

// Digest and length of a regular file opened without following a final link; no value otherwise.
std::optional<FileDigest> digestFile(const fs::path& file);

// As digestFile, telling why there is no digest: the final component is a link, nothing is there, it is not a
// regular file, or it could not be opened or read.
enum class DigestFailure { None, Link, Missing, NotRegular, Unreadable };
DigestFailure digestDrawing(const fs::path& file, FileDigest& out);
// The same for name in the folder open as folderFd (AT_FDCWD: name is a path).
DigestFailure digestAt(int folderFd, const char* name, FileDigest& out);
// digestAt of count names in one folder, two at a time so that they are hashed side by side: name(j) gives
// the j-th name, and done(j, why, digest) takes its outcome (the digest only when why is None).
void digestEachAt(int folderFd, std::size_t count, const std::function<const char*(std::size_t)>& name,
                  const std::function<void(std::size_t, DigestFailure, FileDigest&)>& done);

// Tracked drawings below a project folder in the byte order of their paths: regular files with a tracked
// extension, no link followed or listed, the top-level ".orvagit" left out, and a folder that may not be read
// taken as empty.
struct WalkedTree {
    struct File {
        std::uint32_t folder;  // index into folders
        std::string name;
    };
    std::vector<std::string> folders;  // relative to the project, "/" between names; "" is the project itself
    std::vector<File> files;
};
// Walks the project folder in parts that in order hold its tracked drawings in path order: each folder of
// the project folder with everything below it, and the project folder's own drawings between them. parts(n)
// comes first, on the calling thread. Then, on the hashing workers (as hashInParallel), each part is listed
// and given to listed(part, tree), and then its drawings to digest(part, tree, first, last) in runs of one
// folder, each run once, while other parts are still being listed. False when the project folder cannot be
// opened or listing a folder fails; the first exception is passed on once the workers have stopped.
bool walkTracked(const fs::path& root, const std::function<void(std::size_t)>& parts,
                 const std::function<void(std::size_t, WalkedTree&)>& listed,
                 const std::function<void(std::size_t, WalkedTree&, std::size_t, std::size_t)>& digest);

// Copies a regular file (final link refused) to a new file created exclusively, hashing the bytes as they
// are copied, and syncing the copy when asked; on any failure the destination is removed and no value is
// returned.
std::optional<FileDigest> copyFileHashed(const fs::path& from, const fs::path& to, bool sync = false);

// Flushes the file system that holds the path (data and folder entries alike).
void syncFileSystem(const fs::path& anywhere);

// Puts written files and folder entries on disk before a rename publishes them: a few one by one, side by
// side on worker threads so that their journal commits are shared (cheap on a busy machine, where flushing
// the whole file system waits for everyone's writes), many by one flush of the file system.
class DiskSync {
public:
    // files: how many written files are to reach the disk through this sync or their writers.
    DiskSync(fs::path anywhere, std::size_t files) : anywhere_(std::move(anywhere)), bulk_(files > kOneByOne) {}
    // Whether copies made now must be synced by their writer.
    bool syncEachFile() const { return !bulk_; }
    // Whether the whole file system is flushed instead.
    bool bulk() const { return bulk_; }
    // A file that exists already (written by someone else, perhaps never synced); synced by finish.
    void file(const fs::path& p);
    // A folder whose entries must be on disk; synced by finish.
    void folder(const fs::path& p) { folders_.push_back(p); }
    void finish();

private:
    static constexpr std::size_t kOneByOne = 512;
    fs::path anywhere_;
    bool bulk_;
    std::vector<fs::path> files_, folders_;
};

std::uint64_t nowMillis();

// a lies inside b or equals it, compared component by component.
bool pathWithin(const fs::path& a, const fs::path& b);

}  // namespace ov::orvagit::detail
