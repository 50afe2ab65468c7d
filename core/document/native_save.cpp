#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "native_file.h"

namespace ov {

namespace {

[[noreturn]] void failWithErrno(const char* prefix, int err) {
    throw std::runtime_error(prefix + std::generic_category().message(err));
}

// Buffered, seekable output straight to a file descriptor (the writer seeks back to patch its CRC). The
// first failing system call leaves the stream bad.
class FdOutputBuffer final : public std::streambuf {
public:
    explicit FdOutputBuffer(int fd) : fd_(fd), buffer_(1 << 18) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type ch) override {
        if (!flushBuffer()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override { return flushBuffer() ? 0 : -1; }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::out)) return pos_type(off_type(-1));
        if (dir == std::ios_base::cur && off == 0) return pos_type(base_ + (pptr() - pbase()));
        if (!flushBuffer()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
        if (at < 0) return pos_type(off_type(-1));
        base_ = at;
        return pos_type(at);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    bool flushBuffer() {
        const char* p = pbase();
        std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        while (n > 0) {
            const ssize_t k = ::write(fd_, p, n);
            if (k < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += k;
            n -= static_cast<std::size_t>(k);
            base_ += k;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    int fd_;
    std::vector<char> buffer_;
    off_t base_ = 0;  // file offset of the buffer's first byte
};

// The temporary sibling: created exclusively under a random name, removed again unless it was renamed.
class TempSibling {
public:
    TempSibling(const std::filesystem::path& folder, const std::string& name) {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device entropy;
        std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
        // Room for the random part within the 255-byte name limit of common file systems.
        const std::string stem = "." + name.substr(0, 200) + ".";
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::string random(12, 'x');
            for (char& c : random) c = kAlphabet[pick(entropy)];
            const std::filesystem::path candidate = folder / (stem + random + ".tmp");
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0) {
                path_ = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
        throw std::runtime_error("cannot open output");
    }
    TempSibling(const TempSibling&) = delete;
    TempSibling& operator=(const TempSibling&) = delete;
    ~TempSibling() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }

    void syncAndClose() {
        if (::fsync(fd_) != 0) failWithErrno("failed to sync OVBIN06 temp file: ", errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) failWithErrno("failed to sync OVBIN06 temp file: ", errno);
    }

    void renameOver(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) failWithErrno("failed to promote OVBIN06 temp file: ", errno);
        renamed_ = true;
    }

private:
    std::filesystem::path path_;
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
    if (rc != 0 && err != EINVAL) failWithErrno("failed to sync OVBIN06 folder: ", err);
}

}  // namespace

void saveV6(const Document& document, const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") throw std::runtime_error("cannot open output");
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    TempSibling temp(folder, name);
    // The replaced file keeps its permission bits; a new file gets the default ones (0666 less the umask).
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(temp.fd(), old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("cannot open output");
    {
        FdOutputBuffer buffer(temp.fd());
        std::ostream out(&buffer);
        writeV6(document, out);
    }
    temp.syncAndClose();
    temp.renameOver(path);
    syncFolder(folder);
}

}  // namespace ov
