/*
 * Turns an array of 64-byte records into one image, a 64-byte header followed by the raw records,
 * and opens such an image again without copying. encode checks the records if asked, fills the
 * header, copies the payload and writes the checksum last, because the checksum covers the rest.
 * decode_view goes through the header fields, the lengths, the checksum and the records in that
 * order, so later steps can rely on sizes already proven. The backend selects how the CRC and the
 * record check are computed, and the variants must give equal results, or images would not pass
 * between machines.
 */
#include "orvadb/spatial_codec.h"

#include <immintrin.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace wendrell::spatial {

namespace {

constexpr std::uint64_t kHeaderBytes = 64;
constexpr std::uint64_t kRecordBytes = 64;
// This is 2^58 - 2, the largest count for which count * 64 + 64 still fits in 64 bits; one more
// record would make the image size wrap to 0.
constexpr std::uint64_t kMaxRecords = 0x3FFFFFFFFFFFFFEull;
constexpr std::uint32_t kPolynomial = 0x82F63B78u;
constexpr char kFormatId[4] = {'O', 'V', 'R', '1'};
constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kWireFlags = 7;
constexpr std::uint64_t kChecksumOffset = 56;

constexpr std::array<std::uint32_t, 16> make_nibble_table() {
    std::array<std::uint32_t, 16> t{};
    for (std::uint32_t n = 0; n < 16; ++n) {
        std::uint32_t r = n;
        // Four single-bit steps of the reflected CRC, done ahead for each nibble. For n = 1 the
        // first step gives 0x82F63B78 and three plain shifts take it to 0x105EC76F; for n = 8 the
        // low bit arrives only at the last step, leaving the polynomial itself.
        for (int i = 0; i < 4; ++i) r = (r & 1) != 0 ? (r >> 1) ^ kPolynomial : r >> 1;
        t[n] = r;
    }
    return t;
}
constexpr std::array<std::uint32_t, 16> kCrcNibble = make_nibble_table();
static_assert(kCrcNibble[1] == 0x105EC76Fu && kCrcNibble[8] == 0x82F63B78u);

// Takes and returns the raw register; the inversions before and after belong to the callers, which
// lets a checksum continue over several ranges. Each byte is folded in as two nibbles, low one
// first, as the reflected bit order requires.
std::uint32_t crc_table_update(std::uint32_t r, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        r ^= p[i];
        r = (r >> 4) ^ kCrcNibble[r & 15];
        r = (r >> 4) ^ kCrcNibble[r & 15];
    }
    return r;
}

__attribute__((target("sse4.2"))) std::uint32_t crc_sse42_update(std::uint32_t r, const unsigned char* p,
                                                                 std::size_t n) {
    std::uint64_t c = r;
    while (n >= 16) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        c = _mm_crc32_u64(c, a);
        c = _mm_crc32_u64(c, b);
        p += 16;
        n -= 16;
    }
    if (n >= 8) {
        std::uint64_t a;
        std::memcpy(&a, p, 8);
        c = _mm_crc32_u64(c, a);
        p += 8;
        n -= 8;
    }
    // The 64-bit CRC instruction leaves the upper half of its result zero, so narrowing loses
    // nothing.
    auto r32 = static_cast<std::uint32_t>(c);
    if (n >= 4) {
        std::uint32_t a;
        std::memcpy(&a, p, 4);
        r32 = _mm_crc32_u32(r32, a);
        p += 4;
        n -= 4;
    }
    while (n > 0) {
        r32 = _mm_crc32_u8(r32, *p++);
        --n;
    }
    return r32;
}

Backend resolve(Backend b) { return b == Backend::automatic ? best_backend() : b; }

// A backend named by the caller is still checked against the processor, so asking for avx2 on a
// machine without SSE4.2 uses the table instead of raising an illegal instruction.
bool uses_sse42(Backend resolved) {
    return (resolved == Backend::sse42 || resolved == Backend::avx2) && has_x86_sse42();
}

std::uint32_t crc_update(std::uint32_t r, const unsigned char* p, std::size_t n, bool sse42) {
    return sse42 ? crc_sse42_update(r, p, n) : crc_table_update(r, p, n);
}

// CRC-32C of header bytes 0..55 continued over the records.
std::uint32_t image_crc(const unsigned char* image, std::uint64_t payload, bool sse42) {
    std::uint32_t r = crc_update(0xFFFFFFFFu, image, kChecksumOffset, sse42);
    // The raw register is passed on, so both ranges count as one continuous run. Bytes 56 to 63
    // are left out because the result is stored there.
    r = crc_update(r, image + kHeaderBytes, static_cast<std::size_t>(payload), sse42);
    return ~r;
}

