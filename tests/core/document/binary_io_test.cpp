/*
 * Exercises the low-level reader and writer of the binary format by feeding them hand-made bytes
 * and checking values, counters and exact error texts. A writer sends fields to a stream or a
 * memory sink, and a reader takes them back from a stream or a memory range in the same order,
 * since nothing in the bytes tells one field from the next. Both keep a byte count and can update
 * a running CRC held by the caller. Refusal tests also look at the counters, because where a
 * reader stopped shows which check fired first.
 */
#include "core/document/binary_io.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace ov::bin {
namespace {

// Gives an empty string when nothing is thrown, so a refusal that fails to happen shows up as a
// text mismatch. Only runtime errors are caught; another exception type escapes and fails the
// test.
template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// `remaining` is the declared payload, separate from what the stream really holds. Passing ~0
// takes that limit out of play, so a test can reach the checks behind it.
Reader readerOver(std::istream& in, std::uint64_t remaining, std::uint32_t* crc = nullptr) {
    return Reader{&in, remaining, crc, 0};
}

TEST(BinaryIoTest, ValuesRoundTripLittleEndian) {
    std::stringstream s;
    std::uint32_t wcrc = 0xFFFFFFFF;
    Writer w{&s, &wcrc, 0};
    w.le<std::uint16_t>(0x1234);
    w.le<std::uint32_t>(0xA1B2C3D4);
    w.le<std::uint64_t>(0x0102030405060708ull);
    writeDouble(w, -0.0);
    writePoint(w, {1.5, -2.25});
    w.str("héllo", kMaxString);
    w.str("", kMaxString);
    // The total is 52: three integers, a double, a point of two doubles, then two strings with a
    // 4-byte length each. "héllo" counts 6 because its é takes two bytes in UTF-8.
    EXPECT_EQ(w.written, 2u + 4 + 8 + 8 + 16 + 4 + 6 + 4);
    const std::string bytes = s.str();
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x34\x12\xD4\xC3\xB2\xA1", 6));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));  // the empty string is just its length
    // The complement of the register is the standard CRC-32 of the bytes.
    EXPECT_EQ(~wcrc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));

    std::uint32_t rcrc = 0xFFFFFFFF;
    Reader r = readerOver(s, ~0ull, &rcrc);
    EXPECT_EQ(r.le<std::uint16_t>(), 0x1234);
    EXPECT_EQ(r.le<std::uint32_t>(), 0xA1B2C3D4u);
    EXPECT_EQ(r.le<std::uint64_t>(), 0x0102030405060708ull);
    const double z = readDouble(r);
    // Zero and minus zero compare equal, so only the sign bit shows that the exact double came
    // back.
    EXPECT_TRUE(z == 0.0 && std::signbit(z));
    EXPECT_EQ(readPoint(r), (Vec2{1.5, -2.25}));
    EXPECT_EQ(r.str(kMaxString), "héllo");
    EXPECT_EQ(r.str(kMaxString), "");
    EXPECT_EQ(r.consumed, w.written);
    EXPECT_EQ(rcrc, wcrc);
}

TEST(BinaryIoTest, ReaderRefusals) {
    std::istringstream three("abc");
    Reader r = readerOver(three, 3);
    EXPECT_EQ(errorOf([&] { r.le<std::uint32_t>(); }), "binary record exceeds declared payload");
    EXPECT_EQ(three.tellg(), 0);  // nothing was read
    char none;
    r.remaining = 0;
    // A read of zero bytes passes even with nothing remaining, so empty fields at the very end of
    // a payload are fine.
    EXPECT_NO_THROW(r.bytes(&none, 0));

    std::istringstream two("ab");
    Reader big = readerOver(two, ~0ull);
    EXPECT_EQ(errorOf([&] { big.le<std::uint32_t>(); }), "truncated binary input");
    EXPECT_EQ(big.consumed, 0u);

    // A string of exactly the maximum length is read; one byte more is refused before its bytes.
    std::string payload(
        "\x05\x00\x00\x00"
        "abcde",
        9);
    std::istringstream exact(payload);
    Reader re = readerOver(exact, ~0ull);
    EXPECT_EQ(re.str(5), "abcde");
    std::istringstream over(payload);
    Reader ro = readerOver(over, ~0ull);
    EXPECT_EQ(errorOf([&] { ro.str(4); }), "invalid binary string length");
    EXPECT_EQ(ro.consumed, 4u);
    // A length the payload cannot hold is refused without allocating it.
    std::istringstream huge(std::string("\x00\x00\x00\x01", 4));
    // The length bytes read as 16,777,216, while only 96 of the 100 payload bytes are left after
    // them.
    Reader rh = readerOver(huge, 100);
    EXPECT_EQ(errorOf([&] { rh.str(kMaxString); }), "binary record exceeds declared payload");
}

