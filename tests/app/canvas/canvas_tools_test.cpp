// Canvas tools in a running App: the rulers' ticks and unit dial, guides dragged from the rulers, the
// gumball's whole-step move with its one undo step, and the drafting toggles.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/canvas/canvas_tools.h"
#include "app/kit/ui_settings.h"
#include "app_fixture.h"
#include "core/document/transaction_journal.h"
#include "core/interaction/selection_bounds.h"
#include "pixel_probe.h"

namespace ov::app_test {
namespace {

using ov::ui_common::RulerUnit;

// Reads the first line alone and without its newline, so the expected text needs no line ending. A
// file that cannot be opened gives an empty string, which fails the comparison instead of
// throwing.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// Puts the world origin at the middle of the view with one pixel per drawing unit, so a pixel
// offset in these tests is also a distance in the drawing. World y runs up and screen y runs down,
// which turns the sign of vertical offsets.
class ChromeTools : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->canvasState.viewCenter = {0, 0};
        app->canvasState.zoom = 1.0;
    }
};

TEST(ChromeToolText, ProtractorAndGumballSteps) {
    EXPECT_EQ(ov::ui_common::protractorText(0.0), "0.0 deg");
    EXPECT_EQ(ov::ui_common::protractorText(45.0), "45 deg");
    // Angles are rounded to the nearest whole degree, not cut off: -89.6 gives -90 where
    // truncation would give -89.
    EXPECT_EQ(ov::ui_common::protractorText(-89.6), "-90 deg");
    EXPECT_EQ(ov::ui_common::protractorText(180.0), "180 deg");
    struct Case {
        Vec2 w;
        int mode;
        double theta;
        std::int32_t step;
        Vec2 want;
    };
    // A quarter turn in radians, the unit of theta. It swings the x arm onto the world's y axis,
    // so mode 1 then moves along y.
    const double q = std::acos(-1.0) / 2;
    // Mode 1 keeps the x part of the movement, 2 the y part, 3 both, and 0 nothing. Each part is
    // rounded to whole steps: 14 / 10 gives one step, 16 / 10 gives two, and 15 and -15 go away
    // from zero to 20 and -20. A step of 0 acts as 1, and the step of 5000000 gives the 3e6 that a
    // step of 1000000 would. A movement or angle that is not finite gives no movement at all.
    for (const Case& c :
         {Case{{14, 30}, 1, 0, 10, {10, 0}}, Case{{16, 30}, 1, 0, 10, {20, 0}}, Case{{16, 34}, 2, 0, 10, {0, 30}},
          Case{{15, -15}, 3, 0, 10, {20, -20}}, Case{{0.4, 0.6}, 3, 0, 0, {0, 1}},
          Case{{2.6e6, 0}, 1, 0, 5000000, {3e6, 0}}, Case{{0, 14}, 1, q, 10, {0, 10}}, Case{{NAN, 1}, 3, 0, 1, {0, 0}},
          Case{{5, 5}, 0, 0, 1, {0, 0}}, Case{{5, 5}, 3, INFINITY, 1, {0, 0}}}) {
        const Vec2 got = ov::ui_common::gumballTarget(c.w, c.mode, c.theta, c.step);
        // Compared with a tolerance because the cosine of the quarter turn is not exactly zero in
        // floating point, so the turned case may leave a tiny x.
        EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.w.x << "," << c.w.y << " mode " << c.mode;
        EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.w.x << "," << c.w.y << " mode " << c.mode;
    }
}

