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

class ImportedLeafTest : public ::testing::Test {
protected:
    void SetUp() override { doc.semanticStore = store; }
    DwgSemanticLeafView& add(const DwgCachedPrimitive& prim, Aabb2 bounds) { return store->add(prim, bounds).view; }
    SceneRenderStats draw(double wpp = 1.0, double minPixels = 2.0, Aabb2 view = {-1000, -1000, 1000, 1000}) {
        b.clear();
        SceneRenderOptions o;
        o.minPixelExtent = minPixels;
        CoreSceneRenderer renderer;
        return renderer.render(doc, frameOf(view, wpp), b, o);
    }
    static DwgCachedPrimitive arc(double radius, double start, double end) {
        DwgCachedPrimitive p;
        p.kind = 3;
        p.radius = radius;
        p.startAngle = start;
        p.endAngle = end;
        p.style = styleOn(0);
        return p;
    }
    std::shared_ptr<FakeSemanticStore> store = std::make_shared<FakeSemanticStore>();
    Document doc;
    RecordingBackend b;
};

TEST_F(ImportedLeafTest, EmptyBoxesAreSkippedAtTwoPixelsAndDrawnWithoutSizeTests) {
    DwgCachedPrimitive seg;
    seg.p1 = {10, 0};
    add(seg, Aabb2{});
    EXPECT_EQ(draw(1.0, 2.0).semanticLeaves, 0u);
    EXPECT_EQ(draw(1.0, 0.0).semanticLeaves, 1u);
    EXPECT_EQ(b.count(Call::Line), 1u);
    // A point is never too small.
    DwgCachedPrimitive pt;
    pt.kind = 1;
    pt.p0 = {3, 3};
    add(pt, {3, 3, 3, 3});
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
        store->leaves.clear();
        add(arc(10, 0, c.sweep), {-10, -10, 10, 10});
        draw(c.wpp, 2.0, {-20, -20, 20, 20});
        const std::vector<Call> lines = b.of(Call::Line);
        ASSERT_EQ(lines.size(), c.segments) << c.wpp;
        EXPECT_NEAR(lines.front().a.x, 10, 1e-9);
        EXPECT_NEAR(lines.back().b.x, 10 * std::cos(c.sweep), 1e-9);
        EXPECT_NEAR(lines.back().b.y, 10 * std::sin(c.sweep), 1e-9);
    }
}

TEST_F(ImportedLeafTest, BrokenNumbersDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    add(arc(nan, 0, 1), {-10, -10, 10, 10});
    add(arc(inf, 0, 1), {-10, -10, 10, 10});
    add(arc(10, 0, inf), {-10, -10, 10, 10});
    add(arc(10, nan, 1), {-10, -10, 10, 10});
    DwgCachedPrimitive text;
    text.kind = 4;
    text.text = "T";
    text.style = styleOn(0);
    DwgSemanticLeafView& scaled = add(text, {-10, -10, 10, 10});
    scaled.transform = {{0, 0}, {inf, 0}, {0, 1}};
    DwgSemanticLeafView& arcScaled = add(arc(10, 0, 1), {-10, -10, 10, 10});
    arcScaled.transform = {{0, 0}, {1e308, 0}, {0, 1e308}};
    arcScaled.transform.xAxis = arcScaled.transform.xAxis * 10.0;  // overflows to infinity
    const SceneRenderStats s = draw(1.0, 0.0);
    EXPECT_EQ(s.semanticLeaves, 6u);  // culled by nothing, counted, drawn as nothing
    EXPECT_TRUE(b.of(Call::Line).empty());
    EXPECT_EQ(b.count(Call::Text), 0u);
}

