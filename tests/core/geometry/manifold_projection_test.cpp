/*
 * Checks that a 2D point turns into a packed lattice code plus an offset, and that the pair turns
 * back into the point. The box is periodic on both axes, so codes repeat outside it and the
 * residual carries the whole remaining distance. Boxes without a finite positive size give zero
 * codes, and the batch forward form is held to the single-point form.
 */
#include "core/geometry/manifold_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The low 24 bits of a code hold the x index, and the bits above them hold the y index.
std::uint64_t xIndex(std::uint64_t code) { return code & 0xFFFFFFu; }
std::uint64_t yIndex(std::uint64_t code) { return code >> 24; }

TEST(ManifoldProjection, InvalidBoxes) {
    const Aabb2 boxes[] = {{0, 0, 0, 5}, {0, 0, kInf, 1}, {1, 0, 0, 1}, Aabb2{}, {kNaN, 0, 1, 1}};
    for (const Aabb2& box : boxes) {
        const ManifoldProjection2D m(box);
        EXPECT_FALSE(m.valid);
        EXPECT_EQ(m.inverseSize, (Vec2{0, 0}));
        const ManifoldPoint2 q = m.forwardProject({0.5, 0.5});
        EXPECT_EQ(q.code, 0u);
        EXPECT_EQ(q.residual, (Vec2{0, 0}));
        // An invalid projection ignores the code on the way back and returns the residual alone,
        // so 12345 adds nothing to {3, 4}.
        EXPECT_EQ(m.inverseProject(ManifoldPoint2{12345, {3, 4}}), (Vec2{3, 4}));
    }
}

TEST(ManifoldProjection, CornersCentreAndNaN) {
    const ManifoldProjection2D m(Aabb2{-10, 5, 30, 25});
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.size, (Vec2{40, 20}));
    const ManifoldPoint2 lo = m.forwardProject({-10, 5});
    EXPECT_EQ(lo.code, 0u);
    EXPECT_EQ(lo.residual, (Vec2{0, 0}));
    const ManifoldPoint2 hi = m.forwardProject({30, 25});
    // The far corner lies one whole period from the near one, so its index wraps to 0 and the
    // residual keeps the full {40, 20}.
    EXPECT_EQ(hi.code, 0u);
    EXPECT_EQ(hi.residual, (Vec2{40, 20}));
    const ManifoldPoint2 mid = m.forwardProject({10, 15});
    // Halfway along x is 0.5 * 16777215 = 8388607.5, which rounds up; y gives 0.5 * 8388607 =
    // 4194303.5, likewise rounded up.
    EXPECT_EQ(xIndex(mid.code), 8388608u);
    EXPECT_EQ(yIndex(mid.code), 4194304u);
    const ManifoldPoint2 bad = m.forwardProject({kNaN, 15});
    EXPECT_EQ(bad.code, 0u);
    EXPECT_EQ(bad.residual, (Vec2{0, 0}));
}

TEST(ManifoldProjection, RoundTripAndPeriodicity) {
    const ManifoldProjection2D m(Aabb2{100, -50, 356, 14});
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> x(-1000, 1500), y(-700, 700);
    for (int i = 0; i < 5000; ++i) {
        const Vec2 p{x(rng), y(rng)};
        const ManifoldPoint2 q = m.forwardProject(p);
        ASSERT_LE(xIndex(q.code), 16777215u);
        ASSERT_LE(yIndex(q.code), 8388607u);
        // Inside the box the residual is below one lattice step.
        if (p.x >= 100 && p.x < 356 && p.y >= -50 && p.y < 14) {
            EXPECT_LE(std::fabs(q.residual.x), 256.0 / 16777215 * 0.5 + 1e-12);
            EXPECT_LE(std::fabs(q.residual.y), 64.0 / 8388607 * 0.5 + 1e-12);
        }
        const Vec2 back = m.inverseProject(q);
        EXPECT_NEAR(back.x, p.x, 1e-12 * 2000);
        EXPECT_NEAR(back.y, p.y, 1e-12 * 2000);
        // One box width to the right: same code, residual larger by the width.
        const ManifoldPoint2 shifted = m.forwardProject({p.x + 256, p.y});
        EXPECT_EQ(shifted.code, q.code);
        EXPECT_NEAR(shifted.residual.x - q.residual.x, 256, 1e-9);
    }
}

TEST(ManifoldProjection, BatchesWriteTheShorterLength) {
    const ManifoldProjection2D m(Aabb2{0, 0, 1, 1});
    const std::vector<Vec2> pts{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}, {0.9, 1.0}};
    std::vector<ManifoldPoint2> codes(3, ManifoldPoint2{99, {9, 9}});
    m.forwardProject(pts, codes);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(codes[i].code, m.forwardProject(pts[i]).code);
    std::vector<Vec2> back(5, Vec2{-1, -1});
    m.inverseProject(codes, back);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i].x, pts[i].x, 1e-15);
    EXPECT_EQ(back[3], (Vec2{-1, -1}));

    const ManifoldProjection2D invalid(Aabb2{0, 0, 0, 0});
    // The buffer still holds non-zero codes from the valid batch, so zeros show that an invalid
    // box overwrites the entries instead of skipping them.
    invalid.forwardProject(pts, codes);
    for (const ManifoldPoint2& q : codes) EXPECT_EQ(q.code, 0u);
}

}  // namespace
}  // namespace ov