TEST_F(ChromeTools, RulersTickLabelAndSwitchUnits) {
    submit("RULER ON");
    EXPECT_EQ(app->statusText, "RULER ON (F1) / drag from top or right ruler");
    ASSERT_TRUE(app->canvasState.rulerGuides.enabled);
    // These stop the test when a ruler has no area, since the pixel positions below are derived
    // from both rectangles.
    ASSERT_GT(app->layout().topRuler.width, 0);
    ASSERT_GT(app->layout().sideRuler.height, 0);
    EXPECT_EQ(app->layout().topRuler.right(), app->layout().sideRuler.x);
    app->draw(false);
    // 1 px/mm in mm: minor ticks every 20 mm, major every 100 mm.
    const int bottom = app->layout().topRuler.y + app->layout().topRuler.height;
    // The column of world x = 0. At this zoom x0 + n is the column of n mm, so the probes below
    // name their ticks directly.
    const int x0 = app->canvas.worldToScreen({0, 0}).first;
    EXPECT_EQ(probe(*app, x0, bottom - 11), rgbOf(*app, app->paintState.textPixel));       // major: 11 px
    EXPECT_EQ(probe(*app, x0 + 20, bottom - 5), rgbOf(*app, app->paintState.mutedPixel));  // minor: 5 px
    // One row above the minor tick is plain ruler again, which together with the probe before it
    // fixes the tick's length at exactly 5 pixels.
    EXPECT_EQ(probe(*app, x0 + 20, bottom - 6), rgbOf(*app, app->paintState.controlPixel));
    EXPECT_EQ(probe(*app, x0 + 10, bottom - 3), rgbOf(*app, app->paintState.controlPixel));  // no tick at 10 mm
    EXPECT_EQ(probe(*app, x0 + 100, bottom - 11), rgbOf(*app, app->paintState.textPixel));
    const int y0 = app->canvas.worldToScreen({0, 0}).second;
    // The side ruler's ticks are measured from its left edge, the one towards the canvas. The row
    // y0 - 20 is 20 mm above the origin, a minor tick.
    EXPECT_EQ(probe(*app, app->layout().sideRuler.x + 11, y0), rgbOf(*app, app->paintState.textPixel));
    EXPECT_EQ(probe(*app, app->layout().sideRuler.x + 5, y0 - 20), rgbOf(*app, app->paintState.mutedPixel));
    // A label right of the major tick at 0.
    const Snapshot label = grab(*app, Rect{x0 + 3, app->layout().topRuler.y + 2, 12, 13});
    // Any pixel that differs from the ruler's ground counts as ink, so the check does not depend
    // on the font. The box starts three columns right of the tick to keep the tick itself out of
    // the count.
    EXPECT_NE(std::count_if(label.rgb.begin(), label.rgb.end(),
                            [&](std::uint32_t p) { return p != rgbOf(*app, app->paintState.controlPixel); }),
              0);
    // The box covers columns x0 + 30 to x0 + 41, so the minor tick at 40 shares its columns, but
    // that tick stays in the ruler's lowest 5 rows, below the box.
    const Snapshot gap = grab(*app, Rect{x0 + 30, app->layout().topRuler.y + 2, 12, 13});  // no label at 20 or 40
    EXPECT_EQ(std::count_if(gap.rgb.begin(), gap.rgb.end(),
                            [&](std::uint32_t p) { return p != rgbOf(*app, app->paintState.controlPixel); }),
              0);

    const std::filesystem::path unitFile = ov::linux_ui::uiSettingsPath().parent_path() / "ruler_unit.txt";
    submit("RULERUNIT cm");
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Cm);
    EXPECT_EQ(app->statusText, "Ruler units: cm (display only; drawing coordinates unchanged)");
    EXPECT_EQ(readFile(unitFile), "cm");
    // In cm: minor 2 cm, major 10 cm: the same pixels as before.
    EXPECT_EQ(probe(*app, x0 + 100, bottom - 11), rgbOf(*app, app->paintState.textPixel));
    // An unknown unit name brings up the usage text and leaves the unit as it was.
    submit("RULERUNIT metre");
    EXPECT_EQ(app->statusText, "RULERUNIT [MM|CM|M|IN|FT|SWITCH|NEXT] (ruler only; dimensions unchanged)");
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Cm);
    // Without an argument the command does not take the next unit of the usage list: from Cm it
    // goes to In, passing over M.
    submit("RULERUNIT");
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::In);
    submit("RULERUNIT SWITCH");
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Mm);
    // Mm and Ft are the two ends of the cycle. A step back from Mm wraps to Ft, and the click on
    // the dial below wraps forward again to Mm. The file follows a direct call as well as a typed
    // command.
    app->canvas.cycleRulerUnit(-1);
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Ft);
    EXPECT_EQ(readFile(unitFile), "ft");
    // A click on the unit dial steps forward.
    button(ButtonPress, Button1, app->layout().rulerCorner.x + 2, app->layout().rulerCorner.y + 2);
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Mm);

    submit("RULER OFF");
    EXPECT_EQ(app->statusText, "RULER OFF (F1)");
    EXPECT_EQ(app->layout().topRuler.width, 0);
}

