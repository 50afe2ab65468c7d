// LINE, POLYLINE and CURVE through the runtime, the quick continuation of a selected line, and both chain
// commands inside a block edit.
#include <gtest/gtest.h>

#include <cmath>

#include "core/interaction/grid_snap.h"
#include "draw_chain_commands.h"
#include "edit_context.h"
#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// LINE offers Close from the second segment on, since two segments are the least that a third can
// close. Which of the two prompts appears therefore shows how many segments the chain has.
constexpr const char* kLineNext = "Specify next point [Undo] <Enter/Space to finish>:";
constexpr const char* kLineNextClose = "Specify next point [Undo/Close] <Enter/Space to finish>:";
// The polyline prompt names the mode that can be switched to: Arc while drawing straight, Line
// while drawing arcs. The tests read the current mode from it.
constexpr const char* kPlineNext = "Specify next point [Close/Undo/Arc/Width] <Enter to finish>:";
constexpr const char* kPlineArc = "Arc through point [Close/Undo/Line/Width] <Enter to finish>:";
constexpr const char* kPlineWidth = "Specify non-negative polyline width:";

class ChainTest : public EditFixture {
protected:
    // The id must name a path, because the result is dereferenced without a check. The vertices
    // are returned by value, so they stay usable while drawing goes on.
    std::vector<PolylineVertex> verticesOf(std::uint64_t id) const { return doc.geometry.path(id)->vertices; }

    // A block instance placed by the given map, opened for block edit; returns its definition id.
    std::uint32_t openBlockEdit(const AffineFunction2D& placement) {
        // The definition contains one line before anything is drawn, so tests look at the newest
        // entity and not at the whole content. Putting the instance on the stack opens the edit.
        const auto instance = addInstance({addLine({0, 0}, {1, 0})}, placement);
        doc.blockEditStack = {instance};
        return definitionOf(instance);
    }
};

TEST_F(ChainTest, LineDrawsSegmentsAndClosesTheChain) {
    // Each segment becomes an entity as soon as its second point is given; the first point alone
    // adds nothing. The relative input @0,10 counts from (10,0) and gives (10,10), and Close draws
    // the third line from there back to the start. Refused input leaves the chain as it was.
    runTranscript(
        rt, {
                line("LINE").accepted().unchanged().active("LINE").prompts("Specify first point:"),
                line("0,0").accepted().changed().says(kLineNext).adds(0),
                line("0,0").refused().says("LINE requires two distinct points.").adds(0),
                line("C").refused().says("LINE Close requires two existing segments."),
                line("10,0").accepted().changed().says(std::string("LINE created #1; ") + kLineNext).adds(1).selects(1),
                line("nonsense")
                    .refused()
                    .says("Invalid point or option. Use x,y, @x,y, @distance<angle, direct distance, Undo or Close."),
                line("@0,10").accepted().changed().says(std::string("LINE created #2; ") + kLineNextClose).adds(1),
                line("c").accepted().changed().says("LINE closed #3").adds(1).idle().selects(1),
            });
    // Ids count from 1 in this new drawing, so the closing line is number 3.
    const auto closing = doc.geometry.line(3);
    EXPECT_EQ(closing->a, (Vec2{10, 10}));
    EXPECT_EQ(closing->b, (Vec2{0, 0}));
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(doc.lineContinuationPoint, (Vec2{0, 0}));
    // Just the accepted tokens are kept for repeating, spelled as typed. The refused 0,0, C and
    // nonsense are left out, or a repeat would run into the same refusals.
    EXPECT_EQ(rt.repeatLine, "LINE 0,0 10,0 @0,10 c");
}

