// OFFSET, TRIM, EXTEND, CHAMFER and FILLET through the runtime: steps, options and remembered values with
// their exact replies, canvas picks with their points for the blends that need them, and refusals that
// leave the drawing byte for byte as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blend_geometry.h"
#include "edit_fixture.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// The bulge of a quarter circle: bulge is tan(sweep / 4), and 90 / 4 = 22.5 degrees is pi / 8. The
// sign is added where it is used, positive for counter-clockwise.
const double kTanEighth = std::tan(3.141592653589793 / 8.0);

// Both prompts spell out the option values of a runtime on which no FILLET option has been set
// yet; tests that change an option write the prompt out themselves.
constexpr const char* kFilletFirst = "Select first LINE/ARC near retained end [Radius=1 Trim=Yes Join=No]:";
constexpr const char* kFilletSecond = "Select second LINE/ARC near retained end [Radius=1 Trim=Yes Join=No]:";
constexpr const char* kFilletFailed =
    "FILLET failed: select an unambiguous terminal segment; source geometry unchanged.";
constexpr const char* kChamferFailed =
    "CHAMFER failed: requires unambiguous valid geometry. ARC operations require picks near the parts to retain; "
    "unsupported inputs remain unchanged.";
// Doubles as the tail of the "updated N target(s)" replies, so a change of wording here affects
// both checks.
constexpr const char* kTrimTarget = "Select next target LINE or PLINE [Enter/Space to finish]:";

// Tests place entities straight into the geometry, then drive the runtime with typed lines and
// canvas picks and look at the result. Ids count up from 1, which lets replies such as "created
// #2" be compared exactly. A trimmed or extended entity comes back under a new id, so results are
// fetched through the selection or newest() rather than through the id that was typed.
class ReshapeTest : public EditFixture {
protected:
    std::uint64_t addPolyline(const std::vector<PolylineVertex>& v, bool closed = false, std::uint32_t layer = 0) {
        return doc.geometry.addPolyline(v, closed, styleOn(layer));
    }
    // An open two-vertex polyline: the arc about `centre` from angle a0 sweeping `sweep`.
    std::uint64_t addArc(Vec2 centre, double radius, double a0, double sweep) {
        // Both ends are computed from the angles, and the bulge tan(sweep / 4) on the first vertex
        // bends the segment between them. A sweep of pi gives bulge 1, a half circle. The last
        // vertex keeps bulge 0 because an open polyline has no segment after it.
        const Vec2 p0 = centre + Vec2{std::cos(a0), std::sin(a0)} * radius;
        const Vec2 p1 = centre + Vec2{std::cos(a0 + sweep), std::sin(a0 + sweep)} * radius;
        return addPolyline({{p0, std::tan(sweep / 4.0), 0, 0}, {p1, 0, 0, 0}});
    }
    // A well-formed curve that these commands refuse: degree 2 with 3 control points needs 3 + 2 +
    // 1 = 6 knots, and the tripled end knots make it start and end on the outer control points.
    std::uint64_t addSpline() {
        SplineData s;
        s.degree = 2;
        s.controlPoints = {{0, 0}, {1, 2}, {2, 0}};
        s.knots = {0, 0, 0, 1, 1, 1};
        s.weights = {1, 1, 1};
        return doc.geometry.addSpline(s, styleOn(0));
    }
    // Makes the entity part of a block instance but returns the entity's own id, not the
    // instance's, so that a test can type the id of something that may not be edited by itself.
    std::uint64_t asComponent(std::uint64_t entity) {
        addInstance({entity}, AffineFunction2D{});
        return entity;
    }
    // The id has to name an existing path, as the lookup is dereferenced directly. The result is a
    // copy and stays usable after later edits replace the path.
    std::vector<PolylineVertex> vertices(std::uint64_t v) const { return doc.geometry.path(v)->vertices; }
    // Finished commands leave their result selected, which makes this the way to reach an entity
    // whose id is not known beforehand. A gtest ASSERT cannot be used in a function that returns a
    // value, so an empty selection is reported by EXPECT and then answered with 0 instead of
    // reading front().
    std::uint64_t selectedOne() const {
        EXPECT_EQ(doc.selectedEntities.size(), 1u);
        return doc.selectedEntities.empty() ? 0 : doc.selectedEntities.front();
    }
};

// --- OFFSET ---

