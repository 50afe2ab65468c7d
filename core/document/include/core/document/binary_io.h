#pragma once
// Bounded little-endian reader and writer over a byte stream, each keeping an optional running CRC-32 and
// a byte count. Every binary format of the system (native drawing file, revision state, artwork exchange)
// goes through them.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "core/geometry/types.h"

namespace ov::bin {

// The raw reflected CRC-32 register step (zlib polynomial); callers initialise and finish the register.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::uint64_t n);

inline constexpr std::uint32_t kMaxString = 16777216;

struct Reader {
    std::istream* in = nullptr;
    std::uint64_t remaining = 0;
    std::uint32_t* crc = nullptr;
    std::uint64_t consumed = 0;

    void bytes(void* p, std::uint64_t n);
    void skip(std::uint64_t n);
    template <class T>
    T le();
    std::string str(std::uint32_t maxLength);
};

struct Writer {
    std::ostream* out = nullptr;
    std::uint32_t* crc = nullptr;
    std::uint64_t written = 0;

    void bytes(const void* p, std::uint64_t n);
    template <class T>
    void le(T v);
    void str(const std::string& s, std::uint32_t maxLength);
};

extern template std::uint8_t Reader::le<std::uint8_t>();
extern template std::uint16_t Reader::le<std::uint16_t>();
extern template std::uint32_t Reader::le<std::uint32_t>();
extern template std::uint64_t Reader::le<std::uint64_t>();
extern template void Writer::le<std::uint8_t>(std::uint8_t);
extern template void Writer::le<std::uint16_t>(std::uint16_t);
extern template void Writer::le<std::uint32_t>(std::uint32_t);
extern template void Writer::le<std::uint64_t>(std::uint64_t);

// Doubles travel as their IEEE 754 bit patterns.
double readDouble(Reader& r);
void writeDouble(Writer& w, double v);
void writePoint(Writer& w, Vec2 p);

// Record bounds of the native file: the record that began at recordStart (a `consumed` value) and declared
// recordLength bytes must still hold `need` bytes at the reader's position.
void requireRecord(const Reader& r, std::uint64_t recordStart, std::uint32_t recordLength, std::uint64_t need);
std::string readRecordString(Reader& r, std::uint64_t recordStart, std::uint32_t recordLength);
Vec2 readPoint(Reader& r);

}  // namespace ov::bin
