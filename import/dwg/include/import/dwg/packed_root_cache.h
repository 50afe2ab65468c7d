#pragma once
// The packed root records of the root spatial index as a cache file: its switch, its folder and name, and
// the checks a file image read back must pass before its records stand in for the roots.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "orvadb/spatial_codec.h"

namespace ov {

// Off only for ORVALINE_SPATIAL_CODEC_CACHE "0", "off", "OFF", "false" or "FALSE".
bool packedRootCacheEnabled();

// Exactly 16 lowercase hexadecimal digits.
std::string hex64(std::uint64_t value);

// "dwg_roots_ovr2_<hex64(key)>_r<count>.wendrell64".
std::string packedRootCacheName(std::uint64_t key, std::uint64_t count);

// What the cache folder may hold; past it the files read or written longest ago are removed.
inline constexpr std::uint64_t kPackedRootCacheBytes = std::uint64_t{256} << 20;
inline constexpr std::size_t kPackedRootCacheFiles = 256;

// This user's private cache folder (0700), made when missing; empty when none can be had.
std::optional<std::filesystem::path> packedRootCacheFolder();

// True when image is a sound packed root image for key and count: exactly (count + 1) x 64 bytes, the
// checksum and every record valid, the header's first user value key, format "OVR1" version 1, and the
// ordinal of record i equal to i. The bytes must be 8-byte aligned; *view then points into them.
bool checkPackedRootImage(std::span<const std::byte> image, std::uint64_t key, std::uint64_t count,
                          wendrell::spatial::View* view = nullptr);

}  // namespace ov
