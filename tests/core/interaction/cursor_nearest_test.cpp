/*
 * Checks that the scalar, AVX2, AVX-512 and dispatched searches for the point nearest a cursor
 * agree on a torus whose 16-bit coordinates wrap at 65536. A hit must have a squared distance
 * strictly below the bound, the lowest index wins a tie, and a miss hands the bound back as the
 * distance. The parameterized suite runs hand-computed cases first and then compares random inputs
 * with the scalar kernel as reference. The index of a miss is not common to the kernels, so a
 * separate test pins it for each.
 */
#include "core/interaction/cursor_nearest.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

using Kernel = CursorNearestResult (*)(std::span<const std::uint16_t>, std::span<const std::uint16_t>, std::uint16_t,
                                       std::uint16_t, std::uint32_t);
using Coords = std::vector<std::uint16_t>;

struct KernelCase {
    const char* name;
    Kernel kernel;
    // False when the processor lacks the instructions. The tests then skip the kernel, because
    // calling it would stop the program with an illegal instruction.
    bool usable;
};

class CursorKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(CursorKernels, TorusEdgeCases) {
    const KernelCase& k = GetParam();
    if (!k.usable) GTEST_SKIP() << k.name << " is not usable on this processor";
    const std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        Coords xs, ys;
        std::uint16_t cx, cy;
        std::uint32_t bound;
        bool found;
        std::uint64_t index;
        std::uint32_t distance;
    };
    // Long enough inputs put the interesting point in a vector block as well as in the tail.
    Coords far(40, 30000), farY(40, 30000);
    // Index 9 becomes (65535, 0). From the cursor (0, 65535) it is one step away on both axes
    // through the seam, so the squared distance is 1 + 1 = 2, while plain subtraction would give a
    // huge one.
    Coords wrap = far, wrapY = farY;
    wrap[9] = 65535;
    wrapY[9] = 0;
    // Every point half the torus away on both axes: the largest distance there is.
    const Coords half(40, 32768), halfY(40, 32768);
    Coords tie = far, tieY = farY;
    tie[3] = 10, tieY[3] = 20;   // distance 5^2 + 0
    tie[11] = 0, tieY[11] = 20;  // the same distance, later
    tie[30] = 5, tieY[30] = 25;  // the same again, in the tail
    Coords atBound = far, atBoundY = farY;
    atBound[20] = 3, atBoundY[20] = 4;
    // The bound is exclusive: the point (3, 4) is 9 + 16 = 25 from the origin, missed at bound 25
    // and found at 26. Half the torus on both axes gives 2 * 32768^2 = 0x80000000, which a signed
    // 32-bit comparison would take for a negative number.
    const std::vector<Case> cases{
        {"empty", {}, {}, 0, 0, 100, false, 0, 100},
        {"bound zero", {1, 2}, {1, 2}, 1, 1, 0, false, 0, 0},
        {"only the common prefix", Coords(20, 0), Coords(9, 0), 0, 0, kMax, true, 0, 0},
        {"65535 and 0 are neighbours", wrap, wrapY, 0, 65535, 10, true, 9, 2},
        {"half the torus away", half, halfY, 0, 0, 0x80000000u, false, 0, 0x80000000u},
        {"half the torus, bound above", half, halfY, 0, 0, 0x80000001u, true, 0, 0x80000000u},
        {"ties go to the lowest index", tie, tieY, 5, 20, 1000, true, 3, 25},
        {"exactly at the bound", atBound, atBoundY, 0, 0, 25, false, 0, 25},
        {"just inside the bound", atBound, atBoundY, 0, 0, 26, true, 20, 25},
    };
    for (const Case& c : cases) {
        const CursorNearestResult r = k.kernel(c.xs, c.ys, c.cx, c.cy, c.bound);
        EXPECT_EQ(r.found, c.found) << k.name << ": " << c.name;
        EXPECT_EQ(r.distanceSquared, c.distance) << k.name << ": " << c.name;
        // On a miss the index depends on the kernel, so it is compared only for hits.
        if (c.found) {
            EXPECT_EQ(r.index, c.index) << k.name << ": " << c.name;
        }
    }
}

