// The packed spatial record codec: CRC-32C against the published vectors on both paths, the image layout,
// every decode error with its trigger, record validation, back ends and the owned buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "orvadb/spatial_codec.h"

namespace wendrell::spatial {
namespace {

// A view without a copy, so the vector must outlive the span. A temporary vector will do only
// within the same full expression.
std::span<const std::byte> as_bytes(const std::vector<unsigned char>& v) {
    return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

// Turns the outcome of a call into text that can be compared: the exception's message, or a fixed
// marker when nothing was thrown.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Builds a record that passes validation: kind stays in 0..15 and each minimum is at most its
// maximum. Ordinal 2, for example, gives x from -3 to 6 and y from 2 to 4.
Record64 record(std::uint32_t ordinal) {
    Record64 r;
    r.ordinal = ordinal;
    r.kind = ordinal % 16;
    r.id = 1000 + ordinal;
    r.min_x = -1.5 * ordinal;
    r.min_y = 2.0;
    r.max_x = 3.0 * ordinal;
    r.max_y = 2.0 + ordinal;
    r.aux = ordinal + 1;
    return r;
}

// Copies the encoded bytes into a vector, so the result outlives the Blob and tests can alter
// single bytes. Under the default options an invalid record makes encode throw.
std::vector<unsigned char> image_of(const std::vector<Record64>& records, EncodeOptions options = {}) {
    Blob blob = encode(records, options);
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data);
    return std::vector<unsigned char>(p, p + blob.size);
}

TEST(SpatialCodec, Crc32cMatchesRfc3720VectorsOnEveryPath) {
    std::vector<unsigned char> zeros(32, 0), ones(32, 0xFF), up(32), down(32);
    std::iota(up.begin(), up.end(), 0);
    for (int i = 0; i < 32; ++i) down[i] = static_cast<unsigned char>(31 - i);
    const std::vector<unsigned char> pdu{0x01, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0,
                                         0x14, 0,    0, 0, 0, 0, 4, 0, 0, 0, 0, 0x14, 0, 0, 0, 0x18,
                                         0x28, 0,    0, 0, 0, 0, 0, 0, 2, 0, 0, 0,    0, 0, 0, 0};
    const std::string digits = "123456789";
    const std::vector<unsigned char> text(digits.begin(), digits.end());
    // All five values are passed whatever the processor is, so asking for a back end the machine
    // lacks must still give the right sum.
    for (Backend b : {Backend::automatic, Backend::scalar, Backend::sse42, Backend::avx2, Backend::arm}) {
        EXPECT_EQ(crc32c(as_bytes(zeros), b), 0x8A9136AAu);
        EXPECT_EQ(crc32c(as_bytes(ones), b), 0x62A8AB43u);
        EXPECT_EQ(crc32c(as_bytes(up), b), 0x46DD794Eu);
        EXPECT_EQ(crc32c(as_bytes(down), b), 0x113FDB5Cu);
        EXPECT_EQ(crc32c(as_bytes(pdu), b), 0xD9963A56u);
        EXPECT_EQ(crc32c(as_bytes(text), b), 0xE3069283u);
        // No input gives 0, because the all-ones start value and the final inversion cancel out.
        EXPECT_EQ(crc32c({}, b), 0u);
    }
}

TEST(SpatialCodec, TableAndInstructionPathsAgreeForEveryLength) {
    std::vector<unsigned char> data(1100);
    // As 131 is odd, the pattern takes 256 different values before it repeats, so skipped or
    // swapped bytes are likely to change the sum.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    for (std::size_t offset : {0, 1, 3}) {
        // Steps through every length up to 130, then in strides of 97 to save time. The offsets
        // move the start away from the buffer's own alignment, and the loop condition keeps offset
        // plus length inside the buffer.
        for (std::size_t n = 0; n + offset <= data.size(); n += n < 130 ? 1 : 97) {
            const std::span<const std::byte> s(reinterpret_cast<const std::byte*>(data.data()) + offset, n);
            ASSERT_EQ(crc32c(s, Backend::scalar), crc32c(s, Backend::sse42)) << n;
            ASSERT_EQ(crc32c(s, Backend::scalar), crc32c(s, Backend::avx2)) << n;
        }
    }
}

TEST(SpatialCodec, ImageLayoutAndRoundTrip) {
    std::vector<Record64> records;
    for (std::uint32_t i = 0; i < 5; ++i) records.push_back(record(i));
    // The first three options differ from each other, so fields written in the wrong place show
    // up. They are expected back at bytes 32, 40 and 16 in that order.
    const auto image = image_of(records, {11, 22, 20260915, Backend::automatic, 1});
    ASSERT_EQ(image.size(), 64u + 5 * 64);
    EXPECT_EQ(std::memcmp(image.data(), "WENDRELLOVR1", 12), 0);
    const auto word16 = [&](std::size_t at) { return std::uint16_t(image[at] | image[at + 1] << 8); };
    // Copying avoids a misaligned read but takes the bytes in host order, so these checks expect a
    // little-endian machine.
    const auto word64 = [&](std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, image.data() + at, 8);
        return v;
    };
    EXPECT_EQ(word16(12), 1);
    EXPECT_EQ(word16(14), 7);
    // Only the low four bytes belong to this field. The upper half of the word holds the two
    // 16-bit sizes at bytes 20 and 22, hence the mask.
    EXPECT_EQ(word64(16) & 0xFFFFFFFF, 20260915u);
    EXPECT_EQ(word16(20), 64);
    EXPECT_EQ(word16(22), 64);
    EXPECT_EQ(word64(24), 5u);
    EXPECT_EQ(word64(32), 11u);
    EXPECT_EQ(word64(40), 22u);
    EXPECT_EQ(word64(48), 320u);
    // The checksum covers the header up to byte 56 and everything from byte 64 on, leaving out its
    // own eight bytes. Comparing the whole 64-bit word also requires the upper half to be zero.
    std::vector<unsigned char> covered(image.begin(), image.begin() + 56);
    covered.insert(covered.end(), image.begin() + 64, image.end());
    EXPECT_EQ(word64(56), crc32c(as_bytes(covered), Backend::scalar));

