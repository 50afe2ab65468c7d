#pragma once
// Scan kernels for one chunk of a signed column: row lists or match bitmaps, plain or AVX2.

#include <cstdint>
#include <span>
#include <vector>

#include "orvadb/types.h"

namespace orvadb::detail {

// 0 plain loop, 1 direct vector compare, 2 bitmap then rows; any other value acts as 1.
enum class ScanKernel : std::uint8_t { scalar = 0, direct = 1, bitmap = 2 };

// True when this process runs the AVX2 kernels; decided once from the processor.
bool avx2_enabled();

// Appends base + i for every live slot i whose value compares true, ascending, after what out holds.
void scan_i64(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive, std::int64_t value,
              Compare compare, std::uint64_t base, std::vector<std::uint64_t>& out, ScanKernel kernel);

// Writes the chunk's match bitmap into words and returns its population; 0 and nothing written when words
// is shorter than ceil(values / 64).
std::uint64_t build_i64_bitmap(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive,
                               std::int64_t value, Compare compare, std::span<std::uint64_t> words);

// Writes base + i for every set bit i below rows to out, ascending; returns how many.
std::uint64_t materialize_i64_bitmap(std::span<const std::uint64_t> words, std::uint64_t rows, std::uint64_t base,
                                     std::uint64_t* out);

// The kernels by name, so tests can hold each to the plain loop on any processor.
void scalar_bitmap_scan(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive, std::int64_t value,
                        Compare compare, std::uint64_t base, std::vector<std::uint64_t>& out);
std::uint64_t scalar_build_bitmap(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive,
                                  std::int64_t value, Compare compare, std::span<std::uint64_t> words);

}  // namespace orvadb::detail