// A guide is made by a press on a ruler, motion, and a release over the canvas. The press fills
// the drag state, motion updates its point, and only the release adds to the list of guides, so
// each way of ending a drag is checked against that list.
TEST_F(ChromeTools, GuidesFromTheRulers) {
    EXPECT_FALSE(app->canvas.beginRulerDrag(10, 10));  // rulers off
    submit("RULER ON");
    app->draw(false);
    const int y = app->layout().sideRuler.y + app->layout().sideRuler.height / 2;
    ASSERT_TRUE(app->canvas.chromeToolsPress(app->layout().sideRuler.x + 3, y));
    ASSERT_TRUE(app->canvasState.rulerGuides.dragging);
    EXPECT_EQ(app->statusText, "RULER guide drag");
    // A reference into the canvas state, not a copy, so it also shows the point of the second drag
    // further down.
    const ov::RulerGuideDrag& d = app->canvasState.rulerGuides.drag;
    // The edge is called Left, yet the anchor lies on the canvas's right border and the direction
    // points to negative x, from the ruler into the drawing.
    EXPECT_EQ(d.edge, ov::RulerEdge::Left);
    EXPECT_EQ(d.rulerDirection, (Vec2{0, 1}));  // the side ruler runs vertically
    EXPECT_EQ(d.anchor, app->canvas.screenToWorld(app->layout().canvas.x + app->layout().canvas.width, y));
    EXPECT_EQ(d.direction, (Vec2{-1, 0}));
    // Dropped back on the ruler it came from: no guide.
    ASSERT_TRUE(app->canvas.chromeToolsRelease(app->layout().sideRuler.x + 3, y + 40));
    EXPECT_EQ(app->statusText, "Guide drag cancelled");
    EXPECT_FALSE(app->canvasState.rulerGuides.dragging);
    EXPECT_TRUE(app->canvasState.rulerGuides.guides.empty());

    // Dragged over the canvas and dropped 8 pixels (units) off a point of the 100-unit grid lattice: while
    // dragged and where it lands, the guide sits on that lattice point.
    const ov::Vec2 near = app->canvas.screenToWorld(app->layout().canvas.x + 200, y + 40);
    // The nearest multiple of 100 on each axis: -437 would become round(-4.37) * 100 = -400. At
    // one pixel per unit, the offsets of 5 to 8 pixels used below stay far closer to this point
    // than to any other.
    const ov::Vec2 lattice{std::round(near.x / 100) * 100, std::round(near.y / 100) * 100};
    const auto [lx, ly] = app->canvas.worldToScreen(lattice);
    ASSERT_TRUE(app->canvas.chromeToolsPress(app->layout().sideRuler.x + 3, y));
    app->canvas.chromeToolsMotion(lx - 6, ly + 5);
    EXPECT_EQ(d.point, lattice);
    ASSERT_TRUE(app->canvas.chromeToolsRelease(lx + 8, ly - 3));
    EXPECT_EQ(app->statusText, "Guide placed (1)");
    ASSERT_EQ(app->canvasState.rulerGuides.guides.size(), 1u);
    EXPECT_EQ(app->canvasState.rulerGuides.guides[0].point, lattice);
    EXPECT_EQ(app->canvasState.lastCanvasPoint, lattice);
    app->draw(false);
    // The drop point is at least 100 pixels right of this column, so the colour here shows that
    // the guide runs across the canvas and is not just a mark where it was dropped.
    EXPECT_EQ(probe(*app, app->layout().canvas.x + 50, ly), 0x55A7FFu);  // the committed guide across the canvas
    // Without the grid snap the guide goes where it is dropped.
    submit("SNAP OFF");
    ASSERT_TRUE(app->canvas.chromeToolsPress(app->layout().sideRuler.x + 3, y));
    ASSERT_TRUE(app->canvas.chromeToolsRelease(lx + 8, ly - 3));
    EXPECT_EQ(app->statusText, "Guide placed (2)");
    // The expected point comes from the very pixel of the release, so the two must be equal with
    // no tolerance.
    EXPECT_EQ(app->canvasState.rulerGuides.guides[1].point, app->canvas.screenToWorld(lx + 8, ly - 3));
    submit("SNAP ON");

    // From the top ruler with polar on: the protractor and its angle text.
    app->document.polar = true;
    const int x = app->layout().topRuler.x + app->layout().topRuler.width / 3;
    ASSERT_TRUE(app->canvas.chromeToolsPress(x, app->layout().topRuler.y + 4));
    EXPECT_EQ(app->statusText, "RULER guide drag / POLAR protractor");
    EXPECT_EQ(app->canvasState.rulerGuides.drag.direction, (Vec2{0, 1}));
    app->canvas.chromeToolsMotion(x + 200, app->layout().canvas.y + 200);
    EXPECT_TRUE(app->canvasState.rulerGuides.drag.polar);
    // The pointer is 200 pixels right of the press and 200 below the canvas's top edge, a world
    // offset of (200, -200) at -45 degrees. Measured from the guide's own direction at 90 degrees,
    // that is -45 - 90 = -135.
    EXPECT_DOUBLE_EQ(app->canvasState.rulerGuides.drag.angleDeg, -135.0);  // from straight up, turned to right and down
    app->draw(false);
    const auto [cx, cy] = app->canvas.worldToScreen(app->canvasState.rulerGuides.drag.point);
    EXPECT_EQ(probe(*app, cx + 42, cy), 0x55A7FFu);  // the protractor circle at R = 42
    const Snapshot angle = grab(*app, Rect{cx + 47, cy - 12, 40, 14});
    // Counts pixels with strong blue and little red, a test the guide colour 0x55A7FF passes, so
    // glyph edges blended with the background may still count.
    EXPECT_NE(std::count_if(angle.rgb.begin(), angle.rgb.end(),
                            [](std::uint32_t p) { return (p & 0xFF) > 0xC0 && (p >> 16) < 0x90; }),
              0);

    // The protractor's point follows the pointer, off the lattice.
    EXPECT_EQ(app->canvasState.rulerGuides.drag.point,
              app->canvas.screenToWorld(x + 200, app->layout().canvas.y + 200));

    // Cancelling ends the third drag without adding a guide, which is why GUIDECLEAR then reports
    // two.
    app->canvas.cancelPointerGestures();
    EXPECT_FALSE(app->canvasState.rulerGuides.dragging);
    submit("GUIDECLEAR");
    EXPECT_EQ(app->statusText, "Cleared 2 construction guide(s)");
    EXPECT_TRUE(app->canvasState.rulerGuides.guides.empty());
}

