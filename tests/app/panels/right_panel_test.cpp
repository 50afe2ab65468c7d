// The right panel as painted: where its tabs, page rows and layer rows lie, what the pixels show for each
// layer state and for the colour picker, and that a press lands on what the frame painted (the layer rules
// and undo labels with it).

#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/theme.h"
#include "app/panels/panel_rows.h"
#include "app/panels/right_panel.h"
#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

namespace ui = ov::ui_common;

TEST(PanelGeometry, TabsRowsAndLayerRowsAtScaleOne) {
    const Rect panel{1000, 58, 280, 426};
    const ui::RightPanelGeometry g = ui::rightPanelGeometry(panel, 1.0f);
    // Inner edges 16 in from each side; six tabs of (248 / 6) = 41, the last one takes the remaining 43.
    EXPECT_EQ(g.left, 1016);
    EXPECT_EQ(g.right, 1264);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.tabs[i], (Rect{1016 + 41 * i, 66, 41, 28})) << i;
    EXPECT_EQ(g.tabs[5], (Rect{1221, 66, 43, 28}));
    EXPECT_EQ(g.contentTop, 110);

    // Rows by their top below the first content row, with each page's own pitches.
    struct Row {
        const char* name;
        Rect rect;
        int top, height;
    };
    for (const Row& r :
         {Row{"grid visible", g.gridSwitch, 0, 30}, Row{"grid snap", g.gridSnapSwitch, 40, 30},
          Row{"spacing -", g.spacing.minus, 84, 28}, Row{"angle +", g.angle.plus, 124, 28},
          Row{"major", g.major.value, 168, 28}, Row{"reset", g.planeReset, 212, 30},
          Row{"height -", g.height.minus, 42, 28}, Row{"line +", g.lineSpacing.plus, 162, 28},
          Row{"TEXT", g.textButton, 210, 34}, Row{"loader", g.busySwitch, 84, 32},
          Row{"shortcuts", g.browserSwitch, 126, 34}, Row{"DIMSTYLE", g.dimStyleButton, 168, 34},
          Row{"precision", g.precision.value, 284, 28}, Row{"selection", g.properties[3].value, 120, 28}}) {
        EXPECT_EQ(r.rect.y, 110 + r.top) << r.name;
        EXPECT_EQ(r.rect.height, r.height) << r.name;
    }
    // A stepper: "-" at L + 82, "+" against the right edge, the value box between them 3 in from each.
    EXPECT_EQ(g.spacing.minus, (Rect{1098, 194, 28, 28}));
    EXPECT_EQ(g.spacing.plus, (Rect{1236, 194, 28, 28}));
    EXPECT_EQ(g.spacing.value, (Rect{1129, 194, 104, 28}));
    EXPECT_EQ(g.textButton, (Rect{1016, 320, 120, 34}));
    EXPECT_EQ(g.mtextButton, (Rect{1144, 320, 120, 34}));
    EXPECT_EQ(g.properties[0].value, (Rect{1104, 110, 160, 28}));

    // Ten rows of 32 fit between 88 below the top and 8 above the bottom.
    EXPECT_EQ(ui::layerRowsVisible(panel, 1.0f), 10);
    const ui::LayerRowRects row = ui::layerRowRects(panel, 1.0f, 2);
    EXPECT_EQ(row.row, (Rect{1008, 210, 264, 30}));
    EXPECT_EQ(row.on, (Rect{1016, 216, 20, 20}));
    EXPECT_EQ(row.freeze.x, 1040);
    EXPECT_EQ(row.lock.x, 1064);
    EXPECT_EQ(row.color.x, 1088);
    EXPECT_EQ(row.plot, (Rect{1244, 216, 20, 20}));
    EXPECT_EQ(row.name, (Rect{1114, 210, 126, 30}));

    // Scale 1.5: lengths round on their own, halves away from zero.
    const ui::RightPanelGeometry big = ui::rightPanelGeometry(Rect{0, 0, 420, 900}, 1.5f);
    EXPECT_EQ(big.left, 24);
    EXPECT_EQ(big.tabs[0], (Rect{24, 12, 62, 42}));
    EXPECT_EQ(ui::layerRowRects(Rect{0, 0, 420, 900}, 1.5f, 0).on, (Rect{24, 132 + 24 - 15, 30, 30}));
    // Too narrow for six tabs: each is one pixel wide and the last keeps the rest.
    const ui::RightPanelGeometry narrow = ui::rightPanelGeometry(Rect{0, 0, 40, 100}, 1.0f);
    EXPECT_EQ(narrow.tabs[1], (Rect{17, 8, 1, 28}));
    EXPECT_EQ(narrow.tabs[5].width, 3);
    EXPECT_EQ(ui::layerRowsVisible(Rect{0, 0, 280, 90}, 1.0f), 0);
}

