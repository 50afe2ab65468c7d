// Canvas overlays: the snap marker with its label and leader, the command preview, the window-selection
// rectangle and the crosshair pointer.

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "pixel_probe.h"

namespace ov::app_test {
namespace {

class CanvasOverlay : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->canvasState.viewCenter = {0, 0};
        app->canvasState.zoom = 1.0;
        app->paintState.metrics.scale = 1.0f;
    }
    // A frame, then the snap marker the loop's next idle turn finds and shows.
    void frame() {
        app->draw(false);
        if (app->canvas.resolveDueSnapMarker()) app->draw(true);
    }
    // The pointer at a window pixel, as the motion handler leaves it.
    void pointAt(int x, int y) {
        app->pointerInside = true;
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->interaction.hasLast = false;
    }
};

TEST_F(CanvasOverlay, AnEndpointSnapShowsItsSquareAndLabel) {
    app->document.geometry.addLine({0, 0}, {100, 0}, app->document.currentEntityStyle());
    app->document.gridSnap = false;
    const auto [x, y] = app->canvas.worldToScreen({100, 0});
    pointAt(x + 1, y + 2);  // closer than 3 pixels: no leader
    frame();
    ASSERT_TRUE(app->interaction.last.objectHit.found);
    EXPECT_EQ(app->runtime.cursorPoint, std::optional<Vec2>(Vec2{100, 0}));  // the runtime previews from the snap
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    // G = 5 at UI scale 1: a 10 × 10 square around the snapped pixel.
    EXPECT_EQ(probe(*app, x - 5, y - 3), accent);
    EXPECT_EQ(probe(*app, x + 5, y + 3), accent);
    EXPECT_EQ(probe(*app, x - 3, y - 5), accent);
    // The label box: 46 wide, 21 high, 12 right of and 28 above the snap, with the label in the text colour.
    const Snapshot label = grab(*app, Rect{x + 12, y - 28, 46, 21});
    EXPECT_EQ(label.at(x + 12 + 46 - 4, y - 28 + 4), rgbOf(*app, app->paintState.controlPixel));
    EXPECT_NE(std::count(label.rgb.begin(), label.rgb.end(), rgbOf(*app, app->paintState.textPixel)), 0);
    // Moved further away, the pointer gets a dashed leader to the snap.
    pointAt(x + 6, y + 6);
    frame();
    const Snapshot leader = grab(*app, Rect{x + 3, y + 3, 2, 2});
    EXPECT_NE(std::count(leader.rgb.begin(), leader.rgb.end(), accent), 0);
}

// A change under a resting pointer is shown at once: the frame is not held for the snap search (which takes
// a large drawing's kept offers whole), and the marker follows on the next idle turn.
TEST_F(CanvasOverlay, AFrameAfterAChangeIsNotHeldForTheSnap) {
    app->document.geometry.addLine({0, 0}, {100, 0}, app->document.currentEntityStyle());
    app->document.gridSnap = false;
    const auto [x, y] = app->canvas.worldToScreen({100, 0});
    pointAt(x + 1, y + 2);
    app->draw(false);
    EXPECT_FALSE(app->interaction.hasLast);
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    EXPECT_NE(probe(*app, x - 5, y - 3), accent);
    ASSERT_TRUE(app->canvas.resolveDueSnapMarker());
    app->draw(true);
    EXPECT_TRUE(app->interaction.last.objectHit.found);
    EXPECT_EQ(probe(*app, x - 5, y - 3), accent);
    // Once found, it is not searched again until something changes.
    EXPECT_FALSE(app->canvas.resolveDueSnapMarker());
}

TEST_F(CanvasOverlay, GridSnapShowsADiamondAndNothingOutsideTheCanvas) {
    app->document.snapSpacing = 50;
    const auto [x, y] = app->canvas.worldToScreen({50, 50});
    pointAt(x + 1, y + 1);
    frame();
    ASSERT_TRUE(app->interaction.last.gridHit.found);
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    EXPECT_EQ(probe(*app, x, y - 5), accent);
    EXPECT_EQ(probe(*app, x + 5, y), accent);
    EXPECT_NE(probe(*app, x + 4, y - 4), accent);  // a diamond, not a square
    // The pointer outside the canvas: no marker, the default pointer.
    pointAt(2, 2);
    app->canvas.updateVantrelixCursor();
    EXPECT_FALSE(app->crosshairDefined);
    frame();
    EXPECT_NE(probe(*app, x, y - 5), accent);
}

TEST_F(CanvasOverlay, TheCrosshairFollowsTheCanvas) {
    const Rect c = app->canvas.activeCanvas();
    pointAt(c.x + c.width / 2, c.y + c.height / 2);
    app->canvas.updateVantrelixCursor();
    EXPECT_TRUE(app->crosshairDefined);
    EXPECT_NE(app->crosshairCursor, 0u);
    app->panelsState.displayPanelOpen = true;  // a blocking panel gives the pointer back
    app->canvas.updateVantrelixCursor();
    EXPECT_FALSE(app->crosshairDefined);
}

TEST_F(CanvasOverlay, WindowAndCrossingSelectionRectangles) {
    const Rect c = app->layout().canvas;
    const int x0 = c.x + 200, y0 = c.y + 100;
    app->canvasState.windowSelecting = true;
    app->canvasState.windowSelectStartX = x0;
    app->canvasState.windowSelectStartY = y0;
    app->canvasState.windowSelectCurrentX = x0 + 100;
    app->canvasState.windowSelectCurrentY = y0 + 60;
    frame();
    const Snapshot solid = grab(*app, Rect{x0 + 10, y0, 80, 1});
    EXPECT_EQ(std::count(solid.rgb.begin(), solid.rgb.end(), 0x8BC5AAu), 80);
    app->canvasState.windowSelectCurrentX = x0 - 100;
    frame();
    const Snapshot dashed = grab(*app, Rect{x0 - 90, y0, 80, 1});
    const auto on = std::count(dashed.rgb.begin(), dashed.rgb.end(), 0xD98A62u);
    EXPECT_GT(on, 20);
    EXPECT_LT(on, 70);
}

TEST_F(CanvasOverlay, TheRunningCommandsPreviewFollowsTheCursor) {
    submit("LINE");
    submit("0,0");
    ASSERT_FALSE(app->runtime.activeCommand.empty());
    app->canvasState.resolvedCursor = {80, 80};
    frame();
    const auto [x, y] = app->canvas.worldToScreen({40, 40});
    EXPECT_EQ(probe(*app, x, y), 0x666666u);
}

}  // namespace
}  // namespace ov::app_test