TEST_F(ChainTest, LineUndoAndFinish) {
    // Enter right after the start finishes without drawing. In the second chain each undo removes
    // one segment, and Close disappears from the prompt when a single one is left. The first point
    // survives the last undo, so one more is refused while the command stays active.
    runTranscript(rt, {
                          line("LINE").accepted(),
                          line("").accepted().changed().says("LINE finished").adds(0).idle(),
                          line("LINE 0,0 5,0 5,5 0,5").accepted().adds(3),
                          line("U").accepted().adds(-1).selects(1).prompts(kLineNextClose),
                          line("undo").accepted().adds(-1).prompts(kLineNext),
                          line("U").accepted().adds(-1).prompts(kLineNext),
                          line("U").refused().says("No LINE segment to undo."),
                          line("").accepted().says("LINE finished").idle(),
                      });
    EXPECT_EQ(doc.geometry.liveCount(), 0u);

    // The token after the points undoes the segment to (0,5). The last point has to go back to
    // (5,5) with it, or relative input would count from a place where nothing was drawn.
    runTranscript(rt, {line("LINE 0,0 5,0 5,5 0,5 U").accepted().adds(2)});
    EXPECT_EQ(rt.lastPoint, (Vec2{5, 5}));
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{newest()}));
    EXPECT_EQ(doc.geometry.line(newest())->b, (Vec2{5, 5}));
}

TEST_F(ChainTest, PolylineWidthsAndClose) {
    // Unlike LINE, a polyline is a draft until it is finished: three points add no entity, and
    // Close adds a single one. The refused width -1 keeps the width question open, so the 2 that
    // follows is still read as a width.
    runTranscript(rt, {
                          line("PLINE").accepted().prompts("Specify first point [Width]:"),
                          line("W").accepted().unchanged().says(kPlineWidth),
                          line("-1").refused().says(kPlineWidth).prompts(kPlineWidth),
                          line("2").accepted().unchanged().prompts("Specify first point [Width]:"),
                          line("0,0 10,0 10,10").accepted().changed().adds(0).prompts(kPlineNext),
                          line("C").accepted().changed().adds(1).idle().selects(1).saysPart("POLYLINE created #"),
                      });
    const auto p = doc.geometry.path(newest());
    EXPECT_TRUE(p->closed);
    // Closing sets a flag and does not repeat the first point, so three points stay three
    // vertices. The width set before the first point applies to all of them.
    ASSERT_EQ(p->vertices.size(), 3u);
    for (const PolylineVertex& v : p->vertices) {
        EXPECT_EQ(v.startWidth, 2.0);
        EXPECT_EQ(v.endWidth, 2.0);
        EXPECT_EQ(v.bulge, 0.0);
    }
    // The anchor for a following LINE is the start point, since that is where a closed outline
    // ends.
    EXPECT_EQ(doc.lineContinuationPoint, (Vec2{0, 0}));
}

TEST_F(ChainTest, PolylineArcs) {
    // An arc takes two inputs, a point on it and then its end. (2,2) lies on one straight line
    // with (0,0) and (1,1), so no circle passes through all three; it is refused and the point
    // (1,1) is kept for the next try.
    runTranscript(rt, {
                          line("POLYLINE").accepted(),
                          line("A").refused().says("Specify first point before Arc."),
                          line("0,0").accepted().changed(),
                          line("A").accepted().changed().prompts(kPlineArc),
                          line("1,1").accepted().changed().prompts("Arc endpoint [Undo/Line]:"),
                          line("2,2").refused().says("Arc requires three non-collinear points."),
                          line("2,0").accepted().changed().prompts(kPlineArc),
                          line("L 5,0").accepted().prompts(kPlineNext),
                          line("").accepted().changed().adds(1).idle(),
                      });
    const auto v = verticesOf(newest());
    ASSERT_EQ(v.size(), 3u);
    // The bulge is the tangent of a quarter of the arc's angle, so 180 degrees give tan 45 = 1,
    // negative for clockwise. It is stored on the vertex where the arc begins; the straight piece
    // after it has 0.
    EXPECT_NEAR(v[0].bulge, -1.0, 1e-12);  // clockwise half circle through (1,1)
    EXPECT_EQ(v[1].bulge, 0.0);
    EXPECT_EQ(v[2].point, (Vec2{5, 0}));
    EXPECT_EQ(doc.lineContinuationPoint, (Vec2{5, 0}));
}

