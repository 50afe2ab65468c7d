#include "core/document/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

namespace ov {

namespace {

const char* stepText(AtomicWriteStep step) {
    switch (step) {
        case AtomicWriteStep::InvalidName: return "target has no file name";
        case AtomicWriteStep::NotRegularFile: return "target is not a regular file";
        case AtomicWriteStep::Create: return "cannot create temporary file";
        case AtomicWriteStep::Write: return "cannot write temporary file";
        case AtomicWriteStep::Sync: return "cannot sync temporary file";
        case AtomicWriteStep::Rename: return "cannot rename temporary file";
        case AtomicWriteStep::SyncFolder: return "cannot sync folder";
    }
    return "atomic write failed";
}

[[noreturn]] void fail(AtomicWriteStep step, int err) { throw AtomicWriteError(step, err); }

// Buffered, seekable output straight to a file descriptor. The first failing system call leaves the stream
// bad and keeps its errno.
class FdOutputBuffer final : public std::streambuf {
public:
    explicit FdOutputBuffer(int fd) : fd_(fd), buffer_(1 << 18) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

    int lastError() const { return lastError_; }

protected:
    int_type overflow(int_type ch) override {
        if (!flushBuffer()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    // Large blocks go straight to the file instead of through the buffer.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        if (!flushBuffer() || !writeAll(s, static_cast<std::size_t>(n))) return 0;
        return n;
    }

    int sync() override { return flushBuffer() ? 0 : -1; }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::out)) return pos_type(off_type(-1));
        if (dir == std::ios_base::cur && off == 0) return pos_type(base_ + (pptr() - pbase()));
        if (!flushBuffer()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
        if (at < 0) {
            lastError_ = errno;
            return pos_type(off_type(-1));
        }
        base_ = at;
        return pos_type(at);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    bool writeAll(const char* p, std::size_t n) {
        if (lastError_ != 0) return false;
        while (n > 0) {
            const ssize_t k = ::write(fd_, p, n);
            if (k < 0) {
                if (errno == EINTR) continue;
                lastError_ = errno;
                return false;
            }
            p += k;
            n -= static_cast<std::size_t>(k);
            base_ += k;
        }
        return true;
    }

    bool flushBuffer() {
        const bool ok = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return ok;
    }

    int fd_;
    std::vector<char> buffer_;
    off_t base_ = 0;  // file offset of the buffer's first byte
    int lastError_ = 0;
};

std::string randomName(const std::string& stem) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    std::string random(12, 'x');
    for (char& c : random) c = kAlphabet[pick(entropy)];
    return stem + random + ".tmp";
}

// The file being written. Where the file system allows it, it has no name until it is complete (O_TMPFILE),
// so a process killed while writing leaves nothing behind; it is linked under a hidden temporary name only
// for the rename over the target. Elsewhere it is created exclusively under that name from the start.
// Either way the temporary name is removed again unless the rename consumed it.
class TempSibling {
public:
    TempSibling(const std::filesystem::path& folder, const std::string& name)
        : folder_(folder), stem_("." + name.substr(0, 200) + ".") {  // room for the random part in 255 bytes
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
        }
        int err = 0;
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::filesystem::path candidate = folder / randomName(stem_);
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0) {
                path_ = candidate;
                return;
            }
            err = errno;
            if (err != EEXIST) break;
        }
        fail(AtomicWriteStep::Create, err);
    }
    TempSibling(const TempSibling&) = delete;
    TempSibling& operator=(const TempSibling&) = delete;
    ~TempSibling() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty() && !renamed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }

    // Syncs the content, gives an unnamed file its temporary name, closes it and renames it over the target.
    void publish(const std::filesystem::path& target) {
        if (::fsync(fd_) != 0) fail(AtomicWriteStep::Sync, errno);
        if (path_.empty()) linkUnderTemporaryName();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(AtomicWriteStep::Sync, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) fail(AtomicWriteStep::Rename, errno);
        renamed_ = true;
    }

private:
    void linkUnderTemporaryName() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        int err = 0;
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::filesystem::path candidate = folder_ / randomName(stem_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                path_ = candidate;
                return;
            }
            err = errno;
            if (err != EEXIST) break;
        }
        fail(AtomicWriteStep::Rename, err);
    }

    std::filesystem::path folder_;
    std::string stem_;
    std::filesystem::path path_;  // empty while the file has no name
    int fd_ = -1;
    bool renamed_ = false;
};

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a folder we may not read cannot be synced; the rename itself has happened
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all (EINVAL); anything else means the rename may not last.
    if (rc != 0 && err != EINVAL) fail(AtomicWriteStep::SyncFolder, err);
}

}  // namespace

AtomicWriteError::AtomicWriteError(AtomicWriteStep failedStep, int err)
    : std::runtime_error(stepText(failedStep)), step(failedStep), error(err) {}

void replaceFileAtomically(const std::filesystem::path& target, const std::function<void(std::ostream&)>& write) {
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") fail(AtomicWriteStep::InvalidName, 0);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

    // A device, FIFO, socket or folder at the target is not a file to replace. A symbolic link is replaced
    // itself, never followed.
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) fail(AtomicWriteStep::NotRegularFile, 0);

    TempSibling temp(folder, name);
    if (exists && S_ISREG(old.st_mode) && ::fchmod(temp.fd(), old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)
        fail(AtomicWriteStep::Create, errno);
    {
        FdOutputBuffer buffer(temp.fd());
        std::ostream out(&buffer);
        write(out);
        out.flush();
        if (!out || buffer.lastError() != 0) fail(AtomicWriteStep::Write, buffer.lastError());
    }
    temp.publish(target);
    syncFolder(folder);
}

}  // namespace ov
