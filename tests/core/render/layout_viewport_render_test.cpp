// Model space through layout viewports: placed by the model-to-paper map, clipped to the viewport, the
// PAPER layer left out, viewports that are off or unusable skipped and not counted.

#include <gtest/gtest.h>

#include <vector>

#include "core/drawing/layout_viewport.h"
#include "render_test_support.h"

namespace ov::render {
namespace {

using namespace ov::render::testing;

// Leaves flags and clipPolygon at their defaults; tests that need them set them afterwards. Status
// 1 makes the viewport count as on, and the paper height divided by viewHeight gives the scale.
LayoutViewport viewport(std::uint32_t id, Vec2 paperCenter, Vec2 paperSize, Vec2 viewCenter, double viewHeight) {
    LayoutViewport v;
    v.id = id;
    v.status = 1;
    v.paperCenter = paperCenter;
    v.paperSize = paperSize;
    v.viewCenter = viewCenter;
    v.viewHeight = viewHeight;
    return v;
}

class LayoutRenderTest : public ::testing::Test {
protected:
    // Empties the recording first and uses a new renderer, so expectations see one frame only,
    // even if a test draws twice. Read b only after this call.
    SceneRenderStats draw() {
        b.clear();
        CoreSceneRenderer renderer;
        return renderer.renderLayoutViewports(doc, frameOf({0, 0, 400, 300}), b, nativeOptions());
    }
    Document doc;
    RecordingBackend b;
};

TEST_F(LayoutRenderTest, NoViewportsGiveAnEmptyFrame) {
    doc.geometry.addLine({0, 0}, {10, 0}, styleOn(0));
    const SceneRenderStats s = draw();
    EXPECT_EQ(s.layoutViewportsDrawn, 0u);
    // Begin and End are still issued with nothing between them: the model line has no viewport to
    // appear through. The assertion also guards the two index reads below.
    ASSERT_EQ(b.calls.size(), 2u);
    EXPECT_EQ(b.calls[0].kind, Call::Begin);
    EXPECT_EQ(b.calls[1].kind, Call::End);
}

TEST_F(LayoutRenderTest, RectangularViewportPlacesAndClipsModelContent) {
    doc.geometry.addLine({-100, 0}, {100, 0}, styleOn(0));
    const std::uint32_t paper = *doc.layers.create("Paper");
    // At y = 5 this line lies inside the model window, which spans -12.5 to 12.5, so only the
    // layer rule can keep it out.
    doc.geometry.addLine({-100, 5}, {100, 5}, styleOn(paper));
    // Model (0, 0) at paper (100, 100), scale 2 (height 25 shown over 50), window 50 x 50.
    doc.layoutViewports = {viewport(1, {100, 100}, {50, 50}, {0, 0}, 25)};
    const SceneRenderStats s = draw();
    EXPECT_EQ(s.layoutViewportsDrawn, 1u);
    const std::vector<Call> lines = b.of(Call::Line);
    ASSERT_EQ(lines.size(), 1u);  // the PAPER line is never drawn inside a viewport
    // The window's half width of 12.5 model units becomes 25 on paper, so the line is cut at 100 -
    // 25 = 75 and 100 + 25 = 125.
    EXPECT_EQ(lines[0].a, (Vec2{75, 100}));
    EXPECT_EQ(lines[0].b, (Vec2{125, 100}));
}

TEST_F(LayoutRenderTest, PolygonalViewportsClipToTheirPolygon) {
    doc.geometry.addLine({-100, 0}, {100, 0}, styleOn(0));
    // Paper height 50 over view height 50 gives scale 1, so the model line runs along paper y =
    // 100.
    LayoutViewport v = viewport(3, {100, 100}, {50, 50}, {0, 0}, 50);
    v.flags |= layout_viewport_flags::kNonRectangular;
    v.clipPolygon = {{90, 90}, {110, 90}, {100, 120}};  // a triangle on paper
    doc.layoutViewports = {v};
    draw();
    const std::vector<Call> lines = b.of(Call::Line);
    ASSERT_EQ(lines.size(), 1u);
    // At y = 100 the triangle is a third of the way from its base (y = 90) to its tip (y = 120),
    // so its half width has shrunk from 10 to 20/3. Clipping to the rectangle alone would give 75
    // and 125.
    EXPECT_NEAR(lines[0].a.x, 100 - 10.0 * 2 / 3, 1e-9);
    EXPECT_NEAR(lines[0].b.x, 100 + 10.0 * 2 / 3, 1e-9);
}

TEST_F(LayoutRenderTest, ViewportsThatAreOffUnusableOrOutOfViewAreSkipped) {
    // The line passes through the view centre of all five viewports, so one that is wrongly drawn
    // tends to show up as a recorded line as well as in the counter.
    doc.geometry.addLine({-100, 0}, {100, 0}, styleOn(0));
    LayoutViewport statusOff = viewport(1, {100, 100}, {50, 50}, {0, 0}, 50);
    statusOff.status = 0;
    LayoutViewport flaggedOff = viewport(2, {100, 100}, {50, 50}, {0, 0}, 50);
    flaggedOff.flags |= layout_viewport_flags::kOff;
    LayoutViewport broken = viewport(3, {100, 100}, {50, 50}, {0, 0}, 0);  // no model height
    LayoutViewport twoPoints = viewport(4, {100, 100}, {50, 50}, {0, 0}, 50);
    // Two points enclose no area to clip to.
    twoPoints.clipPolygon = {{0, 0}, {1, 1}};
    // Valid in itself, but it covers paper 975 to 1025 on both axes, far outside the 400 x 300
    // frame.
    LayoutViewport away = viewport(5, {1000, 1000}, {50, 50}, {0, 0}, 50);
    doc.layoutViewports = {statusOff, flaggedOff, broken, twoPoints, away};
    EXPECT_EQ(draw().layoutViewportsDrawn, 0u);
    EXPECT_EQ(b.count(Call::Line), 0u);
}

}  // namespace
}  // namespace ov::render