TEST_F(ReshapeTest, OffsetByNegativeDistanceFollowsThePickedSide) {
    // The line runs towards +x, which makes +y its left side.
    const auto a = addLine({0, 0}, {10, 0});
    runTranscript(rt, {
                          line("OFFSET").accepted().prompts("Select object to offset:"),
                          line(id(a)).accepted().prompts("Specify offset distance:"),
                          line("-5").accepted().prompts("Pick side with mouse:"),
                          line("3,4").accepted().changed().adds(1).says("OFFSET created #2 (left side)").idle(),
                      });
    // The pick at (3,4) decides the side and the minus sign of -5 is dropped: the copy lies at y =
    // +5, and 5 is also what gets remembered.
    EXPECT_EQ(doc.geometry.line(2)->a, (Vec2{0, 5}));
    EXPECT_EQ(doc.geometry.line(2)->b, (Vec2{10, 5}));
    EXPECT_EQ(selectedOne(), 2u);
    EXPECT_EQ(rt.numericMemory.at("OFFSET.distance"), 5.0);
    // The selected copy skips the selection step; the remembered distance is offered and taken by Enter.
    runTranscript(rt, {
                          line("OFFSET").accepted().prompts("Specify offset distance: <Space=5>"),
                          line("").accepted().prompts("Pick side with mouse:"),
                          line("3,-4").accepted().adds(1).says("OFFSET created #3 (right side)"),
                      });
    // The source is now copy #2 at y = 5, so 5 to the right of it lands back on y = 0.
    EXPECT_EQ(doc.geometry.line(3)->a, (Vec2{0, 0}));
}

TEST_F(ReshapeTest, OffsetSideFromThePointerAndItsRefusals) {
    const auto a = addLine({0, 0}, {10, 0});
    // One typed line can answer several steps: the id goes to the selection step and 2 to the
    // distance step.
    runTranscript(rt, {line("OFFSET " + id(a) + " 2").accepted().prompts("Pick side with mouse:")});
    // Enter at this step means "use the pointer", and no pointer position has been set so far.
    expectRefused("", "Pick the side to offset with the mouse:", "Pick side with mouse:");
    // The point (5,0) lies on the line itself and therefore picks no side.
    expectRefused("5,0", "Move the pointer clearly to one side of the object:", "Pick side with mouse:");
    expectRefused("side", "Pick the side to offset with the mouse:", "Pick side with mouse:");
    // With a pointer position known, the same empty input is accepted: (4,-1) is right of the
    // line, so the copy lands at y = -2.
    rt.cursorPoint = Vec2{4, -1};
    runTranscript(rt, {line("").accepted().says("OFFSET created #2 (right side)")});
    EXPECT_EQ(doc.geometry.line(2)->a, (Vec2{0, -2}));

    // OFFSET left its copy selected. Without this, the next run would skip the selection step and
    // read the id as a distance.
    doc.selectedEntities.clear();
    runTranscript(rt, {line("OFFSET " + id(a)).accepted()});
    // 1e-13 is refused just like zero, so the smallest distance allowed lies above it. The prompt
    // keeps offering the 2 from the earlier run after each refusal.
    for (const char* bad : {"0", "1e-13", "x", "inf", "nan"})
        expectRefused(bad, "Specify positive offset distance:", "Specify offset distance: <Space=2>");
    // A polyline of a straight and an arc segment has no offset here.
    const auto mixed = addPolyline({{{0, 10}, 0, 0, 0}, {{10, 10}, 0.5, 0, 0}, {{20, 10}, 0, 0, 0}});
    // The loop left OFFSET waiting for a distance; a new command line typed now would be taken as
    // input to that step.
    rt.cancel();
    doc.selectedEntities.clear();
    runTranscript(rt, {line("OFFSET " + id(mixed) + " 1").accepted()});
    // The distance 1 was accepted without complaint; the arc segment with bulge 0.5 makes the
    // command fail once the side is known.
    expectRefused("5,11",
                  "OFFSET could not produce valid geometry; compound polyline arcs require analytical joins (source "
                  "unchanged).",
                  "Pick side with mouse:");
}

TEST_F(ReshapeTest, OffsetDropsASelectionItCannotUse) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto b = addLine({0, 5}, {10, 5});
    const auto locked = addLockedLine({0, 9}, {10, 9});
    const auto component = asComponent(addLine({20, 0}, {30, 0}));
    // One selected object would be taken over silently. With two, OFFSET cannot tell which is
    // meant and asks.
    doc.selectedEntities = {a, b};
    runTranscript(rt, {line("OFFSET").accepted().prompts("Select object to offset:")});
    expectRefused("ALL", "OFFSET requires one object.", "Select object to offset:");
    // The refused ALL must not leave its wider selection behind in the document.
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{a, b}));
    expectRefused("CURRENT", "OFFSET requires one object.", "Select object to offset:");
    expectRefused(id(locked), "Object or layer is locked/off/frozen.", "Select object to offset:");
    // A component and an unknown id get the same general answer, while the locked line above is
    // recognised and told apart.
    expectRefused(id(component), "Select object to offset:", "Select object to offset:");
    expectRefused("99", "Select object to offset:", "Select object to offset:");
    EXPECT_TRUE(rt.selectedIds.empty());
    // Object, distance and side in one line. The point (0,6) is above b at y = 5, hence left, and
    // the copy lies at y = 6.
    runTranscript(rt, {line(id(b) + " 1 0,6").accepted().saysPart(" (left side)")});
    EXPECT_EQ(doc.geometry.line(newest())->a, (Vec2{0, 6}));
}

// --- TRIM, EXTEND ---

