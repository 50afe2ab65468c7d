#include "store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "core/document/orvagit_files.h"

namespace ov::orvagit::detail {

namespace {

constexpr std::size_t kChunk = 65536;

bool writeAll(int fd, const char* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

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

}  // namespace

bool isLink(const fs::path& p, bool errorIsLink) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? false : errorIsLink;
    return S_ISLNK(st.st_mode);
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>({8, hardware, count / 32 + 1});
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(run);
    run();
    for (std::thread& t : threads) t.join();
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

DigestFailure digestDrawing(const fs::path& file, FileDigest& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) return DigestFailure::Link;
        if (errno == ENOENT || errno == ENOTDIR) return DigestFailure::Missing;
        return DigestFailure::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DigestFailure::NotRegular;
    }
    Sha256 hasher;
    std::vector<char> buffer(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return DigestFailure::Unreadable;
        }
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    out = FileDigest{hasher.finish(), total};
    return DigestFailure::None;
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
    std::vector<char> buffer(kChunk);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    ::close(in);
    if (ok && sync && ::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(to.c_str());
        return std::nullopt;
    }
    return FileDigest{hasher.finish(), total};
}

bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // A hard link fails when the name is taken.
        if (::link(from.c_str(), to.c_str()) != 0) return false;
        ::unlink(from.c_str());
        return true;
    }
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void syncFileSystem(const fs::path& anywhere) {
    const int fd = ::open(anywhere.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void DiskSync::file(const fs::path& p) const {
    if (bulk_) return;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void DiskSync::finish() {
    if (bulk_) {
        syncFileSystem(anywhere_);
    } else {
        std::sort(folders_.begin(), folders_.end());
        folders_.erase(std::unique(folders_.begin(), folders_.end()), folders_.end());
        for (const fs::path& f : folders_) syncFolder(f);
    }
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
