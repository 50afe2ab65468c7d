#pragma once
// Bounded little-endian reader and writer over a byte stream, each keeping an optional running CRC-32 and
// a byte count. Every binary format of the system (native drawing file, revision state, artwork exchange)
// goes through them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/types.h"
#include "util/workers/bulk_memory.h"

namespace ov::bin {

// The raw reflected CRC-32 register step (zlib polynomial); callers initialise and finish the register.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::uint64_t n);

inline constexpr std::uint32_t kMaxString = 16777216;

// Whether the native drawing file can hold a text of that many bytes: it writes every text with kMaxString as
// its maximum. Importers set longer texts aside, with this reason, so that what they bring in can be saved.
inline constexpr bool fitsNativeString(std::uint64_t bytes) { return bytes <= kMaxString; }
inline constexpr const char* kTextTooLongForNativeFile = "text longer than the 16777216 bytes a drawing file holds";

// Reads from `in`, or, when `at` is set, straight from the memory [at, end) (no CRC then: callers check
// whole buffers at once). `remaining` is the declared bound, `end` what is really there: reading past the
// bound fails as an oversized record, past the bytes as truncated input.
struct Reader {
    std::istream* in = nullptr;
    std::uint64_t remaining = 0;
    std::uint32_t* crc = nullptr;
    std::uint64_t consumed = 0;
    const unsigned char* at = nullptr;
    const unsigned char* end = nullptr;

    void bytes(void* p, std::uint64_t n) {
        if (!at) return streamBytes(p, n);
        if (remaining < n) failOversized();
        if (static_cast<std::uint64_t>(end - at) < n) failTruncated();
        if (n != 0) std::memcpy(p, at, n);
        at += n;
        remaining -= n;
        consumed += n;
    }
    void skip(std::uint64_t n) {
        if (at && remaining >= n && static_cast<std::uint64_t>(end - at) >= n) {
            at += n;
            remaining -= n;
            consumed += n;
            return;
        }
        skipSlowly(n);
    }
    template <class T>
    T le() {
        if constexpr (std::endian::native == std::endian::little) {
            T v;  // one load: assembling the bytes one by one stalls on the copy just made
            bytes(&v, sizeof(T));
            return v;
        } else {
            unsigned char b[sizeof(T)];
            bytes(b, sizeof(T));
            T v = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(T{b[i]} << (8 * i));
            return v;
        }
    }
    std::string str(std::uint32_t maxLength);

private:
    void streamBytes(void* p, std::uint64_t n);
    void skipSlowly(std::uint64_t n);
    [[noreturn]] static void failOversized();
    [[noreturn]] static void failTruncated();
};

// Bytes in memory that grow in large steps, so appending a field is a bounds check and a copy. The first
// `size` bytes of `bytes` are the content; the room after them is not cleared, and growing copies the content
// alone once.
struct ByteSink {
    std::vector<unsigned char, UninitializedAllocator<unsigned char>> bytes;
    std::size_t size = 0;

    void append(const void* p, std::size_t n) {
        if (bytes.size() - size < n) grow(n);
        if (n != 0) std::memcpy(bytes.data() + size, p, n);
        size += n;
    }
    void grow(std::size_t n);
    // The content alone; the sink is empty afterwards.
    std::vector<unsigned char> take();
};

// Writes to `out`, or, when `memory` is set, appends to it (no CRC then: callers check whole buffers).
struct Writer {
    std::ostream* out = nullptr;
    std::uint32_t* crc = nullptr;
    std::uint64_t written = 0;
    ByteSink* memory = nullptr;

    void bytes(const void* p, std::uint64_t n) {
        if (!memory) return streamBytes(p, n);
        memory->append(p, static_cast<std::size_t>(n));
        written += n;
    }
    template <class T>
    void le(T v) {
        unsigned char b[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, sizeof(T));
    }
    void str(const std::string& s, std::uint32_t maxLength);

private:
    void streamBytes(const void* p, std::uint64_t n);
};

// Doubles travel as their IEEE 754 bit patterns.
inline double readDouble(Reader& r) { return std::bit_cast<double>(r.le<std::uint64_t>()); }
inline Vec2 readPoint(Reader& r) {
    const double x = readDouble(r);
    return {x, readDouble(r)};
}
// Points one after the other, as readPoint reads them.
inline void readPoints(Reader& r, std::span<Vec2> points) {
    if constexpr (std::endian::native == std::endian::little && sizeof(Vec2) == 16) {
        r.bytes(points.data(), points.size_bytes());
    } else {
        for (Vec2& p : points) p = readPoint(r);
    }
}
inline void writeDouble(Writer& w, double v) { w.le<std::uint64_t>(std::bit_cast<std::uint64_t>(v)); }
inline void writePoint(Writer& w, Vec2 p) {
    writeDouble(w, p.x);
    writeDouble(w, p.y);
}
// Points one after the other, as writePoint writes them.
inline void writePoints(Writer& w, std::span<const Vec2> points) {
    if constexpr (std::endian::native == std::endian::little && sizeof(Vec2) == 16) {
        w.bytes(points.data(), points.size_bytes());
    } else {
        for (const Vec2 p : points) writePoint(w, p);
    }
}

// Record bounds of the native file: the record that began at recordStart (a `consumed` value) and declared
// recordLength bytes must still hold `need` bytes at the reader's position.
void requireRecord(const Reader& r, std::uint64_t recordStart, std::uint32_t recordLength, std::uint64_t need);
std::string readRecordString(Reader& r, std::uint64_t recordStart, std::uint32_t recordLength);

}  // namespace ov::bin