TEST_P(CursorKernels, SameAnswerAsTheScalarKernelOnRandomInput) {
    const KernelCase& k = GetParam();
    if (!k.usable) GTEST_SKIP() << k.name << " is not usable on this processor";
    std::mt19937_64 rng(6502);
    // Lengths 0 to 50 cover many mixes of full vector blocks and leftover tail, including inputs
    // too short for a block. The larger ones step across 384 and reach 65536.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 50; ++n) lengths.push_back(n);
    for (const std::size_t n : {383u, 384u, 385u, 65536u}) lengths.push_back(n);
    const std::uint32_t bounds[] = {0, 1, 50, 5000, 1u << 20, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    int found = 0;
    for (int round = 0; round < 12; ++round) {
        for (const std::size_t n : lengths) {
            // Points clustered around the cursor, across the wrap-around seam, so ties and near
            // misses are common; sometimes spread over the whole torus.
            const std::uint16_t cx = static_cast<std::uint16_t>(rng()), cy = static_cast<std::uint16_t>(rng());
            // Every third round, starting with the first, covers the whole torus. The others keep
            // offsets from -6 to 5 around the cursor.
            const int spread = round % 3 == 0 ? 65536 : 12;
            // ys may be up to two longer than xs, so the shorter span, n, has to limit the search.
            Coords xs(n), ys(n + rng() % 3);
            // The cast back to 16 bits does the wrapping: a cursor at 2 with offset -6 gives -4,
            // stored as 65532.
            for (auto& x : xs) x = static_cast<std::uint16_t>(cx + static_cast<int>(rng() % spread) - spread / 2);
            for (auto& y : ys) y = static_cast<std::uint16_t>(cy + static_cast<int>(rng() % spread) - spread / 2);
            for (const std::uint32_t bound : bounds) {
                const CursorNearestResult want = detail::cursorNearestScalar(xs, ys, cx, cy, bound);
                const CursorNearestResult got = k.kernel(xs, ys, cx, cy, bound);
                ASSERT_EQ(got.found, want.found) << k.name << " n=" << n << " bound=" << bound;
                ASSERT_EQ(got.distanceSquared, want.distanceSquared) << k.name << " n=" << n;
                if (want.found) {
                    ASSERT_EQ(got.index, want.index) << k.name << " n=" << n;
                }
                found += want.found;
            }
        }
    }
    // Guards against an empty comparison: if nearly all searches missed, the kernels could agree
    // without their hit paths being tested.
    EXPECT_GT(found, 1000);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, CursorKernels,
                         ::testing::Values(KernelCase{"Scalar", detail::cursorNearestScalar, true},
                                           KernelCase{"AVX2", detail::cursorNearestAvx2, processorSimdFeatures().avx2},
                                           KernelCase{"AVX512", detail::cursorNearestAvx512,
                                                      processorSimdFeatures().avx512},
                                           KernelCase{"Dispatched", cursorNearestTorus, true}),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

// The spans differ in length to tell the results apart: the scalar kernel reports the size of xs,
// 20, and the vector kernels report the common length, 13. Callers should therefore test found and
// not compare the index with a size.
TEST(CursorNearest, IndexWhenNothingIsFound) {
    const Coords xs(20, 100), ys(13, 100);
    EXPECT_EQ(detail::cursorNearestScalar(xs, ys, 0, 0, 5).index, 20u);
    if (processorSimdFeatures().avx2) {
        EXPECT_EQ(detail::cursorNearestAvx2(xs, ys, 0, 0, 5).index, 13u);
    }
    if (processorSimdFeatures().avx512) {
        EXPECT_EQ(detail::cursorNearestAvx512(xs, ys, 0, 0, 5).index, 13u);
    }
}

}  // namespace
}  // namespace ov
