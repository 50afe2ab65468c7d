// Frame composition: a frame that changes only the chrome copies the cached scene back instead of
// painting it, except after anything that invalidated it; animation never runs under reduced motion.

#include <gtest/gtest.h>

#include "app_fixture.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::app_test {
namespace {

using Frame = AppOnXvfb;

// The 0xRRGGBB colour of one back-buffer pixel.
std::uint32_t pixelAt(App& app, int x, int y) {
    XImage* image = XGetImage(app.display, app.paintState.backBuffer, x, y, 1, 1, AllPlanes, ZPixmap);
    EXPECT_NE(image, nullptr);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    XColor colour;
    colour.pixel = pixel;
    XQueryColor(app.display, app.colormap, &colour);
    return (static_cast<std::uint32_t>(colour.red >> 8) << 16) | (static_cast<std::uint32_t>(colour.green >> 8) << 8) |
           (colour.blue >> 8);
}

TEST_F(Frame, ReusedFramesSkipTheScenePassesUntilSomethingInvalidatesThem) {
    ASSERT_TRUE(app->sceneCacheValid);
    const std::uint64_t painted = app->scenePaints;
    for (int i = 0; i < 5; ++i) app->draw(true);
    EXPECT_EQ(app->scenePaints, painted);
    app->draw(false);
    EXPECT_EQ(app->scenePaints, painted + 1);

    // A resize frees the targets: the next reusing frame paints the scene in full, at the new size.
    XEvent resize{};
    resize.type = ConfigureNotify;
    resize.xconfigure.display = app->display;
    resize.xconfigure.window = app->window;
    resize.xconfigure.width = 1200;
    resize.xconfigure.height = 700;
    app->dispatch(resize);
    EXPECT_EQ(app->scenePaints, painted + 2);
    EXPECT_EQ(app->paintState.backBufferWidth, 1200);
    app->draw(true);
    EXPECT_EQ(app->scenePaints, painted + 2);

    // A layout rebuild invalidates the scene too.
    app->rebuildLayout();
    app->draw(true);
    EXPECT_EQ(app->scenePaints, painted + 3);
}

TEST_F(Frame, AResizeToNothingKeepsOnePixel) {
    XEvent resize{};
    resize.type = ConfigureNotify;
    resize.xconfigure.display = app->display;
    resize.xconfigure.window = app->window;
    resize.xconfigure.width = 0;
    resize.xconfigure.height = 0;
    app->dispatch(resize);
    EXPECT_EQ(app->windowWidth, 1);
    EXPECT_EQ(app->windowHeight, 1);
    EXPECT_EQ(app->paintState.backBufferWidth, 1);
    EXPECT_EQ(app->paintState.backBufferHeight, 1);
}

TEST_F(Frame, ReducedMotionNeverAnimates) {
    app->paintState.themeTransitionActive = true;
    app->draw(true);
    EXPECT_TRUE(app->animating);
    app->reducedMotion = true;
    app->draw(true);
    EXPECT_FALSE(app->animating);
    EXPECT_TRUE(app->frameReducedMotion);
    app->reducedMotion = false;
    app->paintState.themeTransitionActive = false;
    app->draw(true);
    EXPECT_FALSE(app->animating);
}

TEST_F(Frame, TheSceneShowsCanvasShadowMarginAndDock) {
    const Rect c = app->layout().canvas;
    // Five pixels off the middle, where the snap lattice's axes cross.
    EXPECT_EQ(pixelAt(*app, c.x + c.width / 2 + 5, c.y + c.height / 2 + 5), 0x232323u);
    EXPECT_EQ(pixelAt(*app, 2, c.y + 10), 0xF6F3EBu);               // left margin
    EXPECT_EQ(pixelAt(*app, app->windowWidth / 2, 5), 0xFBF9F4u);   // top dock
    EXPECT_EQ(pixelAt(*app, c.x + 20, c.bottom() + 1), 0xF7F5EFu);  // canvas shadow below the canvas
    // A cached frame repaints exactly the same pixels.
    app->draw(true);
    EXPECT_EQ(pixelAt(*app, c.x + c.width / 2 + 5, c.y + c.height / 2 + 5), 0x232323u);
}

TEST_F(Frame, TheBlockBeingEditedIsFramed) {
    Document& doc = app->document;
    const auto lineId = doc.geometry.addLine({0, 0}, {10, 10}, doc.currentEntityStyle());
    const auto def = doc.blocks.define("B", std::vector<std::uint64_t>{lineId}, doc.geometry, -1.0f);
    const auto instance = doc.blocks.instantiate(def, AffineFunction2D{{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.blockEditStack = {instance};
    app->canvasState.viewCenter = {5, 5};
    app->canvasState.zoom = 20.0;  // the 10-unit box spans 200 pixels around the canvas centre
    app->draw(false);
    const auto [leftX, midY] = app->canvas.worldToScreen({0, 5});
    const auto [centreX, centreY] = app->canvas.worldToScreen({5, 5});
    EXPECT_EQ(centreX - leftX, 100);
    EXPECT_EQ(pixelAt(*app, leftX, midY), 0x3C9B7Du);  // the inner stroke on the left edge
    // The block's own line runs through the centre; beside it the canvas shows.
    EXPECT_EQ(pixelAt(*app, centreX, centreY), 0xFFFFFFu);
    const auto [offX, offY] = app->canvas.worldToScreen({7, 3});
    EXPECT_EQ(pixelAt(*app, offX, offY), 0x232323u);
}

TEST_F(Frame, WindowPropertiesReadAtMost64Items) {
    const Atom cardinal = XInternAtom(app->display, "CARDINAL", False);
    EXPECT_EQ(app->windowProperty(app->window, "_NET_WM_ICON", cardinal).size(), 64u);
    EXPECT_EQ(app->windowProperty(app->window, "_NET_WM_PID", cardinal).size(), 1u);
    EXPECT_TRUE(app->windowProperty(app->window, "_NET_WM_PID", XInternAtom(app->display, "ATOM", False)).empty());
    EXPECT_TRUE(app->windowProperty(app->window, "_ORVALINE_NO_SUCH_PROPERTY_NAME", cardinal).empty());
}

}  // namespace
}  // namespace ov::app_test