TEST_F(ReshapeTest, TrimCountsTargetsAndTypedTargetsAskForTheSide) {
    // Vertical at x = 5 and long enough to cross all three targets at their middle.
    const auto cutter = addLine({5, -5}, {5, 20});
    const auto t1 = addLine({0, 0}, {10, 0});
    const auto t2 = addLine({0, 5}, {10, 5});
    const auto t3 = addLine({0, 10}, {10, 10});
    // TRIM does not use this selection as its boundary. It is set to show below which ids drop out
    // as their lines are trimmed.
    doc.selectedEntities = {t1, t2};
    runTranscript(rt,
                  {
                      line("TRIM").accepted().prompts("Select finite boundary LINE or native ARC:"),
                      line(id(cutter)).accepted().prompts(kTrimTarget),
                      line(id(t1)).accepted().unchanged().prompts("Pick side to trim [Next]:"),
                      line("8,0").accepted().changed().says(std::string("TRIM updated 1 target(s). ") + kTrimTarget),
                      line(id(t3)).accepted(),
                      line("NEXT").accepted().unchanged().prompts(kTrimTarget),
                  });
    // Trimming t1 took it out of the selection, while t2 has not been touched yet.
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{t2}));
    // NEXT passed over t3 without counting it.
    EXPECT_EQ(rt.targetCount, 1u);
    // A canvas pick acts at once at its point.
    runTranscript(rt, {
                          pick(t2, Vec2{2, 5})
                              .accepted()
                              .changed()
                              .adds(0)
                              .says(std::string("TRIM updated 2 target(s). ") + kTrimTarget),
                          line("").accepted().changed().says("TRIM complete: 2 target(s) updated").idle(),
                      });
    EXPECT_TRUE(doc.selectedEntities.empty());
    // The pick at x = 2 marks the part to remove, so what remains of t2 runs from the boundary at
    // x = 5 to x = 10.
    const auto kept = doc.geometry.line(newest());
    EXPECT_EQ(kept->a, (Vec2{5, 5}));
    EXPECT_EQ(kept->b, (Vec2{10, 5}));
    // t3 was chosen as a target but skipped, so it keeps its id.
    EXPECT_TRUE(doc.geometry.exists(t3));
}

TEST_F(ReshapeTest, TrimAndExtendRefusals) {
    const auto boundary = addLine({5, -5}, {5, 5});
    const auto target = addLine({0, 0}, {10, 0});
    const auto locked = addLockedLine({0, 2}, {10, 2});
    const auto closed = addPolyline({{{0, 0}, 0, 0, 0}, {{1, 0}, 0, 0, 0}, {{1, 1}, 0, 0, 0}}, true);
    const auto spline = addSpline();
    const auto component = asComponent(addLine({20, -5}, {20, 5}));
    // The variable's name aside, this line is at right angles to the boundary. It lies at y = 30
    // while the boundary ends at y = 5, so the two do not cross.
    const auto parallel = addLine({0, 30}, {10, 30});
    const char* boundaryPrompt = "Select finite boundary LINE or native ARC:";
    runTranscript(rt, {line("TRIM").accepted()});
    expectRefused("", "Select a finite boundary LINE or native ARC first:", boundaryPrompt);
    expectRefused("edge", "Select finite boundary LINE or native ARC id:", boundaryPrompt);
    // A component is answered like a word that is no id, whereas the spline and the closed
    // polyline below are found and then refused for their kind.
    expectRefused(id(component), "Select finite boundary LINE or native ARC id:", boundaryPrompt);
    expectRefused(id(spline), "Boundary requires finite LINE or native ARC:", boundaryPrompt);
    expectRefused(id(closed), "Boundary requires finite LINE or native ARC:", boundaryPrompt);
    runTranscript(rt, {line(id(boundary)).accepted()});
    expectRefused(id(spline), "Select target LINE or PLINE [Enter to finish]:", kTrimTarget);
    expectRefused(id(component), "Select target LINE or PLINE [Enter to finish]:", kTrimTarget);
    expectRefused(id(boundary), "TRIM: target cannot be its own boundary.", kTrimTarget);
    expectRefused(id(locked), "Target object or layer is locked/off/frozen.", kTrimTarget);
    // Accepted as a target because it is an editable line; that it cannot be trimmed shows at the
    // side pick.
    runTranscript(rt, {line(id(parallel)).accepted()});
    expectRefused("above", "Pick side to trim [Next]:", "Pick side to trim [Next]:");
    // The boundary counts with its real length and is not prolonged to reach the target.
    expectRefused("8,30",
                  "TRIM rejected: requires one unambiguous transverse crossing; LINE and single ARC boundaries "
                  "supported; originals unchanged.",
                  "Pick side to trim [Next]:");
    // A failed trim leaves the target chosen, so SKIP is needed before another one can be named.
    runTranscript(rt, {line("SKIP").accepted().prompts(kTrimTarget), line(id(target)).accepted()});
    // Erased behind the command's back: the boundary id was accepted long before, and the trim has
    // to look it up again instead of relying on that earlier check.
    doc.geometry.erase(boundary);
    expectRefused("8,0", "TRIM: boundary no longer exists; cancel and restart.", "Pick side to trim [Next]:");
    // SKIP leaves the side step and EXIT ends the command. The closing reply reports a change even
    // with a count of 0.
    runTranscript(rt, {line("SKIP").accepted(),
                       line("EXIT").accepted().changed().says("TRIM complete: 0 target(s) updated").idle()});
}