class PanelRight : public AppOnXvfb {
protected:
    const ui::RightPanelGeometry& painted() {
        app->draw(true);
        return app->panelsState.rightPanelHits;
    }
    void click(const Rect& r, unsigned state = 0) { clickAt(r.x + r.width / 2, r.y + r.height / 2, state); }
    void clickAt(int x, int y, unsigned state = 0) {
        button(ButtonPress, Button1, x, y, state);
        button(ButtonRelease, Button1, x, y, state);
    }
    void openLayers() {
        click(painted().tabs[1]);
        ASSERT_EQ(app->panelsState.rightPanelPage, 2);
    }
    const ov::app::PanelsState::LayerHitRow& rowOf(std::uint32_t id) {
        app->draw(true);
        for (const ov::app::PanelsState::LayerHitRow& r : app->panelsState.layerHits)
            if (r.layerId == id) return r;
        ADD_FAILURE() << "no row for layer " << id;
        return app->panelsState.layerHits.front();
    }
    std::size_t steps() const { return app->sessions.activeJournal()->checkpoints.size(); }
    std::string lastLabel() const { return app->sessions.activeJournal()->checkpoints.back().label; }
    // Whether any pixel of the rectangle has exactly this colour.
    bool shows(const Rect& r, std::uint32_t rgb) {
        const Snapshot s = grab(*app, r);
        return std::find(s.rgb.begin(), s.rgb.end(), rgb) != s.rgb.end();
    }
};

TEST_F(PanelRight, EachTabShowsItsPageAndTheTabUnderThePressWins) {
    const Rect panel = app->layout().rightPanel;
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    const std::array<int, 6> pages{0, 2, 3, 4, 5, 6};
    for (std::size_t i = 0; i < 6; ++i) {
        const Rect tab = painted().tabs[i];
        click(tab);
        EXPECT_EQ(app->panelsState.rightPanelPage, pages[i]) << i;
        // The active tab's accent underline, three pixels high at 36 below the panel's top.
        app->draw(true);
        EXPECT_EQ(probe(*app, tab.x + tab.width / 2, panel.y + 37), accent) << i;
        if (i > 0) {
            EXPECT_NE(probe(*app, painted().tabs[i - 1].x + 10, panel.y + 37), accent) << i;
        }
    }
    // On the shared edge the right-hand tab takes the press; just above the strip the control margin still hits.
    const ui::RightPanelGeometry g = painted();
    clickAt(g.tabs[2].x, g.tabs[2].y + 5);
    EXPECT_EQ(app->panelsState.rightPanelPage, 3);
    clickAt(g.tabs[1].x + 5, g.tabs[1].y - 2);
    EXPECT_EQ(app->panelsState.rightPanelPage, 2);
    // A tab press closes an open colour picker.
    app->panelsState.layerPickerOpen = true;
    click(g.tabs[0]);
    EXPECT_FALSE(app->panelsState.layerPickerOpen);
}

