/*
 * Finds the live cells of a 64-bit integer chunk that equal, exceed or fall below a value, and
 * reports them as ascending row numbers, base plus position. scan_i64() picks a kernel: one that
 * tests cells singly, one that tests four at a time with AVX2, or one that first builds a bitmap
 * and then expands it. build_i64_bitmap() and materialize_i64_bitmap() offer the two bitmap stages
 * separately, with bit i % 64 of word i / 64 standing for cell i. The alive span must be at least
 * as long as the values, since it is indexed without a check.
 */
#include "scan.h"

#include <immintrin.h>

#include <bit>

#include "orvadb/database.h"

namespace orvadb::detail {

namespace {

inline bool matches(std::int64_t cell, std::int64_t value, Compare compare) {
    switch (compare) {
        case Compare::equal: return cell == value;
        case Compare::greater: return cell > value;
        // Any Compare other than equal or greater means less, here and in compare_mask(), so a new
        // enumerator needs a case in both.
        default: return cell < value;
    }
}

void scalar_scan(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive, std::int64_t value,
                 Compare compare, std::uint64_t base, std::vector<std::uint64_t>& out) {
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (alive[i] != 0 && matches(values[i], value, compare)) out.push_back(base + i);
    }
}

// Writes the set bits of the chunk's bitmap (at most 64 words, n slots) as rows into out's tail.
void bitmap_rows(const std::uint64_t* words, std::size_t n, std::uint64_t total, std::uint64_t base,
                 std::vector<std::uint64_t>& out) {
    std::size_t at = out.size();
    // Grown once and then filled by index, so total must be the exact number of set bits; a lower
    // figure would make the loop write past the end.
    out.resize(at + total);
    const std::size_t w_count = (n + 63) / 64;
    for (std::size_t w = 0; w < w_count; ++w) {
        std::uint64_t word = words[w];
        if (word == 0) continue;
        // For n = 70 the last word keeps 6 bits. When n is a multiple of 64 the mask would be 0
        // and drop a full word, hence the guard.
        if (w + 1 == w_count && n % 64 != 0) word &= (std::uint64_t{1} << (n % 64)) - 1;
        while (word != 0) {
            // With base 1000, w = 1 and bits 0 and 2 set, this writes rows 1064 and 1066; the next
            // line clears the lowest set bit.
            out[at++] = base + 64 * w + static_cast<std::uint64_t>(std::countr_zero(word));
            word &= word - 1;
        }
    }
}

// Returns one bit per cell, cell 0 in bit 0: cells 5, 7, 9, 2 compared as greater than 6 give
// 0b0110.
__attribute__((target("avx2"))) inline unsigned compare_mask(__m256i cells, __m256i query, Compare compare) {
    __m256i m;
    switch (compare) {
        case Compare::equal: m = _mm256_cmpeq_epi64(cells, query); break;
        case Compare::greater: m = _mm256_cmpgt_epi64(cells, query); break;
        // AVX2 has no 64-bit less-than, so the operands of greater-than are swapped.
        default: m = _mm256_cmpgt_epi64(query, cells); break;
    }
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
}

__attribute__((target("avx2"))) void avx_direct_scan(std::span<const std::int64_t> values,
                                                     std::span<const std::uint8_t> alive, std::int64_t value,
                                                     Compare compare, std::uint64_t base,
                                                     std::vector<std::uint64_t>& out) {
    const std::size_t n = values.size();
    const __m256i query = _mm256_set1_epi64x(value);
    std::size_t i = 0;
    // Stops while four full cells remain, so the load never reads beyond the span; the scalar loop
    // below takes the last one to three.
    for (; i + 4 <= n; i += 4) {
        const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data() + i));
        unsigned mask = compare_mask(cells, query, compare);
        while (mask != 0) {
            const unsigned j = static_cast<unsigned>(std::countr_zero(mask));
            // The alive byte is looked up only for cells that matched.
            if (alive[i + j] != 0) out.push_back(base + i + j);
            mask &= mask - 1;
        }
    }
    for (; i < n; ++i) {
        if (alive[i] != 0 && matches(values[i], value, compare)) out.push_back(base + i);
    }
}

// Returns the number of set bits. If words is too short it returns 0 and writes nothing; words
// beyond those needed are left as they were.
__attribute__((target("avx2"))) std::uint64_t avx_build_bitmap(std::span<const std::int64_t> values,
                                                               std::span<const std::uint8_t> alive, std::int64_t value,
                                                               Compare compare, std::span<std::uint64_t> words) {
    const std::size_t n = values.size();
    const std::size_t w_count = (n + 63) / 64;
    if (words.size() < w_count) return 0;
    const __m256i query = _mm256_set1_epi64x(value);
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < w_count; ++w) {
        const std::size_t begin = 64 * w;
        const std::size_t end = std::min(n, begin + 64);
        std::uint64_t word = 0;
        std::size_t i = begin;
        for (; i + 4 <= end; i += 4) {
            const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data() + i));
            // Packs four alive bytes into a lane mask, which needs each byte to be 0 or 1, as a 2
            // would set the neighbouring lane's bit. With alive 1, 0, 1, 1 the mask is 0b1101;
            // combined with matches 0b0110 it leaves 0b0100, and at i - begin = 8 that sets bit
            // 10.
            const unsigned live = static_cast<unsigned>(alive[i]) | static_cast<unsigned>(alive[i + 1]) << 1 |
                                  static_cast<unsigned>(alive[i + 2]) << 2 | static_cast<unsigned>(alive[i + 3]) << 3;
            word |= static_cast<std::uint64_t>(compare_mask(cells, query, compare) & live) << (i - begin);
        }
        // Runs only in the last word, because 64 is a multiple of 4 and full words leave no
        // remainder.
        for (; i < end; ++i) {
            if (alive[i] != 0 && matches(values[i], value, compare)) word |= std::uint64_t{1} << (i - begin);
        }
        words[w] = word;
        total += static_cast<std::uint64_t>(std::popcount(word));
    }
    return total;
}

