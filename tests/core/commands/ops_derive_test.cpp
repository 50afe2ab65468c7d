// Division points, rectangular arrays, arrays along a curve, in-between curves and bounding boxes: positions
// against the test's own sums, the order of the results, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "ops_derive.h"
#include "ops_test_support.h"
#include "ops_transform.h"

namespace ov::ops {
namespace {

// Unclamped blend: t = 0 gives a and t = 1 gives b up to rounding, so results built from it are
// compared with a tolerance.
Vec2 lerp(Vec2 a, Vec2 b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

void expectNear(Vec2 a, Vec2 b, double tol = 1e-6) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST(OpsDivide, EqualLengthsAlongTheCurve) {
    GeometryStore store;
    const EntityStyle style = test::colouredStyle(0xABCDEF, 4);
    const auto line = store.addLine({0, 0}, {10, 0}, style);
    // Four parts have three inner boundaries. The curve's own ends get no point, so n parts of an
    // open curve yield n - 1 ids.
    const auto points = divideEntity(store, line, 4);
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // 2.5, 5 and 7.5 are exact in binary, so equality is used here. The L below goes through
        // expectNear instead.
        EXPECT_EQ(store.point(points[i])->position, (Vec2{2.5 * static_cast<double>(i + 1), 0}));
        EXPECT_EQ(store.styleOf(points[i]), style);
    }
    // An L of legs 3 and 1: eighths of its length 4 fall every 0.5, the corner at 3.
    const auto ell = store.addPath(std::vector<Vec2>{{0, 0}, {3, 0}, {3, 1}}, false, EntityType::Polyline, style);
    const auto onEll = divideEntity(store, ell, 8);
    ASSERT_EQ(onEll.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const double s = 0.5 * static_cast<double>(i + 1);
        // s is the length walked so far. At i = 6 it is 3.5, which is 3 along the first leg and
        // 0.5 up the second, giving (3, 0.5).
        expectNear(store.point(onEll[i])->position, s <= 3 ? Vec2{s, 0} : Vec2{3, s - 3});
    }
    const auto point = store.addPoint({1, 1}, style);
    // Counted after the point is added, so the check at the end proves that no refusal leaves a
    // stray entity.
    const auto count = store.liveCount();
    // One part has no inner boundary, a negative count has no meaning, a point has no length to
    // divide, and 999 is an id nothing in this store has.
    EXPECT_TRUE(divideEntity(store, line, 1).empty());
    EXPECT_TRUE(divideEntity(store, line, -5).empty());
    EXPECT_TRUE(divideEntity(store, point, 4).empty());
    EXPECT_TRUE(divideEntity(store, 999, 4).empty());
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsRectangularArray, RowsOutsideColumnsInsideSkippingTheSource) {
    GeometryStore store;
    const auto a = store.addLine({0, 0}, {1, 0}, {});
    const auto p = store.addPoint({5, 5}, {});
    // The negative y makes rows run downwards, which shows that the sign of the spacing is
    // honoured.
    const Vec2 spacing{10, -3};
    const std::vector<std::uint64_t> sources{a, p};
    // 2 rows of 3 columns make 6 cells. The cell at row 0, column 0 is the source itself, so 5
    // cells times 2 sources gives 10 copies.
    const auto copies = rectangularArray(store, sources, 2, 3, spacing);
    ASSERT_EQ(copies.size(), 10u);
    // k walks the result in its promised order: rows, then columns, then sources in input order.
    // copies[0] and copies[1] are the line and the point moved by (10, 0), and row 1 begins at
    // copies[4] with a shift of (0, -3).
    std::size_t k = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            if (r == 0 && c == 0) continue;
            const Vec2 d{c * spacing.x, r * spacing.y};
            EXPECT_EQ(store.line(copies[k++])->a, (Vec2{0, 0} + d)) << r << "," << c;
            EXPECT_EQ(store.point(copies[k++])->position, (Vec2{5, 5} + d)) << r << "," << c;
        }
    const auto count = store.liveCount();
    // A 1 by 1 array is just the source, and a zero or negative count on either axis gives no
    // array.
    EXPECT_TRUE(rectangularArray(store, sources, 1, 1, spacing).empty());
    EXPECT_TRUE(rectangularArray(store, sources, 0, 3, spacing).empty());
    EXPECT_TRUE(rectangularArray(store, sources, 3, -1, spacing).empty());
    // Dead ids and copies beyond the finite range are skipped.
    const std::vector<std::uint64_t> someDead{a, 999};
    EXPECT_EQ(rectangularArray(store, someDead, 1, 2, spacing).size(), 1u);
    // 1.7e308 plus the largest source x, 5, is still below the largest double (about 1.797e308),
    // so both copies are made.
    EXPECT_TRUE(rectangularArray(store, sources, 1, 2, {1.7e308, 0}).size() == 2);
    // Here 1e308 + 1.7e308 overflows to infinity, so the only copy is dropped.
    EXPECT_TRUE(rectangularArray(store, std::vector<std::uint64_t>{store.addLine({1e308, 0}, {1.7e308, 0}, {})}, 1, 2,
                                 {1.7e308, 0})
                    .empty());
    // The additions since the count: 1 copy of the live source, 2 copies at the far but finite
    // shift, and 1 for the source line created inside the last call.
    EXPECT_EQ(store.liveCount(), count + 1 + 2 + 1);
}

TEST(OpsArrayAlongCurve, StationsAtEqualLengthsFromTheStart) {
    GeometryStore store;
    const auto object = store.addPoint({1, 1}, {});
    const auto path = store.addPath(std::vector<Vec2>{{0, 0}, {4, 0}, {4, 4}}, false, EntityType::Curve, {});
    const std::vector<std::uint64_t> ids{object};
    // The count of 5 includes the original at the start of the path, which leaves 4 copies spaced
    // 8 / (5 - 1) = 2 apart.
    const auto copies = arrayAlongCurve(store, ids, path, 5);
    ASSERT_EQ(copies.size(), 4u);
    // Stations at 2, 4, 6 and 8 along a path of length 8.
    const Vec2 stations[] = {{2, 0}, {4, 0}, {4, 2}, {4, 4}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(store.point(copies[i])->position, (Vec2{1, 1} + stations[i]));
    const auto line = store.addLine({10, 10}, {13, 14}, {});
    const auto two = arrayAlongCurve(store, ids, line, 2);
    ASSERT_EQ(two.size(), 1u);
    // The shift is the station minus the curve's start, not the station itself: (13, 14) - (10,
    // 10) = (3, 4), added to (1, 1). The path above starts at the origin and could not tell the
    // two apart.
    EXPECT_EQ(store.point(two[0])->position, (Vec2{4, 5}));
    const auto count = store.liveCount();
    // A count of 1 is the original alone, so there is nothing to add.
    EXPECT_TRUE(arrayAlongCurve(store, ids, line, 1).empty());
    EXPECT_TRUE(arrayAlongCurve(store, ids, object, 3).empty());  // a point is no path
    EXPECT_TRUE(arrayAlongCurve(store, ids, 999, 3).empty());
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsTween, BlendsOfEvenlySpacedPoints) {
    GeometryStore store;
    const EntityStyle first = test::colouredStyle(0x111111, 1);
    const auto a = store.addLine({0, 0}, {10, 0}, first);
    const auto b = store.addLine({0, 10}, {20, 10}, test::colouredStyle(0x222222, 2));
    const auto one = tweenCurves(store, a, b, 1);
    ASSERT_EQ(one.size(), 1u);
    const auto pts = store.pathPoints(one[0]);
    ASSERT_EQ(pts.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const double s = i / 7.0;
        // Points pair up by index, each at the same fraction of its own curve's length. At i = 7
        // the ends (10, 0) and (20, 10) blend to (15, 5).
        expectNear(pts[i], lerp(lerp({0, 0}, {10, 0}, s), lerp({0, 10}, {20, 10}, s), 0.5));
    }
    EXPECT_EQ(store.typeOf(one[0]), EntityType::Curve);
    EXPECT_FALSE(store.path(one[0])->closed);
    // The style comes from the first curve given, so swapping the arguments changes the look of
    // the result.
    EXPECT_EQ(store.styleOf(one[0]), first);

    // A closed square against a line: max(4, 2) points, raised to 8.
    const auto square =
        store.addPath(std::vector<Vec2>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true, EntityType::Polyline, {});
    const auto three = tweenCurves(store, square, b, 3);
    ASSERT_EQ(three.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        // Three in-between curves cut the gap into four, so f is 0.25, 0.5 and 0.75. The inputs
        // themselves, at 0 and 1, are not repeated.
        const double f = k / 4.0;
        const auto q = store.pathPoints(three[k - 1]);
        ASSERT_EQ(q.size(), 8u);
        // The square's own chain runs (0,0) (4,0) (4,4) (0,4): length 12, closing edge not walked.
        for (int i = 0; i < 8; ++i) {
            const double s = 12.0 * i / 7.0;
            const Vec2 onSquare = s <= 4 ? Vec2{s, 0} : s <= 8 ? Vec2{4, s - 4} : Vec2{4 - (s - 8), 4};
            // For k = 1 and i = 7 the square's chain ends at (0, 4) and the line at (20, 10),
            // giving (0, 4) * 0.75 + (20, 10) * 0.25 = (5, 5.5).
            expectNear(q[i], onSquare * (1 - f) + lerp({0, 10}, {20, 10}, i / 7.0) * f);
        }
    }
    // Long inputs are resampled to at most 256 points.
    std::vector<Vec2> many;
    for (int i = 0; i < 1000; ++i) many.push_back({static_cast<double>(i), std::sin(i * 0.01)});
    const auto wave = store.addPath(many, false, EntityType::Curve, {});
    EXPECT_EQ(store.pathPoints(tweenCurves(store, wave, a, 1)[0]).size(), 256u);

    const auto point = store.addPoint({0, 0}, {});
    const auto count = store.liveCount();
    EXPECT_TRUE(tweenCurves(store, a, b, 0).empty());
    EXPECT_TRUE(tweenCurves(store, a, point, 2).empty());
    EXPECT_TRUE(tweenCurves(store, 999, b, 2).empty());
    // A blend beyond the finite range adds nothing at all.
    const auto farA = store.addLine({-1.7e308, 0}, {1.7e308, 0}, {});
    const auto farB = store.addLine({1.7e308, 0}, {-1.7e308, 0}, {});
    EXPECT_TRUE(tweenCurves(store, farA, farB, 3).empty());
    // The 2 are the far lines themselves.
    EXPECT_EQ(store.liveCount(), count + 2);
}

TEST(OpsBoundingBox, UnionOfBoundsAsAClosedRectangle) {
    GeometryStore store;
    const EntityStyle style = test::colouredStyle(0x00FF00, 5);
    const auto a = store.addLine({1, 2}, {3, 8}, {});
    const auto b = store.addPoint({-4, 5}, {});
    const std::vector<std::uint64_t> ids{a, 999, b};
    const auto box = boundingBoxEntity(store, ids, style);
    ASSERT_TRUE(box);
    // Corners start at the minimum and run counter-clockwise. The point only widens the box to x =
    // -4, since its y of 5 lies within the line's 2 to 8, and the dead id 999 is passed over.
    EXPECT_EQ(store.pathPoints(*box), (std::vector<Vec2>{{-4, 2}, {3, 2}, {3, 8}, {-4, 8}}));
    EXPECT_TRUE(store.path(*box)->closed);
    EXPECT_EQ(store.typeOf(*box), EntityType::Polyline);
    EXPECT_EQ(store.styleOf(*box), style);
    // A flat box keeps four corners, pairwise equal.
    const auto vertical = store.addLine({2, 0}, {2, 5}, {});
    const auto flat = boundingBoxEntity(store, std::vector<std::uint64_t>{vertical}, style);
    ASSERT_TRUE(flat);
    EXPECT_EQ(store.pathPoints(*flat), (std::vector<Vec2>{{2, 0}, {2, 0}, {2, 5}, {2, 5}}));
    const auto count = store.liveCount();
    // With no live entity there are no bounds to draw, so the result is empty rather than a box at
    // the origin.
    EXPECT_FALSE(boundingBoxEntity(store, {}, style));
    EXPECT_FALSE(boundingBoxEntity(store, std::vector<std::uint64_t>{999, 1000}, style));
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsCloneEntity, CopiesBeyondTheFiniteRangeAreRefusedForEveryKind) {
    GeometryStore store;
    // The bulge makes the first segment an arc, so the polyline case covers more than straight
    // vertices.
    const std::vector<PolylineVertex> arc{{{1e307, 0}, 0.5, 0, 0}, {{1e307, 10}, 0, 0, 0}};
    const std::uint64_t ids[] = {store.addLine({1e307, 0}, {1, 0}, {}), store.addPoint({1e307, 0}, {}),
                                 store.addPolyline(arc, false, {}), store.addText({1e307, 0}, "t", 1, 0, {})};
    const auto count = store.liveCount();
    // The shift alone is finite, but 1e307 + 1.79e308 is about 1.89e308 and overflows. The line's
    // other end, at x = 1, would stay finite, so one bad coordinate is enough to refuse. An id of
    // 0 means no copy was made.
    for (const std::uint64_t id : ids) EXPECT_EQ(cloneEntity(store, id, translationBy({1.79e308, 0})), 0u);
    EXPECT_EQ(store.liveCount(), count);
}

}  // namespace
}  // namespace ov::ops
