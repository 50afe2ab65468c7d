#include "store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/document/orvagit_files.h"
#include "util/workers/parallel_for.h"
#include "versions/store_primitives.h"

namespace ov::orvagit::detail {

namespace {

constexpr std::size_t kChunk = 65536;
// Drawings of one folder a worker digests in one go, opening the folder once.
constexpr std::size_t kRun = 16;

int openRegular(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads fd to its end in pieces of up to 64 KiB through one buffer per thread, never cleared since only the
// bytes read are used, handing each piece to use; false on a read error or when use refuses a piece.
template <class Use>
bool readPieces(int fd, Use&& use) {
    thread_local const std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), kChunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!use(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
    }
}

}  // namespace

bool isLink(const fs::path& p, bool errorIsLink) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? false : errorIsLink;
    return S_ISLNK(st.st_mode);
}

void hashInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    // Every open and close takes the lock of the process's descriptor table; with many workers opening
    // thousands of small files they spend more time waiting on it than reading. Helpers with tables of their
    // own never meet on it, and they are kept from call to call: starting and joining a set of threads costs
    // about 2 ms, a fifth of a status.
    ov::parallelForOwnFiles(count, static_cast<unsigned>(std::min<std::size_t>(ov::bulkWorkers(), count / 32 + 1)),
                            work);
}

std::optional<std::uint64_t> parseDigits(std::string_view word) {
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

StagingCleanup::~StagingCleanup() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

Presence presence(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return Presence::Present;
    // A parent that is not a folder means nothing can exist there either.
    return errno == ENOENT || errno == ENOTDIR ? Presence::Absent : Presence::Unknown;
}

std::optional<FileDigest> digestFile(const fs::path& file) {
    FileDigest out;
    if (digestDrawing(file, out) != DigestFailure::None) return std::nullopt;
    return out;
}

DigestFailure digestDrawing(const fs::path& file, FileDigest& out) { return digestAt(AT_FDCWD, file.c_str(), out); }

namespace {

// One drawing being read: opened without following a final link, and only when it is a regular file.
struct OpenDrawing {
    int fd = -1;
    std::uint64_t size = 0;   // the length fstat gave
    std::uint64_t total = 0;  // bytes read so far
    bool ended = false;
};

DigestFailure openDrawing(int folderFd, const char* name, OpenDrawing& d) {
    d.fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d.fd < 0) {
        if (errno == ELOOP) return DigestFailure::Link;
        if (errno == ENOENT || errno == ENOTDIR) return DigestFailure::Missing;
        return DigestFailure::Unreadable;
    }
    struct stat st {};
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(d.fd);
        d.fd = -1;
        return DigestFailure::NotRegular;
    }
    d.size = static_cast<std::uint64_t>(st.st_size);
    return DigestFailure::None;
}

// The next piece of up to 64 KiB into buffer, empty once the end is met; false on a read error. A read that
// stops short once the length fstat gave has come has met the end: no further read is needed to see it.
bool nextPiece(OpenDrawing& d, char* buffer, std::string_view& piece) {
    piece = {};
    while (!d.ended) {
        const ssize_t n = ::read(d.fd, buffer, kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            d.ended = true;
            break;
        }
        d.total += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < kChunk && d.total == d.size) d.ended = true;
        piece = std::string_view(buffer, static_cast<std::size_t>(n));
        break;
    }
    return true;
}

char* pieceBuffers() {
    thread_local const std::unique_ptr<char[]> buffers(new char[2 * kChunk]);
    return buffers.get();
}

// Hashes the rest of an open drawing and closes it.
DigestFailure digestOpen(OpenDrawing& d, FileDigest& out) {
    char* buffer = pieceBuffers();
    Sha256 hasher;
    std::string_view piece;
    bool read;
    while ((read = nextPiece(d, buffer, piece)) && !piece.empty()) hasher.update(piece);
    ::close(d.fd);
    if (!read) return DigestFailure::Unreadable;
    out = FileDigest{hasher.finish(), d.total};
    return DigestFailure::None;
}

// Two drawings read piece by piece in turn and hashed side by side; either one alone when the other fails.
void digestTwoAt(int folderFd, const char* nameA, FileDigest& outA, DigestFailure& whyA, const char* nameB,
                 FileDigest& outB, DigestFailure& whyB) {
    OpenDrawing a, b;
    whyA = openDrawing(folderFd, nameA, a);
    whyB = openDrawing(folderFd, nameB, b);
    if (whyA != DigestFailure::None || whyB != DigestFailure::None) {
        if (whyA == DigestFailure::None) whyA = digestOpen(a, outA);
        if (whyB == DigestFailure::None) whyB = digestOpen(b, outB);
        return;
    }
    char* buffer = pieceBuffers();
    Sha256 hasherA, hasherB;
    bool readA = true, readB = true;
    for (;;) {
        std::string_view pieceA, pieceB;
        if (readA) readA = nextPiece(a, buffer, pieceA);
        if (readB) readB = nextPiece(b, buffer + kChunk, pieceB);
        if (pieceA.empty() && pieceB.empty()) break;
        Sha256::updateTwo(hasherA, pieceA, hasherB, pieceB);
    }
    ::close(a.fd);
    ::close(b.fd);
    whyA = readA ? DigestFailure::None : DigestFailure::Unreadable;
    whyB = readB ? DigestFailure::None : DigestFailure::Unreadable;
    if (readA) outA = FileDigest{hasherA.finish(), a.total};
    if (readB) outB = FileDigest{hasherB.finish(), b.total};
}

}  // namespace