TEST_F(PanelRight, LayerRowsShowEachStateInItsColours) {
    const std::uint32_t off = *app->document.layers.create("OFF");
    const std::uint32_t frozen = *app->document.layers.create("FROZEN");
    const std::uint32_t locked = *app->document.layers.create("LOCKED");
    ASSERT_TRUE(app->document.layers.setOn(off, false));
    ASSERT_TRUE(app->document.layers.setFrozen(frozen, true));
    ASSERT_TRUE(app->document.layers.setLocked(locked, true));
    ASSERT_TRUE(app->document.layers.setPlottable(off, false));
    ASSERT_TRUE(app->document.layers.setColor(locked, 0x2040C0));
    openLayers();
    const std::uint32_t dim = 0x6C7471;
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    const std::uint32_t highlight = rgbOf(*app, app->paintState.highlightPixel);
    const std::uint32_t hover = rgbOf(*app, app->paintState.surfacePixel);
    const std::uint32_t panel = rgbOf(*app, app->paintState.panelPixel);

    // The current layer's row is filled with the hover colour, the others with the panel colour.
    const auto& current = rowOf(0);
    EXPECT_EQ(probe(*app, current.name.right() - 3, current.row.y + current.row.height / 2), hover);
    const auto& other = rowOf(locked);
    EXPECT_EQ(probe(*app, other.name.right() - 3, other.row.y + other.row.height / 2), panel);
    // Switched off: dim visibility and plot glyphs; frozen: the accent snowflake; locked: the highlight lock.
    EXPECT_TRUE(shows(rowOf(off).on, dim));
    EXPECT_TRUE(shows(rowOf(off).plot, dim));
    EXPECT_FALSE(shows(rowOf(locked).on, dim));
    // The switched-off eye is struck through, so it differs in shape, not only in a near colour.
    const auto ink = [&](const Rect& r) {
        const Snapshot shot = grab(*app, r);
        return std::count_if(shot.rgb.begin(), shot.rgb.end(), [&](std::uint32_t c) { return c != panel; });
    };
    EXPECT_GT(ink(rowOf(off).on), ink(rowOf(locked).on) + 4);
    EXPECT_TRUE(shows(rowOf(frozen).freeze, accent));
    EXPECT_TRUE(shows(rowOf(off).freeze, dim));
    EXPECT_TRUE(shows(rowOf(locked).lock, highlight));
    EXPECT_TRUE(shows(rowOf(frozen).lock, dim));
    // The swatch is a disc of the layer's colour.
    const Rect swatch = rowOf(locked).color;
    EXPECT_EQ(probe(*app, swatch.x + swatch.width / 2, swatch.y + swatch.height / 2), 0x2040C0u);
    EXPECT_NE(probe(*app, swatch.x + 1, swatch.y + 1), 0x2040C0u);

    // A running rename shows the typed text in a soft-accent field.
    app->pointerInside = true;
    app->lastPointerX = other.name.x + 20;
    app->lastPointerY = other.name.y + 5;
    press(XK_F2);
    ASSERT_EQ(app->panelsState.layerRenameId, locked);
    const std::uint32_t soft = app->paintState.palette[ui::slot(ui::ThemeSlot::AccentSoft)];
    app->lastPointerX = app->lastPointerY = 0;
    EXPECT_TRUE(shows(rowOf(locked).name, soft));
}