template <class T>
T read_at(const unsigned char* p, std::size_t offset) {
    // Going through memcpy permits any alignment. The offset is not checked here, so callers
    // establish the length first.
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

template <class T>
void write_at(unsigned char* p, std::size_t offset, T v) {
    std::memcpy(p + offset, &v, sizeof v);
}

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("WENDRELL spatial codec: ") + what); }

bool validate_payload_scalar(const unsigned char* records, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        Record64 r;
        std::memcpy(&r, records + i * kRecordBytes, sizeof r);
        if (!valid_record(r)) return false;
    }
    return true;
}

// Has to accept exactly what valid_record accepts. The offsets 4, 16 and 56 are written out by
// hand and must follow any change to the layout of Record64.
__attribute__((target("avx2"))) bool validate_payload_avx2(const unsigned char* records, std::uint64_t count) {
    const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d largest = _mm256_set1_pd(DBL_MAX);
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* p = records + i * kRecordBytes;
        const __m256d box = _mm256_loadu_pd(reinterpret_cast<const double*>(p + 16));
        // Finite: |v| <= DBL_MAX, which NaN fails as an ordered compare.
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(box, abs_mask), largest, _CMP_LE_OQ);
        // (min_x, min_y) <= (max_x, max_y): compare against the box with its halves swapped.
        const __m256d ordered = _mm256_cmp_pd(box, _mm256_permute2f128_pd(box, box, 1), _CMP_LE_OQ);
        // Only the two low lanes of the ordering test mean min <= max; the upper two ask the
        // reverse. A box (1, 2, 5, 6) gives mask 0x3, and a single point gives 0xF, so the upper
        // bits are masked off.
        const int ok = (_mm256_movemask_pd(finite) & 0xF) == 0xF && (_mm256_movemask_pd(ordered) & 0x3) == 0x3;
        if (!ok || read_at<std::uint32_t>(p, 4) > 15 || read_at<std::uint64_t>(p, 56) != 0) return false;
    }
    return true;
}

}  // namespace

bool has_x86_avx2() {
    // The processor is asked on the first call only; initialisation of a local static is also
    // thread-safe.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool has_x86_sse42() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
}

Backend best_backend() {
    // The avx2 backend computes its checksum with the SSE4.2 instruction, so it needs both
    // features.
    if (has_x86_avx2() && has_x86_sse42()) return Backend::avx2;
    if (has_x86_sse42()) return Backend::sse42;
    return Backend::scalar;
}

const char* backend_name(Backend backend) {
    switch (backend) {
        case Backend::automatic: return "automatic";
        case Backend::scalar: return "scalar";
        case Backend::sse42: return "x86-sse4.2-crc";
        case Backend::avx2: return "x86-avx2+crc";
        case Backend::arm: return "arm-crc32+neon";
    }
    return "unknown";
}

bool wire_fast_path_supported() { return true; }

bool valid_record(const Record64& r) {
    // NaN fails the comparison and infinity exceeds DBL_MAX, so one test rejects both. Equal
    // minimum and maximum pass, which allows points and lines.
    const auto finite = [](double v) { return std::fabs(v) <= DBL_MAX; };
    return r.reserved == 0 && r.kind <= 15 && finite(r.min_x) && finite(r.min_y) && finite(r.max_x) &&
           finite(r.max_y) && r.min_x <= r.max_x && r.min_y <= r.max_y;
}