// Selects one line from (0, 0) to (40, 20), whose bounds have their centre at (20, 10). The
// gumball sits there, and cx and cy are its pixel. The line is committed as the checkpoint "setup"
// first, so undo and cancel have a known state to come back to.
class Gumball : public ChromeTools {
protected:
    void SetUp() override {
        ChromeTools::SetUp();
        line = app->document.geometry.addLine({0, 0}, {40, 20}, app->document.currentEntityStyle());
        std::string error;
        ASSERT_TRUE(app->sessions.commitIfChanged("setup", &error)) << error;
        app->document.selectedEntities = {line};
        submit("GUMBALL ON");
        submit("GUMBALLSTEP 10");
        app->draw(false);
        const auto c = app->canvas.worldToScreen({20, 10});
        cx = c.first;
        cy = c.second;
    }
    // The motion handler takes no event and works from the last pointer position, so that has to
    // be set before the call.
    void moveTo(int x, int y) {
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->input.onMotion();
    }
    // Selects the line again before measuring, so the result does not depend on what a drag, a
    // cancel or an undo did to the selection. The selection it makes stays in place, and the
    // direct bounds checks that follow a call rely on it.
    double minX() const {
        app->document.selectedEntities = {line};
        return ov::logicalSelectionBounds(app->document).value_or(ov::Aabb2{}).minX;
    }
    std::uint64_t line = 0;
    int cx = 0, cy = 0;
};

