/*
 * Checks the helpers that turn entities into point chains and that sample, pick, reverse and
 * intersect single straight or arc segments. A vertex carries the bulge and widths of the segment
 * that leaves it, so the segment helpers take the end point as a separate argument. The two
 * line-against-arc helpers are held to opposite limits: one extends the line without end but keeps
 * to the arc's sweep, the other keeps the line finite but uses the whole circle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"

namespace ov::ops {
namespace {

constexpr double kEps = 1e-12;

void expectNear(Vec2 got, Vec2 want, double eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
}

// The half circle from (0,0) to (2,0) about (1,0), running counter-clockwise through (1,-1).
const PolylineVertex kHalf{{0, 0}, 1.0, 0, 0};
const Vec2 kHalfEnd{2, 0};

PathRec halfCirclePath() {
    PathRec p;
    p.vertices = {kHalf, {kHalfEnd, 0, 0, 0}};
    return p;
}

LineRec lineRec(Vec2 a, Vec2 b) {
    LineRec l;
    l.a = a;
    l.b = b;
    return l;
}

TEST(OpsEntityPolyline, LinePathAndOtherKinds) {
    GeometryStore store;
    const auto line = store.addLine({1, 2}, {3, 4}, {});
    const auto path = store.addPath(std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}, false, EntityType::Curve, {});
    const auto text = store.addText({0, 0}, "x", 1, 0, {});
    EXPECT_EQ(entityPolyline(store, line), (std::vector<Vec2>{{1, 2}, {3, 4}}));
    EXPECT_EQ(entityPolyline(store, path), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_TRUE(entityPolyline(store, text).empty());
    EXPECT_TRUE(entityPolyline(store, 999).empty());
    // An erased id must give the same empty chain as an unknown one, not its old points.
    store.erase(line);
    EXPECT_TRUE(entityPolyline(store, line).empty());
}

TEST(OpsSamplePolyline, FractionsAlongTheChain) {
    const std::vector<Vec2> two{{0, 0}, {8, 0}};
    expectNear(samplePolyline(two, 0.25), {2, 0});
    expectNear(samplePolyline(two, -3), {0, 0});
    expectNear(samplePolyline(two, 7), {8, 0});
    // Fractions measure length, not point count.
    const std::vector<Vec2> bent{{0, 0}, {1, 0}, {1, 3}};
    // The chain is 1 + 3 = 4 long, so half is 2: one unit uses up the first edge and the other
    // climbs to (1,1).
    expectNear(samplePolyline(bent, 0.5), {1, 1});
    // With a total length of zero there is nothing to divide by; the shared point must come back
    // rather than NaN.
    const std::vector<Vec2> same{{5, 5}, {5, 5}, {5, 5}};
    expectNear(samplePolyline(same, 0.7), {5, 5});
    expectNear(samplePolyline(std::vector<Vec2>{}, 0.5), {0, 0});
    expectNear(samplePolyline(std::vector<Vec2>{{3, 4}}, 0.5), {3, 4});
}

TEST(OpsSegment, PointAtFollowsTheBulgeDirection) {
    expectNear(segmentPointAt(kHalf, kHalfEnd, 0.5), {1, -1});
    // Flipping the bulge's sign mirrors the arc across its chord, which moves the middle from y =
    // -1 to y = 1.
    expectNear(segmentPointAt({{0, 0}, -1.0, 0, 0}, kHalfEnd, 0.5), {1, 1});
    expectNear(segmentPointAt(kHalf, kHalfEnd, 0.0), {0, 0});
    expectNear(segmentPointAt(kHalf, kHalfEnd, 1.0), {2, 0});
    expectNear(segmentPointAt({{0, 0}, 0, 0, 0}, {4, 2}, 0.25), {1, 0.5});
}

TEST(OpsSegment, PickFraction) {
    // Outside the sweep: the nearer end wins, the start on a tie.
    EXPECT_DOUBLE_EQ(*segmentPickFraction(kHalf, kHalfEnd, {1, 5}), 0.0);
    EXPECT_DOUBLE_EQ(*segmentPickFraction(kHalf, kHalfEnd, {1.5, 5}), 1.0);
    // The pick is carried along the radius from (1,0) to (1,-1), half way round the sweep.
    EXPECT_NEAR(*segmentPickFraction(kHalf, kHalfEnd, {1, -3}), 0.5, kEps);
    const PolylineVertex straight{{0, 0}, 0, 0, 0};
    EXPECT_DOUBLE_EQ(*segmentPickFraction(straight, {10, 0}, {2.5, 7}), 0.25);
    EXPECT_DOUBLE_EQ(*segmentPickFraction(straight, {10, 0}, {-4, 0}), 0.0);
    EXPECT_DOUBLE_EQ(*segmentPickFraction(straight, {10, 0}, {40, 0}), 1.0);
    // A segment of no length has no direction to project on, so there is no fraction to return.
    EXPECT_FALSE(segmentPickFraction(straight, {0, 0}, {1, 1}));
}

TEST(OpsSegment, ReversedKeepsShapeAndTaper) {
    const std::vector<PolylineVertex> v{{{0, 0}, 0.5, 1, 2}, {{1, 0}, 0, 3, 4}, {{2, 0}, 0.9, 7, 7}};
    const auto r = reversedNative(v);
    ASSERT_EQ(r.size(), 3u);
    // The old last segment run backwards: widths 3, 4 become 4, 3, and the -0.0 compares equal to
    // 0.
    EXPECT_EQ(r[0], (PolylineVertex{{2, 0}, -0.0, 4, 3}));
    EXPECT_EQ(r[1], (PolylineVertex{{1, 0}, -0.5, 2, 1}));
    // No segment leaves the last vertex, so the old 0.9, 7, 7 is dropped and zeros take its place.
    EXPECT_EQ(r[2], (PolylineVertex{{0, 0}, 0, 0, 0}));
    EXPECT_EQ(reversedNative(std::vector<PolylineVertex>{{{1, 1}, 3, 4, 5}}),
              (std::vector<PolylineVertex>{{{1, 1}, 0, 0, 0}}));
    EXPECT_TRUE(reversedNative({}).empty());
    // Reversing twice gives the segments back.
    const auto twice = reversedNative(r);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) EXPECT_EQ(twice[i], v[i]);
}

TEST(OpsSegment, UniqueLineArcCrossing) {
    const PathRec half = halfCirclePath();
    const auto vertical = uniqueLineNativeArcCrossing(lineRec({1, 5}, {1, 4}), half);
    // The line also meets the full circle at (1,1), but that is off the sweep, so the crossing
    // still counts as unique.
    ASSERT_TRUE(vertical);
    expectNear(vertical->point, {1, -1});
    // The line falls from y = 5 by 1 per unit of parameter, which puts y = -1 at 6.
    EXPECT_NEAR(vertical->lineParam, 6.0, kEps);  // beyond the line's own end: the carrier counts
    EXPECT_FALSE(uniqueLineNativeArcCrossing(lineRec({-5, -0.5}, {5, -0.5}), half));  // crosses twice
    EXPECT_FALSE(uniqueLineNativeArcCrossing(lineRec({-5, -1}, {5, -1}), half));      // tangent
    EXPECT_FALSE(uniqueLineNativeArcCrossing(lineRec({-5, 3}, {5, 3}), half));        // misses
    PathRec straight = half;
    straight.vertices[0].bulge = 0;
    EXPECT_FALSE(uniqueLineNativeArcCrossing(lineRec({1, 5}, {1, 4}), straight));
    PathRec closed = half;
    // Closing the path adds a second segment back to the start, so it is no longer a single arc.
    closed.closed = true;
    EXPECT_FALSE(uniqueLineNativeArcCrossing(lineRec({1, 5}, {1, 4}), closed));
}

TEST(OpsSegment, ArcBoundaryHitsCoverTheWholeCircle) {
    // The vertical line x = 1 meets the circle at (1,-1) (inside the sweep) and (1,1) (outside it).
    const auto hits = arcBoundaryHits(kHalf, kHalfEnd, lineRec({1, -5}, {1, 5}));
    ASSERT_EQ(hits.size(), 2u);
    expectNear(hits[0].point, {1, -1});
    // Angles run from the arc's start in its direction of travel: a quarter turn to (1,-1), three
    // quarters to (1,1).
    EXPECT_NEAR(hits[0].angle, std::numbers::pi / 2, kEps);
    expectNear(hits[1].point, {1, 1});
    EXPECT_NEAR(hits[1].angle, 3 * std::numbers::pi / 2, kEps);
    // A finite line that stops short of the circle has no hits.
    EXPECT_TRUE(arcBoundaryHits(kHalf, kHalfEnd, lineRec({1, -5}, {1, -2})).empty());
    // The start point itself is angle 0, never 2pi.
    const auto atStart = arcBoundaryHits(kHalf, kHalfEnd, lineRec({0, -5}, {0, 5}));
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(atStart[0].angle, 0.0);
    EXPECT_TRUE(arcBoundaryHits({{0, 0}, 0, 0, 0}, kHalfEnd, lineRec({1, -5}, {1, 5})).empty());
}

}  // namespace
}  // namespace ov::ops
