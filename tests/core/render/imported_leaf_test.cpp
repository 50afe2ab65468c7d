// Imported leaves: size and visibility culling, selection, arc sampling by projected size, polylines,
// texts under placements, linetype dots, hatches, leaf clips, and broken numbers from imported data.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "core/drawing/xref_domain.h"
#include "render_test_support.h"

namespace ov::render {
namespace {

using namespace ov::render::testing;

constexpr double kPi = std::numbers::pi;

using ov::testing::Look;
using ov::testing::StagedDrawing;

class ImportedLeafTest : public ::testing::Test {
protected:
    SceneRenderStats draw(double wpp = 1.0, double minPixels = 2.0, Aabb2 view = {-1000, -1000, 1000, 1000}) {
        b.clear();
        SceneRenderOptions o;
        o.minPixelExtent = minPixels;
        CoreSceneRenderer renderer;
        return renderer.render(doc, frameOf(view, wpp), b, o);
    }
    void show(const StagedDrawing& d) {
        doc.semanticStore = d.store();
        ASSERT_TRUE(doc.semanticStore);
    }
    Document doc;
    RecordingBackend b;
};

TEST_F(ImportedLeafTest, PointsAreNeverTooSmall) {
    StagedDrawing d;
    d.point({3, 3});
    show(d);
    EXPECT_EQ(draw(1.0, 2.0).semanticLeaves, 1u);
    ASSERT_EQ(b.count(Call::Point), 1u);
    EXPECT_EQ(b.of(Call::Point)[0].size, 3.0);
}

TEST_F(ImportedLeafTest, ArcsTakeAboutOneSegmentPerTwoPixels) {
    struct Case {
        double sweep;
        double wpp;
        std::size_t segments;
    };
    for (const Case& c : std::vector<Case>{{kPi / 2, 1.0, 8}, {kPi / 2, 0.01, 786}, {2 * kPi, 0.001, 4096}}) {
        StagedDrawing d;
        d.arc({0, 0}, 10, 0, c.sweep);
        show(d);
        draw(c.wpp, 2.0, {-20, -20, 20, 20});
        const std::vector<Call> lines = b.of(Call::Line);
        ASSERT_EQ(lines.size(), c.segments) << c.wpp;
        EXPECT_NEAR(lines.front().a.x, 10, 1e-9);
        EXPECT_NEAR(lines.back().b.x, 10 * std::cos(c.sweep), 1e-9);
        EXPECT_NEAR(lines.back().b.y, 10 * std::sin(c.sweep), 1e-9);
    }
}

TEST_F(ImportedLeafTest, BrokenNumbersDrawNothing) {
    // Members without a box of their own are visited whatever the window; the anchor point gives the block a box.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    StagedDrawing d;
    const std::int32_t broken = d.block("BROKEN");
    const Look in(broken);
    d.point({0, 0}, in);
    d.arc({0, 0}, nan, 0, 1, in);
    d.arc({0, 0}, inf, 0, 1, in);
    d.arc({0, 0}, 10, 0, inf, in);
    d.arc({0, 0}, 10, nan, 1, in);
    d.text({0, 0}, "T", nan, in);
    d.insert(broken, {0, 0});
    show(d);
    const SceneRenderStats s = draw(1.0, 0.0);
    EXPECT_EQ(s.semanticLeaves, 6u);  // culled by nothing, counted, drawn as nothing (the anchor as its point)
    EXPECT_TRUE(b.of(Call::Line).empty());
    EXPECT_EQ(b.count(Call::Text), 0u);
    EXPECT_EQ(b.count(Call::Point), 1u);
}

TEST_F(ImportedLeafTest, PolylinesTextsAndDots) {
    StagedDrawing two;
    two.polyline({{0, 0}, {10, 0}}, true);
    show(two);
    draw();
    EXPECT_EQ(b.count(Call::Line), 1u);  // a closed polyline of two points: one segment

    // Texts of one block placed at (5, 5) three times as large: a paragraph text of no font of its own (its
    // staged width is a width factor), an empty attribute definition in "Mono" shown with its reference's value,
    // and an empty text, which draws nothing.
    StagedDrawing texts;
    const std::int32_t block = texts.block("TEXTS");
    texts.text({0, 0}, "ABC", 2.0, {block}, kPi / 2, 20.0, true);
    texts[texts.attributeDefinition(block, "V", "", {0, 0}, 2.0)].fontName = "Mono";
    texts[texts.text({0, 0}, "", 2.0, {block})].fontName = "Mono";
    texts.attribute(texts.insert(block, {5, 5}, {}, 3), "V", "VALUE");
    show(texts);
    draw();
    const std::vector<Call> shown = b.of(Call::Text);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].a, (Vec2{5, 5}));
    EXPECT_NEAR(shown[0].height, 6.0, 1e-12);
    EXPECT_EQ(shown[0].width, 0.0);
    EXPECT_EQ(shown[0].alignment.widthFactor, 20.0f);
    EXPECT_EQ(shown[0].alignment.vertical, text_align::kTop);  // a staged paragraph hangs from its top left
    EXPECT_NEAR(shown[0].lineSpacing, 5.0 / 3.0, 1e-12);
    EXPECT_NEAR(shown[0].rotation, kPi / 2, 1e-12);
    EXPECT_TRUE(shown[0].paragraph);
    EXPECT_EQ(shown[0].font, doc.textFont);  // no font of its own
    EXPECT_EQ(shown[1].text, "VALUE");
    EXPECT_EQ(shown[1].font, "Mono");