TEST_F(ReshapeTest, ExtendToANativeArcBoundary) {
    // The upper half circle of radius 5 about (0,10), clockwise: an arc boundary.
    const auto arc = addPolyline({{{-5, 10}, -1, 0, 0}, {{5, 10}, 0, 0, 0}});
    // Prolonged upwards, x = 0 would meet the full circle at y = 5 and y = 15, but the lower point
    // is not on this half.
    const auto target = addLine({0, 0}, {0, 2});
    runTranscript(rt, {
                          line("EXTEND " + id(arc)).accepted().prompts(kTrimTarget),
                          line(id(target)).accepted().prompts("Pick endpoint to extend [Next]:"),
                      });
    expectRefused("end", "Pick endpoint to extend [Next]:", "Pick endpoint to extend [Next]:");
    // (0,1.5) is 0.5 from the upper end and 1.5 from the lower one, so the upper end is the one
    // that grows.
    runTranscript(
        rt, {
                line("0,1.5").accepted().changed().says(std::string("EXTEND updated 1 target(s). ") + kTrimTarget),
                space().accepted().changed().says("EXTEND complete: 1 target(s) updated").idle(),
            });
    const auto grown = doc.geometry.line(newest());
    EXPECT_EQ(grown->a, (Vec2{0, 0}));
    EXPECT_EQ(grown->b, (Vec2{0, 15}));
    // The replay line holds the input that was accepted: the refused "end" and the closing space
    // are not in it.
    EXPECT_EQ(rt.repeatLine, "EXTEND " + id(arc) + " " + id(target) + " 0,1.5");
}

TEST_F(ReshapeTest, NoneOfTheFiveStartsInABlockEdit) {
    const auto a = addLine({0, 0}, {1, 0});
    // The stack is filled by hand, which is enough to put the document into a block edit without
    // running a command for it.
    doc.blockEditStack = {addInstance({a}, AffineFunction2D{})};
    for (const char* name : {"OFFSET", "TRIM", "EXTEND", "CHAMFER", "FILLET"})
        runTranscript(rt, {line(name).refused().idle().says(std::string("BLOCKEDIT: ") + name +
                                                            " is disabled until its definition/world coordinate "
                                                            "adapter is transactional.")});
}

// --- CHAMFER ---

TEST_F(ReshapeTest, ChamferTwoLinesAndItsDistances) {
    // The lines do not touch: a stops at (10,0) and b starts at (12,2). Their prolongations meet
    // at (12,0), and the distances are measured from there.
    const auto a = addLine({0, 0}, {10, 0});
    const auto b = addLine({12, 2}, {12, 10});
    runTranscript(rt, {
                          line("CHAMFER").accepted().prompts("Select first LINE/ARC:"),
                          line(id(a)).accepted().prompts("Select second LINE/ARC:"),
                          line(id(b)).accepted().prompts("First chamfer distance:"),
                      });
    // 1e-10 is treated as zero here, and a negative distance is refused, whereas OFFSET takes one
    // and drops its sign.
    for (const char* bad : {"0", "1e-10", "-1", "x"})
        expectRefused(bad, "Positive first chamfer distance:", "First chamfer distance:");
    runTranscript(rt, {line("1").accepted().prompts("Second chamfer distance:")});
    expectRefused("0", "Positive second chamfer distance:", "Second chamfer distance:");
    runTranscript(rt, {line("1").accepted().changed().adds(1).says("CHAMFER complete").idle()});
    const auto cut = doc.geometry.line(selectedOne());
    // One back from (12,0) along a gives (11,0) and one up along b gives (12,1), so both lines are
    // lengthened to meet the cut.
    EXPECT_EQ(cut->a, (Vec2{11, 0}));
    EXPECT_EQ(cut->b, (Vec2{12, 1}));
    EXPECT_EQ(rt.numericMemory.at("CHAMFER.first"), 1.0);
    EXPECT_EQ(rt.numericMemory.at("CHAMFER.second"), 1.0);
}