TEST_F(PanelRight, LayerRulesAndTheirUndoSteps) {
    const std::uint32_t walls = *app->document.layers.create("WALLS");
    const std::uint32_t doors = *app->document.layers.create("DOORS");
    ASSERT_TRUE(app->sessions.commitIfChanged("setup", nullptr));
    openLayers();
    // The current layer can be neither switched off nor frozen: nothing changes, nothing is recorded.
    std::size_t before = steps();
    click(rowOf(0).on);
    click(rowOf(0).freeze);
    EXPECT_TRUE(app->document.layers.get(0)->on);
    EXPECT_FALSE(app->document.layers.get(0)->frozen);
    EXPECT_EQ(steps(), before);
    // Each icon of another layer flips its flag as one "LAYER properties" step.
    for (const auto& [rect, flag] : std::vector<std::pair<Rect ov::app::PanelsState::LayerHitRow::*, int>>{
             {&ov::app::PanelsState::LayerHitRow::on, 0},
             {&ov::app::PanelsState::LayerHitRow::freeze, 1},
             {&ov::app::PanelsState::LayerHitRow::lock, 2},
             {&ov::app::PanelsState::LayerHitRow::plot, 3}}) {
        before = steps();
        click(rowOf(walls).*rect);
        const ov::LayerRecord layer = *app->document.layers.get(walls);
        const bool flipped[4] = {!layer.on, layer.frozen, layer.locked, !layer.plottable};
        EXPECT_TRUE(flipped[flag]) << flag;
        EXPECT_EQ(steps(), before + 1) << flag;
        EXPECT_EQ(lastLabel(), "LAYER properties");
        click(rowOf(walls).*rect);  // back again
    }
    // A frozen or switched-off layer cannot become current: its row selects but records nothing.
    ASSERT_TRUE(app->document.layers.setFrozen(walls, true));
    ASSERT_TRUE(app->sessions.commitIfChanged("freeze", nullptr));
    before = steps();
    click(rowOf(walls).name);
    EXPECT_EQ(app->document.layers.currentId(), 0u);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(app->statusText, "Layer selected · 0 logical object(s)");
    // Another layer's row makes it current as one step.
    click(rowOf(doors).name);
    EXPECT_EQ(app->document.layers.currentId(), doors);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastLabel(), "LAYER properties");
    // A press on the panel below the rows hits no row.
    const Rect panel = app->layout().rightPanel;
    EXPECT_FALSE(app->panels.handleRightPanelClick(panel.x + panel.width / 2, panel.bottom() - 3));
}

TEST_F(PanelRight, TheWheelPagesFortyLayersTenAtATime) {
    // A window low enough for ten rows.
    app->windowHeight = 600;
    app->rebuildLayout();
    for (int i = 1; i < 40; ++i) ASSERT_TRUE(app->document.layers.create("L" + std::to_string(i)));
    openLayers();
    ASSERT_EQ(app->panelsState.layerHits.size(), 10u);
    const Rect p = app->layout().rightPanel;
    const auto wheel = [&](unsigned b) {
        button(ButtonPress, b, p.x + 40, p.y + p.height / 2);
        app->draw(true);
        return std::make_pair(app->panelsState.layerListFirst, app->panelsState.layerHits.size());
    };
    EXPECT_EQ(wheel(Button5), std::make_pair(3, std::size_t{10}));
    wheel(Button5);
    EXPECT_EQ(wheel(Button5), std::make_pair(9, std::size_t{10}));  // rows 10 to 19
    EXPECT_EQ(app->panelsState.layerHits.front().layerId, ui::makeLayerPanelRows(app->document.layers)[9].layerId);
    for (int i = 0; i < 20; ++i) wheel(Button5);
    EXPECT_EQ(app->panelsState.layerListFirst, 30);  // never past the last ten
    EXPECT_EQ(wheel(Button4).first, 27);
    // Deleting layers never leaves the list scrolled past its end.
    for (int i = 1; i < 36; ++i)
        ASSERT_TRUE(app->document.layers.erase(app->document.layers.find("L" + std::to_string(i)).value()));
    app->draw(true);
    EXPECT_EQ(app->panelsState.layerListFirst, 0);
    EXPECT_EQ(app->panelsState.layerHits.size(), 5u);
}