    for (Backend b : {Backend::automatic, Backend::scalar, Backend::sse42, Backend::avx2, Backend::arm}) {
        Blob copy(image.size());
        std::memcpy(copy.data, image.data(), image.size());
        // The view points into the caller's bytes, as the header and records checks show, so copy
        // has to outlive v.
        const View v = decode_view(copy.bytes(), {b, 1, 1});
        ASSERT_EQ(v.count, 5u);
        EXPECT_EQ(v.record_count, 5u);
        EXPECT_EQ(v.file_bytes, image.size());
        EXPECT_EQ(v.header, copy.data);
        EXPECT_EQ(static_cast<const void*>(v.records), static_cast<const void*>(copy.data + 64));
        // Automatic is reported as the back end it resolved to, while an explicit choice is
        // reported as it was given.
        EXPECT_EQ(v.backend, b == Backend::automatic ? best_backend() : b);
        EXPECT_EQ(std::memcmp(v.records, records.data(), 5 * 64), 0);
    }
}

TEST(SpatialCodec, EmptyImage) {
    const auto image = image_of({});
    ASSERT_EQ(image.size(), 64u);
    std::uint64_t checksum;
    std::memcpy(&checksum, image.data() + 56, 8);
    EXPECT_EQ(checksum,
              crc32c(as_bytes(std::vector<unsigned char>(image.begin(), image.begin() + 56)), Backend::scalar));
    EXPECT_EQ(decode_view(as_bytes(image), {}).count, 0u);
}

