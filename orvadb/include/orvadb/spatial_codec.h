#pragma once
// Packs fixed-size spatial records into one self-checking image (64-byte header, 64-byte records,
// CRC-32C) and views such an image again in place.

#include <cstddef>
#include <cstdint>
#include <span>

namespace wendrell::spatial {

inline constexpr char kMagic[9] = "WENDRELL";

struct Record64 {
    std::uint32_t ordinal = 0;
    std::uint32_t kind = 0;  // 0..15 when validated
    std::uint64_t id = 0;
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
    std::uint64_t aux = 0;
    std::uint64_t reserved = 0;  // 0 when validated
};
static_assert(sizeof(Record64) == 64);

enum class Backend : std::uint8_t { automatic = 0, scalar = 1, sse42 = 2, avx2 = 3, arm = 4 };

struct EncodeOptions {
    std::uint64_t user0 = 0;
    std::uint64_t user1 = 0;
    std::uint32_t stamp = 0;
    Backend backend = Backend::automatic;
    std::uint8_t validate = 1;
};

struct DecodeOptions {
    Backend backend = Backend::automatic;
    std::uint8_t verify_checksum = 1;
    std::uint8_t validate = 1;
};

// An owned image, 64-byte aligned; move-only.
struct Blob {
    std::byte* data = nullptr;
    std::uint64_t size = 0;

    Blob() = default;
    explicit Blob(std::uint64_t bytes);
    Blob(Blob&& other) noexcept;
    Blob& operator=(Blob&& other) noexcept;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob();

    std::span<const std::byte> bytes() const { return {data, static_cast<std::size_t>(size)}; }
};

// Points into the caller's bytes; valid while they are.
struct View {
    const std::byte* header = nullptr;
    const Record64* records = nullptr;
    std::uint64_t count = 0;
    Backend backend = Backend::scalar;
    std::uint64_t file_bytes = 0;
    std::uint64_t record_count = 0;

    std::span<const Record64> span() const { return {records, static_cast<std::size_t>(count)}; }
};

Blob encode(std::span<const Record64> records, EncodeOptions options);
View decode_view(std::span<const std::byte> bytes, DecodeOptions options);
std::uint32_t crc32c(std::span<const std::byte> bytes, Backend backend);
Backend best_backend();
const char* backend_name(Backend backend);
bool wire_fast_path_supported();
bool has_x86_avx2();
bool has_x86_sse42();

// One record's validity: reserved 0, kind at most 15, finite box with min <= max on both axes.
bool valid_record(const Record64& record);

}  // namespace wendrell::spatial
