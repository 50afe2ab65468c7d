// Rendering into an in-memory cairo image: every entity kind, block leaves, a dimmed reference, a layout
// viewport's clip and each imported leaf kind, checked at pixels computed from the frame's own map.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/drawing/xref_domain.h"
#include "core/render/cairo_cad_text.h"
#include "core/render/cairo_image_backend.h"
#include "render_test_support.h"

namespace ov::render {
namespace {

using namespace ov::render::testing;

constexpr std::uint32_t kBlack = 0x000000;

// Cairo and fontconfig keep the fonts opened for text in process-wide caches; released at exit so that leak
// checkers see only our own allocations.
class CairoCaches : public ::testing::Environment {
public:
    void TearDown() override {
        render::forgetCadFonts();  // the CAD text painter's fonts first: they hold cairo's
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto* const kCairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

// World 400 x 300 at one world unit per pixel; every stroke 3 pixels wide (pens of 0.8 mm).
class CairoPixelTest : public ::testing::Test {
protected:
    CairoPixelTest() : image(400, 300, {kBlack, 1.0, false}) {
        for (PlotStyleEntry& pen : doc.plotStyles.entries) pen.lineweightMm = 0.8;
        frame = frameOf({0, 0, 400, 300}, 1.0);
    }

    // The pixel under a world point, from the frame alone.
    std::uint32_t at(Vec2 w) const {
        const int x = static_cast<int>(std::floor((w.x - frame.visibleWorld.minX) / frame.worldPerPixel));
        const int y = static_cast<int>(std::floor((frame.visibleWorld.maxY - w.y) / frame.worldPerPixel));
        return image.pixel(x, y);
    }
    // Whether any pixel within `r` pixels of the point has the colour.
    bool near(Vec2 w, std::uint32_t color, int r = 1) const {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (at(w + Vec2{static_cast<double>(dx), static_cast<double>(dy)}) == color) return true;
        return false;
    }
    int inked(Aabb2 box) const {
        int n = 0;
        for (double y = box.minY + 0.5; y < box.maxY; y += 1)
            for (double x = box.minX + 0.5; x < box.maxX; x += 1) n += at({x, y}) != kBlack;
        return n;
    }
    SceneRenderStats draw(bool layouts = false) {
        SceneRenderOptions o = nativeOptions();
        CoreSceneRenderer renderer;
        return layouts ? renderer.renderLayoutViewports(doc, frame, image, o) : renderer.render(doc, frame, image, o);
    }

    Document doc;
    FrameInfo frame;
    CairoImageBackend image;
};

TEST_F(CairoPixelTest, EveryNativeKind) {
    doc.geometry.addLine({20, 280}, {120, 280}, styleOn(0, 0xFF0000));
    const std::vector<PolylineVertex> arc{{{150, 250}, 1.0, 6, 6}, {{250, 250}, 0, 6, 6}};
    doc.geometry.addPolyline(arc, false, styleOn(0, 0x00FF00));
    SplineData spline;
    spline.degree = 2;
    spline.controlPoints = {{20, 150}, {70, 200}, {120, 150}};
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 1, 1};
    doc.geometry.addSpline(spline, styleOn(0, 0x0000FF));
    SurfaceAppearance hatch;
    hatch.kind = 4;
    HatchPatternLineDef family;
    family.origin = {0, 5};
    family.offset = {0, 10};
    hatch.patternLines = {family};
    doc.geometry.addSurface({{{150, 100}, {250, 100}, {250, 180}, {150, 180}}}, styleOn(0, 0xFFFF00), hatch);
    doc.geometry.addPoint({300, 280}, styleOn(0, 0x00FFFF));
    doc.dimTextHeight = 10;
    doc.dimArrowSize = 8;
    doc.dimExtOffset = 3;
    doc.dimExtOverrun = 5;
    doc.geometry.addDimension({280, 200}, {380, 200}, {280, 240}, styleOn(0, 0x8080FF));
    doc.geometry.addText({290, 40}, "WWW", 30, 0, styleOn(0, 0xFFFFFF), "DejaVu Sans");
    const SceneRenderStats s = draw();
    EXPECT_EQ(s.nativeDrawn, 7u);

    EXPECT_EQ(at({70, 280}), 0xFF0000u);
    EXPECT_EQ(at({70, 284}), kBlack);
    // The wide semicircle: its lowest point lies on the band, its centre does not.
    EXPECT_EQ(at({200, 200.5}), 0x00FF00u);
    EXPECT_EQ(at({200, 203}), 0x00FF00u);  // 6 wide
    EXPECT_EQ(at({200, 250}), kBlack);
    // The quadratic spline's apex is its control polygon's midpoint average.
    EXPECT_TRUE(near({70, 175}, 0x0000FF));
    EXPECT_EQ(at({70, 180}), kBlack);
    // Surface outline and hatch lines at y = 5 + 10k.
    EXPECT_EQ(at({150, 140}), 0xFFFF00u);
    EXPECT_EQ(at({200, 135}), 0xFFFF00u);
    EXPECT_EQ(at({200, 140}), kBlack);
    EXPECT_EQ(at({300, 280}), 0x00FFFFu);
    // The dimension: extension lines from 3 above the measured points to 5 beyond the dimension line at 240,
    // arrowheads pointing at the extension lines, the measured text above the line.
    EXPECT_EQ(at({330, 200}), kBlack);
    EXPECT_EQ(at({280, 201}), kBlack);
    EXPECT_EQ(at({280, 220}), 0x8080FFu);
    EXPECT_EQ(at({380, 244}), 0x8080FFu);
    EXPECT_EQ(at({330, 240}), 0x8080FFu);
    EXPECT_EQ(at({285, 241}), 0x8080FFu);
    EXPECT_EQ(at({330, 220}), kBlack);
    EXPECT_GT(inked({290, 40, 370, 70}), 50);  // the glyphs, above the baseline
    EXPECT_EQ(inked({290, 0, 370, 35}), 0);
}

TEST_F(CairoPixelTest, MarksSelectedLockedAndDimmed) {
    const std::uint64_t selected = doc.geometry.addLine({20, 280}, {120, 280}, styleOn(0, 0x123456));
    doc.selectedEntities = {selected};
    EntityStyle locked = styleOn(0, 0x123456);
    locked.flags |= style_flags::kLocked;
    doc.geometry.addLine({20, 250}, {120, 250}, locked);
    EntityStyle dimmed = styleOn(0, 0xC86432);
    dimmed.flags |= style_flags::kDimmed;
    doc.geometry.addLine({20, 220}, {120, 220}, dimmed);
    draw();
    EXPECT_EQ(at({70, 280}), 0xFF00FFu);
    EXPECT_EQ(at({70, 250}), 0xFF8A00u);
    EXPECT_EQ(at({70, 220}), 0x8C4623u);  // (c * 70 + 50) / 100 per channel
}

TEST_F(CairoPixelTest, BlockLeavesAndAReferenceAtSeventyPercent) {
    EntityStyle member = styleOn(0, 0x00FF00);
    member.flags |= style_flags::kComponentOnly;
    const std::vector<std::uint64_t> ents{doc.geometry.addLine({0, 0}, {50, 0}, member)};
    const std::uint32_t def = doc.blocks.define("B", ents, doc.geometry, -1.0f);
    doc.blocks.instantiate(def, {{20, 200}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.blocks.instantiate(def, {{300, 100}, {0, 1}, {-1, 0}}, 0, 0, "");  // turned upright

    auto registry = std::make_shared<XrefRegistry>();
    auto child = std::make_shared<Document>();
    for (PlotStyleEntry& pen : child->plotStyles.entries) pen.lineweightMm = 0.8;
    child->geometry.addLine({0, 0}, {80, 0}, styleOn(0, 0xC80000));
    XrefPlacementEdge edge;
    edge.childAssetId = registry->registerLoaded("/orv-nowhere/child.dwg", child, 1);
    edge.transform = {{100, 50}, {1, 0}, {0, 1}};
    registry->graph.add(edge);
    doc.xrefOwnerRegistry = registry;

    const SceneRenderStats s = draw();
    EXPECT_EQ(s.blockLeavesDrawn, 2u);
    EXPECT_EQ(s.xrefDocuments, 1u);
    EXPECT_EQ(at({45, 200}), 0x00FF00u);
    EXPECT_EQ(at({300, 125}), 0x00FF00u);
    EXPECT_EQ(at({325, 100}), kBlack);
    EXPECT_EQ(at({140, 50}), 0x8C0000u);  // 0xC8 at 70 %: (200 * 70 + 50) / 100 = 140
}

TEST_F(CairoPixelTest, LayoutViewportClipsItsContent) {
    doc.geometry.addLine({-300, 0}, {300, 0}, styleOn(0, 0xFF0000));
    LayoutViewport v;
    v.id = 1;
    v.status = 1;
    v.paperCenter = {200, 150};
    v.paperSize = {100, 60};
    v.viewHeight = 60;
    doc.layoutViewports = {v};
    EXPECT_EQ(draw(true).layoutViewportsDrawn, 1u);
    EXPECT_EQ(at({200, 150}), 0xFF0000u);
    EXPECT_EQ(at({245, 150}), 0xFF0000u);
    EXPECT_EQ(at({260, 150}), kBlack);
    EXPECT_EQ(at({140, 150}), kBlack);
}

TEST_F(CairoPixelTest, EveryImportedLeafKind) {
    ov::testing::StagedDrawing d;
    using ov::testing::Look;
    d.line({20, 280}, {120, 280}, Look::colored(0xFF0000));
    d.point({300, 280}, Look::colored(0x00FFFF));
    d.polyline({{20, 200}, {120, 200}, {120, 240}}, false, Look::colored(0x00FF00));
    d.circle({200, 220}, 30, Look::colored(0x0000FF));
    d[d.text({290, 40}, "WWW", 30, Look::colored(0xFFFFFF))].fontName = "DejaVu Sans";
    DwgStagedHatchLine family;
    family.origin = {0, 5};
    family.offset = {0, 10};
    d.hatch({{{150, 100}, {250, 100}, {250, 160}, {150, 160}}}, false, Look::colored(0xFFFF00), {family});
    doc.semanticStore = d.store();
    EXPECT_EQ(draw().semanticLeaves, 6u);

    EXPECT_EQ(at({70, 280}), 0xFF0000u);
    EXPECT_EQ(at({300, 280}), 0x00FFFFu);
    EXPECT_EQ(at({70, 200}), 0x00FF00u);
    EXPECT_EQ(at({120, 220}), 0x00FF00u);
    EXPECT_EQ(at({70, 220}), kBlack);  // open polyline: no closing segment
    EXPECT_EQ(at({230, 220}), 0x0000FFu);
    EXPECT_EQ(at({200, 250}), 0x0000FFu);
    EXPECT_EQ(at({200, 220}), kBlack);
    EXPECT_GT(inked({290, 40, 370, 70}), 50);
    EXPECT_EQ(at({150, 130}), 0xFFFF00u);
    EXPECT_EQ(at({200, 125}), 0xFFFF00u);
    EXPECT_EQ(at({200, 130}), kBlack);
}

}  // namespace
}  // namespace ov::render
