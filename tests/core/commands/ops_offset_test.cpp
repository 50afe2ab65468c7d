// Offsetting: the corner rule on point lists, lines, straight and concentric-arc polylines, curves, the
// side of a picked point, and the shared crossing of two infinite lines; random paths checked against the
// test's own distances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "core/geometry/line_intersection.h"
#include "ops_offset.h"
#include "ops_test_support.h"

namespace ov::ops {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectNear(Vec2 a, Vec2 b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

// Drops bulges and widths so that whole outlines can be compared by position; tests that care
// about the other fields check them separately.
std::vector<Vec2> pointsOf(const std::vector<PolylineVertex>& v) {
    std::vector<Vec2> out;
    for (const PolylineVertex& x : v) out.push_back(x.point);
    return out;
}

TEST(OpsOffsetPath, CornerRuleCases) {
    struct Case {
        const char* name;
        std::vector<Vec2> in;
        bool closed;
        // Positive moves to the left of the direction of travel, negative to the right.
        double d;
        std::vector<Vec2> out;
    };
    // For the two-point case the direction is (3, 4) / 5 and its left normal (-4, 3) / 5, so a
    // distance of 5 adds (-4, 3) to both ends. In the spike case the first segment moves up to y =
    // 1, and the returning one moves by (-1, -10) / sqrt(101). Those two carriers cross at x =
    // -sqrt(101), about -10.05, far from the source corner at x = 10.
    const Case cases[] = {
        {"counter-clockwise square shrinks",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         true,
         0.1,
         {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}},
        {"negative distance grows it",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         true,
         -1,
         {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}}},
        {"two points move along the left normal", {{0, 0}, {3, 4}}, false, 5, {{-4, 3}, {-1, 7}}},
        {"a straight-through vertex moves with both neighbours",
         {{0, 0}, {1, 0}, {2, 0}},
         false,
         1,
         {{0, 1}, {1, 1}, {2, 1}}},
        {"a vertex where the path turns back stays", {{0, 0}, {1, 0}, {0, 0}}, false, 1, {{0, 1}, {1, 0}, {0, -1}}},
        {"a right-angle corner meets at the crossing",
         {{0, 0}, {2, 0}, {2, 2}},
         false,
         0.5,
         {{0, 0.5}, {1.5, 0.5}, {1.5, 2}}},
        {"no miter limit: a sharp corner spikes",
         {{0, 0}, {10, 0}, {0, 1}},
         false,
         1,
         {{0, 1}, {-std::sqrt(101.0), 1}, {-1 / std::sqrt(101.0), 1 - 10 / std::sqrt(101.0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec2> out = offsetPath(c.in, c.closed, c.d);
        ASSERT_EQ(out.size(), c.out.size());
        for (std::size_t i = 0; i < out.size(); ++i) expectNear(out[i], c.out[i], 1e-9);
    }
    // A single point or an empty list has no segment, hence no normal to move along, even when
    // marked closed.
    EXPECT_TRUE(offsetPath(std::vector<Vec2>{{1, 1}}, false, 1).empty());
    EXPECT_TRUE(offsetPath({}, true, 1).empty());
}

// Every offset segment of a random open path is parallel to its source segment and lies at |d| on the side
// the sign names, measured with the test's own arithmetic.
TEST(OpsOffsetPath, RandomPathsStayParallelAtTheDistance) {
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may yield other values under a different one.
    std::mt19937_64 rng(4102);
    // Turns stay below pi in size, so no path folds straight back on itself. At such a vertex the
    // corner rule leaves the point in place, and the distance check below would fail. Lengths of
    // at least 1 keep directions well defined.
    std::uniform_real_distribution<double> turn(-2.4, 2.4), len(1.0, 30.0), dist(-5.0, 5.0);
    for (int round = 0; round < 300; ++round) {
        std::vector<Vec2> pts{{0, 0}};
        double heading = turn(rng);
        // Sizes cycle from 2 to 13 points, so a lone segment without corners is tested too.
        const int n = 2 + round % 12;
        for (int i = 1; i < n; ++i) {
            heading += turn(rng);
            const double l = len(rng);
            pts.push_back(pts.back() + Vec2{std::cos(heading) * l, std::sin(heading) * l});
        }
        const double d = dist(rng);
        const std::vector<Vec2> out = offsetPath(pts, false, d);
        ASSERT_EQ(out.size(), pts.size());
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const Vec2 dir = pts[i + 1] - pts[i];
            const double l = std::hypot(dir.x, dir.y);
            for (const Vec2 q : {out[i], out[i + 1]}) {
                // Signed distance to the source segment's carrier, positive on the left.
                const double signedDistance = (dir.x * (q.y - pts[i].y) - dir.y * (q.x - pts[i].x)) / l;
                // Rounding grows with how far q lies from the segment's start, which a sharp
                // corner can push well out, so the tolerance is relative beyond one unit.
                const double scale = std::max(1.0, std::hypot(q.x - pts[i].x, q.y - pts[i].y));
                EXPECT_NEAR(signedDistance, d, 1e-9 * scale) << "round " << round << " segment " << i;
            }
            const Vec2 o = out[i + 1] - out[i];
            // A zero cross product means parallel but does not fix the sense: a short segment
            // between two corners may come out reversed, and that is accepted.
            EXPECT_NEAR(dir.x * o.y - dir.y * o.x, 0.0, 1e-9 * l * std::max(1.0, std::hypot(o.x, o.y)));
        }
    }
}

TEST(OpsOffsetEntity, LinesStraightPolylinesAndCurves) {
    GeometryStore store;
    const EntityStyle style = test::colouredStyle(0x123456, 3);
    const auto line = store.addLine({0, 0}, {10, 0}, style);
    // The line runs towards +x, so its left is up and -2 moves it down.
    const auto copy = offsetEntity(store, line, -2);
    ASSERT_TRUE(copy);
    EXPECT_EQ(store.line(*copy)->a, (Vec2{0, -2}));
    EXPECT_EQ(store.line(*copy)->b, (Vec2{10, -2}));
    EXPECT_EQ(store.styleOf(*copy), style);
    // Offsetting adds a copy; the source must still be there.
    EXPECT_TRUE(store.line(line));

    // Each vertex is a point, a bulge, a start width and an end width. The widths differ along the
    // outline so that a lost or shifted one would show.
    const std::vector<PolylineVertex> square{
        {{0, 0}, 0, 0.5, 0.5}, {{4, 0}, 0, 0.5, 1}, {{4, 4}, 0, 1, 1}, {{0, 4}, 0, 0, 0}};
    const auto poly = store.addPolyline(square, true, style);
    const auto inner = offsetEntity(store, poly, 1);
    ASSERT_TRUE(inner);
    const auto p = store.path(*inner);
    EXPECT_TRUE(p->closed);
    EXPECT_EQ(pointsOf(p->vertices), (std::vector<Vec2>{{1, 1}, {3, 1}, {3, 3}, {1, 3}}));
    EXPECT_EQ(p->vertices[1].endWidth, 1.0);  // widths are kept

    const std::vector<Vec2> samples{{0, 0}, {5, 0}, {5, 5}};
    const auto curve = store.addPath(samples, false, EntityType::Curve, style);
    const auto moved = offsetEntity(store, curve, 1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(store.typeOf(*moved), EntityType::Curve);
    // Only the inner corner moves to a crossing, (4, 1). The free ends follow the normal of their
    // one segment, so (5, 5) becomes (4, 5).
    EXPECT_EQ(store.pathPoints(*moved), (std::vector<Vec2>{{0, 1}, {4, 1}, {4, 5}}));
}

TEST(OpsOffsetEntity, ConcentricArcsRescaleAndEverythingElseIsRefused) {
    GeometryStore store;
    // Two counter-clockwise half circles of radius 5 about the origin, open and back at the start.
    const std::vector<PolylineVertex> circle{{{5, 0}, 1, 0, 0}, {{-5, 0}, 1, 0, 0}, {{5, 0}, 0, 0, 0}};
    const auto ring = store.addPolyline(circle, false, {});
    // Left of a counter-clockwise arc is towards its centre, so a distance of 1 takes the radius
    // from 5 to 4, and -2 below takes it to 7.
    const auto smaller = offsetEntity(store, ring, 1);
    ASSERT_TRUE(smaller);
    const auto v = store.path(*smaller)->vertices;
    EXPECT_EQ(pointsOf(v), (std::vector<Vec2>{{4, 0}, {-4, 0}, {4, 0}}));
    // A concentric copy sweeps the same angle, so the bulge is unchanged and only the points move.
    EXPECT_EQ(v[0].bulge, 1.0);
    const auto larger = offsetEntity(store, ring, -2);
    ASSERT_TRUE(larger);
    EXPECT_EQ(pointsOf(store.path(*larger)->vertices), (std::vector<Vec2>{{7, 0}, {-7, 0}, {7, 0}}));
    // A closed loop of three 120-degree arcs.
    const double b = std::tan(kTwoPi / 12);
    std::vector<PolylineVertex> thirds;
    for (int i = 0; i < 3; ++i)
        thirds.push_back({{5 * std::cos(i * kTwoPi / 3), 5 * std::sin(i * kTwoPi / 3)}, b, 0, 0});
    const auto closedRing = store.addPolyline(thirds, true, {});
    const auto closedCopy = offsetEntity(store, closedRing, 1);
    ASSERT_TRUE(closedCopy);
    EXPECT_TRUE(store.path(*closedCopy)->closed);
    for (const Vec2 q : store.pathPoints(*closedCopy)) EXPECT_NEAR(length(q), 4.0, 1e-6);
    // Clockwise arcs grow with a positive distance.
    const std::vector<PolylineVertex> cw{{{5, 0}, -1, 0, 0}, {{-5, 0}, -1, 0, 0}, {{5, 0}, 0, 0, 0}};
    const auto cwRing = store.addPolyline(cw, false, {});
    EXPECT_EQ(pointsOf(store.path(*offsetEntity(store, cwRing, 1))->vertices),
              (std::vector<Vec2>{{6, 0}, {-6, 0}, {6, 0}}));

    // A straight segment followed by an arc, which is neither of the two supported shapes.
    const std::vector<PolylineVertex> mixed{{{0, 0}, 0, 0, 0}, {{4, 0}, 1, 0, 0}, {{8, 0}, 0, 0, 0}};
    // Two half circles of radius 1, centred at (1, 0) and (3, 0), so no single centre serves both.
    const std::vector<PolylineVertex> twoCentres{{{0, 0}, 1, 0, 0}, {{2, 0}, 1, 0, 0}, {{4, 0}, 0, 0, 0}};
    // Both arcs are centred at (0, 1) with radius 1 but turn opposite ways. One distance would
    // shrink the first and grow the second, pulling their shared vertex apart.
    const std::vector<PolylineVertex> bothWays{{{0, 0}, 1, 0, 0}, {{0, 2}, -1, 0, 0}, {{0, 0}, 0, 0, 0}};
    const auto mixedId = store.addPolyline(mixed, false, {});
    const auto twoId = store.addPolyline(twoCentres, false, {});
    const auto bothId = store.addPolyline(bothWays, false, {});
    const auto point = store.addPoint({1, 1}, {});
    const auto text = store.addText({0, 0}, "t", 1, 0, {});
    const auto line = store.addLine({0, 0}, {1, 0}, {});
    // Taken once all the sources exist, so the refusals below must leave it as it is.
    const auto count = store.liveCount();
    EXPECT_FALSE(offsetEntity(store, ring, 5));  // radius 0
    // The radius would be 5 - 6 = -1. Such a copy is refused, not mirrored through the centre.
    EXPECT_FALSE(offsetEntity(store, ring, 6));
    EXPECT_FALSE(offsetEntity(store, mixedId, 1));
    EXPECT_FALSE(offsetEntity(store, twoId, 1));
    EXPECT_FALSE(offsetEntity(store, bothId, 1));
    EXPECT_FALSE(offsetEntity(store, point, 1));
    EXPECT_FALSE(offsetEntity(store, text, 1));
    EXPECT_FALSE(offsetEntity(store, 999, 1));
    EXPECT_FALSE(offsetEntity(store, line, kInf));
    EXPECT_FALSE(offsetEntity(store, line, kNaN));
    // The product overflows to infinity, so this is the infinite distance again, reached through
    // arithmetic.
    EXPECT_FALSE(offsetEntity(store, line, 1e308 * 10));
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsOffsetEntity, RefusesCopiesThatCollapseOrLeaveTheFiniteRange) {
    GeometryStore store;
    // Both ends are finite, but their x values lie 3.4e308 apart, more than a double can hold.
    const auto far = store.addLine({-1.7e308, 0}, {1.7e308, 1}, {});
    // A rectangle 1 wide and 0.001 high. Moved inwards by 0.0005, its bottom and top edges land on
    // the same height.
    const std::vector<PolylineVertex> thin{
        {{0, 0}, 0, 0, 0}, {{1, 0}, 0, 0, 0}, {{1, 1e-3}, 0, 0, 0}, {{0, 1e-3}, 0, 0, 0}};
    const auto sliver = store.addPolyline(thin, true, {});
    const auto count = store.liveCount();
    EXPECT_FALSE(offsetEntity(store, far, 1e308));
    // Offset inwards by half the width: the short sides collapse to points.
    EXPECT_FALSE(offsetEntity(store, sliver, 0.5e-3));
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsOffsetEntity, RandomArcChainsStayOnTheOffsetCircle) {
    std::mt19937_64 rng(991);
    // With a radius of at least 5 and a distance of at most 4 in size, the new radius is at least
    // 1, so every round must succeed.
    std::uniform_real_distribution<double> coord(-100, 100), radius(5, 50), step(0.2, 1.2), dist(-4, 4);
    for (int round = 0; round < 200; ++round) {
        GeometryStore store;
        const Vec2 c{coord(rng), coord(rng)};
        const double r = radius(rng);
        // Odd rounds turn counter-clockwise, even rounds clockwise.
        const double dir = round % 2 ? 1.0 : -1.0;
        std::vector<PolylineVertex> v;
        double a = 0;
        for (int i = 0; i < 4; ++i) {
            // Four sweeps of at most 1.2 add up to no more than 4.8 radians, so the chain never
            // closes a full turn.
            const double sweep = step(rng) * dir;
            // The vertex is stored before a advances, because its bulge belongs to the arc that
            // starts there.
            v.push_back({c + Vec2{std::cos(a), std::sin(a)} * r, std::tan(sweep / 4), 0, 0});
            a += sweep;
        }
        // Ends the fourth arc. No segment leaves this vertex, so its bulge is 0.
        v.push_back({c + Vec2{std::cos(a), std::sin(a)} * r, 0, 0, 0});
        const auto id = store.addPolyline(v, false, {});
        const double d = dist(rng);
        const auto copy = offsetEntity(store, id, d);
        ASSERT_TRUE(copy) << round;
        // With r = 20 and d = 3 a counter-clockwise chain shrinks to 17 and a clockwise one grows
        // to 23.
        const double expected = dir > 0 ? r - d : r + d;
        const auto offsetPath = store.path(*copy);
        for (const PolylineVertex& x : offsetPath->vertices) EXPECT_NEAR(length(x.point - c), expected, 1e-6);
        for (const Vec2 q : store.pathPoints(*copy)) EXPECT_NEAR(length(q - c), expected, 1e-5);
    }
}

TEST(OpsOffsetSide, LinesAndTolerances) {
    GeometryStore store;
    const auto line = store.addLine({0, 0}, {10, 0}, {});
    // Both ends coincide, so there is no direction and therefore no left or right.
    const auto dot = store.addLine({1, 1}, {1, 1}, {});
    struct Case {
        Vec2 p;
        double tol;
        std::optional<int> side;
    };
    // 1 is left, -1 is right, and no value means the point is too close to call or not finite. The
    // tolerance is a distance: with 1, a pick 0.5 away is undecided and one 2 away is decided. A
    // negative tolerance acts as a tiny positive one, since 1e-11 is decided under -3 while 5e-14
    // is not. A NaN tolerance leaves a point exactly on the line reported as right, and an
    // infinite one decides nothing.
    const Case cases[] = {
        {{5, 1}, 1e-9, 1},
        {{5, -1}, 1e-9, -1},
        {{5, 0}, 1e-9, std::nullopt},
        {{5, 0}, kNaN, -1},
        {{5, 1e-11}, -3, 1},
        {{5, 5e-14}, -3, std::nullopt},
        {{5, 0.5}, 1, std::nullopt},
        {{5, 2}, 1, 1},
        {{5, 1e300}, kInf, std::nullopt},
        {{-3, 1}, 1e-9, 1},  // beyond the start: measured from the end point
        {{kNaN, 1}, 1e-9, std::nullopt},
        {{kInf, 1}, 1e-9, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y) + " tol " + std::to_string(c.tol));
        EXPECT_EQ(offsetSideTowardPoint(store, line, c.p, c.tol), c.side);
    }
    EXPECT_FALSE(offsetSideTowardPoint(store, dot, {0, 0}, 1e-9));
    EXPECT_FALSE(offsetSideTowardPoint(store, 77, {0, 0}, 1e-9));
}

TEST(OpsOffsetSide, PathsChooseTheNearestSegment) {
    GeometryStore store;
    const std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The same four points are stored twice; the two paths differ only in the closing segment from
    // (0, 10) down to (0, 0).
    const auto ccw = store.addPath(square, true, EntityType::Polyline, {});
    const auto open = store.addPath(square, false, EntityType::Polyline, {});
    EXPECT_EQ(offsetSideTowardPoint(store, ccw, {5, 2}, 1e-9), 1);  // inside a counter-clockwise loop: left
    EXPECT_EQ(offsetSideTowardPoint(store, ccw, {5, -2}, 1e-9), -1);
    // That segment runs downwards, so its left is +x, and a pick at x = -2 lies on its right.
    EXPECT_EQ(offsetSideTowardPoint(store, ccw, {-2, 5}, 1e-9), -1);  // nearest is the closing segment
    // Without the closing segment the first and last segments tie at a distance of sqrt(29), and
    // the pick lies to the left of both.
    EXPECT_EQ(offsetSideTowardPoint(store, open, {-2, 5}, 1e-9), 1);  // the open path's last segment runs the other way
    // The corner (10, 10) is nearest and belongs to two segments, one running up and one running
    // to -x. The pick is to the right of each.
    EXPECT_EQ(offsetSideTowardPoint(store, ccw, {12, 12}, 1e-9), -1);  // a corner's tie keeps the first side
    EXPECT_FALSE(offsetSideTowardPoint(store, ccw, {10, 5}, 1e-9));    // on the loop
    // One point makes no segment to measure against.
    const auto single = store.addPath(std::vector<Vec2>{{1, 1}}, false, EntityType::Curve, {});
    EXPECT_FALSE(offsetSideTowardPoint(store, single, {0, 0}, 1e-9));
    const auto text = store.addText({0, 0}, "t", 1, 0, {});
    EXPECT_FALSE(offsetSideTowardPoint(store, text, {0, 0}, 1e-9));
}

TEST(LineIntersection, InfiniteLinesWithAStrictParallelTest) {
    // A value no case here produces, so a call that returns false can be shown to leave out
    // untouched.
    Vec2 out{7, 7};
    // The crossing at x = 5 lies beyond the first pair's end at x = 1, so the points define
    // infinite lines, not segments.
    EXPECT_TRUE(lineIntersection({0, 0}, {1, 0}, {5, -1}, {5, 1}, out, 1e-10));
    EXPECT_EQ(out, (Vec2{5, 0}));
    // Parallel lines never cross, whatever positive epsilon.
    for (const double eps : {1e-300, 1e-10, 1.0}) {
        out = {7, 7};
        EXPECT_FALSE(lineIntersection({0, 0}, {1, 0}, {0, 1}, {3, 1}, out, eps));
        EXPECT_EQ(out, (Vec2{7, 7}));
    }
    // A determinant equal to the epsilon still intersects; just above it does not.
    EXPECT_TRUE(lineIntersection({0, 0}, {2, 0}, {1, -1}, {1, 0}, out, 2.0));
    EXPECT_EQ(out, (Vec2{1, 0}));
    EXPECT_FALSE(lineIntersection({0, 0}, {2, 0}, {1, -1}, {1, 0}, out, 2.0000001));
}

}  // namespace
}  // namespace ov::ops
