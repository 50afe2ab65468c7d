#include "pdf_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "core/document/staged_file.h"

namespace ov::pdf {

namespace {

constexpr std::size_t kOutputBuffer = 1 << 18;
constexpr std::size_t kChunk = 65536;
constexpr std::uint64_t kLargestXrefOffset = 9999999999ull;

// Closes a file descriptor when it goes.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Releases the deflate encoder on every path.
struct DeflateGuard {
    z_stream* stream = nullptr;
    ~DeflateGuard() {
        if (stream) deflateEnd(stream);
    }
};

}  // namespace

PdfOutput::PdfOutput(int fd) : fd_(fd) {
    try {
        buffer_.resize(kOutputBuffer);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

PdfOutput::~PdfOutput() {
    if (fd_ >= 0) ::close(fd_);
}

bool PdfOutput::drain() {
    const char* p = buffer_.data();
    std::size_t n = used_;
    while (n > 0) {
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            failed_ = true;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
        written_ += static_cast<std::uint64_t>(k);
    }
    used_ = 0;
    return true;
}

void PdfOutput::write(const void* data, std::size_t size) {
    if (failed_ || size == 0) return;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (used_ == buffer_.size() && !drain()) return;
        const std::size_t take = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
    }
}

PdfOutput& PdfOutput::operator<<(std::uint64_t value) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    write(text, static_cast<std::size_t>(r.ptr - text));
    return *this;
}

bool PdfOutput::tell(std::uint64_t& offset) const {
    if (failed_) return false;
    offset = written_ + used_;
    return true;
}

bool PdfOutput::flushAndSync() {
    if (failed_ || !drain()) return false;
    if (::fsync(fd_) != 0) {
        error_ = errno;
        failed_ = true;
        return false;
    }
    return true;
}

std::string PdfOutput::failure(const char* words) const { return failureOf(words, error_ != 0 ? error_ : EIO); }

bool PdfOutput::close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) == 0;
}

std::uint64_t position(const PdfOutput& out) {
    std::uint64_t offset = 0;
    if (!out.tell(offset)) throw std::runtime_error(out.failure("PDF output seek failed"));
    if (offset > kLargestXrefOffset) throw std::runtime_error("PDF exceeds classic xref address limit");
    return offset;
}

void ObjectOffsets::start(PdfOutput& out, std::uint32_t number) {
    if (number == 0 || number >= offsets_.size() || offsets_[number] != 0)
        throw std::runtime_error("duplicate/out-of-range PDF object");
    offsets_[number] = position(out);
    out << std::uint64_t(number) << " 0 obj\n";
}

std::uint64_t streamContent(PdfOutput& out, const std::filesystem::path& spool, bool& flag, std::string_view prefix,
                            std::string_view suffix) {
    FdCloser file{::open(spool.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw std::runtime_error("cannot open PDF resource spool");

    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("PDF Flate encoder initialization failed");
    DeflateGuard guard{&z};
    flag = true;

    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    std::uint64_t total = 0;

    // One encoder call with a fresh output buffer; what it produced goes to the output at once.
    auto step = [&](int flush) {
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int rc = deflate(&z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("PDF Flate encoding failed");
        const std::size_t produced = output.size() - z.avail_out;
        out.write(output.data(), produced);
        if (out.failed()) throw std::runtime_error(out.failure("PDF stream write failed"));
        total += produced;
        return rc;
    };
    auto feed = [&](const unsigned char* data, std::size_t size) {
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(size);
        while (z.avail_in > 0) step(Z_NO_FLUSH);
    };
    auto feedText = [&](std::string_view text) {
        for (std::size_t at = 0; at < text.size(); at += kChunk)
            feed(reinterpret_cast<const unsigned char*>(text.data()) + at, std::min(kChunk, text.size() - at));
    };

    feedText(prefix);
    for (;;) {
        const ssize_t got = ::read(file.fd, input.data(), input.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("PDF resource spool read error");
        }
        if (got == 0) break;
        feed(input.data(), static_cast<std::size_t>(got));
    }
    feedText(suffix);
    z.next_in = nullptr;
    z.avail_in = 0;
    while (step(Z_FINISH) != Z_STREAM_END) {
    }
    if (out.failed()) throw std::runtime_error(out.failure("PDF content stream write failed"));
    return total;
}

std::string fixed(double value, int decimals) {
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) throw std::runtime_error("PDF number cannot be written");
    return std::string(text, r.ptr);
}

}  // namespace ov::pdf