__attribute__((target("avx2"))) void avx_bitmap_scan(std::span<const std::int64_t> values,
                                                     std::span<const std::uint8_t> alive, std::int64_t value,
                                                     Compare compare, std::uint64_t base,
                                                     std::vector<std::uint64_t>& out) {
    // Room for 64 * 64 = 4096 cells, the largest chunk this may be given, since bitmap_rows()
    // walks the words by values.size().
    std::uint64_t words[64] = {};
    const std::uint64_t total = avx_build_bitmap(values, alive, value, compare, words);
    bitmap_rows(words, values.size(), total, base, out);
}

}  // namespace

// Functions marked target("avx2") may be called only when this is true; on a processor without
// AVX2 they would hit an illegal instruction.
bool avx2_enabled() {
    // libgcc counts AVX2 only when the operating system saves the vector registers (XGETBV).
    static const bool enabled = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return enabled;
}

// Fills the same bit layout and returns the same count as the AVX2 builder, but accepts any
// nonzero alive byte.
std::uint64_t scalar_build_bitmap(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive,
                                  std::int64_t value, Compare compare, std::span<std::uint64_t> words) {
    const std::size_t n = values.size();
    const std::size_t w_count = (n + 63) / 64;
    if (words.size() < w_count) return 0;
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < w_count; ++w) {
        const std::size_t begin = 64 * w;
        const std::size_t end = std::min(n, begin + 64);
        std::uint64_t word = 0;
        for (std::size_t i = begin; i < end; ++i) {
            word |= static_cast<std::uint64_t>(alive[i] != 0 && matches(values[i], value, compare)) << (i - begin);
        }
        words[w] = word;
        total += static_cast<std::uint64_t>(std::popcount(word));
    }
    return total;
}

// The same 4096-cell limit applies as in avx_bitmap_scan().
void scalar_bitmap_scan(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive, std::int64_t value,
                        Compare compare, std::uint64_t base, std::vector<std::uint64_t>& out) {
    std::uint64_t words[64] = {};
    const std::uint64_t total = scalar_build_bitmap(values, alive, value, compare, words);
    bitmap_rows(words, values.size(), total, base, out);
}

// Appends to out and keeps what it already holds. A scalar request is honoured first; without AVX2
// the other kernels both fall back to the scalar bitmap, so they differ in speed and not in rows.
void scan_i64(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive, std::int64_t value,
              Compare compare, std::uint64_t base, std::vector<std::uint64_t>& out, ScanKernel kernel) {
    if (values.empty()) return;
    if (kernel == ScanKernel::scalar) {
        scalar_scan(values, alive, value, compare, base, out);
    } else if (!avx2_enabled()) {
        scalar_bitmap_scan(values, alive, value, compare, base, out);
    } else if (kernel == ScanKernel::bitmap) {
        avx_bitmap_scan(values, alive, value, compare, base, out);
    } else {
        avx_direct_scan(values, alive, value, compare, base, out);
    }
}

std::uint64_t build_i64_bitmap(std::span<const std::int64_t> values, std::span<const std::uint8_t> alive,
                               std::int64_t value, Compare compare, std::span<std::uint64_t> words) {
    return avx2_enabled() ? avx_build_bitmap(values, alive, value, compare, words)
                          : scalar_build_bitmap(values, alive, value, compare, words);
}

// Writes through a bare pointer with no bounds check: out needs room for one entry per set bit,
// the count the builder returned. Bits at or above rows are ignored, and zero rows write nothing.
std::uint64_t materialize_i64_bitmap(std::span<const std::uint64_t> words, std::uint64_t rows, std::uint64_t base,
                                     std::uint64_t* out) {
    const std::uint64_t w_count = (rows + 63) / 64;
    std::uint64_t written = 0;
    for (std::uint64_t w = 0; w < w_count; ++w) {
        std::uint64_t word = words[w];
        if (w + 1 == w_count && rows % 64 != 0) word &= (std::uint64_t{1} << (rows % 64)) - 1;
        while (word != 0) {
            out[written++] = base + 64 * w + static_cast<std::uint64_t>(std::countr_zero(word));
            word &= word - 1;
        }
    }
    return written;
}

}  // namespace orvadb::detail

namespace orvadb {

// Reports what the processor allows, not which kernel a scan used: a scan asked to be scalar stays
// so even when this says AVX2.
const char* scan_backend() { return detail::avx2_enabled() ? "AVX2 (i64)" : "scalar"; }

}  // namespace orvadb