    StagedDrawing dots;
    const std::size_t dotted = dots.line({0, 0}, {100, 0}, Look::colored(0x112233));
    dots[dotted].linetypeByLayer = false;
    dots[dotted].linetype = 7;  // DOT
    show(dots);
    draw();
    ASSERT_GT(b.count(Call::Point), 0u);
    EXPECT_FLOAT_EQ(static_cast<float>(b.of(Call::Point)[0].size), 1.15f);  // the stroke width itself
}

TEST_F(ImportedLeafTest, SelectionLightsUpOnlyOutsideReferences) {
    StagedDrawing d;
    const std::int32_t block = d.block("B");
    d.line({0, 0}, {10, 0}, {block});
    const std::size_t place = d.insert(block, {0, 0});
    show(d);
    DwgSemanticSelectionRef ref;
    ref.semanticId = 1;
    ref.selectionKey = dwgInstanceKey(0, place, 0, 0);
    doc.selectedImported = {ref};
    draw();
    ASSERT_EQ(b.count(Call::Line), 1u);
    EXPECT_TRUE(b.of(Call::Line)[0].style.selected);
    EXPECT_FLOAT_EQ(b.of(Call::Line)[0].style.lineweightPx, 2.2f);

    // The same drawing as a reference of a host: dimmed, never selected.
    auto registry = std::make_shared<XrefRegistry>();
    auto child = std::make_shared<Document>(doc);
    const std::uint64_t id = registry->registerLoaded("/orv-nowhere/child.dwg", child, 1);
    Document host;
    host.xrefOwnerRegistry = registry;
    XrefPlacementEdge edge;
    edge.childAssetId = id;
    registry->graph.add(edge);
    RecordingBackend hb;
    CoreSceneRenderer renderer;
    renderer.render(host, frameOf({-100, -100, 100, 100}), hb, SceneRenderOptions{});
    ASSERT_EQ(hb.count(Call::Line), 1u);
    EXPECT_FALSE(hb.of(Call::Line)[0].style.selected);
    EXPECT_TRUE(hb.of(Call::Line)[0].style.dimmed);
}

TEST_F(ImportedLeafTest, HatchesLoopsAndLeafClips) {
    // A patterned hatch of a block placed at (100, 0): its pattern lines lie where the block puts it.
    StagedDrawing hatched;
    const std::int32_t block = hatched.block("H");
    DwgStagedHatchLine family;
    family.offset = {0, 2};
    hatched.hatch({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, false, {block}, {family});
    hatched.insert(block, {100, 0});
    show(hatched);
    draw();
    const std::vector<Call> lines = b.of(Call::Line);
    ASSERT_GT(lines.size(), 4u);
    for (const Call& c : lines) EXPECT_GE(std::min(c.a.x, c.b.x), 100 - 1e-9);
    EXPECT_EQ(b.count(Call::Fill), 0u);  // no fill polygon for a pattern

    // A solid fill of one boundary (an imported SOLID) is filled where the block puts it, before its outline;
    // a solid hatch with an island is one region, filled by the even-odd rule, its island reached and left
    // along one edge.
    StagedDrawing solid;
    const std::int32_t filled = solid.block("S");
    solid.hatch({{{0, 0}, {10, 0}, {5, 8}}}, true, {filled});
    solid.hatch({{{20, 0}, {30, 0}, {30, 10}, {20, 10}}, {{22, 2}, {24, 2}, {24, 4}}}, true, {filled});
    solid.insert(filled, {100, 0});
    show(solid);
    draw();
    ASSERT_EQ(b.count(Call::Fill), 2u);
    EXPECT_EQ(b.of(Call::Fill)[0].polygon, (std::vector<Vec2>{{100, 0}, {110, 0}, {105, 8}}));
    EXPECT_EQ(b.calls[1].kind, Call::Fill);
    EXPECT_EQ(
        b.of(Call::Fill)[1].polygon,
        (std::vector<Vec2>{
            {120, 0}, {130, 0}, {130, 10}, {120, 10}, {120, 0}, {122, 2}, {124, 2}, {124, 4}, {122, 2}, {120, 0}}));
    EXPECT_EQ(b.count(Call::Line), 3u + 4u + 3u);

    // A leaf's own clip entries cut its geometry.
    StagedDrawing clipped;
    const std::int32_t inner = clipped.block("C");
    clipped.line({-50, 0}, {50, 0}, {inner});
    clipped.clip(clipped.insert(inner, {0, 0}), {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
    show(clipped);
    draw();
    ASSERT_EQ(b.count(Call::Line), 1u);
    EXPECT_NEAR(b.of(Call::Line)[0].a.x, -5, 1e-9);
    EXPECT_NEAR(b.of(Call::Line)[0].b.x, 5, 1e-9);
}

TEST_F(ImportedLeafTest, LeavesOfHiddenLayersAreNotCountedThoseThatDrawNothingAre) {
    const std::uint32_t off = *doc.layers.create("OFF");
    doc.layers.setOn(off, false);
    StagedDrawing d;
    const std::uint32_t hidden = d.addLayer("OFF", 0xFFFFFF, off);
    const std::uint32_t missing = d.addLayer("GONE", 0xFFFFFF, 77);  // no such layer in the document
    const std::int32_t block = d.block("B");
    d.line({0, 0}, {10, 0}, {-1, hidden});
    d.line({0, 0}, {10, 10}, {-1, missing});
    d.point({0, 0}, {block, hidden});                                        // gives the block a box
    d.arc({0, 0}, std::numeric_limits<double>::quiet_NaN(), 0, 1, {block});  // draws nothing
    d.insert(block, {0, 0});
    show(d);
    // No size cut: the arc has no box to measure.
    EXPECT_EQ(draw(1.0, 0.0).semanticLeaves, 1u);
    EXPECT_TRUE(b.of(Call::Line).empty());
}

}  // namespace
}  // namespace ov::render