TEST_F(ReshapeTest, ChamferPickRefusalsAndTheFailedBlendStartsOver) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto parallel = addLine({0, 1}, {10, 1});
    const auto b = addLine({12, 2}, {12, 10});
    const auto spline = addSpline();
    const auto locked = addLockedLine({0, -5}, {5, -6});
    const auto component = asComponent(addLine({30, 0}, {30, 5}));
    runTranscript(rt, {line("CHAMFER").accepted()});
    expectRefused("first", "Select LINE or single-arc PLINE:", "Select first LINE/ARC:");
    expectRefused(id(component), "Select LINE or single-arc PLINE:", "Select first LINE/ARC:");
    expectRefused(id(spline), "CHAMFER supports LINE or open native PLINE only.", "Select first LINE/ARC:");
    expectRefused(id(locked), "Chamfer object or layer is locked/off/frozen.", "Select first LINE/ARC:");
    runTranscript(rt, {line(id(a)).accepted()});
    // The same id twice can be valid, but just for two segments of one open polyline; a LINE has a
    // single segment.
    expectRefused(id(a), "CHAMFER requires two objects or two adjacent segments of one open PLINE.",
                  "Select second LINE/ARC:");
    // Parallel lines: the blend fails, the picks and distances go, the remembered distances stay.
    const std::vector<unsigned char> before = bytes();
    // All remaining input goes in at once, and the failure shows after the last distance. The
    // command stays active and returns to its first pick, so no new CHAMFER is typed below.
    runTranscript(rt, {line(id(parallel) + " 2 3").refused().says(kChamferFailed).prompts("Select first LINE/ARC:")});
    EXPECT_TRUE(bytes() == before);
    EXPECT_TRUE(rt.selectedIds.empty());
    EXPECT_TRUE(rt.numbers.empty());
    runTranscript(rt, {
                          line(id(a) + " " + id(b)).accepted().prompts("First chamfer distance: <Space=2>"),
                          line("").accepted().prompts("Second chamfer distance: <Space=3>"),
                          line("1").accepted().changed().says("CHAMFER complete").idle(),
                      });
    // Only the successful run is replayed.
    EXPECT_EQ(rt.repeatLine, "CHAMFER " + id(a) + " " + id(b) + " 2 1");
}

TEST_F(ReshapeTest, ChamferPolylineCornerWithPicksOnOnePolyline) {
    // An L with its corner at (10,0), a leg arriving along the x axis and one leaving upwards.
    const auto p = addPolyline({{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}});
    runTranscript(rt, {
                          line("CHAMFER").accepted(),
                          pick(p, Vec2{10.1, 5}).accepted(),
                          pick(p, Vec2{5, 0.1}).accepted().prompts("First chamfer distance:"),
                          line("1 3").accepted().changed().says("CHAMFER complete"),
                      });
    const auto v = vertices(selectedOne());
    ASSERT_EQ(v.size(), 4u);
    // The upright leg was picked first, so it gets distance 1 and is cut at (10,1). The other leg
    // gets 3 and is cut at (7,0). The vertices stay in path order, whatever the order of the
    // picks.
    EXPECT_EQ(v[1].point, (Vec2{7, 0}));
    EXPECT_EQ(v[2].point, (Vec2{10, 1}));
    // Typed ids carry no pick points: the corner cannot be found.
    const auto q = addPolyline({{{0, 20}, 0, 0, 0}, {{10, 20}, 0, 0, 0}, {{10, 30}, 0, 0, 0}});
    runTranscript(rt, {line("CHAMFER " + id(q) + " " + id(q) + " 1 1").refused().says(kChamferFailed)});
}

TEST_F(ReshapeTest, ChamferCornerDistancesFollowThePickOrderAndCarryTheWidths) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "leaving segment picked first" : "arriving segment picked first");
        // The arriving segment widens from 2 to 4 over its length of 10, which makes a width that
        // is not carried to the cut visible.
        const auto p = addPolyline({{{0, 0}, 0, 2, 4}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}});
        const Vec2 onIn{5, 0.1}, onOut{10.1, 5};
        runTranscript(rt, {
                              line("CHAMFER").accepted(),
                              pick(p, swapped ? onOut : onIn).accepted(),
                              pick(p, swapped ? onIn : onOut).accepted(),
                              line("1 3").accepted().changed().adds(0).says("CHAMFER complete"),
                          });
        const auto v = vertices(selectedOne());
        ASSERT_EQ(v.size(), 4u);
        // Distance 1 belongs to the first pick and 3 to the second: the arriving leg is cut at 10
        // - 1 = 9 or 10 - 3 = 7.
        EXPECT_EQ(v[1].point, swapped ? (Vec2{7, 0}) : (Vec2{9, 0}));
        EXPECT_EQ(v[2].point, swapped ? (Vec2{10, 1}) : (Vec2{10, 3}));
        if (!swapped) {
            // At the cut, 9/10 of the way along, the width is 2 + 2 * 0.9 = 3.8, and the new edge
            // has to start with that same width to avoid a jump.
            EXPECT_NEAR(v[0].endWidth, 3.8, 1e-12);
            EXPECT_NEAR(v[1].startWidth, 3.8, 1e-12);
        }
    }
}