TEST_F(PanelRight, TheColourPickerPaintsItsRingAndGridAndSetsTheColour) {
    const std::uint32_t walls = *app->document.layers.create("WALLS");
    ASSERT_TRUE(app->document.layers.setColor(walls, 0x000000));
    openLayers();
    click(rowOf(walls).color);
    ASSERT_TRUE(app->panelsState.layerPickerOpen);
    app->draw(true);
    const Rect picker = app->layout().layerPicker;
    const Rect grid = app->layout().layerPickerSquare;
    const double cx = picker.x + picker.width / 2.0, cy = picker.y + picker.height / 2.0;
    const double mid = picker.width / 2 - 8 - 12;  // the middle of the ring at scale 1
    const auto onRing = [&](double degrees) {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        return std::make_pair(static_cast<int>(std::lround(cx + mid * std::cos(a))),
                              static_cast<int>(std::lround(cy - mid * std::sin(a))));
    };
    // Ring segments counter-clockwise from red at the right; the grid runs from white (top left) to black.
    for (const auto& [degrees, rgb] :
         std::vector<std::pair<double, std::uint32_t>>{{5, 0xFF0000}, {125, 0x00FF00}, {245, 0x0000FF}}) {
        const auto [x, y] = onRing(degrees);
        EXPECT_EQ(probe(*app, x, y), rgb) << degrees;
    }
    // (Away from the outline's rounded corners.)
    EXPECT_EQ(probe(*app, grid.x + 6, grid.y + 5), 0xFFFFFFu);
    EXPECT_EQ(probe(*app, grid.x + 6, grid.bottom() - 5), 0x000000u);
    EXPECT_EQ(probe(*app, grid.right() - 6, grid.y + 5), 0xFF0000u);  // the picker's hue, 0 for black

    // The ring keeps a black layer black (value 0): no change, no step.
    const std::size_t before = steps();
    const auto [gx, gy] = onRing(120);
    clickAt(gx, gy);
    EXPECT_NEAR(app->panelsState.layerPickerHue, 120.0, 1.0);
    EXPECT_EQ(app->document.layers.get(walls)->color, 0x000000u);
    EXPECT_EQ(steps(), before);
    // The grid's top-right corner: the hue fully saturated at full value, as one "LAYER color" step.
    clickAt(grid.right(), grid.y);
    EXPECT_EQ(app->document.layers.get(walls)->color, ui::hsvToRgb(app->panelsState.layerPickerHue, 1.0, 1.0));
    EXPECT_EQ(app->statusText, "Layer color updated");
    EXPECT_EQ(lastLabel(), "LAYER color");
    EXPECT_TRUE(app->panelsState.layerPickerOpen);  // it stays open across picks
    // Now the ring turns the hue and keeps the saturation and value.
    const auto [bx, by] = onRing(240);
    clickAt(bx, by);
    EXPECT_EQ(app->document.layers.get(walls)->color, ui::hsvToRgb(app->panelsState.layerPickerHue, 1.0, 1.0));
    EXPECT_NEAR(app->panelsState.layerPickerHue, 240.0, 1.0);
    app->draw(true);
    EXPECT_EQ(probe(*app, grid.right() - 6, grid.y + 5), ui::hsvToRgb(app->panelsState.layerPickerHue, 1.0, 1.0));
    // A press off the ring and the grid closes it.
    clickAt(picker.x + 4, picker.y + 4);
    EXPECT_FALSE(app->panelsState.layerPickerOpen);
}