std::uint32_t crc32c(std::span<const std::byte> bytes, Backend backend) {
    // The same value the formula gives for no bytes, since ~0xFFFFFFFF is 0.
    if (bytes.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return ~crc_update(0xFFFFFFFFu, p, bytes.size(), uses_sse42(resolve(backend)));
}

Blob::Blob(std::uint64_t bytes) {
    if (bytes == 0) return;
    // Without this bound the rounding below could wrap to a tiny allocation.
    if (bytes > SIZE_MAX - 63) throw std::bad_alloc();
    // aligned_alloc is given a multiple of its alignment: 65 bytes become 128. The size field
    // keeps the requested 65.
    const std::size_t rounded = (static_cast<std::size_t>(bytes) + 63) & ~std::size_t{63};
    data = static_cast<std::byte*>(std::aligned_alloc(64, rounded));
    if (data == nullptr) throw std::bad_alloc();
    size = bytes;
}

Blob::Blob(Blob&& other) noexcept : data(other.data), size(other.size) {
    // The source gives up its pointer so that its destructor does not free the buffer a second
    // time.
    other.data = nullptr;
    other.size = 0;
}

Blob& Blob::operator=(Blob&& other) noexcept {
    if (this != &other) {
        std::free(data);
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }
    return *this;
}

Blob::~Blob() { std::free(data); }

Blob encode(std::span<const Record64> records, EncodeOptions options) {
    if (options.validate != 0) {
        for (const Record64& r : records) {
            if (!valid_record(r)) throw std::invalid_argument("WENDRELL spatial codec: invalid spatial record");
        }
    }
    const std::uint64_t count = records.size();
    if (count > kMaxRecords) throw std::length_error("WENDRELL spatial codec: too many records");
    const Backend backend = resolve(options.backend);
    const std::uint64_t payload = count * kRecordBytes;
    Blob blob(kHeaderBytes + payload);
    auto* image = reinterpret_cast<unsigned char*>(blob.data);
    std::memset(image, 0, kHeaderBytes);
    std::memcpy(image, kMagic, 8);
    std::memcpy(image + 8, kFormatId, 4);
    write_at<std::uint16_t>(image, 12, kVersion);
    write_at<std::uint16_t>(image, 14, kWireFlags);
    write_at<std::uint32_t>(image, 16, options.stamp);
    write_at<std::uint16_t>(image, 20, static_cast<std::uint16_t>(kHeaderBytes));
    write_at<std::uint16_t>(image, 22, static_cast<std::uint16_t>(kRecordBytes));
    write_at<std::uint64_t>(image, 24, count);
    write_at<std::uint64_t>(image, 32, options.user0);
    write_at<std::uint64_t>(image, 40, options.user1);
    write_at<std::uint64_t>(image, 48, payload);
    if (count != 0) std::memcpy(image + kHeaderBytes, records.data(), static_cast<std::size_t>(payload));
    // Written last, since it covers header bytes 0 to 55 and the payload. Storing it as 64 bits
    // leaves the upper half zero, which decode_view insists on.
    write_at<std::uint64_t>(image, kChecksumOffset, image_crc(image, payload, uses_sse42(backend)));
    return blob;
}

// The returned view points into the given bytes and owns nothing, so they must outlive it. Each
// failed check throws std::runtime_error.
View decode_view(std::span<const std::byte> bytes, DecodeOptions options) {
    if (bytes.size() < kHeaderBytes) fail("truncated header");
    const auto* image = reinterpret_cast<const unsigned char*>(bytes.data());
    if (std::memcmp(image, kMagic, 8) != 0) fail("bad magic");
    if (std::memcmp(image + 8, kFormatId, 4) != 0) fail("unsupported format id");
    if (read_at<std::uint16_t>(image, 12) != kVersion) fail("unsupported version");
    if (read_at<std::uint16_t>(image, 14) != kWireFlags) fail("unsupported wire flags");
    if (read_at<std::uint16_t>(image, 20) != kHeaderBytes || read_at<std::uint16_t>(image, 22) != kRecordBytes) {
        fail("invalid granule size");
    }
    const auto count = read_at<std::uint64_t>(image, 24);
    const auto payload = read_at<std::uint64_t>(image, 48);
    // The bound on count comes before the multiplication, which could otherwise wrap: 2^58 * 64 is
    // 0 in 64 bits and would match a payload length of 0.
    if (count >= (std::uint64_t{1} << 58) || count * kRecordBytes != payload) fail("payload length mismatch");
    // A count of 2^58 - 1 passes the check above with a payload of 2^64 - 64, and adding the
    // header would wrap to 0. The size must match exactly, so trailing bytes are refused as well.
    if (payload == UINT64_MAX - 63 || bytes.size() != payload + kHeaderBytes) fail("file length mismatch");
    const Backend backend = resolve(options.backend);
    if (options.verify_checksum != 0) {
        const auto stored = read_at<std::uint64_t>(image, kChecksumOffset);
        if (stored >> 32 != 0) fail("invalid checksum field");
        if (image_crc(image, payload, uses_sse42(backend)) != static_cast<std::uint32_t>(stored)) {
            fail("checksum mismatch");
        }
    }
    if (options.validate != 0) {
        // The vector check needs both the chosen backend and the processor's support; other cases
        // take the scalar loop.
        const bool ok = backend == Backend::avx2 && has_x86_avx2()
                            ? validate_payload_avx2(image + kHeaderBytes, count)
                            : validate_payload_scalar(image + kHeaderBytes, count);
        if (!ok) fail("invalid record payload");
    }
    View view;
    view.header = bytes.data();
    view.records = reinterpret_cast<const Record64*>(image + kHeaderBytes);
    view.count = count;
    view.backend = backend;
    view.file_bytes = bytes.size();
    view.record_count = count;
    return view;
}

}  // namespace wendrell::spatial
