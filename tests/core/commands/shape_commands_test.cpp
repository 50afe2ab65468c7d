// RECTANGLE, CIRCLE, ARC and REVCLOUD through the runtime.
#include <gtest/gtest.h>

#include <cmath>

#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

constexpr const char* kWidthPrompt = "Specify width point or enter horizontal length:";
constexpr const char* kHeightPrompt = "Specify height point or enter vertical length:";

// Adds a reader for the points of the last entity made, so a test can compare the geometry without
// knowing its id.
class ShapeTest : public EditFixture {
protected:
    std::vector<Vec2> newestPoints() const { return doc.geometry.pathPoints(newest()); }
};

// A typed length has no sign of its own; the side on which the pointer lies decides the direction.
// A refused length leaves the command at the same prompt.
TEST_F(ShapeTest, RectangleTypedLengthsFollowThePointer) {
    runTranscript(rt, {
                          line("RECTANGLE").accepted().prompts("Specify first corner:"),
                          line("here").refused().says("Specify first corner:"),
                          line("0,0").accepted().unchanged().says(kWidthPrompt),
                      });
    // The pointer is left of the first corner, so the typed 100 becomes a side that ends at x =
    // -100.
    rt.cursorPoint = Vec2{-5, 3};
    runTranscript(rt,
                  {
                      line("0").refused().says("RECTANGLE horizontal length must be non-zero.").prompts(kWidthPrompt),
                      line("100").accepted().unchanged().says(kHeightPrompt),
                  });
    // Moved before the height is typed. It is now above the corner, so 50 goes upward. The reply
    // still shows both lengths without a sign.
    rt.cursorPoint = Vec2{-50, 20};
    runTranscript(rt, {
                          line("50").accepted().changed().adds(1).idle().selects(1).says(
                              "RECTANGLE created #1 | W=100.00 mm H=50.00 mm"),
                      });
    EXPECT_EQ(newestPoints(), (std::vector<Vec2>{{0, 0}, {-100, 0}, {-100, 50}, {0, 50}}));
    EXPECT_EQ(doc.geometry.typeOf(newest()), EntityType::Polyline);
    EXPECT_TRUE(doc.geometry.path(newest())->closed);
    // The last point is the corner opposite the first one, not the last point in the outline,
    // which is (0, 50).
    EXPECT_EQ(rt.lastPoint, (Vec2{-100, 50}));
    // The typed width is the next run's default, the rejected 0 having been replaced by 100.
    runTranscript(rt, {line("RECTANGLE 0,0").accepted().prompts(std::string(kWidthPrompt) + " <Space=100>")});
}

TEST_F(ShapeTest, RectangleFromPointsNegativeHeight) {
    // With no pointer position, the sides must come from the given points alone. (30, 99) gives a
    // width of 20 and its y is ignored; (0, -15) gives a height of -25 and its x is ignored.
    rt.cursorPoint.reset();
    runTranscript(rt,
                  {
                      line("RECT 10,10 30,99").accepted().prompts(kHeightPrompt),
                      line("0,-15").accepted().changed().adds(1).says("RECTANGLE created #1 | W=20.00 mm H=25.00 mm"),
                  });
    EXPECT_EQ(newestPoints(), (std::vector<Vec2>{{10, 10}, {30, 10}, {30, -15}, {10, -15}}));
    while (doc.geometry.nextId < 12) doc.geometry.addPoint({0, 0}, doc.currentEntityStyle());
    // The filler points bring the next id to 12, so the reply must show the real id and not a
    // count of rectangles. "@0,-50" is a relative point and gives a height of -50, shown as 50.
    runTranscript(
        rt, {line("RECTANGLE 0,0 100,0 @0,-50").accepted().says("RECTANGLE created #12 | W=100.00 mm H=50.00 mm")});
}

TEST_F(ShapeTest, RectangleOnARotatedPlane) {
    doc.workingPlane.rotation = 30 * 3.141592653589793 / 180;
    // The whole start is on one line and only its last answer, the zero height, is refused. The
    // answers before it are kept.
    runTranscript(rt, {line("RECTANGLE 0,0 10,0 0").refused().says("RECTANGLE vertical length must be non-zero.")});
    // One number is stored, the width. It is the distance to (10, 0) measured along the plane's x
    // axis, 10 x cos 30 = 8.66, and not the full 10. The refused zero is not stored.
    EXPECT_EQ(rt.numbers.size(), 1u);
    EXPECT_NEAR(rt.numbers.front(), 10 * std::cos(30 * 3.141592653589793 / 180), 1e-12);
    runTranscript(rt, {line("5").accepted().adds(1).saysPart("| W=8.66 mm H=5.00 mm")});
    const auto pts = newestPoints();
    // Opposite corner: w along (cos 30, sin 30), then 5 along (-sin 30, cos 30).
    const double w = 10 * std::sqrt(3.0) / 2;
    // Here w is 8.66, so x is 7.5 - 2.5 = 5 and y is 4.33 + 4.33 = 8.66.
    EXPECT_NEAR(pts[2].x, w * std::sqrt(3.0) / 2 - 2.5, 1e-6);
    EXPECT_NEAR(pts[2].y, w / 2 + 5 * std::sqrt(3.0) / 2, 1e-6);
}

