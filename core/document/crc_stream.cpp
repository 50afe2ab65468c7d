/*
 * Computes CRC-32 values in bulk, over a memory range split among workers or over data passing
 * through a stream buffer. The sink folds each block as it passes it on; the source folds only
 * bytes its reader has taken. Both hold a reference to the caller's register and a plain pointer
 * to the underlying buffer, so these must outlive them. The stream classes keep the raw register,
 * while crc32Of and crc32Combine deal in finished CRCs.
 */
#include "crc_stream.h"

#include <algorithm>

#include "core/document/binary_io.h"

#include <zlib.h>

#include "util/workers/parallel_for.h"

namespace ov::bin {

namespace {
constexpr std::size_t kBlock = 1 << 16;
constexpr std::size_t kCrcPiece = std::size_t{4} << 20;
}  // namespace

std::uint32_t crc32Combine(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB) {
    return static_cast<std::uint32_t>(::crc32_combine64(a, b, static_cast<z_off64_t>(lengthOfB)));
}

std::uint32_t crc32Of(const unsigned char* data, std::size_t size) {
    // Rounds up: 9 MiB gives pieces of 4, 4 and 1 MiB. An empty range gives no pieces and the
    // result 0, the CRC of no data.
    const std::size_t pieces = (size + kCrcPiece - 1) / kCrcPiece;
    std::vector<std::uint32_t> crcs(pieces);
    parallelFor(pieces, bulkWorkers(), [&](std::size_t k) {
        const std::size_t from = k * kCrcPiece, n = std::min(kCrcPiece, size - from);
        // Each piece writes only its own slot, so the workers need no lock. The inversion turns
        // the raw register into the finished CRC that combining expects.
        crcs[k] = ~crc32Update(0xFFFFFFFFu, data + from, n);
    });
    std::uint32_t crc = 0;
    for (std::size_t k = 0; k < pieces; ++k)
        crc = crc32Combine(crc, crcs[k], std::min(kCrcPiece, size - k * kCrcPiece));
    return crc;
}

CrcSink::CrcSink(std::streambuf* target, std::uint32_t& crc) : target_(target), crc_(crc), buffer_(kBlock) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool CrcSink::drain() {
    // The count must be taken before setp rewinds the write pointer. The bytes themselves stay in
    // the buffer for sputn.
    const std::streamsize n = pptr() - pbase();
    crc_ = crc32Update(crc_, pbase(), static_cast<std::uint64_t>(n));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return target_->sputn(buffer_.data(), n) == n;
}

CrcSink::int_type CrcSink::overflow(int_type ch) {
    if (!drain()) return traits_type::eof();
    // An end-of-file argument only asks for a flush, and returning it unchanged would signal
    // failure. Otherwise the drained buffer has room for the character.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

// Bytes still buffered are in neither the target nor the register, so the register is complete
// only after a sync.
int CrcSink::sync() { return drain() && target_->pubsync() == 0 ? 0 : -1; }

CrcSource::CrcSource(std::streambuf* source, std::uint64_t limit, std::uint32_t& crc)
    : source_(source), left_(limit), crc_(crc), buffer_(kBlock) {
    // An empty read area makes the first read call underflow.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    folded_ = buffer_.data();
}

// Folds from the last folded point to the read position, so calling it twice in a row adds nothing
// the second time.
void CrcSource::fold() {
    crc_ = crc32Update(crc_, folded_, static_cast<std::uint64_t>(gptr() - folded_));
    folded_ = gptr();
}

CrcSource::int_type CrcSource::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The old bytes must enter the register before the next block overwrites them.
    fold();
    // Never fetch past the limit: what follows it in the source is not ours to read.
    const std::streamsize want = static_cast<std::streamsize>(std::min<std::uint64_t>(left_, buffer_.size()));
    const std::streamsize got = want > 0 ? source_->sgetn(buffer_.data(), want) : 0;
    left_ -= static_cast<std::uint64_t>(got);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    folded_ = buffer_.data();
    return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

}  // namespace ov::bin