TEST(BinaryIoTest, SkipConsumesInChunksAndKeepsTheCrc) {
    const std::string data(10000, 'x');
    std::istringstream in(data);
    std::uint32_t crc = 0xFFFFFFFF;
    Reader r = readerOver(in, ~0ull, &crc);
    r.skip(10000);
    EXPECT_EQ(r.consumed, 10000u);
    EXPECT_EQ(~crc, crc32(0, reinterpret_cast<const Bytef*>(data.data()), 10000));
    std::istringstream short_(data);
    Reader rs = readerOver(short_, 5000);
    EXPECT_EQ(errorOf([&] { rs.skip(10000); }), "binary record exceeds declared payload");
    // Of the 5000 bytes allowed, 904 are left after a chunk of 4096, so the next chunk is refused
    // whole instead of being partly consumed.
    EXPECT_EQ(rs.consumed, 4096u);  // the first chunk fitted
}

TEST(BinaryIoTest, WriterRefusals) {
    std::ostringstream s;
    Writer w{&s, nullptr, 0};
    EXPECT_EQ(errorOf([&] { w.str("abcdef", 5); }), "binary string too large");
    // The length is checked before the prefix goes out, so a refused string leaves no stray bytes.
    EXPECT_EQ(w.written, 0u);
    s.setstate(std::ios::badbit);
    EXPECT_EQ(errorOf([&] { w.le<std::uint32_t>(1); }), "binary write failed");
    EXPECT_EQ(w.written, 0u);
}

TEST(BinaryIoTest, RecordBounds) {
    std::istringstream in(std::string(64, '\0'));
    Reader r = readerOver(in, ~0ull);
    // The record starts at 100 and is 20 long, so at 118 two bytes are left: asking for 4 fails
    // and asking for 2 just fits.
    r.consumed = 118;
    EXPECT_EQ(errorOf([&] { requireRecord(r, 100, 20, 4); }), "invalid OVBIN06 record length");
    EXPECT_NO_THROW(requireRecord(r, 100, 20, 2));
    // One byte past the end at 120, even a request for nothing is refused.
    r.consumed = 121;
    EXPECT_EQ(errorOf([&] { requireRecord(r, 100, 20, 0); }), "invalid OVBIN06 record length");

    // A string whose length fits the field but whose bytes run past the record end.
    std::istringstream rec(
        std::string("\x08\x00\x00\x00"
                    "abcdefgh",
                    12));
    Reader rr = readerOver(rec, ~0ull);
    // The prefix and its 8 bytes need 12, but the record ends at 10. The case below needs exactly
    // 7 of 7 and passes.
    EXPECT_EQ(errorOf([&] { readRecordString(rr, 0, 10); }), "invalid OVBIN06 record length");
    EXPECT_EQ(rr.consumed, 4u);
    std::istringstream ok(
        std::string("\x03\x00\x00\x00"
                    "abc",
                    7));
    Reader rk = readerOver(ok, ~0ull);
    EXPECT_EQ(readRecordString(rk, 0, 7), "abc");
    std::istringstream big(std::string("\x01\x00\x00\x01", 4));
    Reader rb = readerOver(big, ~0ull);
    // The record end is set as far out as it goes, so the length of 16,777,217 is itself what gets
    // refused.
    EXPECT_EQ(errorOf([&] { readRecordString(rb, 0, 0xFFFFFFFF); }), "invalid OVBIN06 string length");
}

// A sink keeps every byte appended through its growth steps, fields and bulk points alike, and gives back the
// content alone; a memory reader reads the same values back, points in bulk too.
TEST(BinaryIoTest, SinkGrowsKeepingItsContentAndAMemoryReaderReadsItBack) {
    ByteSink sink;
    Writer w{nullptr, nullptr, 0, &sink};
    std::vector<Vec2> points;
    for (int i = 0; i < 3000; ++i) points.push_back({i * 0.5, -i * 0.25});
    for (std::uint32_t k = 0; k < 2000; ++k) {
        w.le<std::uint32_t>(k * 2654435761u);
        w.le<std::uint8_t>(static_cast<std::uint8_t>(k));
        if (k % 500 == 0) writePoints(w, points);  // a step larger than the room left
    }
    // Four bulk steps of 48,000 bytes and 2000 rounds of 5 bytes make 202,000 bytes. The count is
    // compared with the size of what the sink hands over, so spare capacity would show.
    const std::uint64_t written = w.written;
    const std::vector<unsigned char> bytes = sink.take();
    ASSERT_EQ(bytes.size(), written);
    EXPECT_EQ(sink.size, 0u);
    Reader r{nullptr, bytes.size(), nullptr, 0, bytes.data(), bytes.data() + bytes.size()};
    // Sized beforehand, because the number of points is not passed to the bulk read in any other
    // way.
    std::vector<Vec2> back(points.size());
    for (std::uint32_t k = 0; k < 2000; ++k) {
        ASSERT_EQ(r.le<std::uint32_t>(), k * 2654435761u) << k;
        ASSERT_EQ(r.le<std::uint8_t>(), static_cast<std::uint8_t>(k)) << k;
        if (k % 500 == 0) {
            readPoints(r, back);
            ASSERT_EQ(back, points) << k;
        }
    }
    EXPECT_EQ(r.remaining, 0u);
}

}  // namespace
}  // namespace ov::bin