TEST_F(ChainTest, PolylineRefusalsKeepTheDraft) {
    // With an arc half entered, undo takes back just the point on the arc and not a vertex. Enter
    // can then finish the outline with the two vertices it had before.
    runTranscript(rt, {
                          line("POLYLINE 0,0").accepted(),
                          line("").refused().says("Polyline requires two vertices; Close requires three."),
                          line("0,0").refused().says("Polyline segment must have non-zero length."),
                          line("what").refused().says("Invalid polyline point or option."),
                          line("5,0 A 7,1").accepted().prompts("Arc endpoint [Undo/Line]:"),
                          line("").refused().says("Arc requires an endpoint, or Undo/Line/Esc."),
                          line("U").accepted().prompts(kPlineArc),
                          line("").accepted().adds(1).idle().saysPart("POLYLINE created #"),
                      });
    EXPECT_EQ(verticesOf(newest()).size(), 2u);
    // The third point repeats the first, so there are three vertices but just two distinct ones,
    // and Close is refused. Escape discards the draft, and nothing is added because none of it was
    // an entity yet.
    runTranscript(rt, {
                          line("POLYLINE 0,0 5,0 0,0").accepted(),
                          line("C").refused().says("Close requires three distinct vertices.").active("POLYLINE"),
                          escape().accepted().says("*Cancel*").adds(0),
                      });
}

TEST_F(ChainTest, PolylineClosedByAnArcKeepsTheArc) {
    // The arc already ends on the start point. Close has to drop that doubled vertex, or the
    // outline would end with a segment of zero length.
    runTranscript(rt, {line("POLYLINE 0,0 10,0 10,10 A 5,12 0,0 C").accepted().adds(1).idle()});
    const auto p = doc.geometry.path(newest());
    EXPECT_TRUE(p->closed);
    ASSERT_EQ(p->vertices.size(), 3u);
    // The bulge of the last vertex (10,10) now describes the arc back to the first one. Dropping
    // the end vertex must not turn it into a straight edge.
    EXPECT_NE(p->vertices[2].bulge, 0.0);
}

TEST_F(ChainTest, CurveCreatesClosesAndCancels) {
    // One point makes no curve, so Enter after it cancels instead of finishing. Just the letter C
    // closes; the full word is read as a point and refused.
    runTranscript(
        rt, {
                line("CURVE").accepted().prompts("Specify first point:"),
                line("0,0").accepted().changed().prompts("Specify next point or [Close] <Enter to finish>:"),
                line("").accepted().says("*Cancel*").idle().adds(0),
                line("CURVE 0,0 10,0 10,10").accepted(),
                line("CLOSE").refused().says("Invalid point. Use x,y, @x,y, @distance<angle, or direct distance."),
                line("C").accepted().changed().adds(1).idle().selects(1).saysPart("CURVE closed #"),
                line("CURVE 0,0 3,4").accepted(),
                line("").accepted().adds(1).saysPart("CURVE created #"),
            });
    EXPECT_EQ(doc.geometry.typeOf(newest()), EntityType::Curve);
    EXPECT_EQ(doc.geometry.pathPoints(newest()), (std::vector<Vec2>{{0, 0}, {3, 4}}));
}

