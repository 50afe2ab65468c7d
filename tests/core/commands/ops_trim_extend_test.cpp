/*
 * Checks trimming and extending of lines and polylines at an edge, which is a line or a
 * one-segment arc polyline. A successful edit removes the target and adds one replacement under a
 * new id; a refused edit leaves the target in the store. Tests therefore save the store's next id
 * just before the call and hand it to a shared helper that finds the replacement. Hand-worked
 * cases come first, then seeded random rounds that compare the result with the original carrier
 * and require a minimum number of successful edits, so that they cannot pass by refusing
 * everything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "core/geometry/orvaround.h"
#include "ops_test_support.h"
#include "ops_trim_extend.h"

namespace ov::ops {
namespace {

// A stored line end is on the 1e-6 lattice, so it may sit up to half a lattice diagonal off the exact
// crossing; polyline vertices are stored as computed.
constexpr double kLatticeSlack = 0.7072e-6 + 1e-9;

// The one entity added since `before` (the replacement), with the target gone.
std::uint64_t replacementOf(const GeometryStore& store, std::uint64_t target, std::uint64_t before) {
    // Relies on new ids not being lower than the saved next id. That value must be read after the
    // target and the edge have been added and before the edit, or those entities would count as
    // new ones.
    EXPECT_FALSE(store.exists(target));
    std::uint64_t found = 0;
    for (const std::uint64_t id : store.allIds())
        if (id >= before) {
            // Not fatal, so with several new entities the scan goes on and the last one found is
            // returned.
            EXPECT_EQ(found, 0u) << "more than one new entity";
            found = id;
        }
    EXPECT_NE(found, 0u);
    return found;
}

// Drops bulges and widths, so a comparison of the result looks at positions and their order only.
std::vector<Vec2> vertexPoints(const std::vector<PolylineVertex>& v) {
    std::vector<Vec2> out;
    for (const PolylineVertex& x : v) out.push_back(x.point);
    return out;
}

// The cross product is the area of the parallelogram over a-b, and dividing by the base gives the
// height: for (0,0), (10,0) and (3,2) it is 20 / 10 = 2. The points a and b must differ, or the
// division is 0 / 0. It does not tell whether q lies between a and b.
double distanceToInfiniteLine(Vec2 a, Vec2 b, Vec2 q) { return std::fabs(cross(b - a, q - a)) / length(b - a); }

// A line target (0,0)-(10,0) for trims, (0,0)-(5,0) for extensions, edited at the edge from edgeA to edgeB.
struct LineEditCase {
    const char* name;
    Vec2 edgeA, edgeB, pick;
    bool ok;
    // Read only when ok is true; refused cases leave both empty.
    Vec2 resultA, resultB;
};

TEST(OpsTrimLine, KeepsTheSideAwayFromThePick) {
    // With the cut at x = 5, a pick at x = 8 removes the right part and keeps (0,0)-(5,0), while a
    // pick at x = 2 keeps (5,0)-(10,0). The pick need not lie on the line, since its projection
    // decides: (5,3) falls exactly on the cut, chooses no side and is refused. A cut at an end is
    // refused too, as it would leave nothing to remove.
    const LineEditCase cases[] = {
        {"pick past the cut", {5, -5}, {5, 5}, {8, 0}, true, {0, 0}, {5, 0}},
        {"pick before the cut", {5, -5}, {5, 5}, {2, 0.5}, true, {5, 0}, {10, 0}},
        {"cutter touching the target", {5, 0}, {5, 5}, {8, 0}, true, {0, 0}, {5, 0}},
        {"crossing at the end", {10, -5}, {10, 5}, {8, 0}, false, {}, {}},
        {"crossing within 1e-9 of the start", {1e-10, -5}, {1e-10, 5}, {8, 0}, false, {}, {}},
        {"pick at the crossing", {5, -5}, {5, 5}, {5, 3}, false, {}, {}},
        {"cutter too short", {5, 1}, {5, 5}, {8, 0}, false, {}, {}},
        {"parallel cutter", {0, 1}, {10, 1}, {8, 0}, false, {}, {}},
        {"collinear cutter", {2, 0}, {4, 0}, {8, 0}, false, {}, {}},
        {"pick not finite", {5, -5}, {5, 5}, {NAN, 0}, false, {}, {}},
    };
    for (const LineEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore store;
        const auto target = store.addLine({0, 0}, {10, 0}, test::colouredStyle(0x0000FF));
        const auto cutter = store.addLine(c.edgeA, c.edgeB, {});
        const auto next = store.nextId;
        // The assertions in this loop are fatal and end the whole test, so later cases do not run
        // after a failure here.
        ASSERT_EQ(trimLineAgainstLine(store, target, cutter, c.pick), c.ok);
        // After a successful trim the target id is dead, so a second call has nothing to work on.
        // After a refusal the target is unchanged, and the general entry point must refuse the
        // same input as the line-only one.
        ASSERT_EQ(trimEntityAgainstLine(store, target, cutter, c.pick), false) << "target must be gone or unchanged";
        if (!c.ok) {
            EXPECT_TRUE(store.exists(target));
            // Checks the far end as well as the id, so a line shortened in place would be noticed.
            EXPECT_EQ(store.line(target)->b, (Vec2{10, 0}));
            EXPECT_EQ(store.liveCount(), 2u);
            continue;
        }
        const auto kept = store.line(replacementOf(store, target, next));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->a, c.resultA);
        EXPECT_EQ(kept->b, c.resultB);
        // The target was given a colour of its own and the cutter the default style, so this shows
        // that the style comes from the target.
        EXPECT_EQ(kept->style, test::colouredStyle(0x0000FF));
    }
}

TEST(OpsTrimLine, RefusesSameIdAndNonLines) {
    GeometryStore store;
    const auto line = store.addLine({0, 0}, {10, 0}, {});
    const auto pt = store.addPoint({5, 0}, {});
    // A line cannot be its own cutter, in either entry point.
    EXPECT_FALSE(trimLineAgainstLine(store, line, line, {1, 0}));
    EXPECT_FALSE(trimEntityAgainstLine(store, line, line, {1, 0}));
    EXPECT_FALSE(trimLineAgainstLine(store, line, pt, {1, 0}));
    EXPECT_FALSE(trimEntityAgainstLine(store, pt, line, {1, 0}));
    // Both entities are still there and no refused call has added one.
    EXPECT_EQ(store.liveCount(), 2u);
}

// Half circle from (0,0) to (2,0) through (1,-1), stored as a one-segment polyline: an arc edge.
std::uint64_t addHalfCircle(GeometryStore& store) {
    // A bulge is the tangent of a quarter of the sweep, so 1.0 stands for 180 degrees. Positive
    // means counter-clockwise, which is why the arc from (0,0) to (2,0) passes below its chord.
    // The last vertex starts no segment in an open polyline, so its zeros have no effect.
    const std::vector<PolylineVertex> v{{{0, 0}, 1.0, 0, 0}, {{2, 0}, 0, 0, 0}};
    return store.addPolyline(v, false, {});
}

TEST(OpsTrimLine, AgainstAnArcPiece) {
    GeometryStore store;
    const auto arc = addHalfCircle(store);
    const auto target = store.addLine({1, -3}, {1, 3}, test::colouredStyle(0x0000FF));
    EXPECT_FALSE(trimEntityAgainstLine(store, target, arc, {1, -1}));  // pick at the crossing
    const auto next = store.nextId;
    // The target runs along x = 1 and meets the arc at (1,-1). The pick at y = 2 lies above that,
    // so the lower part stays. The refused call before it must leave the target alive for this
    // one.
    ASSERT_TRUE(trimEntityAgainstLine(store, target, arc, {1, 2}));
    const auto kept = store.line(replacementOf(store, target, next));
    EXPECT_EQ(kept->a, (Vec2{1, -3}));
    EXPECT_EQ(kept->b, (Vec2{1, -1}));
    // A line that crosses the arc twice has no unique crossing.
    const auto twice = store.addLine({-1, -0.5}, {3, -0.5}, {});
    // The height y = -0.5 meets the unit circle about (1,0) at x = 1 - 0.866 and x = 1 + 0.866,
    // both on the lower half that the arc covers.
    EXPECT_FALSE(trimEntityAgainstLine(store, twice, arc, {0, -0.5}));
    // An arc piece trims lines only.
    const std::vector<PolylineVertex> pv{{{0, -2}, 0, 0, 0}, {{2, -2}, 0, 0, 0}, {{2, 2}, 0, 0, 0}};
    const auto poly = store.addPolyline(pv, false, {});
    EXPECT_FALSE(trimEntityAgainstLine(store, poly, arc, {0, -2}));
}

TEST(OpsTrimPolyline, OpenPolylineThroughItsArcSegment) {
    // Straight from (-2,0) to (0,0), then the half circle to (2,0) through (1,-1), widths 1 to 3 on the arc.
    // The cutter runs through the arc's centre and cuts it at its middle.
    GeometryStore store;
    const std::vector<PolylineVertex> v{{{-2, 0}, 0, 0.5, 0.5}, {{0, 0}, 1.0, 1, 3}, {{2, 0}, 0, 0, 0}};
    const auto target = store.addPolyline(v, false, test::colouredStyle(0x0000FF));
    // Ends at y = -0.5, so it reaches the arc at (1,-1) but not the straight piece on y = 0.
    const auto cutter = store.addLine({1, -5}, {1, -0.5}, {});
    const auto next = store.nextId;
    // The pick is near the arc's end at (2,0), so the part from the cut to that end goes and the
    // start of the polyline stays.
    ASSERT_TRUE(trimEntityAgainstLine(store, target, cutter, {1.9, -0.2}));
    const auto kept = store.path(replacementOf(store, target, next));
    ASSERT_EQ(kept->vertices.size(), 3u);
    EXPECT_EQ(kept->vertices[0], v[0]);
    EXPECT_EQ(kept->vertices[1].point, (Vec2{0, 0}));
    // Cutting the half circle in its middle leaves a sweep of 90 degrees. The angle atan(1.0) is a
    // quarter of the old sweep, and half of it gives the new bulge tan(22.5 degrees), about 0.414.
    EXPECT_NEAR(kept->vertices[1].bulge, std::tan(std::atan(1.0) / 2), 1e-15);
    EXPECT_DOUBLE_EQ(kept->vertices[1].startWidth, 1);
    // The width runs evenly from 1 to 3 along the arc, so halfway it is 1 + (3 - 1) * 0.5 = 2.
    EXPECT_NEAR(kept->vertices[1].endWidth, 2, 1e-12);
    EXPECT_NEAR(kept->vertices[2].point.x, 1, 1e-12);
    EXPECT_NEAR(kept->vertices[2].point.y, -1, 1e-12);
    EXPECT_EQ(kept->style, test::colouredStyle(0x0000FF));
    EXPECT_FALSE(kept->closed);
}

TEST(OpsTrimPolyline, OpenPolylineRefusals) {
    const std::vector<PolylineVertex> zigzag{{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{0, 5}, 0, 0, 0}};
    struct Case {
        const char* name;
        Vec2 edgeA, edgeB, pick;
    };
    // The first side lies on y = 0 and the second runs back from (10,0) to (0,5). A cutter on x =
    // 5 up to y = 10 meets them at (5,0) and (5,2.5); one that stops at y = 1 meets the first side
    // only, so there the pick alone causes the refusal. The cutter on x = 10 passes through the
    // corner, which belongs to both sides.
    const Case cases[] = {
        {"crossed twice", {5, -1}, {5, 10}, {9, 0}},
        {"a vertex on the cutter", {10, -5}, {10, 5}, {9, 0}},
        {"no crossing", {20, -5}, {20, 5}, {9, 0}},
        {"pick at the crossing", {5, -1}, {5, 1}, {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore store;
        const auto target = store.addPolyline(zigzag, false, {});
        const auto cutter = store.addLine(c.edgeA, c.edgeB, {});
        EXPECT_FALSE(trimEntityAgainstLine(store, target, cutter, c.pick));
        EXPECT_TRUE(store.exists(target));
        EXPECT_EQ(store.liveCount(), 2u);
    }
}

TEST(OpsTrimPolyline, TangentCutterRefusedButRadialCutterCuts) {
    GeometryStore store;
    const auto arcPoly = addHalfCircle(store);  // a two-vertex polyline is trimmed like any polyline
    const auto tangent = store.addLine({-1, -1}, {3, -1}, {});
    // The line y = -1 touches the circle at (1,-1) without passing through it. The refusal must
    // leave the polyline in place, because the next call trims it.
    EXPECT_FALSE(trimEntityAgainstLine(store, arcPoly, tangent, {0.2, -0.5}));
    // Starts at the centre (1,0) and leaves the circle at a right angle through the same point
    // (1,-1), now as a true crossing.
    const auto radial = store.addLine({1, 0}, {1, -3}, {});
    EXPECT_TRUE(trimEntityAgainstLine(store, arcPoly, radial, {0.2, -0.5}));
}

TEST(OpsTrimPolyline, ClosedPolylineLosesThePickedSpanAndOpens) {
    // Square (0,0) (10,0) (10,10) (0,10); a vertical cutter at x = 4 cuts the bottom and top sides.
    GeometryStore store;
    const std::vector<PolylineVertex> square{
        {{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}, {{0, 10}, 0, 0, 0}};
    const auto target = store.addPolyline(square, true, test::colouredStyle(0x0000FF));
    const auto cutter = store.addLine({4, -1}, {4, 11}, {});
    const auto next = store.nextId;
    // The cuts at (4,0) and (4,10) divide the outline into two spans. The pick is next to the side
    // x = 0, so the span over (0,10) and (0,0) is removed.
    ASSERT_TRUE(trimEntityAgainstLine(store, target, cutter, {1, 5}));  // the left part goes
    const auto kept = store.path(replacementOf(store, target, next));
    EXPECT_FALSE(kept->closed);
    // The result keeps the direction of the square and has the two cut points as its new ends.
    EXPECT_EQ(vertexPoints(kept->vertices), (std::vector<Vec2>{{4, 0}, {10, 0}, {10, 10}, {4, 10}}));

    // Picking the right part keeps the left part, across vertex 0.
    GeometryStore other;
    const auto t2 = other.addPolyline(square, true, {});
    const auto c2 = other.addLine({4, -1}, {4, 11}, {});
    const auto n2 = other.nextId;
    ASSERT_TRUE(trimEntityAgainstLine(other, t2, c2, {9, 5}));
    // This span passes the point where the vertex list wraps: from (4,10) through the last vertex
    // (0,10) to the first vertex (0,0), and on to (4,0).
    EXPECT_EQ(vertexPoints(other.path(replacementOf(other, t2, n2))->vertices),
              (std::vector<Vec2>{{4, 10}, {0, 10}, {0, 0}, {4, 0}}));

    // One crossing is not enough for a closed polyline.
    GeometryStore once;
    const auto t3 = once.addPolyline(square, true, {});
    // Stops at y = 5, so it cuts the bottom side but never reaches the top one at y = 10.
    const auto c3 = once.addLine({4, -1}, {4, 5}, {});
    EXPECT_FALSE(trimEntityAgainstLine(once, t3, c3, {1, 5}));
}

TEST(OpsTrimPolyline, CurvesAndSamplePathsAreNotTrimmed) {
    GeometryStore store;
    const auto curve = store.addPath(std::vector<Vec2>{{0, 0}, {10, 0}}, false, EntityType::Curve, {});
    const auto samples = store.addPath(std::vector<Vec2>{{0, 1}, {10, 1}}, false, EntityType::Polyline, {});
    // Crosses both paths in their middle, at (5,0) and (5,1), and the picks are off the cut. What
    // is left as the reason to refuse is that the paths are made of sample points.
    const auto cutter = store.addLine({5, -5}, {5, 5}, {});
    EXPECT_FALSE(trimEntityAgainstLine(store, curve, cutter, {8, 0}));
    EXPECT_FALSE(trimEntityAgainstLine(store, samples, cutter, {8, 1}));
}

TEST(OpsExtendLine, GrowsThePickedEndToTheBoundary) {
    // The target's middle is at x = 2.5, so a pick at x = 4 selects the end and one at x = 1 the
    // start. Only the selected end may move, and only outwards: with the start selected, a
    // boundary at x = 10 is out of its reach. The pick (2.5,3) is equally far from both ends and
    // counts as the end.
    const LineEditCase cases[] = {
        {"end", {10, -5}, {10, 5}, {4, 0}, true, {0, 0}, {10, 0}},
        {"start", {-3, -5}, {-3, 5}, {1, 0}, true, {-3, 0}, {5, 0}},
        {"boundary on the other side of the picked end", {10, -5}, {10, 5}, {1, 0}, false, {}, {}},
        {"picked end already on the boundary", {5, -5}, {5, 5}, {4, 0}, false, {}, {}},
        {"boundary across the line", {3, -5}, {3, 5}, {4, 0}, false, {}, {}},
        {"boundary segment too short", {10, 1}, {10, 5}, {4, 0}, false, {}, {}},
        {"parallel boundary", {0, 2}, {10, 2}, {4, 0}, false, {}, {}},
        {"tie picks the end", {10, -5}, {10, 5}, {2.5, 3}, true, {0, 0}, {10, 0}},
    };
    for (const LineEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore store;
        const auto target = store.addLine({0, 0}, {5, 0}, test::colouredStyle(0x0000FF));
        const auto boundary = store.addLine(c.edgeA, c.edgeB, {});
        const auto next = store.nextId;
        ASSERT_EQ(extendEntityToLine(store, target, boundary, c.pick), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(store.exists(target));
            // Two live entities mean that a refusal has not left a half-finished replacement
            // behind.
            EXPECT_EQ(store.liveCount(), 2u);
            continue;
        }
        const auto grown = store.line(replacementOf(store, target, next));
        EXPECT_EQ(grown->a, c.resultA);
        EXPECT_EQ(grown->b, c.resultB);
        EXPECT_EQ(grown->style, test::colouredStyle(0x0000FF));
    }
}

TEST(OpsExtendLine, ToAnArcPiece) {
    GeometryStore store;
    const auto arc = addHalfCircle(store);
    const auto target = store.addLine({1, -5}, {1, -3}, {});
    EXPECT_FALSE(extendEntityToLine(store, target, arc, {1, -4.9}));  // the start would have to move away
    const auto next = store.nextId;
    // The full circle meets x = 1 at (1,1) too, but the stored arc is only its lower half. That
    // leaves (1,-1) as the one point where the end can stop.
    ASSERT_TRUE(extendEntityToLine(store, target, arc, {1, -3.1}));
    const auto grown = store.line(replacementOf(store, target, next));
    EXPECT_EQ(grown->a, (Vec2{1, -5}));
    EXPECT_EQ(grown->b, (Vec2{1, -1}));
}

TEST(OpsExtendPolyline, StraightEndsAddOneVertexAndKeepTheRest) {
    // The last vertex has a bulge and widths although no segment starts there. They become
    // relevant once the extension makes it the start of a new segment.
    const std::vector<PolylineVertex> v{{{0, 0}, 0.4, 1, 2}, {{4, 0}, 0, 3, 5}, {{6, 0}, 0.7, 9, 9}};
    GeometryStore store;
    const auto target = store.addPolyline(v, false, test::colouredStyle(0x0000FF));
    const auto boundary = store.addLine({10, -5}, {10, 5}, {});
    auto next = store.nextId;
    ASSERT_TRUE(extendEntityToLine(store, target, boundary, {5.9, 0}));
    const auto atEnd = store.path(replacementOf(store, target, next));
    ASSERT_EQ(atEnd->vertices.size(), 4u);
    EXPECT_EQ(atEnd->vertices[0], v[0]);
    EXPECT_EQ(atEnd->vertices[1], v[1]);
    // The old last vertex now starts the added straight piece. Its leftover 0.7, 9 and 9 are
    // replaced by bulge 0 and the end width 5 of the segment before it, so the outline continues
    // without a jump in width.
    EXPECT_EQ(atEnd->vertices[2], (PolylineVertex{{6, 0}, 0, 5, 5}));
    EXPECT_EQ(atEnd->vertices[3], (PolylineVertex{{10, 0}, 0, 0, 0}));

    // The start: a straight first segment grows backwards with the first vertex's start width.
    const std::vector<PolylineVertex> w{{{0, 0}, 0, 1.5, 2}, {{4, 0}, 0.3, 3, 5}, {{6, 0}, 0, 0, 0}};
    const auto t2 = store.addPolyline(w, false, {});
    const auto b2 = store.addLine({-2, -5}, {-2, 5}, {});
    // Read again because the first extension and the two adds above have used up ids; with the old
    // value the helper would find several new entities.
    next = store.nextId;
    ASSERT_TRUE(extendEntityToLine(store, t2, b2, {0.5, 0}));
    const auto atStart = store.path(replacementOf(store, t2, next));
    ASSERT_EQ(atStart->vertices.size(), 4u);
    // The added piece has the start width 1.5 at both of its ends, so it joins the old first
    // segment without a step.
    EXPECT_EQ(atStart->vertices[0], (PolylineVertex{{-2, 0}, 0, 1.5, 1.5}));
    // The new vertex goes in front, so the old ones move up by one index and are otherwise
    // unchanged, including their bulges and widths.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(atStart->vertices[i + 1], w[i]);
}

TEST(OpsExtendPolyline, ArcEndContinuesOnItsCircle) {
    // Quarter circle about the origin from (1,0) to (0,1), counter-clockwise.
    const double b = std::tan(std::numbers::pi / 8);
    // The quarter circle sweeps 90 degrees, and its bulge is the tangent of a quarter of that,
    // tan(pi / 8).
    const std::vector<PolylineVertex> v{{{1, 0}, b, 0, 0}, {{0, 1}, 0, 0, 0}};
    GeometryStore store;
    const auto target = store.addPolyline(v, false, {});
    // The line x = -0.5 meets the unit circle at 120 and at 240 degrees. This boundary starts at y
    // = 0, so only the upper crossing (-0.5, 0.866) lies on it, 30 degrees past the arc's end at
    // 90 degrees.
    const auto boundary = store.addLine({-0.5, 0}, {-0.5, 2}, {});
    const auto next = store.nextId;
    ASSERT_TRUE(extendEntityToLine(store, target, boundary, {0, 1}));
    const auto grown = store.path(replacementOf(store, target, next));
    ASSERT_EQ(grown->vertices.size(), 3u);
    EXPECT_EQ(grown->vertices[0], v[0]);
    // Only the position is compared: this vertex now starts the added arc and has received a bulge
    // for it.
    EXPECT_EQ(grown->vertices[1].point, v[1].point);
    EXPECT_NEAR(grown->vertices[1].bulge, std::tan(std::numbers::pi / 6 / 4), 1e-12);  // 30 degrees more
    EXPECT_NEAR(grown->vertices[2].point.x, -0.5, 1e-12);
    EXPECT_NEAR(grown->vertices[2].point.y, std::sqrt(0.75), 1e-12);

    // Two crossings of the circle beyond the arc: ambiguous.
    const auto t2 = store.addPolyline(v, false, {});
    // Reaches down to y = -2 and so contains the crossing at 240 degrees as well.
    const auto both = store.addLine({-0.5, -2}, {-0.5, 2}, {});
    EXPECT_FALSE(extendEntityToLine(store, t2, both, {0, 1}));
    EXPECT_TRUE(store.exists(t2));
}

TEST(OpsExtendPolyline, RefusesClosedCurvesAndSamplePaths) {
    GeometryStore store;
    const std::vector<PolylineVertex> tri{{{0, 0}, 0, 0, 0}, {{4, 0}, 0, 0, 0}, {{4, 3}, 0, 0, 0}};
    const auto closed = store.addPolyline(tri, true, {});
    const auto curve = store.addPath(std::vector<Vec2>{{0, 0}, {4, 0}}, false, EntityType::Curve, {});
    // Crosses the curve's straight continuation at (10,0), so the curve is not refused for want of
    // a crossing. The closed triangle has no free end to extend.
    const auto boundary = store.addLine({10, -5}, {10, 5}, {});
    EXPECT_FALSE(extendEntityToLine(store, closed, boundary, {4, 0}));
    EXPECT_FALSE(extendEntityToLine(store, curve, boundary, {4, 0}));
    // The same id is given as target and as boundary.
    EXPECT_FALSE(extendEntityToLine(store, boundary, boundary, {4, 0}));
}

// --- Properties on random input. ---

TEST(OpsTrimProperties, RandomLineTrimsKeepAPieceOfTheCarrier) {
    // The fixed seed makes a run repeatable with the same standard library.
    std::mt19937_64 rng(1501);
    std::uniform_real_distribution<double> coord(-100.0, 100.0);
    int trimmed = 0;
    for (int round = 0; round < 2000; ++round) {
        GeometryStore store;
        const Vec2 a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        const Vec2 c{coord(rng), coord(rng)}, d{coord(rng), coord(rng)};
        const Vec2 pick{coord(rng), coord(rng)};
        const auto target = store.addLine(a, b, {});
        const auto cutter = store.addLine(c, d, {});
        // The records are read back because stored ends are rounded and may differ from a, b, c
        // and d. They are also copied before the trim, which removes the target.
        const LineRec t = *store.line(target), cut = *store.line(cutter);
        const auto next = store.nextId;
        if (!trimEntityAgainstLine(store, target, cutter, pick)) {
            ASSERT_TRUE(store.exists(target));
            continue;
        }
        ++trimmed;
        const LineRec kept = *store.line(replacementOf(store, target, next));
        // One end is an original end, bit for bit; the other lies on both carriers.
        const bool keepsStart = kept.a == t.a;
        ASSERT_TRUE(keepsStart || kept.b == t.b);
        const Vec2 cutEnd = keepsStart ? kept.b : kept.a;
        // The cut end is rounded when stored, so it may be off by half a lattice diagonal; a
        // tolerance of 1e-9 would reject correct results.
        EXPECT_LE(distanceToInfiniteLine(t.a, t.b, cutEnd), kLatticeSlack);
        EXPECT_LE(distanceToInfiniteLine(cut.a, cut.b, cutEnd), kLatticeSlack);
        // The removed side is the picked one: the pick projects outside the kept piece's span.
        const Vec2 dir = t.b - t.a;
        // Positions along the target, with 0 at its start and 1 at its end. For (0,0)-(10,0) cut
        // at x = 5 and picked at x = 8, s is 0.5 and v is 0.8: the start is kept, and v > s
        // confirms that the pick was on the removed side.
        const double v = dot(pick - t.a, dir) / dot(dir, dir);
        const double s = dot(cutEnd - t.a, dir) / dot(dir, dir);
        EXPECT_TRUE(keepsStart ? v > s : v < s);
    }
    // Without a lower bound the test would also pass if each trim were refused. An exact count
    // would not be portable, because the results of uniform_real_distribution differ between
    // standard libraries.
    EXPECT_GT(trimmed, 200);
}

TEST(OpsTrimProperties, RandomOpenPolylineTrimsStayOnTheCarrier) {
    const int trimmed = test::countAppliedRounds(1502, 3000, 6, [](test::PolylineRound& r) {
        // Refers to the round's own vertex list, not to the store, so the original shape is still
        // at hand after the target has been removed.
        const auto& v = r.vertices;
        const auto cutter = r.store.addLine(r.randomPoint(60), r.randomPoint(60), {});
        const Vec2 pick = r.randomPoint(30);
        const auto next = r.store.nextId;
        if (!trimEntityAgainstLine(r.store, r.id, cutter, pick)) {
            // The lambda returns bool, and the fatal ASSERT macros work only in functions that
            // return void, so its checks are EXPECTs.
            EXPECT_TRUE(r.store.exists(r.id));
            return false;
        }
        const auto kept = r.store.path(replacementOf(r.store, r.id, next))->vertices;
        // Sample points inside the segments are tested too, so a wrong bulge shows up even if the
        // vertices are right. The tight 1e-9 is possible because polyline vertices are not
        // rounded.
        EXPECT_LE(test::worstOffCarrier(kept, v, false), 1e-9);
        // The kept piece runs from an original end to the cut point, which lies on the cutter.
        const LineRec cut = *r.store.line(cutter);
        const bool keepsStart = kept.front().point == v.front().point;
        EXPECT_TRUE(keepsStart || kept.back().point == v.back().point);
        // Whichever end is not an original one must be the cut.
        const Vec2 cutPoint = keepsStart ? kept.back().point : kept.front().point;
        EXPECT_LE(distanceToInfiniteLine(cut.a, cut.b, cutPoint), 1e-9);
        return true;
    });
    EXPECT_GT(trimmed, 150);
}

TEST(OpsTrimProperties, RandomClosedPolylineTrimsOpenBetweenTwoCrossings) {
    std::mt19937_64 rng(1503);
    std::uniform_real_distribution<double> angle(0.0, kTwoPi), offset(-15.0, 15.0);
    std::uniform_int_distribution<std::size_t> count(4, 8);
    int trimmed = 0;
    for (int round = 0; round < 1000; ++round) {
        GeometryStore store;
        const auto v = test::randomRing(rng, count(rng));
        const auto target = store.addPolyline(v, true, {});
        // A long cutter through the inside of the ring, and a pick on the ring.
        const double a = angle(rng);
        const Vec2 dir{std::cos(a), std::sin(a)}, normal{-dir.y, dir.x};
        // Shifts the cutter sideways by up to 15, less than the smallest vertex radius of 20. With
        // 100 units in both directions from there, its ends lie well outside the largest vertex
        // radius of 40.
        const Vec2 mid = normal * offset(rng);
        const auto cutter = store.addLine(mid - dir * 100, mid + dir * 100, {});
        // The remainder walks through the vertices from round to round, so the picks are spread
        // around the ring and are exactly on it.
        const Vec2 pick = v[round % v.size()].point;
        const auto next = store.nextId;
        if (!trimEntityAgainstLine(store, target, cutter, pick)) continue;
        ++trimmed;
        const auto kept = store.path(replacementOf(store, target, next));
        EXPECT_FALSE(kept->closed);
        // The original is passed as closed, since the kept piece may run over the segment from the
        // last vertex to the first.
        EXPECT_LE(test::worstOffCarrier(kept->vertices, v, true), 1e-9);
        const LineRec cut = *store.line(cutter);
        // Both ends are cut points here; unlike an open polyline, a ring has no original end that
        // could survive.
        EXPECT_LE(distanceToInfiniteLine(cut.a, cut.b, kept->vertices.front().point), 1e-9);
        EXPECT_LE(distanceToInfiniteLine(cut.a, cut.b, kept->vertices.back().point), 1e-9);
        // The picked vertex is gone: it lies off the kept piece.
        EXPECT_GT(test::distanceToCarrier(kept->vertices, false, pick), 1e-6);
    }
    EXPECT_GT(trimmed, 500);
}

TEST(OpsExtendProperties, RandomExtensionsReachTheBoundaryAlongTheEndSegment) {
    const int extended = test::countAppliedRounds(1504, 4000, 5, [](test::PolylineRound& r) {
        const auto& v = r.vertices;
        const auto boundary = r.store.addLine(r.randomPoint(60), r.randomPoint(60), {});
        // Even rounds extend the start and odd ones the end. The pick is exactly on that end, so
        // there is no doubt about which one is meant.
        const bool atStart = r.index % 2 == 0;
        const Vec2 pick = atStart ? v.front().point : v.back().point;
        const auto next = r.store.nextId;
        if (!extendEntityToLine(r.store, r.id, boundary, pick)) {
            EXPECT_TRUE(r.store.exists(r.id));
            return false;
        }
        const auto grown = r.store.path(replacementOf(r.store, r.id, next))->vertices;
        EXPECT_EQ(grown.size(), v.size() + 1);
        // Leaves before the indexing below could run past the end of a list that is too short. It
        // returns true because the operation did apply, and the failed check has already been
        // recorded.
        if (grown.size() != v.size() + 1) return true;
        // A vertex added at the start pushes the original ones up by one index; one added at the
        // end does not move them.
        const std::size_t offsetIndex = atStart ? 1 : 0;
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(grown[i + offsetIndex].point, v[i].point);
        // The new end lies on the boundary and on the carrier of the end segment (line or circle).
        const LineRec b = *r.store.line(boundary);
        const Vec2 added = atStart ? grown.front().point : grown.back().point;
        EXPECT_LE(distanceToInfiniteLine(b.a, b.b, added), 1e-9);
        // The segment before the last vertex starts at the second last one. That index exists
        // because the rounds use at least two vertices.
        const PolylineVertex& seg = atStart ? v[0] : v[v.size() - 2];
        const Vec2 segEnd = atStart ? v[1].point : v.back().point;
        if (isStraight(seg.bulge)) {
            EXPECT_LE(distanceToInfiniteLine(seg.point, segEnd, added), 1e-9);
        } else {
            const SegmentArc arc = segmentArc(seg.point, segEnd, seg.bulge);
            EXPECT_LE(std::fabs(length(added - arc.centre) - arc.radius), 1e-9);
            // The added arc turns the same way as the end segment.
            const double addedBulge = atStart ? grown.front().bulge : grown[grown.size() - 2].bulge;
            // The product is positive only if both bulges have the same sign, so it rejects an arc
            // that turns back and a straight piece with bulge 0.
            EXPECT_GT(addedBulge * seg.bulge, 0.0);
        }
        return true;
    });
    // Far fewer rounds succeed than are run, since a random boundary often misses the continuation
    // of the end segment; the bound makes sure the checks above have been reached often enough.
    EXPECT_GT(extended, 150);
}

}  // namespace
}  // namespace ov::ops
