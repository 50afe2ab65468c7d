// Surfaces from boundaries and edges, even-odd loop nesting, and measurement: the worked cases, then random
// polygons with holes and islands on integer coordinates against an exact Green's-theorem sum of the test's
// own and against Boost.Geometry.
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/commands/ops_measure.h"
#include "core/geometry/geometry_store.h"
#include "ops_surface.h"
#include "ops_test_support.h"

namespace ov::ops {
namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;
using BgMulti = bg::model::multi_polygon<BgPolygon>;

using Loop = std::vector<Vec2>;

// Runs counter-clockwise from the lower left corner, and the first point is not repeated at the
// end. The starting corner matters as well as the shape, since expected loops are compared point
// by point.
Loop square(double x0, double y0, double size) {
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// Works on its own copy. The first point changes along with the direction: square(4, 4, 2)
// reversed starts at (4,6) instead of (4,4).
Loop reversed(Loop l) {
    std::reverse(l.begin(), l.end());
    return l;
}

// --- Surfaces ---

TEST(OpsPlanarSurface, ClosedPathsBecomeLoopsOthersAreSkipped) {
    GeometryStore store;
    const EntityStyle style = test::colouredStyle(0x404040, 7);
    const auto open = store.addPath(square(0, 0, 1), false, EntityType::Polyline, {});
    const auto rect = store.addPath(square(0, 0, 10), true, EntityType::Polyline, style);
    const auto two = store.addPath(Loop{{0, 0}, {1, 1}}, true, EntityType::Curve, {});
    const auto line = store.addLine({0, 0}, {1, 1}, {});
    const auto inner = store.addPath(square(2, 2, 2), true, EntityType::Curve, {});
    const std::vector<std::uint64_t> ids{open, 999, rect, two, line, inner};
    const auto surface = planarSurface(store, ids);
    ASSERT_TRUE(surface);
    EXPECT_EQ(store.typeOf(*surface), EntityType::Surface);
    // Loops keep the order of the ids, and a closed Curve serves as well as a closed Polyline. The
    // open path, the unknown id, the two-point path and the line are passed over without failing
    // the call.
    EXPECT_EQ(store.surfaceLoops(*surface), (std::vector<Loop>{square(0, 0, 10), square(2, 2, 2)}));
    // The style is that of the first path used, not of the first id, which is the skipped open
    // path.
    EXPECT_EQ(store.styleOf(*surface), style);
    const auto look = store.surfaceAppearance(*surface);
    ASSERT_TRUE(look);
    EXPECT_EQ(*look, SurfaceAppearance{});
    EXPECT_TRUE(store.exists(rect));  // inputs stay
    const auto count = store.liveCount();
    // With no usable loop at all the result is empty, and the count below shows that no empty
    // surface was left behind.
    EXPECT_FALSE(planarSurface(store, std::vector<std::uint64_t>{open, two, line}));
    EXPECT_FALSE(planarSurface(store, {}));
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsEdgeSurface, ChainsEdgesInAnyOrderAndDirection) {
    GeometryStore store;
    const EntityStyle style = test::colouredStyle(0x0000FF, 2);
    // The four sides of a rectangle, shuffled and some reversed.
    const auto bottom = store.addLine({0, 0}, {4, 0}, style);
    const auto top = store.addLine({4, 3}, {0, 3}, {});
    const auto right = store.addLine({4, 3}, {4, 0}, {});  // needs reversing after bottom
    const auto left = store.addPath(Loop{{0, 3}, {0, 1.5}, {0, 0}}, false, EntityType::Polyline, {});
    const std::vector<std::uint64_t> ids{bottom, top, left, right};
    const auto surface = edgeSurface(store, ids, 1e-6);
    ASSERT_TRUE(surface);
    // From (4,0) the chain takes the right side backwards to (4,3), then the top to (0,3), then
    // the left side down to (0,0). That last point closes the loop and is left out, while the left
    // side's inner point (0,1.5) stays.
    EXPECT_EQ(store.surfaceLoops(*surface), (std::vector<Loop>{{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 1.5}}}));
    EXPECT_EQ(store.styleOf(*surface), style);

    const auto nearGap = store.addLine({0, 3.0000005}, {0, 0}, {});
    // The left edge starts 5e-7 above the corner, inside the tolerance of 1e-6, so the loop still
    // closes.
    EXPECT_TRUE(edgeSurface(store, std::vector<std::uint64_t>{bottom, right, top, nearGap}, 1e-6));
    // Taken before the four entities below are added, which is why the later check expects count +
    // 4: the refused calls must add nothing of their own.
    const auto count = store.liveCount();
    const auto shortLeft = store.addLine({0, 3}, {0, 0.5}, {});  // leaves a gap back to the start
    const auto gapped = store.addLine({4, 3.1}, {0, 3.1}, {});
    const auto point = store.addPoint({0, 0}, {});
    const auto back = store.addLine({4, 0}, {0, 0}, {});
    const std::vector<std::uint64_t> nine(9, bottom);
    EXPECT_FALSE(edgeSurface(store, nine, 1e-6));
    EXPECT_FALSE(edgeSurface(store, std::vector<std::uint64_t>{bottom}, 1e-6));
    EXPECT_FALSE(edgeSurface(store, std::vector<std::uint64_t>{bottom, right, top, shortLeft}, 1e-6));
    // The raised top edge starts 0.1 above the right side's end, so the chain breaks in the middle
    // rather than at the closing point.
    EXPECT_FALSE(edgeSurface(store, std::vector<std::uint64_t>{bottom, right, gapped, left}, 1e-6));
    EXPECT_FALSE(edgeSurface(store, std::vector<std::uint64_t>{bottom, right, point}, 1e-6));
    // NaN fails every ordered comparison, so it has to be turned down as a tolerance in its own
    // right.
    EXPECT_FALSE(edgeSurface(store, ids, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(edgeSurface(store, ids, -1));
    // Two edges that only double back on each other leave a loop of two points: no surface.
    EXPECT_FALSE(edgeSurface(store, std::vector<std::uint64_t>{bottom, back}, 1e-6));
    EXPECT_EQ(store.liveCount(), count + 4);
    // An unlimited tolerance meets every end and takes the edges in their own direction.
    const auto any =
        edgeSurface(store, std::vector<std::uint64_t>{bottom, top, gapped}, std::numeric_limits<double>::infinity());
    ASSERT_TRUE(any);
    // Each new edge's first point is merged into the end of the chain, so (4,3) and (4,3.1)
    // vanish. The last point (0,3.1) counts as meeting the start and is dropped as the closing
    // point, which leaves three points.
    EXPECT_EQ(store.surfaceLoops(*any), (std::vector<Loop>{{{0, 0}, {4, 0}, {0, 3}}}));
}

TEST(OpsSurfaceBoundaries, EveryLoopBecomesAClosedPolyline) {
    GeometryStore store;
    const EntityStyle style = test::colouredStyle(0x808000, 3);
    const auto surface = store.addSurface({square(0, 0, 10), square(2, 2, 2)}, style, {});
    const auto ids = surfaceBoundaries(store, surface);
    ASSERT_EQ(ids.size(), 2u);
    // The paths come back in loop order, the hole second, with the points unchanged.
    EXPECT_EQ(store.pathPoints(ids[1]), square(2, 2, 2));
    EXPECT_TRUE(store.path(ids[0])->closed);
    EXPECT_EQ(store.typeOf(ids[0]), EntityType::Polyline);
    EXPECT_EQ(store.styleOf(ids[0]), style);
    EXPECT_TRUE(store.exists(surface));
    // A closed polyline is not a surface, even though it bounds one, so nothing is returned.
    EXPECT_TRUE(surfaceBoundaries(store, ids[0]).empty());
    EXPECT_TRUE(surfaceBoundaries(store, 999).empty());
}

// --- Even-odd nesting ---

TEST(RegionEvenOdd, HalfOpenCrossingsAndNesting) {
    // The inside of this diamond is |x| + |y| < 1, which gives the expected answers: 0.9 + 0.05 =
    // 0.95 is inside, 0.5 + 0.6 = 1.1 is outside.
    const Loop diamond{{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    struct Case {
        Vec2 p;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0}, true},      {{-5, 0}, false},  // the ray passes both side vertices: each counts once or not at all
        {{0.9, 0.05}, true}, {{0.5, 0.6}, false}, {{0, -1.5}, false}, {{2, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region::pointInPolygonEvenOdd(diamond, c.p), c.inside) << c.p.x << "," << c.p.y;
    // Horizontal edges never toggle: the point level with the top edge is outside to its left.
    const Loop box = square(0, 0, 2);
    // A side covers its lower end but not its upper one, so at height 2 neither side of the box is
    // crossed.
    EXPECT_FALSE(region::pointInPolygonEvenOdd(box, {-1, 2}));
    EXPECT_TRUE(
        region::pointInPolygonEvenOdd(box, {1, 0}));  // the bottom edge's height belongs to the sides rising above it
    EXPECT_FALSE(region::pointInPolygonEvenOdd(box, {1, 2}));
    // The point lies right on the segment, but two points enclose nothing.
    EXPECT_FALSE(region::pointInPolygonEvenOdd(Loop{{0, 0}, {1, 1}}, {0.5, 0.5}));

    GeometryStore store;
    const auto s = store.addSurface({square(0, 0, 10), square(2, 2, 6), square(4, 4, 2)}, {}, {});
    // The sign follows the nesting depth: the outer square is material, the one inside it a hole,
    // and the one inside the hole material again.
    EXPECT_EQ(region::surfaceLoopMaterialSign(store, s, 0), 1.0);
    EXPECT_EQ(region::surfaceLoopMaterialSign(store, s, 1), -1.0);
    EXPECT_EQ(region::surfaceLoopMaterialSign(store, s, 2), 1.0);
    // An index past the last loop gives no value rather than a sign, as does an entity that is not
    // a surface.
    EXPECT_FALSE(region::surfaceLoopMaterialSign(store, s, 3));
    const auto line = store.addLine({0, 0}, {1, 1}, {});
    EXPECT_FALSE(region::surfaceLoopMaterialSign(store, line, 0));
}

// --- Measurement ---

TEST(OpsMeasure, UnitSquareBothWays) {
    GeometryStore store;
    // Both directions must give the same positive results, since a stored loop may run either way.
    for (const Loop& loop : {square(0, 0, 1), reversed(square(0, 0, 1))}) {
        const auto id = store.addPath(loop, true, EntityType::Polyline, {});
        EXPECT_EQ(entityArea(store, id), 1.0);
        const auto sp = entitySectionProperties(store, id);
        ASSERT_TRUE(sp);
        EXPECT_DOUBLE_EQ(sp->area, 1.0);
        EXPECT_DOUBLE_EQ(sp->centroid.x, 0.5);
        EXPECT_DOUBLE_EQ(sp->centroid.y, 0.5);
        // The moments are taken about the centroid: a unit square has 1/12 there, and 1/3 about
        // the origin.
        EXPECT_NEAR(sp->ix, 1.0 / 12, 1e-15);
        EXPECT_NEAR(sp->iy, 1.0 / 12, 1e-15);
        EXPECT_NEAR(sp->ixy, 0.0, 1e-15);
        EXPECT_NEAR(sp->iMax, 1.0 / 12, 1e-15);
        EXPECT_NEAR(sp->iMin, 1.0 / 12, 1e-15);
        // With equal principal moments no axis stands out, and the angle is expected to be exactly
        // 0.
        EXPECT_EQ(sp->theta, 0.0);
        // The closing side back to the first point is part of the length.
        EXPECT_DOUBLE_EQ(entityLength(store, id), 4.0);
    }
    EXPECT_EQ(polygonArea(square(0, 0, 3)), 9.0);
    EXPECT_EQ(polygonArea(Loop{{0, 0}, {1, 1}}), 0.0);
}

TEST(OpsMeasure, SurfaceWithAHoleSubtractsIt) {
    GeometryStore store;
    const auto s = store.addSurface({square(0, 0, 10), reversed(square(4, 4, 2))}, {}, {});
    EXPECT_DOUBLE_EQ(*entityArea(store, s), 96.0);
    const auto sp = entitySectionProperties(store, s);
    ASSERT_TRUE(sp);
    EXPECT_DOUBLE_EQ(sp->area, 96.0);
    EXPECT_DOUBLE_EQ(sp->centroid.x, 5.0);
    EXPECT_DOUBLE_EQ(sp->centroid.y, 5.0);
    // Both squares are centred on (5,5), so their own moments, side⁴ / 12, subtract directly with
    // no shift between axes: 10⁴ = 10000 and 2⁴ = 16.
    EXPECT_NEAR(sp->ix, (10000.0 - 16.0) / 12, 1e-9);
    EXPECT_NEAR(sp->iy, (10000.0 - 16.0) / 12, 1e-9);
    EXPECT_NEAR(sp->ixy, 0.0, 1e-9);
    // Hole edges add to the length although the hole takes away from the area: 40 + 8.
    EXPECT_DOUBLE_EQ(entityLength(store, s), 48.0);
    // An off-centre hole moves the centroid away from it.
    const auto off = store.addSurface({square(0, 0, 10), square(1, 1, 4)}, {}, {});
    const auto offSp = entitySectionProperties(store, off);
    ASSERT_TRUE(offSp);
    EXPECT_DOUBLE_EQ(offSp->area, 84.0);
    // Centroids combine by area, with the hole as negative area: (500 - 48) / 84, about 5.38,
    // which is past the middle and away from the hole at (3,3).
    EXPECT_NEAR(offSp->centroid.x, (100 * 5.0 - 16 * 3.0) / 84, 1e-12);
    // A hole whose first point lies on the outer loop counts the outer loop as a hole too: nothing is left.
    const auto touching = store.addSurface({square(0, 0, 10), square(0, 0, 5)}, {}, {});
    EXPECT_FALSE(entitySectionProperties(store, touching));
}

TEST(OpsMeasure, WhatHasNoAreaOrLength) {
    GeometryStore store;
    const auto open = store.addPath(square(0, 0, 1), false, EntityType::Polyline, {});
    EXPECT_FALSE(entityArea(store, open));
    EXPECT_FALSE(entitySectionProperties(store, open));
    EXPECT_DOUBLE_EQ(entityLength(store, open), 3.0);
    const auto twoClosed = store.addPath(Loop{{0, 0}, {3, 4}}, true, EntityType::Curve, {});
    // Closing a two-point path does not count the way back: the length is 5, not 10.
    EXPECT_DOUBLE_EQ(entityLength(store, twoClosed), 5.0);
    EXPECT_FALSE(entityArea(store, twoClosed));
    const auto line = store.addLine({0, 0}, {3, 4}, {});
    EXPECT_DOUBLE_EQ(entityLength(store, line), 5.0);
    EXPECT_FALSE(entityArea(store, line));
    EXPECT_FALSE(entitySectionProperties(store, line));
    const auto point = store.addPoint({1, 1}, {});
    // A missing length is reported as 0, whereas a missing area is an empty result.
    EXPECT_EQ(entityLength(store, point), 0.0);
    EXPECT_EQ(entityLength(store, 999), 0.0);
    const auto flat = store.addPath(Loop{{0, 0}, {1, 0}, {2, 0}}, true, EntityType::Polyline, {});
    // Three points in a row do form a loop, so the area is a real 0 and not an empty result.
    EXPECT_EQ(entityArea(store, flat), 0.0);
    EXPECT_FALSE(entitySectionProperties(store, flat));  // zero area does not integrate

    // A loop cut to two points (as a damaged file could hold): the area skips it, section properties refuse.
    const auto s = store.addSurface({square(0, 0, 10), square(2, 2, 1)}, {}, {});
    // Edits the store's arena directly to shorten the hole, the second loop of the surface just
    // added.
    store.loopArena[store.surfaces.back().firstLoop + 1].pointCount = 2;
    // The shortened hole takes nothing away, so the area is the full 100 and not 99.
    EXPECT_DOUBLE_EQ(*entityArea(store, s), 100.0);
    EXPECT_FALSE(entitySectionProperties(store, s));
    // The outer loop gives 40, and the segment from (2,2) to (3,2) adds 1.
    EXPECT_DOUBLE_EQ(entityLength(store, s), 41.0);  // the two-point loop's one segment, once
}

// --- Random polygons with holes and islands ---

struct Exact {
    // Each sum is kept multiplied by the divisor of its formula, so no division is needed and
    // nothing is rounded. The second moments are about the origin, with Ixx the integral of y².
    // For the unit square the values are twiceArea 2, sixSx 3, sixSy 3, twelveIxx 4, twelveIyy 4
    // and twentyFourIxy 6.
    __int128 twiceArea = 0, sixSx = 0, sixSy = 0, twelveIxx = 0, twelveIyy = 0, twentyFourIxy = 0;
};

// Green's theorem over one loop, exactly in integers, made positive whatever the loop's direction, then
// signed by material.
void addLoop(Exact& e, const Loop& loop, int sign) {
    // The loop is summed on its own first, because its direction is known only once the whole area
    // has been added up.
    Exact l;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        // The cast loses nothing, because the loops built for this test have whole-number
        // coordinates.
        const auto x0 = static_cast<__int128>(loop[i].x), y0 = static_cast<__int128>(loop[i].y);
        const auto x1 = static_cast<__int128>(loop[(i + 1) % loop.size()].x);
        const auto y1 = static_cast<__int128>(loop[(i + 1) % loop.size()].y);
        // Twice the signed area of the triangle from the origin to this edge, which weights the
        // other sums as well.
        const __int128 c = x0 * y1 - x1 * y0;
        l.twiceArea += c;
        l.sixSx += (x0 + x1) * c;
        l.sixSy += (y0 + y1) * c;
        l.twelveIxx += (y0 * y0 + y0 * y1 + y1 * y1) * c;
        l.twelveIyy += (x0 * x0 + x0 * x1 + x1 * x1) * c;
        l.twentyFourIxy += (x0 * y1 + 2 * x0 * y0 + 2 * x1 * y1 + x1 * y0) * c;
    }
    // One factor corrects all six sums, since running a loop backwards negates each of them. A
    // clockwise unit square sums to twiceArea -2; as material it adds 2, as a hole it adds -2.
    const int s = (l.twiceArea < 0 ? -1 : 1) * sign;
    e.twiceArea += s * l.twiceArea;
    e.sixSx += s * l.sixSx;
    e.sixSy += s * l.sixSy;
    e.twelveIxx += s * l.twelveIxx;
    e.twelveIyy += s * l.twelveIyy;
    e.twentyFourIxy += s * l.twentyFourIxy;
}

// A star-shaped loop of integer points about the centre.
Loop starLoop(std::mt19937_64& rng, Vec2 centre, double rMin, double rMax, int count) {
    std::uniform_real_distribution<double> radius(rMin, rMax), jitter(-0.3, 0.3);
    Loop out;
    for (int i = 0; i < count; ++i) {
        // Vertex i lies between i + 0.2 and i + 0.8 steps round the centre, so the angles strictly
        // increase and, before rounding, the outline cannot cross itself.
        const double a = (i + 0.5 + jitter(rng)) * 2 * M_PI / count;
        const double r = radius(rng);
        const Vec2 p{std::round(centre.x + r * std::cos(a)), std::round(centre.y + r * std::sin(a))};
        // Rounding can put two neighbours on the same grid point; the repeat is skipped so that no
        // edge of zero length arises between them.
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    }
    return out;
}

BgPolygon toBoost(const Loop& outer, const std::vector<Loop>& holes) {
    BgPolygon poly;
    for (const Vec2 p : outer) bg::append(poly.outer(), BgPoint(p.x, p.y));
    for (const Loop& h : holes) {
        poly.inners().emplace_back();
        for (const Vec2 p : h) bg::append(poly.inners().back(), BgPoint(p.x, p.y));
    }
    // Boost's default polygon is clockwise with its first point repeated at the end; this call
    // closes the rings and turns them the way the library expects.
    bg::correct(poly);
    return poly;
}

double distanceToEdges(const std::vector<Loop>& loops, Vec2 p) {
    double best = INFINITY;
    for (const Loop& l : loops)
        for (std::size_t i = 0; i < l.size(); ++i) {
            const Vec2 a = l[i], b = l[(i + 1) % l.size()];
            const Vec2 d = b - a;
            // Clamped to the edge, so a point beyond either end is measured to that end and not to
            // the line's extension.
            const double t = std::clamp(dot(p - a, d) / dot(d, d), 0.0, 1.0);
            best = std::min(best, length(p - (a + d * t)));
        }
    return best;
}

TEST(OpsMeasureRandom, PolygonsWithHolesAgainstExactSumsAndBoostGeometry) {
    std::mt19937_64 rng(2027);
    std::uniform_int_distribution<int> coin(0, 1), vertexCount(8, 40), holeVertices(4, 12);
    std::uniform_real_distribution<double> anywhere(-110, 110);
    // A hole reaches at most about 31.1 + 12 = 43.1 from the origin, while the outer loop, with at
    // least 8 vertices at radius 60 or more, stays at least 60·cos 36°, about 48.5, away. That
    // leaves room for the rounding. Neighbouring centres are 44 apart, so the holes keep clear of
    // each other.
    const Vec2 holeCentres[] = {{-22, -22}, {22, -22}, {22, 22}, {-22, 22}};
    int withinChecks = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<Loop> loops{starLoop(rng, {0, 0}, 60, 100, vertexCount(rng))};
        // Runs parallel to loops: whatever is added to one must be added to the other, because the
        // exact sum pairs them by index.
        std::vector<int> signs{1};
        std::vector<Loop> holes, islands;
        for (const Vec2 c : holeCentres) {
            if (coin(rng)) continue;
            holes.push_back(starLoop(rng, c, 6, 12, holeVertices(rng)));
            loops.push_back(holes.back());
            signs.push_back(-1);
            if (coin(rng)) {
                // The island's corners are 1.41 from the centre. A hole of four vertices can come
                // as close as 6·cos 72°, about 1.85, before rounding, so the two can touch, and
                // the validity check below drops such rounds.
                islands.push_back(square(c.x - 1, c.y - 1, 2));
                loops.push_back(islands.back());
                signs.push_back(1);
            }
        }
        BgMulti boostShape{toBoost(loops[0], holes)};
        // A Boost polygon has one outer ring and its holes, so an island inside a hole has to be a
        // polygon of its own.
        for (const Loop& island : islands) boostShape.push_back(toBoost(island, {}));
        std::string reason;
        if (!bg::is_valid(boostShape, reason)) continue;  // rounding made a loop touch itself
        for (Loop& l : loops)
            if (coin(rng)) l = reversed(l);  // the direction must not matter

        GeometryStore store;
        const auto id = store.addSurface(loops, {}, {});
        Exact exact;
        for (std::size_t i = 0; i < loops.size(); ++i) addLoop(exact, loops[i], signs[i]);
        // The sums are complete before anything leaves integer arithmetic, so rounding enters just
        // in these few final steps.
        const long double area = static_cast<long double>(exact.twiceArea) / 2;
        const long double cx = static_cast<long double>(exact.sixSx) / (6 * area);
        const long double cy = static_cast<long double>(exact.sixSy) / (6 * area);
        // Moves the moment from the origin to the centroid by the parallel axis theorem. For the
        // unit square: 4/12 - 1 · 0.5² = 1/12.
        const long double ix = static_cast<long double>(exact.twelveIxx) / 12 - area * cy * cy;
        const long double iy = static_cast<long double>(exact.twelveIyy) / 12 - area * cx * cx;
        const long double ixy = static_cast<long double>(exact.twentyFourIxy) / 24 - area * cx * cy;

        SCOPED_TRACE("round " + std::to_string(round));
        const auto sp = entitySectionProperties(store, id);
        ASSERT_TRUE(sp);
        EXPECT_NEAR(*entityArea(store, id), static_cast<double>(area), 1e-9 * static_cast<double>(area));
        EXPECT_NEAR(sp->area, static_cast<double>(area), 1e-9 * static_cast<double>(area));
        EXPECT_NEAR(sp->centroid.x, static_cast<double>(cx), 1e-9);
        EXPECT_NEAR(sp->centroid.y, static_cast<double>(cy), 1e-9);
        // The product moment can be close to zero, where a tolerance relative to itself would be
        // useless, so the moments share one scale.
        const double scale = static_cast<double>(ix + iy);
        EXPECT_NEAR(sp->ix, static_cast<double>(ix), 1e-9 * scale);
        EXPECT_NEAR(sp->iy, static_cast<double>(iy), 1e-9 * scale);
        EXPECT_NEAR(sp->ixy, static_cast<double>(ixy), 1e-9 * scale);
        // Turning the axes leaves the sum of the two moments unchanged, so the principal pair must
        // add up to ix + iy.
        EXPECT_NEAR(sp->iMax + sp->iMin, scale, 1e-9 * scale);
        EXPECT_NEAR(sp->area, bg::area(boostShape), 1e-9 * sp->area);
        BgPoint c;
        bg::centroid(boostShape, c);
        EXPECT_NEAR(sp->centroid.x, c.x(), 1e-9);
        EXPECT_NEAR(sp->centroid.y, c.y(), 1e-9);

        for (int k = 0; k < 200; ++k) {
            const Vec2 p{anywhere(rng), anywhere(rng)};
            // Close to an edge the half-open rule and Boost's treatment of the boundary may
            // differ, and rounding could decide the answer, so such points are left out.
            if (distanceToEdges(loops, p) < 1e-3) continue;
            int containing = 0;
            for (const Loop& l : loops) containing += region::pointInPolygonEvenOdd(l, p) ? 1 : 0;
            // A point in an island lies in three loops, the outer one, the hole and the island,
            // which is odd and so material; a point in the bare hole lies in two.
            EXPECT_EQ(containing % 2 == 1, bg::within(BgPoint(p.x, p.y), boostShape)) << p.x << "," << p.y;
            ++withinChecks;
        }
    }
    // At most 200 · 200 = 40000 points can be compared, so more than half must get past the skips
    // for the test to count.
    EXPECT_GT(withinChecks, 20000);
}

}  // namespace
}  // namespace ov::ops
