#include "core/document/staged_file.h"

#include "core/document/orvagit_files.h"
#include "util/workers/answer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace ov {

namespace {

[[noreturn]] void throwErrno(int err) { throw std::system_error(err, std::generic_category()); }

// Writes all n bytes; the number written before a failure otherwise.
std::size_t writeAll(int fd, const char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = ::write(fd, p + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k == 0) errno = EIO;
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
    }
    return done;
}

// A replaced file this large is let go on a thread of its own: when the rename drops its last name, freeing
// its cached pages costs the rename a tenth of a second per gigabyte.
constexpr off_t kLetGoAside = off_t{64} << 20;

// The replaced file held open across the rename, so that its pages are freed when this closes, not in it;
// -1 for a small file, or one that cannot be opened (the rename then frees it, as always).
int holdReplaced(const std::filesystem::path& target) {
    // Asked first, so that nothing but a large regular file is ever opened here.
    struct stat named {};
    if (::lstat(target.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_size < kLetGoAside) return -1;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLetGoAside) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

void closeAside(int fd) {
    if (fd < 0) return;
    if (!letGo([fd] { ::close(fd); })) ::close(fd);  // no thread to be had: freed here
}

}  // namespace

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd), buffer_(1 << 18) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type ch) {
    if (!flushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int FdOutputBuffer::sync() { return flushBuffer() ? 0 : -1; }

FdOutputBuffer::pos_type FdOutputBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    if (!(which & std::ios_base::out)) return pos_type(off_type(-1));
    if (dir == std::ios_base::cur && off == 0) return pos_type(base_ + (pptr() - pbase()));
    if (!flushBuffer()) return pos_type(off_type(-1));
    const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
    if (at < 0) {
        if (error_ == 0) error_ = errno;
        return pos_type(off_type(-1));
    }
    base_ = at;
    return pos_type(at);
}

FdOutputBuffer::pos_type FdOutputBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::streamsize FdOutputBuffer::xsputn(const char* s, std::streamsize n) {
    // Large runs go straight to the file rather than through the buffer a piece at a time.
    if (n < static_cast<std::streamsize>(buffer_.size())) return std::streambuf::xsputn(s, n);
    if (!flushBuffer()) return 0;
    const std::size_t written = writeAll(fd_, s, static_cast<std::size_t>(n));
    base_ += static_cast<off_t>(written);
    if (written != static_cast<std::size_t>(n) && error_ == 0) error_ = errno;
    return static_cast<std::streamsize>(written);
}

bool FdOutputBuffer::flushBuffer() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t written = writeAll(fd_, pbase(), n);
    base_ += static_cast<off_t>(written);
    if (written != n) {
        if (error_ == 0) error_ = errno;
        return false;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

StagedFile::StagedFile(const std::filesystem::path& folder, std::function<std::string()> hiddenName, bool unnamed)
    : folder_(folder), hiddenName_(std::move(hiddenName)) {
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
    }
    int err = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::filesystem::path candidate = folder / hiddenName_();
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0) {
            path_ = candidate;
            return;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    throwErrno(err);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !renamed_) ::unlink(path_.c_str());
}

void StagedFile::keepModeOf(const std::filesystem::path& target) {
    struct stat old {};
    if (::lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    if (::fchmod(fd_, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) throwErrno(errno);
}

void StagedFile::sync() {
    if (::fsync(fd_) != 0) throwErrno(errno);
}

void StagedFile::publish(const std::filesystem::path& target, bool replace) {
    const int replaced = replace ? holdReplaced(target) : -1;
    try {
        if (path_.empty()) linkUnderHiddenName();
    } catch (...) {
        if (replaced >= 0) ::close(replaced);
        throw;
    }
    // The rename follows the link at once: a process killed between the two leaves the hidden name behind,
    // so nothing else runs in that window. The descriptor is closed after it.
    if (replace ? ::rename(path_.c_str(), target.c_str()) != 0 : !orvagit::renameNoReplace(path_, target)) {
        const int err = errno;
        if (replaced >= 0) ::close(replaced);
        throwErrno(err);
    }
    renamed_ = true;
    closeAside(replaced);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throwErrno(errno);
}

void StagedFile::linkUnderHiddenName() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int err = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::filesystem::path candidate = folder_ / hiddenName_();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = candidate;
            return;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    throwErrno(err);
}

std::optional<std::string> replaceRefusal(const std::filesystem::path& target, LinkAtTarget links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode))
        return links == LinkAtTarget::Refuse ? std::optional<std::string>(kSymbolicLinkTarget) : std::nullopt;
    if (!S_ISREG(st.st_mode)) return kNotARegularFile;
    return std::nullopt;
}

std::optional<std::string> writeTarget(const std::filesystem::path& target, std::filesystem::path& file) {
    file = target;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return std::nullopt;  // a new file, or one the writer fails to reach
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        std::filesystem::path named = std::filesystem::canonical(target, ec);
        if (ec || ::stat(named.c_str(), &st) != 0) return kLinkToNothing;
        file = std::move(named);
    }
    if (!S_ISREG(st.st_mode)) return kNotARegularFile;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return std::string(kReadOnlyTarget) + ": its permissions allow no writing";
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return std::string(kReadOnlyTarget) + ": " + std::generic_category().message(errno);
    return std::nullopt;
}

std::string failureOf(const char* words, int err) {
    return std::string(words) + ": " + std::generic_category().message(err);
}

std::optional<std::string> writeWholeFile(const std::filesystem::path& target, const WholeFileWords& words,
                                          const std::function<std::optional<std::string>(int fd)>& fill) {
    // The system ends a path at its first NUL byte, so such a path would name another file.
    if (target.native().find('\0') != std::string::npos) return "file path contains a NUL byte";
    if (target.empty()) return failureOf(words.create, ENOENT);
    std::filesystem::path path;
    if (const std::optional<std::string> refusal = writeTarget(target, path)) return refusal;
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return failureOf(words.create, EISDIR);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    // Room for the random part in 255 bytes.
    const std::string stem = "." + name.substr(0, 200) + ".";
    std::optional<StagedFile> file;
    try {
        file.emplace(folder, [&] { return stem + orvagit::randomId().substr(0, 20) + ".tmp"; });
        // The replaced file keeps its permission bits; a new file gets the default ones.
        file->keepModeOf(path);
    } catch (const std::system_error& e) {
        return failureOf(words.create, e.code().value());
    }
    if (std::optional<std::string> failure = fill(file->fd())) return failure;
    // Checked again: the target may have changed while the content was written.
    std::filesystem::path again;
    if (const std::optional<std::string> refusal = writeTarget(path, again)) return refusal;
    if (again != path) return kNotARegularFile;
    try {
        file->sync();
    } catch (const std::system_error& e) {
        return failureOf(words.write, e.code().value());
    }
    try {
        file->publish(path);
    } catch (const std::system_error& e) {
        return failureOf(words.commit, e.code().value());
    }
    try {
        syncFolder(folder);
    } catch (const std::system_error&) {
        // The file is in place; a folder that cannot be synced costs durability only.
    }
    return std::nullopt;
}

std::optional<std::string> writeWholeFile(const std::filesystem::path& target, const WholeFileWords& words,
                                          std::string_view bytes) {
    return writeWholeFile(target, words, [&](int fd) -> std::optional<std::string> {
        if (writeAll(fd, bytes.data(), bytes.size()) != bytes.size()) return failureOf(words.write, errno);
        return std::nullopt;
    });
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a folder we may not read cannot be synced; the rename itself has happened
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) throwErrno(err);
}

}  // namespace ov
