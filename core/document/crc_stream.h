#pragma once
// Stream buffers that fold the bytes passing through them into a CRC-32 register in large blocks. The
// native file sends its payload through them: one CRC step per block instead of one per field.

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <vector>

namespace ov::bin {

// The standard CRC-32 (zlib's) of a byte range, pieces on several threads, combined in order.
std::uint32_t crc32Of(const unsigned char* data, std::size_t size);
// The CRC-32 of a followed by b, from the two CRCs and b's length.
std::uint32_t crc32Combine(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB);

// Writes through to `target` in blocks; a failed block write makes the stream on top of it bad.
class CrcSink final : public std::streambuf {
public:
    CrcSink(std::streambuf* target, std::uint32_t& crc);

protected:
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    bool drain();

    std::streambuf* target_;
    std::uint32_t& crc_;
    std::vector<char> buffer_;
};

// Reads at most `limit` bytes from `source` in blocks. The register covers the bytes handed out so far once
// `fold` has been called.
class CrcSource final : public std::streambuf {
public:
    CrcSource(std::streambuf* source, std::uint64_t limit, std::uint32_t& crc);
    void fold();

protected:
    int_type underflow() override;

private:
    std::streambuf* source_;
    std::uint64_t left_;
    std::uint32_t& crc_;
    std::vector<char> buffer_;
    const char* folded_ = nullptr;  // bytes of the buffer before this point are in the register
};

}  // namespace ov::bin