// The same prompt takes a number as the radius or a point on the circle. (3, 4) lies 5 from the
// centre, so the radius is 5.
TEST_F(ShapeTest, CircleByPointOrRadius) {
    runTranscript(rt, {
                          line("CIRCLE").accepted().prompts("Specify center point:"),
                          line("x").refused().says("Specify center point:"),
                          line("0,0").accepted().unchanged().says("Specify radius or point on circle:"),
                          line("-5").refused().says("CIRCLE radius must be positive."),
                          line("3,4").accepted().changed().adds(1).idle().says("CIRCLE created #1"),
                      });
    const auto pts = newestPoints();
    ASSERT_EQ(pts.size(), 128u);
    // Each of the 128 points is checked against the radius, since the circle is stored as a closed
    // path of points.
    for (const Vec2 p : pts) EXPECT_NEAR(length(p), 5.0, 1e-6);
    EXPECT_EQ(doc.geometry.typeOf(1), EntityType::Curve);
    EXPECT_TRUE(doc.geometry.path(1)->closed);
    // The refused radius is remembered and offered next time.
    runTranscript(rt, {line("CIRCLE 1,1").accepted().prompts("Specify radius or point on circle: <Space=-5>")});
}

// The third point (10, 10) is in line with the first two, so no circle passes through them. Only
// that point is dropped, and (10, 0) then completes a half circle of radius 5 with the two that
// were kept.
TEST_F(ShapeTest, ArcRetriesOnlyTheEndPoint) {
    runTranscript(rt, {
                          line("ARC").accepted().prompts("Specify start point:"),
                          line("0,0").accepted().unchanged().says("Specify second point on arc:"),
                          line("?").refused().says("Specify second point on arc:"),
                          line("5,5").accepted().unchanged().says("Specify end point:"),
                          line("10,10")
                              .refused()
                              .says("ARC requires three distinct non-collinear points.")
                              .prompts("Specify end point:"),
                          line("10,0").accepted().changed().adds(1).idle().says("ARC created #1"),
                      });
    const auto pts = newestPoints();
    // The exact count is left open. The limits allow from 4 to 128 pieces.
    ASSERT_GE(pts.size(), 5u);
    ASSERT_LE(pts.size(), 129u);
    // The ends are compared exactly, because they must be the given points and not values computed
    // from the angle.
    EXPECT_EQ(pts.front(), (Vec2{0, 0}));
    EXPECT_EQ(pts.back(), (Vec2{10, 0}));
    EXPECT_FALSE(doc.geometry.path(1)->closed);
    // The collected points are cleared once the arc is made, so they cannot reach the next
    // command.
    EXPECT_EQ(rt.points.size(), 0u);
}

TEST_F(ShapeTest, RevisionCloudAsksForASnapshot) {
    // The arc size depends on the snap spacing: 1 gives 50 mm here, and 20 gives 200 mm below. It
    // is not simply proportional, since 20 times the spacing gives 4 times the arc.
    doc.snapSpacing = 1;
    // (400, 0) has width but no height and gets its own message, while an unreadable answer
    // repeats the prompt. On success the reply also carries an action for the host, with the new
    // entity's id as text, "1" and later "2".
    runTranscript(rt, {
                          line("REVCLOUD").accepted().prompts("Specify first revision-cloud corner:"),
                          line("0,0").accepted().unchanged().says("Specify opposite revision-cloud corner:"),
                          line("400,0").refused().says("REVCLOUD requires a non-zero rectangular area."),
                          line("foo").refused().says("Specify opposite revision-cloud corner:"),
                          line("400,300")
                              .accepted()
                              .changed()
                              .adds(1)
                              .idle()
                              .selects(1)
                              .says("REVCLOUD created #1 | review snapshot queued | nominal arc 50.00 mm")
                              .action(CommandAction::CaptureRevisionCloud)
                              .extra("1"),
                      });
    EXPECT_EQ(doc.geometry.typeOf(1), EntityType::Curve);
    EXPECT_GE(doc.geometry.pathPoints(1).size(), 8u);
    doc.snapSpacing = 20;
    runTranscript(rt, {line("REVCLOUD 0,0 400,300").accepted().saysPart("nominal arc 200.00 mm").extra("2")});
}

// Starting a drawing command drops the selection at once, and that stays so after the command is
// cancelled. The cancel comes after a corner and a width, when there is partial input to discard.
TEST_F(ShapeTest, CancelLeavesNoTraceAndStartingClearsTheSelection) {
    const auto id = doc.geometry.addPoint({1, 1}, doc.currentEntityStyle());
    doc.selectedEntities = {id};
    // Set beforehand so that the last check has something to clear.
    doc.lineContinuationPoint = Vec2{1, 1};
    runTranscript(rt, {
                          line("RECTANGLE 0,0 10").accepted().selects(0),
                          escape().accepted().adds(0).idle(),
                      });
    EXPECT_FALSE(doc.lineContinuationPoint);
}

}  // namespace
}  // namespace ov