TEST(SpatialCodec, EveryDecodeErrorWithItsTrigger) {
    // A valid image of 64 + 2 * 64 = 192 bytes. The cases below alter it without recomputing the
    // checksum, so a message about a header field also proves that this field is checked before
    // the checksum.
    const auto good = image_of({record(1), record(2)});
    const auto patched = [&](std::size_t at, std::vector<unsigned char> bytes) {
        auto v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
        return v;
    };
    const auto with_word = [&](std::size_t at, std::uint64_t w) {
        auto v = good;
        std::memcpy(v.data() + at, &w, 8);
        return v;
    };
    const auto decode = [](const std::vector<unsigned char>& v, DecodeOptions o = {}) {
        return error_of([&] { decode_view(as_bytes(v), o); });
    };
    const std::string p = "WENDRELL spatial codec: ";
    EXPECT_EQ(decode(std::vector<unsigned char>(good.begin(), good.begin() + 63)), p + "truncated header");
    EXPECT_EQ(decode(patched(0, {'X'})), p + "bad magic");
    // The first eight bytes and the four after them are told apart: damage at byte 0 is a bad
    // magic, damage at byte 8 an unsupported format id.
    EXPECT_EQ(decode(patched(8, {'O', 'V', 'R', '2'})), p + "unsupported format id");
    EXPECT_EQ(decode(patched(12, {2, 0})), p + "unsupported version");
    EXPECT_EQ(decode(patched(14, {6, 0})), p + "unsupported wire flags");
    EXPECT_EQ(decode(patched(20, {32, 0})), p + "invalid granule size");
    EXPECT_EQ(decode(patched(22, {128, 0})), p + "invalid granule size");
    // Three records would need 192 payload bytes, but the header still says 128.
    EXPECT_EQ(decode(with_word(24, 3)), p + "payload length mismatch");
    EXPECT_EQ(decode(with_word(24, std::uint64_t{1} << 58)), p + "payload length mismatch");
    auto longer = good;
    longer.push_back(0);
    EXPECT_EQ(decode(longer), p + "file length mismatch");
    EXPECT_EQ(decode(std::vector<unsigned char>(good.begin(), good.end() - 1)), p + "file length mismatch");
    {
        // count * 64 is 2^64 - 64 exactly: the length check must not wrap.
        auto v = with_word(24, 0x3FFFFFFFFFFFFFFull);
        // Count and payload now agree, so only the comparison with the file length can refuse the
        // image. Adding the 64-byte header to this payload would wrap to 0.
        std::uint64_t payload = UINT64_MAX - 63;
        std::memcpy(v.data() + 48, &payload, 8);
        EXPECT_EQ(decode(v), p + "file length mismatch") << "a payload of 2^64 - 64 bytes is refused before adding";
        // One record more makes count * 64 exactly 2^64, which wraps to 0 in 64 bits, and the
        // payload field no longer matches the count.
        v = with_word(24, std::uint64_t{1} << 58);
        std::memcpy(v.data() + 48, &payload, 8);
        EXPECT_EQ(decode(v), p + "payload length mismatch");
    }
    auto high = good;
    // Byte 60 is the lowest byte of the checksum field's upper half, which a 32-bit sum leaves at
    // zero. With the checksum option off, the field is not looked at.
    high[60] = 1;
    EXPECT_EQ(decode(high), p + "invalid checksum field");
    EXPECT_EQ(decode(high, {Backend::automatic, 0, 1}), "<no error>");
    // These bytes lie in header fields without a check of their own and at both ends of the
    // payload, so the checksum has to catch the change. With both checks off, the same image
    // decodes.
    for (std::size_t at :
         {std::size_t{16}, std::size_t{19}, std::size_t{33}, std::size_t{47}, std::size_t{64}, good.size() - 1}) {
        auto v = good;
        v[at] ^= 0x01;
        EXPECT_EQ(decode(v), p + "checksum mismatch") << at;
        EXPECT_EQ(decode(v, {Backend::scalar, 0, 0}), "<no error>");
    }
}

