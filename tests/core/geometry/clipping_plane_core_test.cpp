/*
 * Checks half-plane clipping: entries made of a point, a normal and a placement are compiled into
 * a program of world-space planes, which is then applied to points, boxes, segments and convex
 * polygons. The normal points to the side that is kept, and the plane itself is kept too. Fixed
 * cases cover the placement, the touching cases and the entries that are skipped. The random test
 * works out each plane again from its entry and compares samples that are clear of every line.
 */
#include "core/geometry/clipping_plane_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/geometry/moments.h"

namespace ov {
namespace {

const std::vector<Vec2> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(ClippingPlanes, HalfOfTheUnitSquare) {
    const ClippingPlaneProgram p =
        compileClippingPlaneProgram(std::vector<ClippingPlaneStackEntry>{{{0.5, 0}, {3, 0}, {}}});
    ASSERT_EQ(p.planes.size(), 1u);
    // The normal (3,0) is stored with unit length.
    EXPECT_EQ(p.planes[0].normal, (Vec2{1, 0}));
    const std::vector<Vec2> kept = clipConvexPolygonToClippingPlaneProgram(p, kUnitSquare);
    ASSERT_EQ(kept.size(), 4u);
    // The kept half has area 0.5, so twice the area is 1. The positive sign also shows that the
    // result is still counter-clockwise.
    EXPECT_DOUBLE_EQ(math::signedTwiceAreaFast(kept), 1.0);
    for (const Vec2 v : kept) EXPECT_GE(v.x, 0.5);
    EXPECT_TRUE(clippingPlaneProgramKeepsWorldPoint(p, {0.5, 7})) << "on the plane";
    EXPECT_FALSE(clippingPlaneProgramKeepsWorldPoint(p, {0.49, 7}));
    EXPECT_FALSE(clippingPlaneProgramKeepsWorldPoint(p, {std::nan(""), 7}));
}

TEST(ClippingPlanes, SkippedEntriesAndEmptyPrograms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In order: a zero normal, one that is too short, a point and a normal with a coordinate that
    // is not a number, a normal whose squared length exceeds the range of a double, and a
    // placement with parallel axes. Each entry is skipped and clips nothing, so the program must
    // behave like an empty one.
    const std::vector<ClippingPlaneStackEntry> bad{
        {{0, 0}, {0, 0}, {}},   {{0, 0}, {1e-13, 0}, {}},     {{nan, 0}, {1, 0}, {}},
        {{0, 0}, {1, nan}, {}}, {{0, 0}, {1e300, 1e300}, {}}, {{0, 0}, {1, 0}, {{0, 0}, {1, 2}, {2, 4}}}};
    const ClippingPlaneProgram p = compileClippingPlaneProgram(bad);
    EXPECT_TRUE(p.planes.empty());
    EXPECT_TRUE(clippingPlaneProgramKeepsWorldPoint(p, {-1e9, 3}));
    EXPECT_TRUE(clippingPlaneProgramMayIntersectAabb(p, Aabb2{-1, -1, 1, 1}));
    // With no planes the polygon comes back unchanged, point for point.
    EXPECT_EQ(clipConvexPolygonToClippingPlaneProgram(p, kUnitSquare), kUnitSquare);
    ClippedSegment s;
    EXPECT_TRUE(clipSegmentToClippingPlaneProgram(p, {1, 2}, {3, 4}, s));
    EXPECT_EQ(s.start, (Vec2{1, 2}));
    EXPECT_EQ(s.end, (Vec2{3, 4}));
    const ClippingPlaneProgram one =
        compileClippingPlaneProgram(std::vector<ClippingPlaneStackEntry>{{{0, 0}, {1, 0}, {}}});
    EXPECT_TRUE(clipConvexPolygonToClippingPlaneProgram(one, {}).empty());
    // An empty box is not ruled out, even by a program that has a plane.
    EXPECT_TRUE(clippingPlaneProgramMayIntersectAabb(one, Aabb2{}));
}

TEST(ClippingPlanes, PlacedPlanesSegmentsAndBoxes) {
    // Local plane x >= 1, placed by a quarter turn and a shift: world keeps y >= 1 + 5.
    const AffineFunction2D place{{0, 5}, {0, 1}, {-1, 0}};
    const ClippingPlaneProgram p =
        compileClippingPlaneProgram(std::vector<ClippingPlaneStackEntry>{{{1, 0}, {1, 0}, place}});
    EXPECT_TRUE(clippingPlaneProgramKeepsWorldPoint(p, {100, 6}));
    EXPECT_FALSE(clippingPlaneProgramKeepsWorldPoint(p, {100, 5.9}));
    ClippedSegment s;
    ASSERT_TRUE(clipSegmentToClippingPlaneProgram(p, {0, 0}, {0, 10}, s));
    EXPECT_NEAR(s.start.y, 6, 1e-12);
    EXPECT_EQ(s.end, (Vec2{0, 10}));
    // The same segment reversed: now the end is moved to the plane and the start must come back
    // exactly.
    ASSERT_TRUE(clipSegmentToClippingPlaneProgram(p, {0, 10}, {0, 0}, s));
    EXPECT_EQ(s.start, (Vec2{0, 10}));
    EXPECT_NEAR(s.end.y, 6, 1e-12);
    EXPECT_FALSE(clipSegmentToClippingPlaneProgram(p, {0, 0}, {9, 5}, s));
    // The box only touches the plane with its top edge at y = 6, which is enough; a top at 5.5 is
    // not.
    EXPECT_TRUE(clippingPlaneProgramMayIntersectAabb(p, Aabb2{0, 0, 1, 6}));
    EXPECT_FALSE(clippingPlaneProgramMayIntersectAabb(p, Aabb2{0, 0, 1, 5.5}));
}

// Random convex polygons and planes against an independent membership test: a sample away from
// every line is in the clipped polygon exactly when it is in the input and kept by every plane.
TEST(ClippingPlanes, RandomConvexClipsAgainstSampling) {
    std::mt19937_64 rng(404);
    std::uniform_real_distribution<double> unit(0, 1), coord(-5, 5), angle(0, 2 * std::numbers::pi);
    // Returns whether p is inside and whether it is farther than margin from the line of every
    // edge. The distance is taken to the whole line, not just the edge, so some samples well
    // outside the polygon are dropped as well.
    const auto insideConvex = [](const std::vector<Vec2>& poly, Vec2 p, double margin) {
        // Counter-clockwise polygon: left of (or on) every edge; margin says how far from any edge.
        double nearest = std::numeric_limits<double>::infinity();
        bool inside = true;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
            const double len = length(b - a);
            // A repeated vertex gives an edge with no direction, and dividing by its length would
            // spoil the result.
            if (len == 0) continue;
            const double side = cross(b - a, p - a) / len;
            inside &= side >= 0;
            nearest = std::min(nearest, std::fabs(side));
        }
        return std::pair{inside, nearest > margin};
    };
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        // A convex polygon: points on a circle in angle order.
        std::vector<double> angles(3 + rng() % 8);
        for (double& a : angles) a = angle(rng);
        // Increasing angles make the polygon counter-clockwise, which insideConvex relies on.
        std::sort(angles.begin(), angles.end());
        std::vector<Vec2> poly;
        for (const double a : angles) poly.push_back({4 * std::cos(a), 4 * std::sin(a)});
        // When the angles lie close together the polygon is a sliver, and rounding could decide
        // its orientation.
        if (math::signedTwiceAreaFast(poly) < 1e-3) continue;
        std::vector<ClippingPlaneStackEntry> entries;
        // The limit is drawn again on each pass. It is at least 1 and at most 4, so there are
        // between one and four planes.
        for (std::size_t k = 0; k < 1 + rng() % 4; ++k) {
            const double a = angle(rng);
            const double s = 0.5 + unit(rng);
            // A turn with an even scale of 0.5 to 1.5 and a shift, so the map can always be
            // inverted.
            const AffineFunction2D map{{coord(rng) / 5, coord(rng) / 5},
                                       {s * std::cos(a), s * std::sin(a)},
                                       {-s * std::sin(a), s * std::cos(a)}};
            entries.push_back({{coord(rng) / 3, coord(rng) / 3}, {coord(rng), coord(rng)}, map});
        }
        const ClippingPlaneProgram program = compileClippingPlaneProgram(entries);
        const std::vector<Vec2> clipped = clipConvexPolygonToClippingPlaneProgram(program, poly);
        for (int j = 0; j < 300; ++j) {
            const Vec2 p{coord(rng), coord(rng)};
            const auto [inPoly, clearOfPoly] = insideConvex(poly, p, 1e-7);
            bool keptByPlanes = true, clearOfPlanes = true;
            for (const ClippingPlaneStackEntry& e : entries) {
                // The plane in world space, from the entry directly.
                const Vec2 q = e.localToWorld.apply(e.point);
                // The normal goes through the cofactors of the axes, which is the inverse
                // transpose times the determinant. The determinant here is s * s, so it is
                // positive and the kept side does not flip. The length changes, which is why side
                // is divided by it.
                const Vec2 n{e.localToWorld.yAxis.y * e.normal.x - e.localToWorld.xAxis.y * e.normal.y,
                             -e.localToWorld.yAxis.x * e.normal.x + e.localToWorld.xAxis.x * e.normal.y};
                const double side = dot(p - q, n) / length(n);
                keptByPlanes &= side >= 0;
                clearOfPlanes &= std::fabs(side) > 1e-7;
            }
            // Closer than 1e-7 to a line, rounding could put the two calculations on different
            // sides.
            if (!clearOfPoly || !clearOfPlanes) continue;
            ++compared;
            EXPECT_EQ(clippingPlaneProgramKeepsWorldPoint(program, p), keptByPlanes);
            // Fewer than three points enclose nothing, and an empty list would otherwise count as
            // inside because no edge speaks against it. The margin is irrelevant, since only the
            // first result is used.
            const bool inClipped = clipped.size() >= 3 && insideConvex(clipped, p, -1).first;
            ASSERT_EQ(inClipped, inPoly && keptByPlanes) << "round " << round;
            // Segments from the sample to the polygon centre: the kept piece holds the sample
            // exactly when the sample is kept.
            ClippedSegment seg;
            const bool any = clipSegmentToClippingPlaneProgram(program, p, {0, 0}, seg);
            if (keptByPlanes) {
                ASSERT_TRUE(any);
                // Exact equality is intended: a start that is kept must be returned untouched and
                // not recomputed from a parameter.
                EXPECT_EQ(seg.start, p);
            } else if (any) {
                EXPECT_NE(seg.start, p);
            }
        }
    }
    // Up to 300 * 300 = 90000 samples are drawn, so this also limits how many may be skipped.
    EXPECT_GT(compared, 50000);
}

}  // namespace
}  // namespace ov