TEST_F(Gumball, MovesInWholeStepsAndRecordsOneUndoStep) {
    // The painted handle: the centre square in the accent colour, the x arm red, the y arm green.
    EXPECT_EQ(probe(*app, cx, cy), rgbOf(*app, app->paintState.accentPixel));
    EXPECT_EQ(probe(*app, cx + 30, cy), 0xDA6357u);
    EXPECT_EQ(probe(*app, cx, cy - 30), 0x3A9E77u);
    // Ten pixels from the centre hits neither part, so no drag begins and the press below starts
    // from a clean state.
    EXPECT_FALSE(app->canvas.beginGumballDrag(cx + 10, cy));  // between the square and the arm
    button(ButtonPress, Button1, cx + 30, cy);                // through the window's handlers, hooks and all
    ASSERT_TRUE(app->canvasState.gumballDragging);
    EXPECT_FALSE(app->canvasState.windowSelecting);
    EXPECT_EQ(app->canvasState.gumballMode, 1);
    EXPECT_EQ(app->statusText, "GUMBALL move / integer step 10 mm");
    // The pointer goes 14 right and 30 up from the press. Mode 1 drops the vertical part, and 14
    // rounds to one step of 10.
    moveTo(cx + 30 + 14, cy - 30);
    EXPECT_DOUBLE_EQ(minX(), 10.0);
    EXPECT_DOUBLE_EQ(ov::logicalSelectionBounds(app->document)->minY, 0.0);
    EXPECT_EQ(app->statusText, "GUMBALL moved / step 10 mm");
    // The offset is taken from the press, not from the last position: 16 rounds to two steps, and
    // the line stands at 20. Added to the earlier 10, it would stand at 30.
    moveTo(cx + 30 + 16, cy);
    EXPECT_DOUBLE_EQ(minX(), 20.0);
    button(ButtonRelease, Button1, cx + 30 + 16, cy);
    EXPECT_EQ(app->statusText, "GUMBALL move committed");
    EXPECT_FALSE(app->canvasState.gumballDragging);
    const ov::TransactionJournal* journal = app->sessions.activeJournal();
    // Two moves were made during the drag, but the journal gets its step at the release.
    EXPECT_EQ(journal->checkpoints[journal->cursor].label, "GUMBALL MOVE");
    std::string label, error;
    ASSERT_TRUE(app->sessions.undo(&label, &error)) << error;
    // Undo reports the label of the checkpoint it arrives at, not of the step it takes back.
    EXPECT_EQ(label, "setup");
    EXPECT_DOUBLE_EQ(minX(), 0.0);
}