TEST_F(ReshapeTest, ChamferPolylineEndAndLineAtTheirPickedEnds) {
    const auto poly = addPolyline({{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}});
    const auto ln = addLine({12, 5}, {20, 5});
    // Picked near (13,5) the line's kept end would be (12,5), which the chamfer cannot reach.
    runTranscript(rt,
                  {line("CHAMFER").accepted(), pick(poly, Vec2{10, 8}).accepted(), pick(ln, Vec2{13, 5}).accepted()});
    const std::vector<unsigned char> before = bytes();
    runTranscript(rt, {line("1 1").refused().says(kChamferFailed).prompts("Select first LINE/ARC:")});
    EXPECT_TRUE(bytes() == before);
    // The failed run left the command at its first pick and remembered both distances, so two
    // empty inputs finish it. Picking at x = 18 now keeps the far end of the line.
    runTranscript(rt, {pick(poly, Vec2{10, 8}).accepted(), pick(ln, Vec2{18, 5}).accepted(),
                       line("").accepted().prompts("Second chamfer distance: <Space=1>"),
                       line("").accepted().changed().adds(1).says("CHAMFER complete")});
    const auto cut = doc.geometry.line(selectedOne());
    // The two meet at (10,5). The polyline keeps its inner part and ends 1 below that point,
    // although it was picked above it, and the line starts 1 to the right.
    EXPECT_EQ(cut->a, (Vec2{10, 4}));
    EXPECT_EQ(cut->b, (Vec2{11, 5}));
    // A tapered end segment keeps its taper up to the cut: width 1 at the inner vertex, 3 at the end, cut
    // 2 before the end.
    const auto tapered = addPolyline({{{0, -10}, 0, 0.5, 0.5}, {{0, 20}, 0, 1, 3}, {{10, 20}, 0, 0, 0}});
    // Meets the tapered segment at (9,20), so distance 1 cuts that one at x = 8.
    const auto cross = addLine({9, 30}, {9, 40});
    runTranscript(rt, {line("CHAMFER").accepted(), pick(tapered, Vec2{5, 20.1}).accepted(),
                       pick(cross, Vec2{9, 38}).accepted(), line("1 1").accepted().changed()});
    // Relies on the order in which the chamfer hands out ids: the rebuilt polyline comes two
    // before the newest entity.
    const auto kept = vertices(newest() - 2);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[2].point, (Vec2{8, 20}));
    EXPECT_NEAR(kept[1].startWidth, 1.0, 1e-12);
    // The width at 8/10 of the segment: 1 + 2 * 0.8 = 2.6.
    EXPECT_NEAR(kept[1].endWidth, 2.6, 1e-12);
}

TEST_F(ReshapeTest, ChamferLineAndArcInBothOrders) {
    for (const bool lineFirst : {true, false}) {
        SCOPED_TRACE(lineFirst ? "line first" : "arc first");
        // The second round needs the same empty start as the first, or the arc and line of the
        // first round would still be in the drawing.
        rt.cancel();
        doc.geometry.clear();
        const auto arc = addArc({0, 0}, 5, 0, 3.141592653589793);
        const auto ln = addLine({3, 0}, {3, 10});
        // The line and the arc cross at (3,4). The picks name the parts to keep: the line above
        // that point and the arc to the right of it.
        const Vec2 pl{3, 9}, pc{4.5, 2};
        runTranscript(rt, {line("CHAMFER").accepted()});
        if (lineFirst) {
            // The numbers change places together with the picks, so in both rounds the line is cut
            // back by 1 and the arc by 0.5.
            runTranscript(rt, {pick(ln, pl).accepted(), pick(arc, pc).accepted(), line("1 0.5").accepted()});
        } else {
            runTranscript(rt, {pick(arc, pc).accepted(), pick(ln, pl).accepted(), line("0.5 1").accepted()});
        }
        const auto cut = doc.geometry.line(selectedOne());
        EXPECT_NEAR(gap(cut->a, {3, 4}), 1.0, kLatticeSlack);  // the line's cut, from the line's own distance
        // The arc's distance is measured along the curve: the angle between (3,4) and the cut
        // times radius 5. A distance of 0.5 is thus a turn of 0.1 radian.
        EXPECT_NEAR((std::atan2(4.0, 3.0) - std::atan2(cut->b.y, cut->b.x)) * 5.0, 0.5, 1e-6);
    }
}

// --- FILLET ---

TEST_F(ReshapeTest, FilletOfTwoLinesWithTheRememberedRadius) {
    const auto a = addLine({0, 0}, {5, 0});
    const auto b = addLine({0, 0}, {0, 5});
    runTranscript(
        rt, {
                line("FILLET").accepted().prompts(kFilletFirst),
                line(id(a)).accepted().prompts(kFilletSecond),
                line(id(b)).accepted().changed().adds(1).says("FILLET complete | R=1 | Trim=Yes | Join=No").idle(),
            });
    const auto arc = vertices(selectedOne());
    EXPECT_LT(gap(arc[0].point, {1, 0}), 1e-12);
    // The arc runs from (1,0) to (0,1) about (1,1). That is a clockwise quarter turn, hence the
    // minus sign.
    EXPECT_NEAR(arc[0].bulge, -kTanEighth, 1e-12);
}

