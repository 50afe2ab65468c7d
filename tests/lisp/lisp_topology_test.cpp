// Coordinate frames and the topology grid: conversions both ways, their failures, cell indices and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "lisp/lisp_topology.h"

namespace ov {
namespace {

using Bridge = LispTopologyBridge;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Compares exactly, so it suits inputs whose results carry no rounding; the random round trips use
// a tolerance instead.
void expectPoint(const std::optional<Vec3>& p, Vec3 expected) {
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, expected);
}

LispTransformContext rotated() {
    LispTransformContext c = LispTransformContext::identity(1);
    // Origin (10, 0) and axes turned a quarter counterclockwise: the frame's x runs along world y,
    // its y along negative world x. Heights are unchanged.
    c.frames[1] = {{10, 0}, {0, 1}, {-1, 0}, 1, 0};
    return c;
}

TEST(LispFrames, IdentityContext) {
    const LispTransformContext c = LispTransformContext::identity(7);
    EXPECT_EQ(c.id, 7u);
    // The id given to identity also becomes the seed of the topology keys.
    EXPECT_EQ(c.topologySeed, 7u);
    EXPECT_EQ(c.contextTag, 0u);
    EXPECT_EQ(c.cellSize, 1.0);
    for (const LispFrameTransform& f : c.frames) {
        EXPECT_EQ(f.origin, (Vec2{0, 0}));
        EXPECT_EQ(f.xAxis, (Vec2{1, 0}));
        EXPECT_EQ(f.yAxis, (Vec2{0, 1}));
        EXPECT_EQ(f.zScale, 1.0);
        EXPECT_EQ(f.zOffset, 0.0);
    }
    expectPoint(Bridge::frameToWorld({1, 2, 3}, 0, c), {1, 2, 3});
    const Bridge bridge;
    // Source frame 2 and target frame 4 are both identity, so even 1e300 has to come through
    // unchanged.
    const std::optional<LispCadPoint> moved = bridge.transform({-4.5, 1e300, 2, 2}, 4, c);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->frame, 4);
    EXPECT_EQ((Vec3{moved->x, moved->y, moved->z}), (Vec3{-4.5, 1e300, 2}));
}

