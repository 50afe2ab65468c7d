// Canvas picks and the selection window, the right panel's clicks and value steps, the print setup words and
// the document transition, driven in process against an own X server.

#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/theme.h"
#include "app/panels/panel_rows.h"
#include "app/panels/right_panel.h"
#include "app_fixture.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

namespace ui = ov::ui_common;

// Pure functions, so no window is needed. Results that must be whole are compared exactly; the
// fine steps, which are decimal fractions, get a 1e-12 tolerance.
TEST(RightPanelSteps, GridSpacing) {
    // Without the fine grid flag: down to the power of ten below, never under 1.
    std::vector<double> down;
    // Each result is fed back as the next input: 250 gives 100, then 10, then 1, and the fourth
    // step stays at 1, which proves the floor. The counter is a double just because it shares a's
    // declaration.
    for (double a = 250.0, i = 0; i < 4; ++i) down.push_back(a = ui::gridSpacingStepDown(a, false));
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so
    // without them the commas would split the vector into extra macro arguments.
    EXPECT_EQ(down, (std::vector<double>{100, 10, 1, 1}));
    std::vector<double> fine;
    // With the fine flag the steps follow a 5-2-1 pattern and go below 1: 1, 0.5, 0.2, 0.1, 0.05.
    for (double a = 1.0, i = 0; i < 4; ++i) fine.push_back(a = ui::gridSpacingStepDown(a, true));
    ASSERT_EQ(fine.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(fine[i], (std::array<double, 4>{0.5, 0.2, 0.1, 0.05})[i], 1e-12);
    // The fine grid has a floor too: 1e-4 steps to itself.
    EXPECT_EQ(ui::gridSpacingStepDown(1e-4, true), 1e-4);
    // NaN must come back as a usable spacing. An exact comparison also catches a NaN that leaks
    // through, since NaN equals nothing.
    EXPECT_EQ(ui::gridSpacingStepDown(NAN, false), 1.0);
    // Upwards, a value between two steps goes to the next one (0.3 to 0.5, 0.7 to 1), and a value
    // already on a step moves on (0.1 to 0.2).
    EXPECT_NEAR(ui::gridSpacingStepUpPanel(0.3, true), 0.5, 1e-12);
    EXPECT_NEAR(ui::gridSpacingStepUpPanel(0.7, true), 1.0, 1e-12);
    EXPECT_NEAR(ui::gridSpacingStepUpPanel(0.1, true), 0.2, 1e-12);
    EXPECT_EQ(ui::gridSpacingStepUpPanel(0.5, false), 1.0);
    // Here the panel's step has to agree with the shared grid step function, so the expected value
    // is that function's result and not a number written out.
    EXPECT_EQ(ui::gridSpacingStepUpPanel(100.0, false), ov::gridSpacingStepUp(100.0));
}

// Checks the step size, the limits and non-finite input of the text page's values.
TEST(RightPanelSteps, TextSettings) {
    // The table holds plain one-argument step functions. The paragraph width's step down and the
    // line spacing step take a second argument, so they are checked after the loop.
    struct Case {
        double (*step)(double);
        double from, to;
    };
    // The step is 1 below 20 and 10 from there up: 19 goes to 20, 20 to 30, and back down 20 goes
    // to 10. The floor is 1 (1.5 gives 1, not 0.5) and 1e7 is the ceiling. NaN and infinity also
    // end at a small finite value, 1 going down and 2 going up.
    for (const Case& c : {Case{ui::textHeightStepDown, 2, 1}, Case{ui::textHeightStepDown, 1.5, 1},
                          Case{ui::textHeightStepDown, 20, 10}, Case{ui::textHeightStepDown, NAN, 1},
                          Case{ui::textHeightStepUp, 19, 20}, Case{ui::textHeightStepUp, 20, 30},
                          Case{ui::textHeightStepUp, 1e7, 1e7}, Case{ui::textHeightStepUp, INFINITY, 2},
                          Case{ui::paragraphWidthStepUp, 19, 20}, Case{ui::paragraphWidthStepUp, NAN, 2}})
        EXPECT_EQ(c.step(c.from), c.to) << c.from;
    EXPECT_EQ(ui::paragraphWidthStepDown(30, 25), 25);  // never narrower than the text height
    // With a text height of 0.5 the limit is out of reach, so the plain step of 1 shows: 10 to 9.
    // With NaN as the width, the text height itself becomes the result.
    EXPECT_EQ(ui::paragraphWidthStepDown(10, 0.5), 9);
    EXPECT_EQ(ui::paragraphWidthStepDown(NAN, 40), 40);
    // Line spacing is held between 0.5 and 4.0: 0.5 - 0.1 and 4.0 + 0.1 both come back as the
    // limit. The step inside the range needs a tolerance because 1.2 + 0.1 is not exact in binary.
    EXPECT_EQ(ui::lineSpacingStep(0.5, -0.1), 0.5);
    EXPECT_EQ(ui::lineSpacingStep(4.0, 0.1), 4.0);
    EXPECT_NEAR(ui::lineSpacingStep(1.2, 0.1), 1.3, 1e-12);
}

// Maps pixels to colour values in both directions of the picker: an angle on the ring, and a
// position in the square inside it.
TEST(RightPanelSteps, ColourPickerGeometry) {
    const Rect picker{100, 100, 200, 200};  // centre 200,200; outer radius 92, ring 68..92 at scale 1
    struct Case {
        int x, y;
        std::optional<double> hue;
    };
    // Screen y grows downwards, so 90 degrees is the point above the centre, (200, 120). The first
    // four points lie 80 pixels out, inside the ring. The centre and a point 95 pixels out miss
    // it, and one at exactly 68 pixels still counts, so the inner edge belongs to the ring.
    for (const Case& c : {Case{280, 200, 0.0}, Case{200, 120, 90.0}, Case{120, 200, 180.0}, Case{200, 280, 270.0},
                          Case{200, 200, std::nullopt}, Case{295, 200, std::nullopt}, Case{268, 200, 0.0}}) {
        const std::optional<double> hue = ui::pickerRingHue(picker, 1.0f, c.x, c.y);
        // Both must have a value or both lack one; this stops the test before the dereference
        // below could touch an empty optional.
        ASSERT_EQ(hue.has_value(), c.hue.has_value()) << c.x << "," << c.y;
        if (hue) {
            EXPECT_NEAR(*hue, *c.hue, 1e-9);
        }
    }
    const Rect square{150, 150, 100, 100};
    // Saturation grows from left to right and value from bottom to top, so the top-left corner is
    // (0, 1) and the bottom-right one (1, 0).
    EXPECT_EQ(ui::pickerSquareSaturationValue(square, 150, 150), (std::pair<double, double>{0.0, 1.0}));
    EXPECT_EQ(ui::pickerSquareSaturationValue(square, 250, 250), (std::pair<double, double>{1.0, 0.0}));
    // A point outside the square is clamped to its edge: x 400 gives saturation 1, and y 0, above
    // the square, gives value 1.
    EXPECT_EQ(ui::pickerSquareSaturationValue(square, 400, 0), (std::pair<double, double>{1.0, 1.0}));
}

// Fixture for pointer tests: it fixes the view and wraps the usual presses, so that tests can
// speak in world coordinates and in the rectangles the panels painted.
class PointerRouting : public AppOnXvfb {
protected:
    void SetUp() override {
        // The base set-up has to run first, as the lines below already use the app.
        AppOnXvfb::SetUp();
        // A known view: world (0, 0) at the canvas centre, one pixel a drawing unit.
        app->canvasState.zoom = 1.0;
        app->canvasState.viewCenter = {0.0, 0.0};
        app->canvasState.splitMode = ov::ui_common::MultiViewMode::Single;
    }
    // Gives the pixel for a world point under the current view, so it must be asked again once a
    // test has zoomed or panned.
    std::pair<int, int> at(double x, double y) { return app->canvas.worldToScreen({x, y}); }
    // F2 with the pointer over a layer row.
    void renameOver(const ov::app::PanelsState::LayerHitRow& row) {
        // The key press carries no position of its own here, so the pointer state that F2 looks at
        // is set by hand first, to the middle of the row.
        app->pointerInside = true;
        app->lastPointerX = row.row.x + row.row.width / 2;
        app->lastPointerY = row.row.y + row.row.height / 2;
        press(XK_F2);
    }
    // A left click at the middle of a control.
    void click(const Rect& r) {
        // Press and release fall on the same pixel. The rectangle is used as passed in, so it must
        // still match what the panel shows.
        button(ButtonPress, Button1, r.x + r.width / 2, r.y + r.height / 2);
        button(ButtonRelease, Button1, r.x + r.width / 2, r.y + r.height / 2);
    }
    // A left drag on the canvas between two world points, modifiers held at the press only.
    void drag(ov::Vec2 from, ov::Vec2 to, unsigned pressState = 0, int extraX = 0, int extraY = 0) {
        // No motion is sent in between: the release position alone sets the far corner. The extra
        // offsets are pixels added to the release, for drags as short as a few pixels.
        const auto [x0, y0] = at(from.x, from.y);
        const auto [x1, y1] = at(to.x, to.y);
        button(ButtonPress, Button1, x0, y0, pressState);
        button(ButtonRelease, Button1, x1 + extraX, y1 + extraY);
    }
    // Writes straight into the geometry and records no undo step; a test that looks at the journal
    // has to commit the line itself.
    std::uint64_t line(ov::Vec2 a, ov::Vec2 b, std::uint32_t layer = 0) {
        EntityStyle style;
        style.layer = layer;
        return app->document.geometry.addLine(a, b, style);
    }
};

// Walks one selection through clicks and drags. Each step starts from what the step before left
// selected, so the order of the blocks matters.
TEST_F(PointerRouting, ClicksWindowsAndCrossings) {
    const std::uint64_t left = line({-100, 0}, {-60, 0});
    const std::uint64_t right = line({60, 0}, {100, 0});
    // A reference to the live selection, so every check below sees the current state without
    // fetching it again.
    const auto& selected = app->document.selectedEntities;

    // A click (3 right, 2 down from the press: 13 squared pixels) picks the nearest entity.
    const auto [lx, ly] = at(-80, 0);
    button(ButtonPress, Button1, lx, ly);
    button(ButtonRelease, Button1, lx + 3, ly + 2);
    EXPECT_EQ(app->statusText, "Selected #" + std::to_string(left));
    EXPECT_EQ(selected, std::vector<std::uint64_t>{left});
    // Ctrl adds, Shift removes; the mode is the press's.
    const auto [rx, ry] = at(80, 0);
    // Ctrl is held at the press and already gone at the release, yet the entity is added.
    button(ButtonPress, Button1, rx, ry, ControlMask);
    button(ButtonRelease, Button1, rx, ry);
    EXPECT_EQ(app->statusText, "Added #" + std::to_string(right));
    EXPECT_EQ(selected.size(), 2u);
    // With both modifiers down at the press, Shift wins and the entity is removed; the Ctrl still
    // held at the release changes nothing.
    button(ButtonPress, Button1, rx, ry, ShiftMask | ControlMask);
    button(ButtonRelease, Button1, rx, ry, ControlMask);
    EXPECT_EQ(app->statusText, "Removed #" + std::to_string(right));
    EXPECT_EQ(selected, std::vector<std::uint64_t>{left});
    // Empty canvas: Shift or Ctrl leave the selection, a plain click clears it.
    const auto [ex, ey] = at(0, 150);
    button(ButtonPress, Button1, ex, ey, ShiftMask);
    button(ButtonRelease, Button1, ex, ey);
    EXPECT_EQ(app->statusText, "Selection unchanged");
    EXPECT_EQ(selected.size(), 1u);
    button(ButtonPress, Button1, ex, ey);
    button(ButtonRelease, Button1, ex, ey);
    EXPECT_EQ(app->statusText, "Selection cleared");
    EXPECT_TRUE(selected.empty());

    // Left to right: a window takes only what lies wholly inside.
    drag({-110, -20}, {-70, 20});
    EXPECT_EQ(app->statusText, "Window | 0 hit(s), 0 selected");
    drag({-110, -20}, {-50, 20});
    EXPECT_EQ(app->statusText, "Window | 1 hit(s), 1 selected");
    EXPECT_EQ(selected, std::vector<std::uint64_t>{left});
    // Right to left: a crossing takes what it touches; with Ctrl it adds.
    drag({90, 20}, {50, -20}, ControlMask);
    EXPECT_EQ(app->statusText, "Crossing +ADD | 1 hit(s), 2 selected");
    // 4 pixels is already a drag; a purely vertical drag is a window.
    drag({-80, 30}, {-80, 30}, ShiftMask, 0, 4);
    EXPECT_EQ(app->statusText, "Window -REMOVE | 0 hit(s), 2 selected");
    drag({95, 30}, {95, 30}, ShiftMask, -4, 0);
    EXPECT_EQ(app->statusText, "Crossing -REMOVE | 0 hit(s), 2 selected");
    drag({-200, -50}, {200, 50}, ShiftMask);
    EXPECT_EQ(app->statusText, "Window -REMOVE | 2 hit(s), 0 selected");
    // The release has to end the window mode, or later presses would find it still running.
    EXPECT_FALSE(app->canvasState.windowSelecting);
}

// While a command waits for an entity, a press is a pick for that command: a miss gives the
// command's own message and keeps its step, and no selection window starts.
TEST_F(PointerRouting, CommandPicks) {
    const std::uint64_t id = line({-100, 0}, {-60, 0});
    const auto [ex, ey] = at(0, 150);
    const auto [lx, ly] = at(-80, 0);
    // OFFSET's first step wants an entity; MOVE's also takes block instances.
    struct Case {
        const char* command;
        const char* miss;
    };
    for (const Case& c : {Case{"OFFSET", "Select an entity"}, Case{"MOVE", "Select an object"},
                          Case{"RUDEZAV", "RUDEZAV: select wall geometry or press Enter for all"}}) {
        // The previous round may have left its command waiting for more input, and its pick may
        // still be selected; both are cleared so that each command starts from nothing.
        app->runtime.cancel();
        app->document.selectedEntities.clear();
        app->commandLineState.commandText = c.command;
        app->commands.submitInput();
        ASSERT_EQ(app->runtime.activeCommand, c.command);
        if (std::string(c.command) == "OFFSET") {
            // OFFSET asks for its distance first.
            app->commandLineState.commandText = "5";
            app->commands.submitInput();
        }
        // Read after OFFSET's distance went in, so that it is the step that waits for the pick.
        const int step = app->runtime.step;
        button(ButtonPress, Button1, ex, ey);
        // Checked before the release: the miss is reported by the press itself.
        EXPECT_EQ(app->statusText, c.miss) << c.command;
        EXPECT_EQ(app->runtime.step, step) << c.command;
        button(ButtonRelease, Button1, ex, ey);
        button(ButtonPress, Button1, lx, ly);
        button(ButtonRelease, Button1, lx, ly);
        // What follows a hit differs from command to command, so the check is just that the miss
        // message has gone.
        EXPECT_NE(app->statusText, c.miss) << c.command;
        EXPECT_FALSE(app->canvasState.windowSelecting);
    }
    // MOVE takes the picked entity into its selection.
    app->runtime.cancel();
    app->commandLineState.commandText = "MOVE";
    app->commands.submitInput();
    button(ButtonPress, Button1, lx, ly);
    button(ButtonRelease, Button1, lx, ly);
    // Stops the test here if nothing was picked, as the next line reads the first element.
    ASSERT_EQ(app->runtime.selectedIds.size(), 1u);
    EXPECT_EQ(app->runtime.selectedIds[0], id);
}

// HATCH takes a click on a closed curve as its pick.
TEST_F(PointerRouting, HatchPicksTheClickedCurve) {
    // The click lands at (-100, 0), the middle of the closed square's left side, so it hits the
    // curve and not its inside.
    const std::vector<ov::Vec2> corners{{-100, -20}, {-60, -20}, {-60, 20}, {-100, 20}};
    const std::uint64_t square = app->document.geometry.addPath(corners, true, EntityType::Polyline, EntityStyle{});
    submit("HATCH");
    ASSERT_EQ(app->runtime.activeCommand, "HATCH");
    const auto [ex, ey] = at(-100, 0);
    button(ButtonPress, Button1, ex, ey);
    button(ButtonRelease, Button1, ex, ey);
    // The hatch surface is the next entity created after the square, so its id is one higher.
    // Adding anything between the two would break this expectation.
    EXPECT_EQ(app->statusText, "HATCH ANSI31 applied to Surface #" + std::to_string(square + 1));
    EXPECT_TRUE(app->runtime.activeCommand.empty());
    // The pick ends the command, and the new surface is selected in place of the clicked curve.
    EXPECT_EQ(app->document.selectedEntities, std::vector<std::uint64_t>{square + 1});
}

// A crossing that starts on a snap point leaves no snap of that point behind once released: the next frame
// draws no leader from the pointer back to it.
TEST_F(PointerRouting, ACrossingLeavesNoStaleSnap) {
    line({-100, 20}, {-60, 20});
    const auto [cx, cy] = at(-60, 20);
    button(ButtonPress, Button1, cx, cy);
    ASSERT_TRUE(app->canvasState.windowSelecting);
    ASSERT_TRUE(app->interaction.last.objectHit.found);  // the press snapped to the line's end
    // Left of the press, so the drag is a crossing, and far from the line, so no snap is due at
    // the release point.
    const auto [fx, fy] = at(-200, -80);
    button(ButtonRelease, Button1, fx, fy);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the hit count after it is left open.
    EXPECT_EQ(app->statusText.rfind("Crossing | ", 0), 0u) << app->statusText;
    app->draw(true);
    if (app->canvas.resolveDueSnapMarker()) app->draw(true);  // the loop's next idle turn
    EXPECT_FALSE(app->interaction.last.objectHit.found);
    // World and pixel coordinates are rounded into each other; at zoom 1 a tolerance of 1.0 is one
    // pixel.
    EXPECT_NEAR(app->interaction.last.resolved.x, -200, 1.0);
}

// Follows the layer page: switches, the name, the colour picker, and then the same picker with a
// journal that refuses the change.
TEST_F(PointerRouting, RightPanelPagesAndLayers) {
    const ui::RightPanelGeometry g = app->panelsState.rightPanelHits;  // as painted
    // Tab indices start at 0 and page numbers at 1, so tab 1 opens page 2.
    click(g.tabs[1]);
    ASSERT_EQ(app->panelsState.rightPanelPage, 2);
    const std::optional<std::uint32_t> created = app->document.layers.create("WALLS");
    ASSERT_TRUE(created);
    const std::uint32_t walls = *created;
    // One line on the new layer and one on layer 0; the second proves later that a click on the
    // name takes just its own layer's objects.
    const std::uint64_t onWalls = line({0, 0}, {10, 0}, walls);
    line({0, 5}, {10, 5});
    // Records the layer and lines first, so that the next click adds exactly one step and not the
    // set-up with it.
    app->sessions.commitIfChanged("setup", nullptr);
    // The layer was created on the document directly, after the page was painted, so the clickable
    // rows must be built again before searching them.
    app->panels.rebuildLayerHits();
    const auto row = std::find_if(app->panelsState.layerHits.begin(), app->panelsState.layerHits.end(),
                                  [&](const ov::app::PanelsState::LayerHitRow& r) { return r.layerId == walls; });
    ASSERT_NE(row, app->panelsState.layerHits.end());
    // A copy, because clicks can rebuild the rows and leave the iterator dangling. Its rectangles
    // stay good as long as the list keeps its order and scroll position.
    const ov::app::PanelsState::LayerHitRow hit = *row;

    // The on switch flips the layer and records one undo step.
    const std::uint64_t before = app->sessions.activeJournal()->currentSequence();
    click(hit.on);
    EXPECT_FALSE(app->document.layers.get(walls)->on);
    EXPECT_EQ(app->sessions.activeJournal()->currentSequence(), before + 1);
    click(hit.on);
    EXPECT_TRUE(app->document.layers.get(walls)->on);
    click(hit.lock);
    EXPECT_TRUE(app->document.layers.get(walls)->locked);
    click(hit.lock);
    click(hit.plot);
    EXPECT_FALSE(app->document.layers.get(walls)->plottable);

    // The name selects everything on the layer, makes it current and ends a layer rename.
    renameOver(hit);
    // The rename must really be open here, otherwise the check that the name click ends it would
    // prove nothing.
    ASSERT_EQ(app->panelsState.layerRenameId, walls);
    click(hit.name);
    EXPECT_EQ(app->statusText, "Layer selected · 1 logical object(s)");
    EXPECT_EQ(app->document.selectedEntities, std::vector<std::uint64_t>{onWalls});
    EXPECT_EQ(app->document.layers.currentId(), walls);
    EXPECT_EQ(app->panelsState.layerRenameId, 0u);
    EXPECT_TRUE(app->commandLineState.commandText.empty());

    // The swatch opens the picker; the square's top-left corner is white, the ring sets the hue.
    ASSERT_TRUE(app->document.layers.setColor(walls, 0xFF0000));
    click(hit.color);
    ASSERT_TRUE(app->panelsState.layerPickerOpen);
    // A press without a release is enough: the colour is applied and recorded at once.
    button(ButtonPress, Button1, app->layout().layerPickerSquare.x, app->layout().layerPickerSquare.y);
    EXPECT_EQ(app->statusText, "Layer color updated");
    EXPECT_EQ(app->document.layers.get(walls)->color, 0xFFFFFFu);
    const Rect& p = app->layout().layerPicker;
    // The ring's outer radius is half the picker's width less 8 scaled pixels, 92 for a picker 200
    // wide at scale 1.
    const int outer = p.width / 2 - ::scaled(8, app->paintState.metrics.scale);
    button(ButtonPress, Button1, app->layout().layerPickerSquare.right(),
           app->layout().layerPickerSquare.y);  // full saturation
    // The layer is white at this point and white has no hue, so the full colour must come from the
    // hue the picker keeps on its own.
    EXPECT_EQ(app->document.layers.get(walls)->color, ui::hsvToRgb(app->panelsState.layerPickerHue, 1.0, 1.0));
    button(ButtonPress, Button1, p.x + p.width / 2, p.y + p.height / 2 - outer + 4);  // top of the ring: 90°
    EXPECT_NEAR(app->panelsState.layerPickerHue, 90.0, 1.0);
    // The ring changes the hue alone: saturation and value stay at the 1 and 1 chosen in the
    // square.
    EXPECT_EQ(app->document.layers.get(walls)->color, ui::hsvToRgb(app->panelsState.layerPickerHue, 1.0, 1.0));
    // A journal that cannot record puts the old colour back.
    const std::uint32_t kept = app->document.layers.get(walls)->color;
    // Taking the journals away makes every commit fail. The clear is there because a moved-from
    // container is not guaranteed to be empty. They must be put back before anything that needs to
    // record.
    auto journals = std::move(app->sessions.journals);
    app->sessions.journals.clear();
    button(ButtonPress, Button1, app->layout().layerPickerSquare.x, app->layout().layerPickerSquare.y);
    EXPECT_EQ(app->statusText.rfind("Layer color unchanged: ", 0), 0u) << app->statusText;
    EXPECT_EQ(app->document.layers.get(walls)->color, kept);
    // Grid and text commits fail the same way with their own text.
    click(g.tabs[2]);
    EXPECT_FALSE(app->panelsState.layerPickerOpen);
    // Changing the page has closed the picker; the grid page's reset now meets the same missing
    // journal.
    click(g.planeReset);
    EXPECT_EQ(app->statusText.rfind("Document property journal failed: ", 0), 0u) << app->statusText;
    app->sessions.journals = std::move(journals);
    // A press elsewhere on the layer page closes the picker.
    click(g.tabs[1]);
    click(hit.color);
    button(ButtonPress, Button1, app->layout().rightPanel.x + 2, app->layout().rightPanel.bottom() - 2);
    EXPECT_FALSE(app->panelsState.layerPickerOpen);
}

// Covers refusal, correction, saving, undo and cancelling of a rename, which borrows the command
// line as its text field.
TEST_F(PointerRouting, F2RenamesTheLayerUnderThePointer) {
    const std::uint32_t walls = *app->document.layers.create("WALLS");
    ASSERT_TRUE(app->document.layers.create("DOORS"));
    ASSERT_TRUE(app->sessions.commitIfChanged("setup", nullptr));
    app->panelsState.rightPanelPage = 2;
    app->panels.rebuildLayerHits();
    // Looks the row up afresh and returns a copy, since the rows are rebuilt during the test. A
    // missing row is reported with ADD_FAILURE because the fatal ASSERT macros need a function
    // returning void.
    auto rowOf = [&](std::uint32_t id) {
        for (const ov::app::PanelsState::LayerHitRow& r : app->panelsState.layerHits)
            if (r.layerId == id) return r;
        ADD_FAILURE() << "no row for layer " << id;
        return ov::app::PanelsState::LayerHitRow{};
    };
    renameOver(rowOf(0));
    EXPECT_EQ(app->statusText, "Layer 0 cannot be renamed");
    EXPECT_EQ(app->panelsState.layerRenameId, 0u);

    renameOver(rowOf(walls));
    EXPECT_EQ(app->statusText, "Rename layer · Enter to save / Esc to cancel");
    EXPECT_EQ(app->commandLineState.commandText, "WALLS");
    EXPECT_EQ(app->input.textTarget().key, std::to_string(app->activeTabId()) + ":layer:" + std::to_string(walls));
    EXPECT_EQ(app->input.textTarget().limit, 4096u);
    // The field takes blanks and BackSpace; names with a reserved character or of another layer are refused and
    // the rename stays open.
    for (const auto& [typed, status] : std::vector<std::pair<std::string, std::string>>{
             {":A", "Invalid layer name"}, {"", "Layer name already in use"}}) {
        app->commandLineState.commandText = "WALLS";
        // The text was replaced behind the editor's back; its own state has to be brought in line
        // before keys are typed into it.
        app->commandLineState.commandEdit.sync(app->commandLineState.commandText);
        if (typed.empty()) {
            for (int i = 0; i < 5; ++i) press(XK_BackSpace);
            typeText("doors");
        } else {
            typeText(typed);
        }
        press(XK_Return);
        EXPECT_EQ(app->statusText, status) << typed;
        // A refusal leaves the same layer in rename, which is what lets the next round and the
        // good name below carry on without another F2.
        EXPECT_EQ(app->panelsState.layerRenameId, walls);
    }
    app->commandLineState.commandText.clear();
    app->commandLineState.commandEdit.sync(app->commandLineState.commandText);
    typeText("Outer Walls");
    EXPECT_EQ(app->commandLineState.commandText, "Outer Walls");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Layer renamed: Outer Walls");
    EXPECT_EQ(app->document.layers.get(walls)->name, "Outer Walls");
    EXPECT_EQ(app->panelsState.layerRenameId, 0u);
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    std::string label, error;
    ASSERT_TRUE(app->sessions.undo(&label, &error)) << error;
    // The undo takes back the rename but hands out the label of the step it returns to, not one
    // for the rename.
    EXPECT_EQ(label, "setup");
    EXPECT_EQ(app->document.layers.get(walls)->name, "WALLS");

    // Escape cancels and leaves the name; with text on the command line F2 toggles the command index.
    app->panels.rebuildLayerHits();
    renameOver(rowOf(walls));
    typeText("X");
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Layer rename cancelled");
    EXPECT_EQ(app->document.layers.get(walls)->name, "WALLS");
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    // A single letter on the command line is enough to give F2 its other meaning, even with the
    // pointer over a layer row.
    app->commandLineState.commandText = "L";
    const bool indexWas = app->commandLineState.commandIndexEnabled;
    renameOver(rowOf(walls));
    EXPECT_EQ(app->panelsState.layerRenameId, 0u);
    EXPECT_NE(app->commandLineState.commandIndexEnabled, indexWas);
    // Escape's full cancel closes the colour picker too.
    app->commandLineState.commandText.clear();
    app->panelsState.layerPickerOpen = true;
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Cancelled");
    EXPECT_FALSE(app->panelsState.layerPickerOpen);
}

// Goes through the grid, text and option pages by clicking the painted controls and reads the
// result from the document.
TEST_F(PointerRouting, RightPanelGridTextAndOptions) {
    const ui::RightPanelGeometry g = app->panelsState.rightPanelHits;  // as painted
    click(g.tabs[2]);
    app->interaction.setSnapSpacing(250.0);
    // Commits the starting spacing so that the journal count below measures the click alone.
    ASSERT_TRUE(app->sessions.commitIfChanged("setup", nullptr));
    const std::uint64_t before = app->sessions.activeJournal()->currentSequence();
    click(g.spacing.minus);
    EXPECT_EQ(app->statusText, "Grid spacing -100");
    EXPECT_EQ(app->document.snapSpacing, 100.0);
    EXPECT_GT(app->sessions.activeJournal()->currentSequence(), before);
    click(g.spacing.plus);
    EXPECT_EQ(app->statusText, "Grid spacing +100");
    EXPECT_EQ(app->document.snapSpacing, ov::gridSpacingStepUp(100.0));
    click(g.angle.plus);
    // One click turns the plane by 15 degrees, held in radians as pi / 12. The text rotation
    // further down is held in degrees, so its step reads -15.
    EXPECT_NEAR(app->document.workingPlane.rotation, 3.14159265358979323846 / 12, 1e-12);
    click(g.planeReset);
    EXPECT_EQ(app->statusText, "Grid origin / angle reset");
    EXPECT_EQ(app->document.workingPlane.rotation, 0.0);
    const bool grid = app->canvasState.gridVisible;
    click(g.gridSwitch);
    EXPECT_NE(app->canvasState.gridVisible, grid);

    click(g.tabs[3]);
    app->document.textHeight = 20;
    click(g.height.minus);
    EXPECT_EQ(app->document.textHeight, 10);
    click(g.rotation.minus);
    EXPECT_EQ(app->document.textRotation, -15);
    // Already at the upper limit, so the plus click must leave it at 4.0.
    app->document.textLineSpacing = 4.0;
    click(g.lineSpacing.plus);
    EXPECT_EQ(app->document.textLineSpacing, 4.0);
    std::string label;
    ASSERT_TRUE(app->sessions.undo(&label, nullptr));
    EXPECT_EQ(label, "Text properties");

    click(g.tabs[4]);
    click(g.busySwitch);
    EXPECT_EQ(app->statusText, "Rainbow torus loader OFF");
    click(g.browserSwitch);
    EXPECT_EQ(app->statusText, "Command Browser OPEN · drag down, wheel to browse, type to search");
    // The same switch both opens and closes the browser, so a second click is the way back.
    click(g.browserSwitch);
    EXPECT_EQ(app->statusText, "Command Browser CLOSED");
}

TEST_F(PointerRouting, MotionAwayFromTheCanvasRepaintsOnlyHoverControls) {
    // Calls the motion handler directly and returns the frame counter, so an unchanged number
    // means the motion painted nothing.
    const auto moveTo = [&](int x, int y) {
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->input.onMotion();
        return app->frameCounter;
    };
    // The tab strip's empty right end lights nothing up.
    const Rect& t = app->layout().tabStrip;
    const int tx = t.right() - 3, ty = t.y + t.height / 2;
    // This first move may still repaint for wherever the pointer was before, so its count is
    // thrown away.
    moveTo(tx, ty);
    std::uint64_t frames = moveTo(tx - 1, ty);
    EXPECT_EQ(moveTo(tx, ty), frames);
    // Over the right panel it repaints, and once more when leaving it.
    const std::uint64_t before = app->frameCounter;
    EXPECT_GT(moveTo(app->layout().rightPanel.x + 10, app->layout().rightPanel.y + 10), before);
    const std::uint64_t over = app->frameCounter;
    // Leaving the panel must paint once, or the control lit last would stay lit; the move after
    // that is quiet again.
    EXPECT_GT(moveTo(tx, ty), over);
    const std::uint64_t left = app->frameCounter;
    EXPECT_EQ(moveTo(tx - 1, ty), left);
}

TEST_F(PointerRouting, WheelOnTheRulerDialAndUnderTheNoticePopup) {
    // The dial sits in the ruler's corner, so the ruler has to be on before its rectangle is read.
    if (!app->canvasState.rulerGuides.enabled) app->canvas.toggleDraft(0);
    const Rect dial = app->layout().rulerCorner;
    ASSERT_GT(dial.width, 0);
    const auto unit = app->canvasState.rulerUnit;
    const double zoom = app->canvasState.zoom;
    // X reports the wheel as buttons, 4 for up and 5 for down, so a press alone is one notch. One
    // up and one down must lead back to the same unit, and the zoom must not move with them.
    button(ButtonPress, Button4, dial.x + dial.width / 2, dial.y + dial.height / 2);
    EXPECT_NE(app->canvasState.rulerUnit, unit);
    button(ButtonPress, Button5, dial.x + dial.width / 2, dial.y + dial.height / 2);
    EXPECT_EQ(app->canvasState.rulerUnit, unit);
    EXPECT_EQ(app->canvasState.zoom, zoom);
    const auto [cx, cy] = at(0, 0);
    app->panelsState.noticePopupOpen = true;
    button(ButtonPress, Button4, cx, cy);
    // The open notice swallows the wheel. The same notch with the notice closed zooms by 1.15,
    // which shows that the position was right.
    EXPECT_EQ(app->canvasState.zoom, zoom);
    app->panelsState.noticePopupOpen = false;
    button(ButtonPress, Button4, cx, cy);
    EXPECT_NEAR(app->canvasState.zoom, zoom * 1.15, 1e-12);
}

TEST_F(PointerRouting, LispPackCountsTheLibrary) {
    app->commandLineState.commandText = "LISPPACK";
    app->commands.submitInput();
    EXPECT_EQ(app->statusText, "LISP: 0 bundled/approved; 0 parse-ready, 0 active, 0 unsupported");
    // The library of the GUI state folder: one built-in script, one plain, one protected, one unreadable.
    const std::filesystem::path state = config.path() / "orvaline";
    // The scripts below are written under this folder; if the app looked elsewhere, the counts
    // would fail for the wrong reason.
    ASSERT_EQ(app->commandLineState.lispLibraryRoot, state / "lisp_library");
    config.file("orvaline/lisp_library/wendrell_builtin/walls.lsp", "(defun c:walls () (princ))\n");
    config.file("orvaline/lisp_library/plain.lsp", "(defun c:plain () 1)\n");
    config.file("orvaline/lisp_library/locked.lsp", "AutoCAD PROTECTED LISP file\r\n\x1a");
    config.file("orvaline/lisp_library/broken.lsp", "(defun c:broken (\n");
    // The first scan ever switches built-in scripts on; it already ran at start-up with an empty library.
    app->commands.scanLispLibrary();
    app->commandLineState.commandText = "lisppack now";
    app->commands.submitInput();
    // The built-in and the plain script parse, while the protected one and the one with unclosed
    // parentheses are unsupported: 2 + 2 = 4. The command also accepts lower case and ignores the
    // extra word.
    EXPECT_EQ(app->statusText, "LISP: 4 bundled/approved; 2 parse-ready, 0 active, 2 unsupported");
    // The scan takes this file as the sign that it has run before. Without it the next scan counts
    // as the first: it switches on the built-in script, not the plain one, and writes the file
    // again.
    std::filesystem::remove(state / "wendrell_lisp_k_registered.state");
    app->commands.scanLispLibrary();
    EXPECT_TRUE(std::filesystem::exists(state / "wendrell_lisp_k_registered.state"));
    app->commandLineState.commandText = "LISPPACK";
    app->commands.submitInput();
    EXPECT_EQ(app->statusText, "LISP: 4 bundled/approved; 2 parse-ready, 1 active, 2 unsupported");
}

TEST_F(PointerRouting, WheelScrollsTheLayerList) {
    // Sixty layers, meant to be more than the panel can show, so that there is something to
    // scroll.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(app->document.layers.create("L" + std::to_string(i)));
    const Rect& p = app->layout().rightPanel;
    const int visible = ui::layerRowsVisible(p, app->paintState.metrics.scale);
    ASSERT_GT(visible, 0);
    // Asked from the row builder, so that the test does not depend on how many rows it makes for
    // the layers.
    const int total = static_cast<int>(ui::makeLayerPanelRows(app->document.layers).size());
    const ui::RightPanelGeometry g = app->panelsState.rightPanelHits;
    button(ButtonPress, Button1, g.tabs[1].x + 2, g.tabs[1].y + 2);
    ASSERT_EQ(app->panelsState.rightPanelPage, 2);
    // Hit rows exist just for what is visible, so their count is the smaller of the two numbers.
    ASSERT_EQ(static_cast<int>(app->panelsState.layerHits.size()), std::min(visible, total)) << total;
    const double zoom = app->canvasState.zoom;
    button(ButtonPress, Button5, p.x + 20, p.y + p.height / 2);
    // One notch moves the list by three rows, and the hit rows must follow, or clicks would reach
    // the wrong layer.
    EXPECT_EQ(app->panelsState.layerListFirst, 3);
    EXPECT_EQ(app->panelsState.layerHits.front().layerId, ui::makeLayerPanelRows(app->document.layers)[3].layerId);
    // Forty more notches ask for 120 rows, far past the end, to show that the list stops with its
    // last row in view.
    for (int i = 0; i < 40; ++i) button(ButtonPress, Button5, p.x + 20, p.y + p.height / 2);
    EXPECT_EQ(app->panelsState.layerListFirst, std::max(0, total - visible));
    button(ButtonPress, Button4, p.x + 20, p.y + p.height / 2);
    EXPECT_EQ(app->panelsState.layerListFirst, std::max(0, total - visible - 3));
    EXPECT_EQ(app->canvasState.zoom, zoom);
}

TEST_F(PointerRouting, PlotWordsAndTransition) {
    struct Case {
        const char* line;
        const char* status;
    };
    // The lines share one state and run in order: a bare word flips its setting, an argument sets
    // it, and a wrong one gives the usage and changes nothing. Both settings end up on, which the
    // status check after the loop relies on.
    for (const Case& c : {
             Case{"PLOTSTATUS",
                  "Plot A3 LANDSCAPE · AUTO FIT · fixed 1:100.000000 · boundary preview ON · no "
                  "selected print boundary"},
             Case{"PLOTSTATUS x", "PLOTSTATUS takes no arguments"},
             Case{"plotautoreduce", "Plot auto fit OFF"},
             Case{"PLOTAUTOREDUCE yes", "Plot auto fit ON"},
             Case{"PLOTAUTOREDUCE maybe", "PLOTAUTOREDUCE [ON|OFF]"},
             Case{"PLOTBOUNDARY", "Print boundary preview OFF"},
             Case{"PLOTBOUNDARY 1", "Print boundary preview ON"},
             Case{"PLOTBOUNDARY ON OFF", "PLOTBOUNDARY [ON|OFF]"},
         }) {
        app->commandLineState.commandText = c.line;
        app->commands.submitInput();
        EXPECT_EQ(app->statusText, c.status) << c.line;
    }
    // A box 40000 wide is 800 at 1:50 and 400 at 1:100. The status names 1:100 as the smallest
    // fit, yet the fixed scale stays in effect at 1:50.
    app->printState.printRegion.bounds = ov::Aabb2{0, 0, 40000, 10000};
    app->printState.printRegion.placed = true;
    app->printState.printSetup.fixedScale = true;
    app->printState.printSetup.scaleDenominator = 50;
    app->commandLineState.commandText = "PLOTSTATUS";
    app->commands.submitInput();
    EXPECT_EQ(app->statusText,
              "Plot A3 LANDSCAPE · FIXED · fixed 1:50.000000 · boundary preview ON · effective "
              "1:50.000000 · fit minimum 1:100.000000");

    // A document transition during a layer rename cancels it.
    const std::uint32_t doors = *app->document.layers.create("DOORS");
    app->panelsState.rightPanelPage = 2;
    app->panels.rebuildLayerHits();
    for (const ov::app::PanelsState::LayerHitRow& r : app->panelsState.layerHits)
        if (r.layerId == doors) renameOver(r);
    ASSERT_EQ(app->panelsState.layerRenameId, doors);
    typeText("partial");
    app->prepareDocumentTransition();
    EXPECT_EQ(app->statusText, "Layer rename cancelled");
    EXPECT_EQ(app->panelsState.layerRenameId, 0u);
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    // The half-typed text was dropped with the rename and did not reach the layer.
    EXPECT_EQ(app->document.layers.get(doors)->name, "DOORS");
}

}  // namespace
}  // namespace ov::app_test
