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
#include "core/geometry/parallel_for.h"

namespace ov::orvagit::detail {

namespace {

constexpr std::size_t kChunk = 65536;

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

void hashInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    ov::parallelFor(count, static_cast<unsigned>(std::min<std::size_t>(8, count / 32 + 1)), work);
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
    std::uint64_t total = 0;
    std::optional<std::string> digest = sha256Of(fd, &total);
    ::close(fd);
    if (!digest) return DigestFailure::Unreadable;
    out = FileDigest{std::move(*digest), total};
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
        if (!writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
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

void syncFileSystem(const fs::path& anywhere) {
    const int fd = ::open(anywhere.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    (void)::syncfs(fd);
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
