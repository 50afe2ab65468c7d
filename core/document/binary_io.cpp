/*
 * Moves the primitive pieces of the binary format in and out while keeping byte counts, and the
 * CRC register where one is attached, in step with the data. A Reader works on a memory range or
 * on a stream and checks the declared payload before it takes bytes. Malformed or cut-off input
 * throws, so callers need not test each field. The record helpers add a narrower bound, the length
 * of a single record.
 */
#include "core/document/binary_io.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace ov::bin {

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::uint64_t n) {
    // zlib inverts the register on entry and exit; undo both so the caller keeps the raw register.
    auto* p = static_cast<const Bytef*>(data);
    // A raw register of 0xFFFFFFFF becomes 0 here, zlib's starting value. Callers start from
    // 0xFFFFFFFF and invert the last result to get the standard CRC, as crc32Of does.
    uLong c = ~crc & 0xFFFFFFFFu;
    while (n > 0) {
        // zlib takes a 32-bit length, so larger ranges go in steps of 1 GiB: 2.5 GiB takes three
        // calls.
        const uInt chunk = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
        c = ::crc32(c, p, chunk);
        p += chunk;
        n -= chunk;
    }
    return ~static_cast<std::uint32_t>(c);
}

void Reader::failOversized() { throw std::runtime_error("binary record exceeds declared payload"); }
void Reader::failTruncated() { throw std::runtime_error("truncated binary input"); }

void Reader::streamBytes(void* p, std::uint64_t n) {
    if (remaining < n) failOversized();
    if (n == 0) return;
    // Straight to the buffer: the stream's sentry costs more than a small field itself.
    const auto got = in->good() ? in->rdbuf()->sgetn(static_cast<char*>(p), static_cast<std::streamsize>(n)) : 0;
    if (static_cast<std::uint64_t>(got) != n) {
        // Reading through the buffer bypasses the stream's own bookkeeping, so its state must be
        // set by hand. The counters and the register move only after a complete read.
        in->setstate(std::ios::eofbit | std::ios::failbit);
        throw std::runtime_error("truncated binary input");
    }
    if (crc) *crc = crc32Update(*crc, p, n);
    remaining -= n;
    consumed += n;
}

void Reader::skipSlowly(std::uint64_t n) {
    // In memory the skip is a pointer move, bounded both by the declared payload and by the bytes
    // really present. On a stream the bytes are read and dropped, so an attached register still
    // covers them.
    if (at) {
        if (remaining < n) failOversized();
        if (static_cast<std::uint64_t>(end - at) < n) failTruncated();
        at += n;
        remaining -= n;
        consumed += n;
        return;
    }
    char scratch[4096];
    while (n > 0) {
        const std::uint64_t chunk = n < sizeof scratch ? n : sizeof scratch;
        bytes(scratch, chunk);
        n -= chunk;
    }
}

std::string Reader::str(std::uint32_t maxLength) {
    const std::uint32_t length = le<std::uint32_t>();
    if (length > maxLength) throw std::runtime_error("invalid binary string length");
    // Allocate only what the payload can still hold.
    if (remaining < length) throw std::runtime_error("binary record exceeds declared payload");
    std::string s(length, '\0');
    bytes(s.data(), length);
    return s;
}

void ByteSink::grow(std::size_t n) {
    // Doubling keeps repeated small writes cheap, while size + n guarantees room for one large
    // write. An empty sink asked for 10 bytes gets 4096; a full one of 4096 gets 8192 for 10 more,
    // or 14096 for 10000 more.
    decltype(bytes) room(std::max({2 * bytes.size(), size + n, std::size_t{4096}}));
    if (size != 0) std::memcpy(room.data(), bytes.data(), size);
    bytes.swap(room);
}

// Returns just the bytes written, without the spare room, and leaves the sink empty and ready for
// reuse.
std::vector<unsigned char> ByteSink::take() {
    std::vector<unsigned char> content(size);
    if (size != 0) std::memcpy(content.data(), bytes.data(), size);
    bytes = {};
    size = 0;
    return content;
}

void Writer::streamBytes(const void* p, std::uint64_t n) {
    const auto put =
        out->good() ? out->rdbuf()->sputn(static_cast<const char*>(p), static_cast<std::streamsize>(n)) : 0;
    if (static_cast<std::uint64_t>(put) != n) {
        out->setstate(std::ios::badbit);
        throw std::runtime_error("binary write failed");
    }
    if (crc) *crc = crc32Update(*crc, p, n);
    written += n;
}

void Writer::str(const std::string& s, std::uint32_t maxLength) {
    if (s.size() > maxLength) throw std::runtime_error("binary string too large");
    le<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    if (!s.empty()) bytes(s.data(), s.size());
}

// With start 100, length 20 and consumed 112, 12 bytes are used and 8 are left, so a need of 8
// passes and 9 throws. The first test must come first: past the record's end the unsigned
// subtraction below it would wrap to a huge value.
void requireRecord(const Reader& r, std::uint64_t recordStart, std::uint32_t recordLength, std::uint64_t need) {
    const std::uint64_t used = r.consumed - recordStart;
    if (recordLength < used) throw std::runtime_error("invalid OVBIN06 record length");
    const std::uint64_t left = recordStart + recordLength - r.consumed;
    if (left < need) throw std::runtime_error("invalid OVBIN06 record length");
}

std::string readRecordString(Reader& r, std::uint64_t recordStart, std::uint32_t recordLength) {
    requireRecord(r, recordStart, recordLength, 4);
    const std::uint32_t length = r.le<std::uint32_t>();
    if (length > kMaxString) throw std::runtime_error("invalid OVBIN06 string length");
    // The length comes from the input, so it is held against the rest of the record before the
    // string is allocated.
    requireRecord(r, recordStart, recordLength, length);
    std::string s(length, '\0');
    r.bytes(s.data(), length);
    return s;
}

}  // namespace ov::bin