TEST_F(ReshapeTest, FilletOptionsPersistAcrossRuns) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto b = addLine({0, 0}, {0, 10});
    // Joining needs trimmed ends, so the two options pull each other along: TRIM=N also switches
    // Join off, and turning Join on later brings Trim back to Yes.
    runTranscript(
        rt,
        {
            line("FILLET R=2.5")
                .accepted()
                .prompts("Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=No]:"),
            line("JOIN=Y").accepted().prompts(
                "Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:"),
            line("TRIM=N").accepted().prompts("Select first LINE/ARC near retained end [Radius=2.5 Trim=No Join=No]:"),
            line("JOIN").accepted().prompts("Join fillet result [Yes/No] <No>:"),
            line("on").accepted().prompts("Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:"),
            line("TRIM").accepted().prompts("Trim input curves [Yes/No] <Yes>:"),
        });
    // A bad answer to the option's own question keeps that question open. The short form
    // TRIM=maybe below is refused with the same text but leaves the command at its first pick.
    expectRefused("maybe", "TRIM [Yes/No]:", "Trim input curves [Yes/No] <Yes>:");
    runTranscript(rt, {line("Y").accepted()});
    expectRefused("TRIM=maybe",
                  "TRIM [Yes/No]:", "Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:");
    expectRefused("JOIN=2",
                  "JOIN [Yes/No]:", "Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:");
    // The unchanged 2.5 in the expected prompt shows that a refused value does not overwrite the
    // radius.
    for (const char* bad : {"R=0", "R=-1", "R=", "RADIUS=x", "R=inf"})
        expectRefused(bad, "Fillet radius must be positive:",
                      "Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:");
    runTranscript(rt, {line("R").accepted().prompts("Fillet radius <2.5>: <Space=2.5>")});
    expectRefused("0", "Fillet radius must be positive:", "Fillet radius <2.5>: <Space=2.5>");
    runTranscript(
        rt, {
                line("").accepted().prompts("Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:"),
                line(id(a) + " " + id(b)).accepted().changed().says("FILLET complete | R=2.5 | Trim=Yes | Join=Yes"),
                line("FILLET").accepted().prompts(
                    "Select first LINE/ARC near retained end [Radius=2.5 Trim=Yes Join=Yes]:"),
                line("RADIUS=0.125")
                    .accepted()
                    .prompts("Select first LINE/ARC near retained end [Radius=0.125 Trim=Yes Join=Yes]:"),
            });
    const auto joined = vertices(doc.selectedEntities.front());
    // Both lines and the arc have become one polyline: two outer ends and the two tangent points,
    // each 2.5 from the corner at the origin.
    ASSERT_EQ(joined.size(), 4u);
    EXPECT_LT(gap(joined[1].point, {2.5, 0}), 1e-12);
}

TEST_F(ReshapeTest, FilletPickRefusalsAndTheFailedBlendStartsOver) {
    const auto a = addLine({0, 0}, {10, 0});
    const auto parallel = addLine({0, 1}, {10, 1});
    const auto b = addLine({0, 0}, {0, 10});
    const auto spline = addSpline();
    const auto locked = addLockedLine({0, -5}, {5, -6});
    // The first pick is made before the refusals, so each of them also has to leave that pick in
    // place.
    runTranscript(rt, {line("FILLET R=2").accepted(), line(id(a)).accepted()});
    const std::string second = "Select second LINE/ARC near retained end [Radius=2 Trim=Yes Join=No]:";
    expectRefused(id(spline), "Select LINE or open native PLINE:", second);
    expectRefused(id(locked), "Fillet object or layer is locked/off/frozen.", second);
    expectRefused(id(a), "FILLET requires two objects or two adjacent segments of one open PLINE.", second);
    expectRefused("99", "Select LINE or single-arc PLINE:", second);
    const std::vector<unsigned char> before = bytes();
    // The lines are parallel and have no corner to round, so the blend fails whatever the radius.
    runTranscript(rt, {
                          line(id(parallel))
                              .refused()
                              .says(kFilletFailed)
                              .prompts("Select first LINE/ARC near retained end [Radius=2 Trim=Yes Join=No]:"),
                      });
    EXPECT_TRUE(bytes() == before);
    EXPECT_TRUE(rt.pickPoints.empty());
    // Radius 2 is still in force after the failure. With Trim off the arc is added and both lines
    // stay as they are, which is why exactly one entity is gained.
    runTranscript(
        rt,
        {
            line("TRIM=N").accepted(),
            line(id(a) + " " + id(b)).accepted().changed().adds(1).says("FILLET complete | R=2 | Trim=No | Join=No"),
        });
    EXPECT_TRUE(doc.geometry.exists(a));
    // R=2 was typed before the failed attempt and is therefore not replayed, while TRIM=N belongs
    // to the attempt that worked.
    EXPECT_EQ(rt.repeatLine, "FILLET TRIM=N " + id(a) + " " + id(b));
}

