/*
 * Reads a file through one descriptor that is opened and checked once, up to a limit fixed at that
 * moment. The constructor either keeps an open regular file or records an error, after which every
 * read fails. Reads use explicit offsets, so each starts at byte 0 and can be repeated on the same
 * object. A separate helper turns paths into one uniform text.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ov::lisp_files {

std::string genericText(const std::filesystem::path& path) {
    std::string text;
    for (const std::filesystem::path& part : path) {
        const std::string& piece = part.native();
        if (piece == "/") {
            text.assign(1, '/');
            continue;
        }
        // A path ending in a separator has an empty last component, so /a/b/ keeps its final slash
        // while a//b becomes a/b.
        if (!text.empty() && text.back() != '/') text.push_back('/');
        text.append(piece);
    }
    return text;
}

BoundedFile::BoundedFile(const std::filesystem::path& path, std::uint64_t limit) : limit_(limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        openError_ = errno;
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > limit) {
        // Stands for every unsuitable file, so that openError is nonzero here too.
        openError_ = EINVAL;
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

BoundedFile::~BoundedFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool BoundedFile::stream(const std::function<bool(std::string_view)>& sink, std::uint64_t* total) const {
    if (fd_ < 0) return false;
    std::vector<char> buffer(1 << 16);
    std::uint64_t done = 0;
    for (;;) {
        const std::uint64_t room = limit_ - done;
        // One byte beyond the limit is asked for, to tell a full file from an oversized one: with
        // limit 100 and done 100, want is 1, and a byte that arrives makes 101 and fails. done
        // never exceeds limit_ here, so room cannot wrap.
        const std::size_t want = room >= buffer.size() ? buffer.size() : static_cast<std::size_t>(room) + 1;
        const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
        if (total) *total = done;
        if (done > limit_) return false;
        if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    }
    if (total) *total = done;
    return true;
}

bool BoundedFile::readAll(std::string& out) const {
    out.clear();
    if (fd_ < 0) return false;
    out.reserve(static_cast<std::size_t>(std::min(size_, limit_)));
    return stream([&](std::string_view block) {
        out.append(block);
        return true;
    });
}

bool BoundedFile::readHead(char* out, std::size_t size, std::size_t* got) const {
    *got = 0;
    if (fd_ < 0) return false;
    while (*got < size) {
        const ssize_t n = ::pread(fd_, out + *got, size - *got, static_cast<off_t>(*got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A short file is no error: the caller sees it as *got below size.
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace ov::lisp_files