DigestFailure digestAt(int folderFd, const char* name, FileDigest& out) {
    OpenDrawing d;
    const DigestFailure why = openDrawing(folderFd, name, d);
    return why != DigestFailure::None ? why : digestOpen(d, out);
}

void digestEachAt(int folderFd, std::size_t count, const std::function<const char*(std::size_t)>& name,
                  const std::function<void(std::size_t, DigestFailure, FileDigest&)>& done) {
    for (std::size_t j = 0; j < count; j += 2) {
        FileDigest first, second;
        DigestFailure whyFirst, whySecond;
        if (j + 1 == count) {
            done(j, digestAt(folderFd, name(j), first), first);
            break;
        }
        digestTwoAt(folderFd, name(j), first, whyFirst, name(j + 1), second, whySecond);
        done(j, whyFirst, first);
        done(j + 1, whySecond, second);
    }
}

namespace {

// One name met in a folder listing: a tracked file or a folder to descend into.
struct Entry {
    std::string name;
    bool folder;
};

// Path order of two entries of one folder: a folder's name counts with the "/" that its contents follow it
// by, so that listing each folder in this order and descending into folders where they fall gives the whole
// tree in the byte order of its paths, with no sort of full paths.
bool entryBefore(const Entry& a, const Entry& b) {
    const std::size_t n = std::min(a.name.size(), b.name.size());
    const int c = std::memcmp(a.name.data(), b.name.data(), n);
    if (c != 0) return c < 0;
    // One name begins the other; what follows it decides (names hold no "/", and none repeats in a folder).
    const auto next = [n](const Entry& e) {
        return e.name.size() > n ? static_cast<int>(static_cast<unsigned char>(e.name[n])) : e.folder ? '/' : -1;
    };
    return next(a) < next(b);
}

// Lists one folder of the tree below rootFd into entries, sorted: its tracked files and its subfolders. The
// listing reads the types readdir gives and never follows a link. False when it fails.
bool listFolder(int rootFd, const std::string& path, bool top, std::vector<Entry>& entries) {
    entries.clear();
    const int fd =
        path.empty() ? ::dup(rootFd) : ::openat(rootFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Unreadable: empty; turned into a link or a file since it was listed: not descended into.
        return errno == EACCES || errno == EPERM || errno == ELOOP || errno == ENOTDIR;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || (top && name == ".orvagit")) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR)
            entries.push_back({std::string(name), true});
        else if (type == DT_REG && trackedFileName(name))
            entries.push_back({std::string(name), false});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), entryBefore);
    return ok;
}

// Lists the folder tree.folders[0] and everything below it into tree, in path order. Folders are listed
// whole and closed before their subfolders are opened, so a deep or wide tree holds one descriptor at a time.
bool listBelow(int rootFd, WalkedTree& tree) {
    struct Level {
        std::uint32_t folder;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> levels(1);
    levels[0].folder = 0;
    if (!listFolder(rootFd, tree.folders[0], false, levels[0].entries)) return false;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        Entry& e = level.entries[level.next++];
        if (!e.folder) {
            tree.files.push_back({level.folder, std::move(e.name)});
            continue;
        }
        const std::string& parent = tree.folders[level.folder];
        tree.folders.push_back(parent.empty() ? std::move(e.name) : parent + '/' + e.name);
        Level below;
        below.folder = static_cast<std::uint32_t>(tree.folders.size() - 1);
        if (!listFolder(rootFd, tree.folders.back(), false, below.entries)) return false;
        levels.push_back(std::move(below));
    }
    return true;
}

}  // namespace

