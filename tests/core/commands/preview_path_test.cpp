// The rubber band of the active command, and the polar-grid routes that CURVE's preview follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "polar_route.h"
#include "probe_commands.h"

namespace ov {
namespace {

using namespace ov::test;
constexpr double kPi = 3.141592653589793;

// Tests set the runtime's fields directly instead of feeding it tokens, then compare the points
// previewPath returns for a cursor. An empty result stands for no rubber band. The second argument
// is the grid snap under the cursor, nullopt where no grid takes part.
class PreviewTest : public ::testing::Test {
protected:
    Document doc;
    CommandHandlerTable handlers = probeHandlers({});
    CommandRuntime rt{doc, handlers};

    // The runtime as a command of that name leaves it after collecting the points.
    void activate(const char* name, std::vector<Vec2> pts, int step = 1) {
        // This has to come before the assignments, since whatever cancel() resets would otherwise
        // wipe them.
        rt.cancel();
        rt.active = 1;
        rt.activeCommand = name;
        rt.points = std::move(pts);
        rt.step = step;
    }
};

TEST_F(PreviewTest, NothingWithoutACommandOrPoints) {
    EXPECT_TRUE(rt.previewPath({1, 1}, std::nullopt).empty());
    for (const char* name : {"LINE", "CURVE", "CIRCLE", "MOVE", "POLYLINE", "DELETE"}) {
        activate(name, {});
        EXPECT_TRUE(rt.previewPath({1, 1}, std::nullopt).empty()) << name;
    }
    activate("DELETE", {{0, 0}});
    EXPECT_TRUE(rt.previewPath({1, 1}, std::nullopt).empty());
}

TEST_F(PreviewTest, ChainsEndAtTheRoundedCursor) {
    activate("LINE", {{0, 0}, {5, 0}});
    // LINE draws from its last point, so (0,0) is missing, while MOVE below keeps its whole chain.
    // The extra 0.0000004 in x is rounded away.
    EXPECT_EQ(rt.previewPath({7.0000004, 1}, std::nullopt), (std::vector<Vec2>{{5, 0}, {7, 1}}));
    activate("MOVE", {{0, 0}, {5, 0}});
    EXPECT_EQ(rt.previewPath({7, 1}, std::nullopt), (std::vector<Vec2>{{0, 0}, {5, 0}, {7, 1}}));
}

// DIM placing its dimension: from the first measured point out to the dimension line through the cursor,
// along it and back to the second point; nothing before an entity is chosen or for one without two points.
TEST_F(PreviewTest, DimensionRunsOutToTheLineThroughTheCursor) {
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {100, 0}, EntityStyle{});
    const std::uint64_t slanted =
        doc.geometry.addPath(std::vector<Vec2>{{0, 0}, {10, 0}, {30, 40}}, false, EntityType::Polyline, EntityStyle{});
    activate("DIM", {});
    EXPECT_TRUE(rt.previewPath({50, 20}, std::nullopt).empty());
    rt.selectedIds = {line};
    // Just the cursor's distance from the measured line counts: y = 20 lifts both ends by 20, and
    // x = 30 leaves no trace.
    EXPECT_EQ(rt.previewPath({30, 20}, std::nullopt), (std::vector<Vec2>{{0, 0}, {0, 20}, {100, 20}, {100, 0}}));
    rt.selectedIds = {slanted};  // first to last point of the path, as DIM measures it
    // The measure is 50 long with normal (-0.8, 0.6). The cursor lies 0.8*40 + 0.6*30 = 50 out
    // along it, which puts band[1] at (-40,30) and band[2] at (-10,70).
    const std::vector<Vec2> band = rt.previewPath({-40, 30}, std::nullopt);
    ASSERT_EQ(band.size(), 4u);
    EXPECT_EQ(band.front(), (Vec2{0, 0}));
    EXPECT_EQ(band.back(), (Vec2{30, 40}));
    EXPECT_NEAR(dot(band[1] - band[0], Vec2{30, 40}), 0.0, 1e-9);               // out at right angles to the measure
    EXPECT_NEAR(cross(band[2] - band[1], Vec2{-40, 30} - band[1]), 0.0, 1e-9);  // the line meets the cursor
    rt.selectedIds = {9999};
    EXPECT_TRUE(rt.previewPath({50, 20}, std::nullopt).empty());
}

TEST_F(PreviewTest, CircleIsClosedAndEmptyOnItsCentre) {
    activate("CIRCLE", {{1, 1}});
    const auto ring = rt.previewPath({11, 1}, std::nullopt);
    // 128 pieces, plus the first point repeated to close the ring.
    ASSERT_EQ(ring.size(), 129u);
    EXPECT_EQ(ring.front(), ring.back());
    EXPECT_EQ(ring.front(), (Vec2{11, 1}));
    EXPECT_TRUE(rt.previewPath({1, 1}, std::nullopt).empty());
}

TEST_F(PreviewTest, ArcFallsBackToAStraightPolylineWhenCollinear) {
    activate("ARC", {{0, 0}, {1, 0}});
    EXPECT_EQ(rt.previewPath({2, 0}, std::nullopt), (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}));
    // The circle has its centre at (0.5, 1), and 233.13 / 47 makes pieces of 4.96 degrees.
    const auto arc = rt.previewPath({0, 2}, std::nullopt);  // 233.13 degrees counter-clockwise in 47 pieces
    ASSERT_EQ(arc.size(), 48u);
    EXPECT_EQ(arc.back(), (Vec2{0, 2}));
    activate("ARC", {{0, 0}});
    EXPECT_EQ(rt.previewPath({3, 3}, std::nullopt), (std::vector<Vec2>{{0, 0}, {3, 3}}));
}