TEST_F(ChainTest, CurveFollowsThePolarGrid) {
    doc.polar = true;
    doc.gridSnap = true;
    doc.polarIncrement = 5.0;
    // Clicks carry the raw position and the snapped one, so the grid point is worked out with the
    // same origin, ring distance of 100 and step of 5 degrees as the runtime is expected to use.
    const auto snap = [&](Vec2 p) { return nearestPolarGridTopologyPoint(p, {0, 0}, 0.0, 100.0, 5.0); };
    runTranscript(rt, {
                          line("CURVE").accepted(),
                          click(100, 0, snap({100, 0})).accepted(),
                          click(0, 100, snap({0, 100})).accepted(),    // same ring, 90 degrees on
                          click(-200, 0, snap({-200, 0})).accepted(),  // another ring and spoke
                          line("").accepted().adds(1),
                      });
    const auto pts = doc.geometry.pathPoints(newest());
    // 1 start, 36 ring samples every 2.5 degrees to (0,100), 36 more to the spoke at 180 degrees, the point.
    ASSERT_EQ(pts.size(), 74u);
    for (std::size_t i = 0; i < 73; ++i) EXPECT_NEAR(length(pts[i]), 100.0, 1e-5) << i;
    // From 0 to 90 degrees there are 90 / 2.5 = 36 steps, so index 36 is the second click. For the
    // third, the curve first follows its ring for another 36 steps to (-100,0) and then goes
    // straight out along the spoke.
    EXPECT_EQ(pts[36], (Vec2{0, 100}));
    EXPECT_EQ(pts[72], (Vec2{-100, 0}));
    EXPECT_EQ(pts[73], (Vec2{-200, 0}));
    // The sample distance is half the polar increment of 5 degrees, so the first step lies at 2.5
    // degrees.
    EXPECT_NEAR(std::atan2(pts[1].y, pts[1].x), 2.5 * 3.141592653589793 / 180, 1e-8);
}

TEST_F(ChainTest, QuickContinuationOfASelectedLine) {
    EntityStyle red = doc.currentEntityStyle();
    red.color = 0xFF0000;
    red.flags = 0;
    const auto source = doc.geometry.addLine({0, 0}, {10, 0}, red);
    const auto other = doc.geometry.addLine({0, 5}, {1, 5}, red);
    // Two selected lines leave open which one to continue, so the call is refused even though both
    // would qualify.
    doc.selectedEntities = {source, other};
    CommandReply r = continueSelectedLineTo(rt, {15, 5});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Select one LINE before quick continuation.");
    EXPECT_EQ(doc.geometry.liveCount(), 2u);

    doc.selectedEntities = {source};
    // Both targets are turned down before anything is drawn: one is no number, and the other is
    // the end point (10,0) itself, which would give a line of zero length.
    for (const auto& [target, message] : std::vector<std::pair<Vec2, std::string>>{
             {{NAN, 0}, "Invalid mouse coordinate."},
             {{10, 0}, "Continuation point is too close to the LINE endpoint."}}) {
        r = continueSelectedLineTo(rt, target);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, message);
    }
    r = continueSelectedLineTo(rt, {15, 5});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.changed);
    const auto made = newest();
    EXPECT_EQ(r.message, "LINE continued #" + std::to_string(made) + " from #" + std::to_string(source));
    // The new line begins at the second point of the source and takes over its whole style, not
    // the current drawing style.
    EXPECT_EQ(doc.geometry.line(made)->a, (Vec2{10, 0}));
    EXPECT_EQ(doc.geometry.styleOf(made), red);
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{made}));
    EXPECT_EQ(doc.lineContinuationPoint, (Vec2{15, 5}));

    // The selection has moved on to the new line, so from here on that is the one whose style is
    // changed and tested. First its layer is locked while the line itself carries no lock.
    const auto locked = doc.layers.create("LOCKED");
    doc.layers.setLocked(*locked, true);
    EntityStyle onLocked = red;
    onLocked.layer = *locked;
    doc.geometry.setStyle(made, onLocked);
    EXPECT_EQ(continueSelectedLineTo(rt, {20, 5}).message, "Selected LINE is not editable.");
    // An entity that exists just as part of a block definition is not editable on its own either.
    // The style starts from red again, so the locked layer plays no part in this refusal.
    EntityStyle component = red;
    component.flags |= style_flags::kComponentOnly;
    doc.geometry.setStyle(made, component);
    EXPECT_EQ(continueSelectedLineTo(rt, {20, 5}).message, "Selected LINE is not editable.");
    doc.selectedEntities = {doc.geometry.addPoint({1, 1}, red)};
    EXPECT_EQ(continueSelectedLineTo(rt, {20, 5}).message, "Selected object is not a LINE.");
    // Starting LINE also clears the selection, yet the answer speaks of the command state, so that
    // check comes before the one on the selection.
    rt.start("LINE");
    EXPECT_EQ(continueSelectedLineTo(rt, {20, 5}).message, "Quick line continuation requires idle command state.");
}