TEST(LispFrames, RotatedFrameBothWays) {
    const LispTransformContext c = rotated();
    // Origin plus one step along the x axis: (10, 0) + (0, 1) = (10, 1).
    expectPoint(Bridge::frameToWorld({1, 0, 0}, 1, c), {10, 1, 0});
    expectPoint(Bridge::worldToFrame({10, 1, 0}, 1, c), {1, 0, 0});

    LispTransformContext z = LispTransformContext::identity(2);
    z.frames[3] = {{5, -5}, {2, 0}, {0, 4}, 2, 10};
    // The axes need not have unit length: (5, -5) + (2, 0) + (0, 4) = (7, -1), and the height is 1
    // * 2 + 10 = 12.
    expectPoint(Bridge::frameToWorld({1, 1, 1}, 3, z), {7, -1, 12});
    expectPoint(Bridge::worldToFrame({7, -1, 12}, 3, z), {1, 1, 1});

    // Round trips stay within rounding for arbitrary frames.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-100, 100);
    for (int i = 0; i < 200; ++i) {
        LispTransformContext r = LispTransformContext::identity(3);
        r.frames[2] = {{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, u(rng), u(rng)};
        const Vec3 p{u(rng), u(rng), u(rng)};
        const std::optional<Vec3> world = Bridge::frameToWorld(p, 2, r);
        // Random axes can come out nearly parallel and a random height scale close to zero; such a
        // frame may be refused, and the round trip is then skipped.
        if (!world) continue;
        const std::optional<Vec3> back = Bridge::worldToFrame(*world, 2, r);
        if (!back) continue;
        // The tolerance is wide because the inverse of a nearly flat frame magnifies rounding.
        EXPECT_NEAR(back->x, p.x, 1e-6);
        EXPECT_NEAR(back->y, p.y, 1e-6);
        EXPECT_NEAR(back->z, p.z, 1e-6);
    }
}

TEST(LispFrames, Failures) {
    const Bridge bridge;
    LispTransformContext c = LispTransformContext::identity(1);
    // Points may lie in frames 0 to 4. The context does have a frames[5], but that is the grid
    // frame used by project and unproject, and it is refused as the frame of a point.
    for (const LispCoordFrame bad : {5, 6, 255}) {
        EXPECT_FALSE(Bridge::frameToWorld({1, 2, 3}, bad, c));
        EXPECT_FALSE(Bridge::worldToFrame({1, 2, 3}, bad, c));
        EXPECT_FALSE(bridge.transform({1, 2, 3, 0}, bad, c));
        EXPECT_FALSE(bridge.transform({1, 2, 3, bad}, 0, c));
        EXPECT_FALSE(bridge.unproject(LispTopologyPointRef{}, bad, c));
        EXPECT_FALSE(bridge.project({1, 2, 3, bad}, c));
    }
    // A height scale of tiny magnitude counts as zero. Both directions refuse it, although only
    // the way back has to divide by it.
    for (const double zScale : {0.0, 1e-18, -1e-18, kNaN, kInf}) {
        c.frames[1].zScale = zScale;
        EXPECT_FALSE(Bridge::frameToWorld({1, 2, 3}, 1, c)) << zScale;
        EXPECT_FALSE(Bridge::worldToFrame({1, 2, 3}, 1, c)) << zScale;
    }
    c = LispTransformContext::identity(1);
    c.frames[1].zOffset = kNaN;
    EXPECT_FALSE(Bridge::frameToWorld({1, 2, 3}, 1, c));
    c.frames[1] = {{0, 0}, {1, 1}, {1, 1}, 1, 0};  // a flat planar part: maps to world, never back
    EXPECT_TRUE(Bridge::frameToWorld({1, 2, 3}, 1, c));
    EXPECT_FALSE(Bridge::worldToFrame({1, 2, 3}, 1, c));
    // Going into the flat frame needs its inverse and fails; coming out of it, on the next line,
    // does not.
    EXPECT_FALSE(bridge.transform({1, 2, 3, 0}, 1, c));
    EXPECT_TRUE(bridge.transform({1, 2, 3, 1}, 0, c));
    // Frame 0 is still identity, so the refusal comes from the point and not from the frame.
    for (const Vec3 p : {Vec3{kNaN, 0, 0}, Vec3{0, kInf, 0}, Vec3{0, 0, -kInf}}) {
        EXPECT_FALSE(Bridge::frameToWorld(p, 0, c));
        EXPECT_FALSE(Bridge::worldToFrame(p, 0, c));
    }
    // Finite input whose image overflows.
    c.frames[2].xAxis = {1e300, 0};
    // 1e300 * 1e10 is beyond the range of a double; the infinite result is reported as a failure,
    // not returned.
    EXPECT_FALSE(Bridge::frameToWorld({1e10, 0, 0}, 2, c));
}

TEST(LispTopology, KeysMixSeedAndCells) {
    // Pins the exact mixing: any change to how keys are computed fails here, even one that still
    // keeps keys apart.
    EXPECT_EQ(Bridge::topologyKey(1, 0, 0), 0x05bde174f8d6dd5aull);
    const std::uint64_t key = Bridge::topologyKey(9, 3, -4);
    EXPECT_NE(Bridge::topologyKey(10, 3, -4), key);
    // The two cell indices must not be interchangeable.
    EXPECT_NE(Bridge::topologyKey(9, -4, 3), key);
    EXPECT_NE(Bridge::topologyKey(9, 4, -4), key);
    EXPECT_NE(Bridge::topologyKey(9, 3, -3), key);
    EXPECT_EQ(Bridge::topologyKey(9, 3, -4), key);
}

TEST(LispTopology, ProjectAndUnproject) {
    const Bridge bridge;
    LispTransformContext c = LispTransformContext::identity(1);
    c.contextTag = 77;
    // Cells are found by rounding down, not toward zero: -0.5 lies in cell -1.
    std::optional<LispTopologyPointRef> ref = bridge.project({0.5, -0.5, 0, 0}, c);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->cellX, 0);
    EXPECT_EQ(ref->cellY, -1);
    EXPECT_EQ(ref->key, Bridge::topologyKey(1, 0, -1));
    EXPECT_EQ(ref->contextTag, 77u);
    EXPECT_EQ(ref->reserved, 0u);
    EXPECT_EQ(ref->source.x, 0.5);
    // A point on a cell border belongs to the cell that starts there, on the negative side as
    // well.
    ref = bridge.project({2.0, -2.0, 0, 0}, c);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->cellX, 2);
    EXPECT_EQ(ref->cellY, -2);

    // The cell size has to be finite and greater than zero.
    for (const double cell : {0.0, -1.0, kNaN, kInf}) {
        c.cellSize = cell;
        EXPECT_FALSE(bridge.project({0.5, 0.5, 0, 0}, c)) << cell;
    }
    c.cellSize = 1;
    EXPECT_FALSE(bridge.project({kNaN, 0, 0, 0}, c));
    // With a zero x axis the grid frame has no inverse, so a world point cannot be brought into
    // it.
    c.frames[5].xAxis = {0, 0};
    EXPECT_FALSE(bridge.project({1, 1, 0, 0}, c));

    // A grid frame and a user frame of their own: projecting and unprojecting gives the point back, not the
    // corner of its cell.
    c = rotated();
    c.cellSize = 2.5;
    // The axes are perpendicular and of length one, (0.6, 0.8) and (-0.8, 0.6), which keeps
    // rounding small enough for the 1e-12 below.
    c.frames[5] = {{-3, 4}, {0.6, 0.8}, {-0.8, 0.6}, 2, 1};
    const LispCadPoint p{7.3, -1.9, 4.25, 1};
    ref = bridge.project(p, c);
    ASSERT_TRUE(ref);
    // The local coordinates are in the grid frame before the division by the cell size; they keep
    // the position within the cell that the indices lose.
    EXPECT_EQ(ref->cellX, static_cast<std::int64_t>(std::floor(ref->local.x / 2.5)));
    const std::optional<LispCadPoint> back = bridge.unproject(*ref, 1, c);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame, 1);
    EXPECT_NEAR(back->x, p.x, 1e-12);
    EXPECT_NEAR(back->y, p.y, 1e-12);
    EXPECT_NEAR(back->z, p.z, 1e-12);

    LispTopologyPointRef nan = *ref;
    nan.local.z = kNaN;
    EXPECT_FALSE(bridge.unproject(nan, 1, c));
    // The way back depends on the grid frame of the context passed in, so a reference made earlier
    // fails once that frame is unusable.
    c.frames[5].zScale = 0;
    EXPECT_FALSE(bridge.unproject(*ref, 1, c));
}

TEST(LispTopology, CellIndicesStayInSixtyFourBits) {
    const Bridge bridge;
    LispTransformContext c = LispTransformContext::identity(1);
    c.cellSize = 1e-9;
    EXPECT_FALSE(bridge.project({1e10, 0, 0, 0}, c));  // about 1e19 cells
    EXPECT_FALSE(bridge.project({0, -1e10, 0, 0}, c));
    c.cellSize = 1;
    // One past the largest index. That largest value, 2^63 - 1, has no exact double and rounds up
    // to 2^63, so the upper bound must exclude 2^63 itself.
    EXPECT_FALSE(bridge.project({9223372036854775808.0, 0, 0, 0}, c));  // 2^63
    // The lower bound is inclusive: -2^63 is exact as a double and is the smallest index.
    const std::optional<LispTopologyPointRef> lowest = bridge.project({-9223372036854775808.0, 0, 0, 0}, c);
    ASSERT_TRUE(lowest);
    EXPECT_EQ(lowest->cellX, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace ov