TEST_F(Gumball, CancelRestoresWithoutAStepAndLocksRefuse) {
    // Four pixels off the centre is still inside the square, which moves freely in both
    // directions.
    ASSERT_TRUE(app->canvas.beginGumballDrag(cx + 4, cy - 4));
    EXPECT_EQ(app->canvasState.gumballMode, 3);
    // From the press this is 23 to the right and 29 up, which rounds to 20 and 30.
    app->canvas.updateGumballDrag(cx + 27, cy - 33);
    EXPECT_DOUBLE_EQ(minX(), 20.0);
    EXPECT_DOUBLE_EQ(ov::logicalSelectionBounds(app->document)->minY, 30.0);
    // The argument true cancels the drag; false, as used below, commits it.
    app->canvas.endGumballDrag(true);
    EXPECT_EQ(app->statusText, "GUMBALL cancelled / original positions restored");
    EXPECT_DOUBLE_EQ(minX(), 0.0);
    const ov::TransactionJournal* journal = app->sessions.activeJournal();
    EXPECT_EQ(journal->checkpoints[journal->cursor].label, "setup");  // the drag left no step of its own
    std::string error;

    // A release without movement: no step, still committed.
    app->document.selectedEntities = {line};
    ASSERT_TRUE(app->canvas.beginGumballDrag(cx, cy));
    app->canvas.endGumballDrag(false);
    EXPECT_EQ(app->statusText, "GUMBALL move committed");
    EXPECT_EQ(journal->checkpoints[journal->cursor].label, "setup");

    // Content on a locked layer refuses the drag and consumes the press.
    const std::uint32_t locked = *app->document.layers.create("LOCKED");
    app->document.layers.setLocked(locked, true);
    ov::EntityStyle style = app->document.currentEntityStyle();
    style.layer = locked;
    const std::uint64_t other = app->document.geometry.addLine({0, 0}, {40, 20}, style);
    // One locked object is enough to refuse the whole selection, so the unlocked line is not moved
    // on its own.
    app->document.selectedEntities = {line, other};
    EXPECT_TRUE(app->canvas.beginGumballDrag(cx, cy));
    EXPECT_FALSE(app->canvasState.gumballDragging);
    EXPECT_EQ(app->statusText, "GUMBALL blocked: selection contains locked or hidden objects");

    // With a command running, the gumball is neither drawn nor hit.
    app->document.selectedEntities = {line};
    app->runtime.active = 1;
    EXPECT_FALSE(app->canvas.beginGumballDrag(cx, cy));
    // Cleared again so that the last refusal comes from GUMBALL OFF and not from a running
    // command.
    app->runtime.active = 0;
    submit("GUMBALL OFF");
    EXPECT_FALSE(app->canvas.beginGumballDrag(cx, cy));
}

TEST_F(ChromeTools, DraftingTogglesReportTheirState) {
    // Ortho and polar exclude each other, so both get a known start for the messages in the table.
    app->document.ortho = false;
    app->document.polar = true;
    // The rows run in order on one document and each builds on the state left by those before:
    // ORTHO ON also turns polar off, so the later polar toggle reports ON, and the second toggle
    // of 0 and of 3 undoes the first.
    const std::pair<int, const char*> toggles[] = {{0, "RULER ON (F1) / click unit dial to convert"},
                                                   {0, "RULER OFF (F1)"},
                                                   {1, "SNAP MASTER OFF"},
                                                   {2, "GRID SNAP OFF (F9)"},
                                                   {3, "GRID ON"},
                                                   {4, "ORTHO ON / POLAR OFF"},
                                                   {5, "OSNAP OFF"},
                                                   {6, "POLAR ON"},
                                                   {7, "CTB OFF"},
                                                   {3, "GRID OFF"}};
    for (const auto& [t, want] : toggles) {
        app->canvas.toggleDraft(t);
        EXPECT_EQ(app->statusText, want) << t;
    }
    EXPECT_FALSE(app->document.ortho);  // polar back on switched ortho off
    // A marker text: a number past the last toggle must leave the status line untouched.
    app->statusText = "kept";
    app->canvas.toggleDraft(8);
    EXPECT_EQ(app->statusText, "kept");
    const ov::TransactionJournal* journal = app->sessions.activeJournal();
    // The toggles are recorded in the journal under a shared label, so they are part of the undo
    // history.
    EXPECT_EQ(journal->checkpoints[journal->cursor].label, "Drafting toggle");
}

}  // namespace
}  // namespace ov::app_test