TEST_F(ReshapeTest, FilletWithPicksOnPolylinesAndArcs) {
    // A corner of one polyline, picked on its two segments.
    const auto p = addPolyline({{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}});
    runTranscript(rt, {line("FILLET R=2").accepted(), pick(p, Vec2{5, 0.1}).accepted(),
                       pick(p, Vec2{10.1, 5}).accepted().changed().says("FILLET complete | R=2 | Trim=Yes | Join=No")});
    const auto v = vertices(selectedOne());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[1].point.x, 8, 1e-12);
    EXPECT_NEAR(v[2].point.y, 2, 1e-12);
    // The path turns left at this corner, so the arc runs counter-clockwise and its bulge is
    // positive, unlike the one between two lines further up.
    EXPECT_NEAR(v[1].bulge, kTanEighth, 1e-12);
    // A polyline end and a line: the compound blend at the picked end segments.
    const auto poly = addPolyline({{{0, 20}, 0, 0, 0}, {{10, 20}, 0, 0, 0}, {{10, 30}, 0, 0, 0}});
    // Level with the middle of the polyline's last segment, which it would meet at (10,25) if
    // prolonged to the left.
    const auto ln = addLine({12, 25}, {20, 25});
    runTranscript(rt, {line("FILLET R=1").accepted(), pick(poly, Vec2{10, 28}).accepted(),
                       pick(ln, Vec2{18, 25}).accepted().changed()});
    const auto arc = vertices(selectedOne());
    // With a right angle the tangent points lie one radius from (10,25): down on the polyline at
    // (10,24) and right on the line at (11,25).
    EXPECT_EQ(arc[0].point, (Vec2{10, 24}));
    EXPECT_EQ(arc[1].point, (Vec2{11, 25}));
    // An arc and a line, in both orders.
    for (const bool arcFirst : {false, true}) {
        // The second round lays a new pair over the remains of the first. That does no harm,
        // because each pick names its entity by id.
        const auto half = addArc({0, 50}, 5, 0, 3.141592653589793);
        const auto chord = addLine({-1, 53}, {8, 53});
        runTranscript(rt, {line("FILLET R=0.5").accepted()});
        // The circle crosses y = 53 at x = 4. The line is kept to the left of that, inside the
        // circle, and the arc to the right and below.
        const Vec2 pl{0, 53}, pc{4.9, 50.5};
        if (arcFirst) {
            runTranscript(rt, {pick(half, pc).accepted(), pick(chord, pl).accepted().changed()});
        } else {
            runTranscript(rt, {pick(chord, pl).accepted(), pick(half, pc).accepted().changed()});
        }
        const auto f = vertices(selectedOne());
        // Recovers centre and radius from the two end points and the bulge, so the result can be
        // checked without knowing where the tangent points lie.
        const BulgeCircle c = circleOfBulge(f[0].point, f[1].point, f[0].bulge);
        EXPECT_NEAR(c.radius, 0.5, 1e-7);
        // An arc of radius 0.5 touching the circle of radius 5 from inside has its centre 5 - 0.5
        // = 4.5 from the circle's centre.
        EXPECT_NEAR(gap(c.centre, {0, 50}), 4.5, 1e-7);
        EXPECT_NEAR(f[0].point.y, 53, 1e-12);  // the arc starts on the line's side whichever came first
    }
    // Typed ids carry no pick points: the arc cases refuse.
    const auto half = addArc({0, 80}, 5, 0, 3.141592653589793);
    // The same shape as in the loop, moved up by 30, and with radius 0.5 still remembered, so the
    // missing pick points are what makes the difference.
    const auto chord = addLine({-1, 83}, {8, 83});
    runTranscript(rt, {line("FILLET " + id(chord) + " " + id(half)).refused().says(kFilletFailed)});
}

TEST_F(ReshapeTest, EveryRefusalKeepsTheCommandAtItsPrompt) {
    // Each refusal of the table above left the drawing unchanged; this checks the typed forms of the few left.
    const auto a = addLine({0, 0}, {10, 0});
    runTranscript(rt, {line("CHAMFER").accepted()});
    // Enter does not end the command at this step, unlike at the target step of TRIM and EXTEND,
    // where it finishes.
    expectRefused("", "Select LINE or single-arc PLINE:", "Select first LINE/ARC:");
    rt.cancel();
    runTranscript(rt, {line("FILLET").accepted()});
    expectRefused("", "Select LINE or single-arc PLINE:", kFilletFirst);
    // A word that merely begins with R and has an equals sign is not taken for the radius option.
    expectRefused("RX=3", "Select LINE or single-arc PLINE:", kFilletFirst);
    rt.cancel();
    runTranscript(rt, {line("EXTEND " + id(a)).accepted()});
    // TRIM and EXTEND share this check, and the reply has to carry the name of the command that is
    // running.
    expectRefused(id(a), "EXTEND: target cannot be its own boundary.", kTrimTarget);
}

}  // namespace
}  // namespace ov