TEST_F(PanelRight, PageControlsPaintTheirStateAndTakeTheirPresses) {
    click(painted().tabs[2]);
    const std::uint32_t text = rgbOf(*app, app->paintState.textPixel);
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    // A switch that is on is filled with the text colour; off, with the pressed colour. The grid's is on
    // while grid snap keeps the lattice shown with the grid itself off.
    app->canvasState.gridVisible = false;
    app->document.snapMaster = app->document.gridSnap = true;
    const ui::RightPanelGeometry g = painted();
    EXPECT_EQ(probe(*app, g.gridSwitch.x + 6, g.gridSwitch.y + g.gridSwitch.height / 2), text);
    EXPECT_EQ(probe(*app, g.gridSnapSwitch.x + 6, g.gridSnapSwitch.y + g.gridSnapSwitch.height / 2), text);
    click(g.gridSnapSwitch);
    EXPECT_EQ(app->statusText, "GRID SNAP OFF (F9)");
    EXPECT_EQ(lastLabel(), "Drafting toggle");
    EXPECT_EQ(probe(*app, g.gridSwitch.x + 6, g.gridSwitch.y + g.gridSwitch.height / 2), pressed);
    click(g.gridSwitch);
    EXPECT_EQ(app->statusText, "GRID ON");
    EXPECT_EQ(probe(*app, g.gridSwitch.x + 6, g.gridSwitch.y + g.gridSwitch.height / 2), text);
    // The steppers record "Grid properties"; at a spacing of 1 the "-" stays unless the fine grid is on.
    app->interaction.setSnapSpacing(1.0);
    click(g.spacing.minus);
    EXPECT_EQ(app->document.snapSpacing, 1.0);
    // The fine grid of a block being edited.
    app->document.blockEditStack.push_back(1);
    ASSERT_TRUE(app->document.beginExtraGridPrecision());
    app->interaction.setSnapSpacing(1.0);
    for (double expected : {0.5, 0.2, 0.1, 0.05}) {
        click(g.spacing.minus);
        EXPECT_NEAR(app->document.snapSpacing, expected, 1e-12);
    }
    app->document.endExtraGridPrecision();
    app->document.blockEditStack.clear();
    EXPECT_EQ(lastLabel(), "Grid properties");
    click(g.angle.minus);
    EXPECT_NEAR(app->document.workingPlane.rotation, -3.14159265358979323846 / 12, 1e-12);

    // Text page: "Text properties" steps; the two buttons start their commands.
    click(g.tabs[3]);
    click(g.height.plus);
    EXPECT_EQ(app->document.textHeight, 260.0);
    EXPECT_EQ(lastLabel(), "Text properties");
    click(g.width.minus);
    EXPECT_EQ(app->document.mtextWidth, 1790.0);
    click(g.mtextButton);
    EXPECT_EQ(app->runtime.activeCommand, "MTEXT");
    app->runtime.cancel();

    // Options page: the loader switch and DIMSTYLE submitted on the command line.
    click(g.tabs[4]);
    click(g.busySwitch);
    EXPECT_FALSE(app->flowsState.busyIndicatorEnabled);
    EXPECT_EQ(app->statusText, "Rainbow torus loader OFF");
    EXPECT_EQ(probe(*app, g.busySwitch.x + 6, g.busySwitch.y + g.busySwitch.height / 2), pressed);
    click(g.dimStyleButton);
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    EXPECT_NE(app->statusText, "Rainbow torus loader OFF");

    // The properties and solar pages take presses without effect.
    for (std::size_t tab : {std::size_t{0}, std::size_t{5}}) {
        click(g.tabs[tab]);
        const std::string status = app->statusText;
        click(g.gridSwitch);
        EXPECT_EQ(app->statusText, status) << tab;
    }
}

TEST_F(PanelRight, NothingIsPaintedOrHitWhileTheVersionStoreHasTheWindow) {
    app->canvasState.versionStoreMode = true;
    app->panelsState.rightPanelHits = {};
    app->draw(true);
    EXPECT_TRUE(app->panelsState.rightPanelHits.tabs[0].empty());
    const Rect panel = app->layout().rightPanel;
    const int x = panel.x + 30, y = panel.bottom() - 30;
    EXPECT_NE(probe(*app, x, y), rgbOf(*app, app->paintState.panelPixel));
    app->canvasState.versionStoreMode = false;
    app->draw(true);
    EXPECT_EQ(probe(*app, x, y), rgbOf(*app, app->paintState.panelPixel));
}

}  // namespace
}  // namespace ov::app_test
