/*
 * Checks the CPU kernel that measures placed instance boxes on an integer lattice. Points are
 * encoded as a cell plus a small float offset, and the helpers here decode them again so that
 * results can be compared in scene units. The tests go from the encoding to the Morton code to
 * whole requests, and end with input that the kernel must refuse.
 */
#include "scene_build_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ov::compute {
namespace {

// Lattice position: x has 24 bits (up to 16,777,215) and y has 23 (up to 8,388,607).
struct Cell {
    std::uint32_t x, y;
};

// Joins the low 15 bits of cellHigh to the 32 bits of cellLow, giving a 47-bit code with x in the
// lower 24 bits and y above them.
Cell cellOf(const DwgSceneLatticePoint& p) {
    const std::uint64_t code = (std::uint64_t{p.cellHigh & 0x7FFFu} << 32) | p.cellLow;
    return {static_cast<std::uint32_t>(code & 0xFFFFFF), static_cast<std::uint32_t>(code >> 24)};
}

// The inverse of the encoding, as a reader of the packed scene computes it.
Vec2 decode(const DwgSceneLatticePoint& p, const DwgSceneTopologyFrame& f) {
    // The cells are subtracted as doubles because a point left of or below the origin has the
    // smaller cell, and unsigned subtraction would wrap round.
    const Cell c = cellOf(p);
    const Cell o{static_cast<std::uint32_t>(f.originCell & 0xFFFFFF), static_cast<std::uint32_t>(f.originCell >> 24)};
    return {(static_cast<double>(c.x) - o.x) * f.cellWidth + p.dx - f.originOffset.x,
            (static_cast<double>(c.y) - o.y) * f.cellHeight + p.dy - f.originOffset.y};
}

// The origin cell is the middle of the lattice, 2^23 in x and 2^22 in y, so about 8,388 units fit
// on each side in both directions.
const DwgSceneTopologyFrame kFrame{0.001, 0.002, (std::uint64_t{4194304} << 24) | 8388608, {0.0003, -0.0004}};

DwgSceneInstanceRecord placedAtOrigin(float minX, float minY, float maxX, float maxY, std::array<float, 2> xAxis,
                                      std::array<float, 2> yAxis) {
    DwgSceneInstanceRecord rec{minX, minY, maxX, maxY};
    // The origin's own cell with the origin's offset: the anchor sits on the scene origin.
    rec.originCellLow = static_cast<std::uint32_t>(kFrame.originCell);
    rec.originCellHigh = static_cast<std::uint32_t>(kFrame.originCell >> 32);
    rec.originDx = static_cast<float>(kFrame.originOffset.x);
    rec.originDy = static_cast<float>(kFrame.originOffset.y);
    rec.xAxis = xAxis;
    rec.yAxis = yAxis;
    return rec;
}

TEST(SceneBuildKernel, EncodingRoundTripsAndClampsToTheLattice) {
    for (const Vec2 v : {Vec2{0, 0}, Vec2{-1, -1}, Vec2{12.3456, -98.7654}, Vec2{0.0005, 0.001}}) {
        const Vec2 back = decode(encodeTopologyRelative(v, kFrame), kFrame);
        EXPECT_NEAR(back.x, v.x, 1e-6);
        EXPECT_NEAR(back.y, v.y, 1e-6);
    }
    // Far outside: the edge cell, and the offset carries the rest.
    const DwgSceneLatticePoint far = encodeTopologyRelative({1e9, 1e9}, kFrame);
    EXPECT_EQ(far.cellLow, 0xFFFFFFFFu);  // x 16,777,215 and y 8,388,607
    EXPECT_EQ(far.cellHigh, 0x7FFFu);
    // The offset now carries nearly the whole 1e9 as a float, so only a relative error can be
    // asked for: 1e-7 of 1e9 is 100 units.
    EXPECT_NEAR(decode(far, kFrame).x, 1e9, 1e9 * 1e-7);
    const Cell low = cellOf(encodeTopologyRelative({-1e9, -1e9}, kFrame));
    EXPECT_EQ(low.x, 0u);
    EXPECT_EQ(low.y, 0u);

    // A cell width of 0 would mean dividing by zero, so such a frame gives the all-zero point.
    const DwgSceneLatticePoint zero = encodeTopologyRelative({5, 5}, {0.0, 1.0, kFrame.originCell, {1, 1}});
    EXPECT_EQ(zero.cellLow, 0u);
    EXPECT_EQ(zero.cellHigh, 0u);
    EXPECT_EQ(zero.dx, 0.0f);
    EXPECT_EQ(zero.dy, 0.0f);
}

TEST(SceneBuildKernel, MortonCodeTakesTheTopTenBitsOfEachCell) {
    // 0xFFC000 is just the top ten of x's 24 bits, and they land on the even positions of the
    // code. The top ten of y's 23 bits, 0x7FE000, land on the odd ones.
    EXPECT_EQ(sceneMortonCode(0xFFC000, 0), 0x55555u);
    EXPECT_EQ(sceneMortonCode(0, 0x7FE000), 0xAAAAAu);
    EXPECT_EQ(sceneMortonCode(0x003FFF, 0x001FFF), 0u);  // only lower bits set
    EXPECT_EQ(sceneMortonCode(0xFFFFFF, 0x7FFFFF), 0xFFFFFu);
}

TEST(SceneBuildKernel, MeasuresPlacedBoxes) {
    DwgSceneBuildRequest request;
    request.latticeFrame = kFrame;
    request.instances.push_back(placedAtOrigin(-1, -1, 1, 1, {1, 0}, {0, 1}));
    // A quarter turn: the local box (0, 0)-(2, 1) covers (-1, 0)-(0, 2).
    request.instances.push_back(placedAtOrigin(0, 0, 2, 1, {0, 1}, {-1, 0}));
    request.instances[1].prototype = 5;
    request.instances[1].instance = 1;

    DwgSceneBuildResult result;
    ASSERT_TRUE(measureSceneInstances(request, result));
    ASSERT_EQ(result.instanceBounds.size(), 2u);
    const struct { Vec2 min, max; } expected[] = {{{-1, -1}, {1, 1}}, {{-1, 0}, {0, 2}}};
    for (std::size_t i = 0; i < 2; ++i) {
        const DwgSceneInstanceBounds& b = result.instanceBounds[i];
        EXPECT_NEAR(decode(b.min, kFrame).x, expected[i].min.x, 1e-6);
        EXPECT_NEAR(decode(b.min, kFrame).y, expected[i].min.y, 1e-6);
        EXPECT_NEAR(decode(b.max, kFrame).x, expected[i].max.x, 1e-6);
        EXPECT_NEAR(decode(b.max, kFrame).y, expected[i].max.y, 1e-6);
        EXPECT_EQ(b.instance, i);
    }
    EXPECT_EQ(result.instanceBounds[1].prototype, 5u);
    // The first box is centred on the origin, so its code is the origin cell's.
    EXPECT_EQ(result.instanceBounds[0].mortonCode, sceneMortonCode(8388608, 4194304));

    DwgSceneBuildResult again;
    // Measuring the same request twice must give identical bytes, not merely close numbers.
    ASSERT_TRUE(measureSceneInstances(request, again));
    EXPECT_EQ(std::memcmp(again.instanceBounds.data(), result.instanceBounds.data(),
                          result.instanceBounds.size() * sizeof(DwgSceneInstanceBounds)),
              0);
}

TEST(SceneBuildKernel, RefusesBoxesThatAreNotFinite) {
    DwgSceneBuildRequest request;
    request.latticeFrame = kFrame;
    request.instances.push_back(placedAtOrigin(-1, -1, 1, 1, {1, 0}, {0, 1}));
    request.instances.push_back(placedAtOrigin(-1, -1, 1, 1, {INFINITY, 0}, {0, 1}));
    DwgSceneBuildResult result;
    EXPECT_FALSE(measureSceneInstances(request, result));
    // The measurement stops at the bad box and leaves the one before it in the result, so after a
    // failure the list is incomplete and the return value has to decide.
    EXPECT_EQ(result.instanceBounds.size(), 1u);

    // NaN needs its own case because it fails each ordered comparison, so taking minima and maxima
    // can drop it where infinity would remain.
    request.instances[1] = placedAtOrigin(-1, -1, 1, 1, {NAN, 0}, {0, 1});
    EXPECT_FALSE(measureSceneInstances(request, result));
}

}  // namespace
}  // namespace ov::compute
