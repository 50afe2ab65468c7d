// Every signed scan kernel gives the plain loop's rows, for the chunk lengths where vector groups and
// bitmap words begin and end, at the 64-bit extremes, and with erased slots holding matching values.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "orvadb/database.h"
#include "scan.h"

namespace orvadb::detail {
namespace {

// One chunk in the two-column form the kernels take. Entry i of both vectors describes slot i, so
// they must stay equally long. A nonzero alive byte means the slot counts, and an erased slot
// still keeps its value.
struct Chunk64 {
    std::vector<std::int64_t> values;
    std::vector<std::uint8_t> alive;
};

// About a third of the values come from the pool with the 64-bit extremes and the rest lie in
// -7..7, so equal matches are frequent. The remainder is cast to signed before 7 is taken off,
// since 3 - 7 in unsigned arithmetic would wrap. About one slot in five is erased.
Chunk64 random_chunk(std::size_t n, std::mt19937_64& rng) {
    static const std::int64_t kPool[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, 7, INT64_MAX - 1, INT64_MAX};
    Chunk64 c;
    for (std::size_t i = 0; i < n; ++i) {
        c.values.push_back(rng() % 3 == 0 ? kPool[rng() % 8] : static_cast<std::int64_t>(rng() % 15) - 7);
        c.alive.push_back(rng() % 5 != 0);
    }
    return c;
}

// The reference answer, in ascending row order. Whatever is neither equal nor greater is treated
// as less, so Compare value 9 in the test below must act as less in the kernels too.
std::vector<std::uint64_t> plain(const Chunk64& c, std::int64_t value, Compare compare, std::uint64_t base) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        const std::int64_t v = c.values[i];
        const bool m = compare == Compare::equal ? v == value : compare == Compare::greater ? v > value : v < value;
        if (c.alive[i] != 0 && m) out.push_back(base + i);
    }
    return out;
}

TEST(ScanKernels, EveryKernelMatchesThePlainLoop) {
    std::mt19937_64 rng(47);
    const std::int64_t queries[] = {INT64_MIN, INT64_MIN + 1, -7, -1, 0, 1, 7, INT64_MAX - 1, INT64_MAX};
    for (std::size_t n : {0, 1, 3, 4, 5, 63, 64, 65, 4095, 4096}) {
        const Chunk64 c = random_chunk(n, rng);
        for (std::int64_t q : queries) {
            for (Compare cmp : {Compare::equal, Compare::greater, Compare::less, static_cast<Compare>(9)}) {
                // With a nonzero base, a kernel that returned bare slot numbers would fail.
                const std::uint64_t base = 3 * kChunkRows;
                const std::vector<std::uint64_t> want = plain(c, q, cmp, base);
                for (std::uint8_t k : {0, 1, 2, 3}) {
                    std::vector<std::uint64_t> got;
                    scan_i64(c.values, c.alive, q, cmp, base, got, static_cast<ScanKernel>(k));
                    ASSERT_EQ(got, want) << "n=" << n << " q=" << q << " kernel=" << int(k);
                }
                std::vector<std::uint64_t> got;
                scalar_bitmap_scan(c.values, c.alive, q, cmp, base, got);
                ASSERT_EQ(got, want);

                std::uint64_t words[64];
                std::uint64_t scalar_words[64];
                // Starting from all ones exposes a build that only sets bits and never clears the
                // others.
                std::fill(std::begin(words), std::end(words), ~0ull);
                std::fill(std::begin(scalar_words), std::end(scalar_words), ~0ull);
                const std::uint64_t count = build_i64_bitmap(c.values, c.alive, q, cmp, words);
                ASSERT_EQ(scalar_build_bitmap(c.values, c.alive, q, cmp, scalar_words), count);
                ASSERT_EQ(count, want.size());
                // Rounds up to whole words: 65 rows use 2 and 0 rows use none. For n = 0 the tail
                // check below is skipped as well, so words[meaningful - 1] is never reached with
                // index -1.
                const std::size_t meaningful = (n + 63) / 64;
                for (std::size_t w = 0; w < meaningful; ++w) ASSERT_EQ(words[w], scalar_words[w]);
                if (n % 64 != 0) {
                    ASSERT_EQ(words[meaningful - 1] >> (n % 64), 0u) << "bits beyond the chunk";
                }
                // The output is a bare pointer, so the vector must already have room for count
                // rows.
                std::vector<std::uint64_t> rows(count);
                ASSERT_EQ(materialize_i64_bitmap(words, n, base, rows.data()), count);
                ASSERT_EQ(rows, want);
            }
        }
    }
}

TEST(ScanKernels, SignedExtremesErasedSlotsAndAppending) {
    const std::vector<std::int64_t> values{INT64_MIN, INT64_MAX, 0, INT64_MAX, INT64_MIN};
    const std::vector<std::uint8_t> alive{1, 1, 1, 0, 0};
    for (std::uint8_t k : {0, 1, 2}) {
        const auto kernel = static_cast<ScanKernel>(k);
        // The 99 already in the vector must survive, because a scan appends. With base 100, live
        // slots 1 and 2 give 101 and 102, while slot 0 equals the query and is not greater.
        std::vector<std::uint64_t> out{99};
        scan_i64(values, alive, INT64_MIN, Compare::greater, 100, out, kernel);
        EXPECT_EQ(out, (std::vector<std::uint64_t>{99, 101, 102}));
        out.clear();
        scan_i64(values, alive, INT64_MAX, Compare::less, 0, out, kernel);
        EXPECT_EQ(out, (std::vector<std::uint64_t>{0, 2}));
        out.clear();
        scan_i64(values, alive, INT64_MAX, Compare::equal, 0, out, kernel);
        EXPECT_EQ(out, (std::vector<std::uint64_t>{1})) << "the erased INT64_MAX at slot 3 stays out";
        out.clear();
        // Nothing exceeds INT64_MAX. A kernel that rewrote v > q as v >= q + 1 would overflow here
        // and match wrongly.
        scan_i64(values, alive, INT64_MAX, Compare::greater, 0, out, kernel);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ScanKernels, ShortWordSpansAndEmptyInputs) {
    std::vector<std::int64_t> values(65, 1);
    std::vector<std::uint8_t> alive(65, 1);
    std::uint64_t words[2] = {5, 5};
    // All 65 rows match, but they need two words and the span has one, so the count of 0 means
    // refusal.
    EXPECT_EQ(build_i64_bitmap(values, alive, 1, Compare::equal, std::span<std::uint64_t>(words, 1)), 0u);
    EXPECT_EQ(words[0], 5u) << "a short span is not written";
    EXPECT_EQ(build_i64_bitmap({}, {}, 1, Compare::equal, {}), 0u);
    EXPECT_EQ(materialize_i64_bitmap(words, 0, 0, nullptr), 0u);
    std::uint64_t one = 1;
    std::uint64_t row = 0;
    // Bit 0 of word 0 stands for the base row itself.
    EXPECT_EQ(materialize_i64_bitmap(std::span<const std::uint64_t>(&one, 1), 1, 4096, &row), 1u);
    EXPECT_EQ(row, 4096u);
}

TEST(ScanKernels, BackendNameFollowsTheProcessor) {
    EXPECT_STREQ(scan_backend(), avx2_enabled() ? "AVX2 (i64)" : "scalar");
    EXPECT_EQ(avx2_enabled(), __builtin_cpu_supports("avx2") != 0);
}

}  // namespace
}  // namespace orvadb::detail