TEST_F(PreviewTest, RectangleWidthThenHeightOnTheWorkingPlane) {
    // A quarter turn makes the plane's width axis run along world y, so the width from (2,3) keeps
    // x = 2 and takes the cursor's y = 9.
    doc.workingPlane.rotation = kPi / 2;
    activate("RECTANGLE", {{2, 3}}, 1);
    const auto width = rt.previewPath({7, 9}, std::nullopt);
    ASSERT_EQ(width.size(), 2u);
    EXPECT_NEAR(width[1].x, 2, 1e-12);
    EXPECT_NEAR(width[1].y, 9, 1e-12);

    doc.workingPlane.rotation = 0;
    activate("RECTANGLE", {{0, 0}}, 2);
    // The width is already fixed at 4, so the cursor at (9,3) supplies the height alone and its x
    // is ignored.
    rt.numbers = {4};
    const auto box = rt.previewPath({9, 3}, std::nullopt);
    EXPECT_EQ(box, (std::vector<Vec2>{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}}));
    EXPECT_TRUE(rt.previewPath({9, 0}, std::nullopt).empty());  // zero height
}

TEST_F(PreviewTest, RectangleShapesOfCloudViewportAndClip) {
    activate("REVCLOUD", {{10, 10}});
    // REVCLOUD lists the corners from the first pick onwards; MVIEW below starts at the lower left
    // corner for the same two points.
    EXPECT_EQ(rt.previewPath({0, 0}, std::nullopt), (std::vector<Vec2>{{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}));
    activate("MVIEW", {{10, 10}});
    EXPECT_EQ(rt.previewPath({0, 0}, std::nullopt), (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    rt.words = {"polygonal"};
    EXPECT_EQ(rt.previewPath({0, 0}, std::nullopt), (std::vector<Vec2>{{10, 10}, {0, 0}}));
    // For XCLIP the step decides the shape: 4 chains both points to the cursor, 5 gives a closed
    // box, 6 has no band.
    activate("XCLIP", {{10, 10}, {20, 10}}, 4);
    EXPECT_EQ(rt.previewPath({0, 0}, std::nullopt).size(), 3u);
    rt.step = 5;
    EXPECT_EQ(rt.previewPath({0, 0}, std::nullopt).size(), 5u);
    rt.step = 6;
    EXPECT_TRUE(rt.previewPath({0, 0}, std::nullopt).empty());
}

TEST_F(PreviewTest, PolylineArcUsesTheHeldThroughPoint) {
    activate("POLYLINE", {{0, 0}});
    rt.polylineVertices = {PolylineVertex{{0, 0}, 0, 0, 0}};
    rt.polylineArcMode = true;
    EXPECT_EQ(rt.previewPath({2, 0}, std::nullopt), (std::vector<Vec2>{{0, 0}, {2, 0}}));
    rt.arcThroughPoint = {1, 1};
    rt.arcThroughSet = true;
    const auto arc = rt.previewPath({2, 0}, std::nullopt);
    ASSERT_GT(arc.size(), 10u);
    EXPECT_EQ(arc.back(), (Vec2{2, 0}));
    for (const Vec2 p : arc) EXPECT_NEAR(std::hypot(p.x - 1, p.y), 1.0, 1e-9);
    // The lower half circle would pass the radius check as well; a top point near y = 1 proves the
    // arc goes by way of (1,1).
    EXPECT_GT(std::max_element(arc.begin(), arc.end(), [](Vec2 a, Vec2 b) { return a.y < b.y; })->y, 0.99);
}

// Builds the snap for a node of a polar grid about the origin: u is the ring radius, v the angle
// in radians although the argument is in degrees.
GridTopologyPoint polarPoint(double ring, double angleDeg, double spacing, std::int64_t i, std::int64_t j) {
    GridTopologyPoint p;
    p.kind = GridTopologyKind::Polar;
    p.found = true;
    p.i = i;
    p.j = j;
    p.u = ring;
    p.v = angleDeg * kPi / 180;
    p.point = {ring * std::cos(p.v), ring * std::sin(p.v)};
    p.spacing = spacing;
    return p;
}

TEST_F(PreviewTest, CurveFollowsThePolarGridWhenBothEndsAreOnIt) {
    doc.polar = true;
    doc.gridSnap = true;
    doc.polarIncrement = 5;
    const GridTopologyPoint from = polarPoint(100, 0, 100, 1, 0);
    const GridTopologyPoint sameRing = polarPoint(100, 90, 100, 1, 18);
    activate("CURVE", {from.point});
    // The route needs a snap at both ends: this one is the start, the second argument of
    // previewPath the end.
    rt.lastGridSnap = from;
    const auto ring = rt.previewPath(sameRing.point, sameRing);
    ASSERT_EQ(ring.size(), 37u);  // the first point and 36 steps of 2.5 degrees
    EXPECT_NEAR(ring.back().x, 0, 1e-6);
    EXPECT_NEAR(ring.back().y, 100, 1e-6);
    for (const Vec2 p : ring) EXPECT_NEAR(std::hypot(p.x, p.y), 100, 1e-5);

    const GridTopologyPoint outer = polarPoint(200, 45, 100, 2, 9);
    const auto legs = rt.previewPath(outer.point, outer);
    // The start point, 45 / 2.5 = 18 points along the inner ring, then one radial leg out to ring
    // 200.
    ASSERT_EQ(legs.size(), 1u + 18u + 1u);
    EXPECT_EQ(legs.back(), outer.point);
    EXPECT_NEAR(std::hypot(legs[18].x, legs[18].y), 100, 1e-5);

    doc.polar = false;
    EXPECT_EQ(rt.previewPath(outer.point, outer).size(), 2u);
    doc.polar = true;
    rt.lastGridSnap.reset();
    EXPECT_EQ(rt.previewPath(outer.point, outer).size(), 2u);
}

TEST(PolarRoute, ArcSamplingLimitsAndShortWay) {
    std::vector<Vec2> out;
    // The tiny radius and the full turn add nothing. The NaN step falls back to 1 degree, so 57.3
    // degrees take 58 pieces; the start point is left out, which makes 58 points.
    appendPolarArc(out, {0, 0}, 1e-16, 0, 1, 0.1);
    appendPolarArc(out, {0, 0}, 1, 0, 2 * kPi, 0.1);  // no sweep
    appendPolarArc(out, {0, 0}, 1, 0, 1, std::nan(""));
    EXPECT_EQ(out.size(), 58u);  // one radian in 1 degree steps
    out.clear();
    appendPolarArc(out, {0, 0}, 1, 0, 1.5 * kPi, 100);  // the short way: -90 degrees in 10 degree steps
    ASSERT_EQ(out.size(), 9u);
    EXPECT_NEAR(out.back().y, -1, 1e-6);
    EXPECT_EQ(out.back(), (Vec2{0, -1}));

    out.clear();
    GridTopologyPoint rect;
    rect.found = true;
    rect.point = {3, 3};
    // An end that is not marked as a polar node gets no walk along a ring, just its own point.
    appendPolarGridRoute(out, polarPoint(1, 0, 1, 1, 0), rect, {0, 0}, 0, 15);
    EXPECT_EQ(out, (std::vector<Vec2>{{3, 3}}));
}

}  // namespace
}  // namespace ov