TEST_F(ImportedLeafTest, PolylinesTextsAndDots) {
    DwgCachedPrimitive two;
    two.kind = 2;
    two.points = {{0, 0}, {10, 0}};
    two.closed = true;
    add(two, {0, 0, 10, 0});
    draw();
    EXPECT_EQ(b.count(Call::Line), 1u);  // a closed polyline of two points: one segment

    store->leaves.clear();
    DwgCachedPrimitive text;
    text.kind = 4;
    text.text = "ABC";
    text.textHeight = 2.0;
    text.textWidth = 20.0;
    text.textRotation = kPi / 2;
    text.mtext = true;
    DwgSemanticLeafView& placed = add(text, {0, 0, 10, 10});
    placed.transform = {{5, 5}, {3, 0}, {0, 3}};
    const std::string value = "VALUE";
    DwgCachedPrimitive empty = text;
    empty.text.clear();
    empty.textStyle = "Mono";
    DwgSemanticLeafView& attributed = add(empty, {0, 0, 10, 10});
    attributed.attributeValue = &value;
    add(empty, {0, 0, 10, 10});
    draw();
    const std::vector<Call> texts = b.of(Call::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].a, (Vec2{5, 5}));
    EXPECT_NEAR(texts[0].height, 6.0, 1e-12);
    EXPECT_NEAR(texts[0].width, 60.0, 1e-12);
    EXPECT_NEAR(texts[0].rotation, kPi / 2, 1e-12);
    EXPECT_TRUE(texts[0].paragraph);
    EXPECT_EQ(texts[0].font, doc.textFont);  // no font of its own
    EXPECT_EQ(texts[1].text, "VALUE");
    EXPECT_EQ(texts[1].font, "Mono");
    EXPECT_EQ(texts[2].text, "");  // imported texts pass as they are

    store->leaves.clear();
    DwgCachedPrimitive dotted;
    dotted.p1 = {100, 0};
    dotted.style = styleOn(0);
    dotted.style.linetype = 7;  // DOT
    add(dotted, {0, 0, 100, 0});
    draw();
    ASSERT_GT(b.count(Call::Point), 0u);
    EXPECT_FLOAT_EQ(static_cast<float>(b.of(Call::Point)[0].size), 1.15f);  // the stroke width itself
}

TEST_F(ImportedLeafTest, SelectionLightsUpOnlyOutsideReferences) {
    DwgCachedPrimitive seg;
    seg.p1 = {10, 0};
    DwgSemanticLeafView& v = add(seg, {0, 0, 10, 0});
    v.instanceKey = 4;
    v.selectionKey = 9;
    DwgSemanticSelectionRef ref;
    ref.semanticId = 1;
    ref.selectionKey = 9;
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
    DwgCachedPrimitive fill;
    fill.kind = 5;
    fill.loops = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    fill.surface.kind = 4;
    HatchPatternLineDef family;
    family.offset = {0, 2};
    fill.surface.patternLines = {family};
    DwgSemanticLeafView& baked = add(fill, {100, 0, 110, 10});
    baked.transform = translation(100, 0);
    draw();
    const std::vector<Call> lines = b.of(Call::Line);
    ASSERT_GT(lines.size(), 4u);
    for (const Call& c : lines) EXPECT_GE(std::min(c.a.x, c.b.x), 100 - 1e-9);
    EXPECT_EQ(b.count(Call::Fill), 0u);  // no fill polygon for imported surfaces

    // Stored segments (no families) lie in the primitive's coordinates like the loops.
    store->leaves.clear();
    fill.surface.patternLines.clear();
    fill.surface.hatchSegments = {{{0, 5}, {10, 5}}};
    DwgSemanticLeafView& stored = add(fill, {100, 0, 110, 10});
    stored.transform = translation(100, 0);
    draw();
    ASSERT_EQ(b.count(Call::Line), 5u);
    EXPECT_EQ(b.of(Call::Line)[4].a, (Vec2{100, 5}));

    // A leaf's own clip entries cut its geometry.
    store->leaves.clear();
    DwgCachedPrimitive seg;
    seg.p0 = {-50, 0};
    seg.p1 = {50, 0};
    FakeSemanticStore::Leaf& clipped = store->add(seg, {-50, 0, 50, 0});
    static const ClipRegion box =
        normalizeClipRegion(true, false, std::vector<Vec2>{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, 1);
    clipped.clips = {{&box, AffineFunction2D{}, 7}};
    draw();
    ASSERT_EQ(b.count(Call::Line), 1u);
    EXPECT_NEAR(b.of(Call::Line)[0].a.x, -5, 1e-9);
    EXPECT_NEAR(b.of(Call::Line)[0].b.x, 5, 1e-9);
}

TEST_F(ImportedLeafTest, LeavesOfHiddenLayersAreNotCountedThoseThatDrawNothingAre) {
    const std::uint32_t off = *doc.layers.create("OFF");
    doc.layers.setOn(off, false);
    DwgCachedPrimitive hidden;
    hidden.p1 = {10, 0};
    hidden.style.layer = off;
    add(hidden, {0, 0, 10, 0});
    DwgCachedPrimitive unknown;
    unknown.kind = 9;
    add(unknown, {0, 0, 10, 10});
    DwgCachedPrimitive missing;
    missing.style.layer = 77;
    add(missing, {0, 0, 10, 10});
    EXPECT_EQ(draw().semanticLeaves, 1u);
    EXPECT_TRUE(b.of(Call::Line).empty());
}

}  // namespace
}  // namespace ov::render