bool walkTracked(const fs::path& root, const std::function<void(std::size_t)>& parts,
                 const std::function<void(std::size_t, WalkedTree&)>& listed,
                 const std::function<void(std::size_t, WalkedTree&, std::size_t, std::size_t)>& digest) {
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        parts(0);
        return errno == EACCES;  // an unreadable project folder lists nothing
    }
    std::vector<Entry> top;
    const bool topListed = listFolder(rootFd, {}, true, top);
    ::close(rootFd);
    if (!topListed) {
        parts(0);
        return false;
    }
    // The parts: each folder of the project folder with its subtree, and the project folder's drawings
    // between them.
    std::vector<WalkedTree> trees;
    std::vector<std::size_t> toList;
    bool betweenFolders = false;
    for (Entry& e : top) {
        if (e.folder) {
            toList.push_back(trees.size());
            trees.emplace_back().folders.push_back(std::move(e.name));
            betweenFolders = false;
            continue;
        }
        if (!betweenFolders) trees.emplace_back().folders.emplace_back();
        betweenFolders = true;
        trees.back().files.push_back({0, std::move(e.name)});
    }
    parts(trees.size());

    struct Run {
        std::size_t part, first, last;
    };
    std::mutex lock;
    std::condition_variable more;
    std::deque<Run> runs;
    std::size_t nextListing = 0, listing = 0;
    bool listedAll = true;
    std::exception_ptr failure;
    // Runs of drawings of one folder, so that a worker opens the folder once for the run.
    const auto queueRuns = [&](std::size_t part) {
        const std::vector<WalkedTree::File>& files = trees[part].files;
        for (std::size_t first = 0, i = 1; first < files.size(); ++i)
            if (i == files.size() || i - first == kRun || files[i].folder != files[first].folder) {
                runs.push_back({part, first, i});
                first = i;
            }
    };
    for (std::size_t part = 0; part < trees.size(); ++part)
        if (trees[part].folders[0].empty()) {
            listed(part, trees[part]);
            queueRuns(part);
        }
    // Workers list parts while there are any left, and digest runs of the parts listed meanwhile.
    const std::size_t workers =
        toList.empty() ? std::min<std::size_t>(ov::bulkWorkers(), runs.size() / 32 + 1) : ov::bulkWorkers();
    ov::parallelForOwnFiles(workers, static_cast<unsigned>(workers), [&](std::size_t) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            if (failure) return;
            if (nextListing < toList.size()) {
                const std::size_t part = toList[nextListing++];
                ++listing;
                hold.unlock();
                bool ok = false;
                std::exception_ptr thrown;
                try {
                    // Opened here: the workers' descriptor tables are their own.
                    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (fd >= 0) {
                        ok = listBelow(fd, trees[part]);
                        ::close(fd);
                    }
                    if (ok) listed(part, trees[part]);
                } catch (...) {
                    thrown = std::current_exception();
                }
                hold.lock();
                --listing;
                if (thrown && !failure) failure = thrown;
                if (ok && !thrown) {
                    queueRuns(part);
                } else {
                    listedAll = false;
                }
                more.notify_all();
            } else if (!runs.empty()) {
                const Run run = runs.front();
                runs.pop_front();
                hold.unlock();
                try {
                    digest(run.part, trees[run.part], run.first, run.last);
                } catch (...) {
                    hold.lock();
                    if (!failure) failure = std::current_exception();
                    more.notify_all();
                    return;
                }
                hold.lock();
            } else if (listing == 0) {
                return;
            } else {
                more.wait(hold);
            }
        }
    });
    if (failure) std::rethrow_exception(failure);
    return listedAll;
}

std::optional<FileDigest> copyFileHashed(const fs::path& from, const fs::path& to, bool sync) {
    const int in = openRegular(from);
    if (in < 0) return std::nullopt;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return std::nullopt;
    }
    Sha256 hasher;
    std::uint64_t total = 0;
    bool ok = readPieces(in, [&](std::string_view piece) {
        if (!writeAll(out, piece)) return false;
        hasher.update(piece);
        total += piece.size();
        return true;
    });
    ::close(in);
    if (ok && sync && ::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(to.c_str());
        return std::nullopt;
    }
    return FileDigest{hasher.finish(), total};
}

void syncFileSystem(const fs::path& anywhere) {
    const int fd = ::open(anywhere.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

void DiskSync::file(const fs::path& p) {
    if (!bulk_) files_.push_back(p);
}

void DiskSync::finish() {
    if (bulk_) {
        syncFileSystem(anywhere_);
    } else {
        const auto syncAll = [](const std::vector<fs::path>& paths, int flags) {
            ov::parallelFor(
                paths.size(), static_cast<unsigned>(std::min<std::size_t>(8, paths.size())), [&](std::size_t i) {
                    const int fd = ::open(paths[i].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags);
                    if (fd < 0) return;
                    (void)::fsync(fd);
                    ::close(fd);
                });
        };
        syncAll(files_, O_NOFOLLOW);
        std::sort(folders_.begin(), folders_.end());
        folders_.erase(std::unique(folders_.begin(), folders_.end()), folders_.end());
        syncAll(folders_, O_DIRECTORY);
    }
    files_.clear();
    folders_.clear();
}

std::uint64_t nowMillis() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool pathWithin(const fs::path& a, const fs::path& b) {
    const auto parts = [](const fs::path& p) {
        std::vector<std::string> out;
        for (const fs::path& part : p)
            if (!part.empty()) out.push_back(part.native());
        return out;
    };
    const std::vector<std::string> pa = parts(a), pb = parts(b);
    if (pb.size() > pa.size()) return false;
    for (std::size_t i = 0; i < pb.size(); ++i)
        if (pa[i] != pb[i]) return false;
    return true;
}

}  // namespace ov::orvagit::detail