TEST(SpatialCodec, RecordValidation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Six copies of a valid record, each then broken in one way: reversed x, kind just past 15,
    // nonzero reserved field, NaN, infinity, reversed y.
    std::vector<Record64> bad(6, record(3));
    bad[0].min_x = 2;
    bad[0].max_x = 1;
    bad[1].kind = 16;
    bad[2].reserved = 1;
    bad[3].min_y = nan;
    bad[4].max_x = inf;
    bad[5].min_y = 9;
    bad[5].max_y = 8;
    const std::string p = "WENDRELL spatial codec: ";
    for (const Record64& r : bad) {
        EXPECT_FALSE(valid_record(r));
        EXPECT_EQ(error_of([&] { encode(std::span<const Record64>(&r, 1), {}); }), p + "invalid spatial record");
        // The last option set to 0 lets the encoder write the bad record, so the decoder can be
        // tested on it. A valid record comes first, which shows that validation goes past the
        // first one.
        const auto image = image_of({record(0), r}, {0, 0, 0, Backend::automatic, 0});
        for (Backend b : {Backend::scalar, Backend::avx2}) {
            EXPECT_EQ(error_of([&] { decode_view(as_bytes(image), {b, 1, 1}); }), p + "invalid record payload");
            EXPECT_EQ(error_of([&] { decode_view(as_bytes(image), {b, 1, 0}); }), "<no error>");
        }
    }
    Record64 point = record(4);
    // A box without area is valid: minimum and maximum may be equal, also when both are negative
    // zero.
    point.min_x = point.max_x = 5;
    point.min_y = point.max_y = -0.0;
    EXPECT_TRUE(valid_record(point));
    Record64 largest = record(5);
    // Both bounds are finite, but their difference overflows to infinity, so a validator that
    // tested the width instead of the bounds would refuse this record.
    largest.min_x = -std::numeric_limits<double>::max();
    largest.max_x = std::numeric_limits<double>::max();
    const auto image = image_of({point, largest});
    EXPECT_EQ(decode_view(as_bytes(image), {Backend::avx2, 1, 1}).count, 2u);
}

TEST(SpatialCodec, TooManyRecords) {
    // The count is refused before anything is read or allocated.
    const Record64 one = record(1);
    // The span claims 2^58 - 1 records but only one exists, so reading a second would leave the
    // object. The payload would be 2^64 - 64 bytes, and with the header the total would wrap to 0.
    const std::span<const Record64> huge(&one, static_cast<std::size_t>(0x3FFFFFFFFFFFFFFull));
    EXPECT_EQ(error_of([&] {
                  encode(huge, {0, 0, 0, Backend::automatic, 0});
              }),
              "WENDRELL spatial codec: too many records");
    // The message alone does not show the exception's type, so that is checked separately.
    EXPECT_THROW(encode(huge, {0, 0, 0, Backend::automatic, 0}), std::length_error);
}

TEST(SpatialCodec, BackendsAndBlob) {
    EXPECT_STREQ(backend_name(Backend::automatic), "automatic");
    EXPECT_STREQ(backend_name(Backend::scalar), "scalar");
    EXPECT_STREQ(backend_name(Backend::sse42), "x86-sse4.2-crc");
    EXPECT_STREQ(backend_name(Backend::avx2), "x86-avx2+crc");
    EXPECT_STREQ(backend_name(Backend::arm), "arm-crc32+neon");
    EXPECT_STREQ(backend_name(static_cast<Backend>(5)), "unknown");
    const Backend best = best_backend();
    EXPECT_NE(best, Backend::automatic);
    EXPECT_NE(best, Backend::arm);
    // AVX2 is chosen only when the SSE4.2 flag is set too, and whenever both are set.
    EXPECT_EQ(best == Backend::avx2, has_x86_avx2() && has_x86_sse42());
    EXPECT_TRUE(wire_fast_path_supported());

    // The back end must not affect the output: the images are equal byte for byte, checksum
    // included.
    const auto sse_image = image_of({record(7)}, {0, 0, 0, Backend::sse42, 1});
    EXPECT_EQ(sse_image, image_of({record(7)}, {0, 0, 0, Backend::scalar, 1}));

    Blob a(100);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data) % 64, 0u);
    std::byte* held = a.data;
    // A move hands over the pointer and leaves the source null and empty, so two objects never
    // hold the same buffer.
    Blob b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(b.data, held);
    Blob c(10);
    c = std::move(b);
    EXPECT_EQ(c.data, held);
    EXPECT_EQ(c.size, 100u);
    Blob& alias = c;
    // Moving an object onto itself must keep its buffer. An assignment that released its own
    // memory first would lose it here.
    c = std::move(alias);
    EXPECT_EQ(c.data, held);
    EXPECT_EQ(Blob(0).data, nullptr);
}

}  // namespace
}  // namespace wendrell::spatial