TEST_F(ChainTest, LineAndPolylineInsideABlockEditDrawComponentsInLocalCoordinates) {
    // The instance doubles and moves by (100, 0): world (102, 0) is local (1, 0).
    const auto def = openBlockEdit({{100, 0}, {2, 0}, {0, 2}});
    // Input and prompts stay in world coordinates while the stored line is local: subtract 100
    // from x, then halve both, so (104, 2) becomes (2, 1).
    runTranscript(rt, {line("LINE 102,0 104,2").accepted().changed().adds(1), line("").accepted().idle()});
    const auto drawn = newest();
    EXPECT_EQ(doc.geometry.line(drawn)->a, (Vec2{1, 0}));
    EXPECT_EQ(doc.geometry.line(drawn)->b, (Vec2{2, 1}));
    EXPECT_TRUE(doc.geometry.styleOf(drawn).flags & style_flags::kComponentOnly);
    // The flag alone is not enough: the new line must also be listed in the definition, or it
    // would belong to no block.
    EXPECT_TRUE(isComponentOf(def, drawn));
    EXPECT_EQ(doc.lineContinuationPoint, (Vec2{104, 2}));  // the anchor stays in world coordinates

    // The world points (100,0), (102,2) and (104,0) become (0,0), (1,1) and (2,0). A uniform scale
    // keeps the shape of an arc, so the half circle keeps its bulge, while the width 2 is halved
    // to 1.
    runTranscript(rt, {line("PLINE W 2 100,0 A 102,2 104,0 ").accepted(), line("").accepted().adds(1).idle()});
    const auto pl = doc.geometry.path(newest());
    ASSERT_EQ(pl->vertices.size(), 2u);
    EXPECT_EQ(pl->vertices[1].point, (Vec2{2, 0}));
    EXPECT_NEAR(pl->vertices[0].bulge, -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(pl->vertices[0].startWidth, 1.0);  // widths follow the scale
    EXPECT_TRUE(isComponentOf(def, newest()));
}

TEST_F(ChainTest, PolylineArcRefusedUnderANonUniformBlockInstance) {
    // The instance doubles x and leaves y alone. Mapped back, a circular arc would become part of
    // an ellipse, which a bulge cannot describe.
    const auto def = openBlockEdit({{0, 0}, {2, 0}, {0, 1}});
    // The refusal comes at the finish and keeps the draft, so the user can repair it. The two
    // undos take back the arc and the first vertex, L returns to straight segments, and the
    // outline begins anew at (0,2).
    runTranscript(rt, {
                          line("PLINE 0,0 A 1,1 2,0").accepted(),
                          line("")
                              .refused()
                              .says("BLOCKEDIT: Arc/Width requires a uniform-scale instance; draft kept active.")
                              .adds(0),
                          line("U U L 0,2 4,2").accepted(),
                          line("").accepted().adds(1).idle(),
                      });
    const auto v = verticesOf(newest());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].point, (Vec2{0, 2}));  // a straight outline is mapped point by point
    // Just x is halved, so (4,2) becomes (2,2). Straight segments stay straight under any such
    // map, which is why this outline is accepted in the same instance.
    EXPECT_EQ(v[1].point, (Vec2{2, 2}));
    EXPECT_TRUE(isComponentOf(def, newest()));
}

}  // namespace
}  // namespace ov
