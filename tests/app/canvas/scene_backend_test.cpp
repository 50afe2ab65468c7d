// The GUI's render backend: primitive colours, polygons, points and widths drawn into the App's back
// buffer, missing sinks, text fallbacks and the trace line of the imported-scene pass.

#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"
#include "linux_scene_backend.h"
#include "pixel_probe.h"

namespace ov::app_test {
namespace {

using ov::render::PrimitiveStyle;

PrimitiveStyle styleOf(std::uint32_t color, bool selected = false, bool locked = false, bool dimmed = false,
                       float weight = 1.0f) {
    PrimitiveStyle s;
    s.color = color;
    s.selected = selected;
    s.locked = locked;
    s.dimmed = dimmed;
    s.lineweightPx = weight;
    return s;
}

TEST(SceneBackendColours, SelectedThenLockedThenDimmed) {
    using ov::linux_ui::primitiveColor;
    // All three flags are set here, so the result shows which one wins; the next line drops the
    // selection to let the locked colour through.
    EXPECT_EQ(primitiveColor(styleOf(0x123456, true, true, true)), 0xFF00FFu);
    EXPECT_EQ(primitiveColor(styleOf(0x123456, false, true, true)), 0xFF8A00u);
    EXPECT_EQ(primitiveColor(styleOf(0xC86432, false, false, true)), 0x8C4623u);  // (70c + 50) / 100
    // The top byte is dropped, leaving plain 24-bit RGB.
    EXPECT_EQ(primitiveColor(styleOf(0xFF123456)), 0x123456u);
}

TEST(SceneBackendSinks, AMissingSinkThrows) {
    // Nothing is bound to this backend, so its sinks are empty std::function objects, and calling
    // one throws.
    ov::linux_ui::LinuxSceneBackend backend;
    ov::render::TextPrimitive text;
    EXPECT_THROW(backend.line({0, 0}, {1, 1}, styleOf(0)), std::bad_function_call);
    // Even an empty polygon reaches the sink: the backend does not filter by point count before
    // the call.
    EXPECT_THROW(backend.fillPolygon({}, styleOf(0)), std::bad_function_call);
    EXPECT_THROW(backend.point({0, 0}, 1, styleOf(0)), std::bad_function_call);
    EXPECT_THROW(backend.text(text, styleOf(0)), std::bad_function_call);
    // Frame calls need no sink; an exception from either would fail the test.
    backend.beginFrame({});
    backend.endFrame();
}

// Binds a backend to the canvas of a running App, over a plain background and a view where one
// world unit is one pixel, so tests can name exact pixels.
class SceneBackend : public AppOnXvfb {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the lines after it use the app.
        AppOnXvfb::SetUp();
        app->canvasState.viewCenter = {0, 0};
        app->canvasState.zoom = 1.0;
        app->painter.fillPlain(app->layout().canvas, app->paintState.canvasPixel);
        ov::linux_ui::bindSceneBackend(backend, app->canvas);
    }
    // Goes through the canvas's own transform, so expected pixels follow the view rather than
    // fixed window positions.
    std::uint32_t at(Vec2 w) {
        const auto [x, y] = app->canvas.worldToScreen(w);
        return probe(*app, x, y);
    }
    ov::linux_ui::LinuxSceneBackend backend;
};

TEST_F(SceneBackend, PolygonsNeedThreePointsAndLinesAtLeastOnePixel) {
    const std::vector<Vec2> two{{-50, -50}, {50, 50}};
    backend.fillPolygon(two, styleOf(0xFF0000));
    // Two points enclose no area, so the background 0x232323 stays.
    EXPECT_EQ(at({0, 0}), 0x232323u);
    const std::vector<Vec2> three{{-50, -50}, {50, -50}, {0, 50}};
    backend.fillPolygon(three, styleOf(0xFF0000, false, false, true));
    // Dimming applies to fills too: (70 * 255 + 50) / 100 = 179, which is 0xB3.
    EXPECT_EQ(at({0, 0}), 0xB30000u);
    backend.line({-100, 80}, {100, 80}, styleOf(0x00FF00, false, false, false, 0.0f));
    // A width of 0 still paints its row, and the rows on both sides stay background, so the line
    // is exactly one pixel thick.
    EXPECT_EQ(at({0, 80}), 0x00FF00u);
    EXPECT_EQ(at({0, 79}), 0x232323u);
    EXPECT_EQ(at({0, 81}), 0x232323u);
    // A point of size 0 still draws a cross of half-length 1.
    backend.point({-80, -80}, 0.0, styleOf(0x0000FF, false, true));
    const auto [x, y] = app->canvas.worldToScreen({-80, -80});
    // The style asks for blue but is locked, so the cross shows the locked colour; two pixels out
    // the background is back.
    EXPECT_EQ(probe(*app, x - 1, y), 0xFF8A00u);
    EXPECT_EQ(probe(*app, x, y - 1), 0xFF8A00u);
    EXPECT_EQ(probe(*app, x - 2, y), 0x232323u);
}

TEST_F(SceneBackend, TextWithoutAnShxFontIsOutlineTextAtItsInsertionPoint) {
    ov::render::TextPrimitive text;
    text.position = {0, 0};
    text.height = 30;
    text.text = "HH";
    text.font = "no-such-font.shx";
    backend.text(text, styleOf(0xFFFFFF));
    const auto [x, y] = app->canvas.worldToScreen({0, 0});
    // The strip reaches from 35 pixels above the insertion point down to its row, enough for text
    // 30 high at zoom 1.
    const Snapshot s = grab(*app, Rect{x, y - 35, 60, 36});
    const Rect ink = inkBox(s, 0x232323);
    ASSERT_FALSE(ink.empty());
    // Ink ending near y means the letters stand on the insertion point rather than hang from it;
    // the tolerances leave room for the font's side bearing and edge pixels.
    EXPECT_NEAR(ink.bottom(), y, 2);
    EXPECT_NEAR(ink.x, x, 4);
}

TEST_F(SceneBackend, TheImportedPassTracesOnlyWhenAsked) {
    // An empty document makes both counts in the trace zero.
    Document doc;
    ::testing::internal::CaptureStderr();
    app->canvas.drawImportedScene(doc);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::setenv("ORVALINE_STARTUP_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    app->canvas.drawImportedScene(doc);
    ::unsetenv("ORVALINE_STARTUP_TRACE");
    // The variable is looked up again on a later pass: the first call was silent, the second
    // traces. It is unset before this check so that it does not reach later tests.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Orvaline CAD] semantic-leaves=0 xref-documents=0\n");
}

}  // namespace
}  // namespace ov::app_test
