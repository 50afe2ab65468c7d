// The backend records and the emission of native entities: default polygon outlines, paint styles, box
// mapping, linetype dashes and dots, paths, bands, texts and the baked-hatch cache.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/drawing/linetype_catalog.h"
#include "core/drawing/polyline_width_mesh.h"
#include "entity_emission.h"
#include "render_test_support.h"

namespace ov::render {
namespace {

using namespace ov::render::testing;

// Collects the segments the base interface produces by itself: fillPolygon is not overridden here,
// so a call to it runs the default implementation, which can show its result only through line().
// Adding an override would leave the test below without a subject.
class OutlineBackend : public IRenderBackend {
public:
    void beginFrame(const FrameInfo&) override {}
    void line(Vec2 a, Vec2 b, const PrimitiveStyle&) override { lines.push_back({a, b}); }
    void point(Vec2, double, const PrimitiveStyle&) override {}
    void text(const TextPrimitive&, const PrimitiveStyle&) override {}
    void endFrame() override {}
    std::vector<std::pair<Vec2, Vec2>> lines;
};

TEST(RenderBackendTest, DefaultFillStrokesTheClosedOutline) {
    const std::vector<Vec2> quad{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        std::size_t n;
        std::vector<std::pair<Vec2, Vec2>> lines;
    };
    // A default fill of n points gives n segments, the last one returning to the first point. So
    // one point yields a segment from itself to itself, two points yield the edge there and back,
    // and no points yield nothing.
    const std::vector<Case> cases{
        {0, {}},
        {1, {{{0, 0}, {0, 0}}}},
        {2, {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}},
        {4, {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}}},
    };
    for (const Case& c : cases) {
        OutlineBackend b;
        b.fillPolygon(std::span<const Vec2>(quad).first(c.n), PrimitiveStyle{});
        EXPECT_EQ(b.lines, c.lines) << c.n;
    }
}

TEST(RenderBackendTest, EmptyFrameIsBeginAndEndWithZeroCounters) {
    Document doc;
    // The line makes the document non-empty, so the zero counters below come from the empty frame
    // and not from a lack of things to draw.
    doc.geometry.addLine({0, 0}, {10, 10}, {});
    CoreSceneRenderer renderer;
    RecordingBackend b;
    const FrameInfo empty = frameOf(Aabb2{});
    EXPECT_EQ(renderer.render(doc, empty, b, nativeOptions()), SceneRenderStats{});
    EXPECT_EQ(renderer.renderLayoutViewports(doc, empty, b, nativeOptions()), SceneRenderStats{});
    ASSERT_EQ(b.calls.size(), 4u);
    EXPECT_EQ(b.calls[0].kind, Call::Begin);
    EXPECT_EQ(b.calls[1].kind, Call::End);
    EXPECT_EQ(b.calls[2].kind, Call::Begin);
    EXPECT_EQ(b.calls[3].kind, Call::End);
}

TEST(EntityStyleTest, LineweightsAndMarks) {
    struct Case {
        double mm;
        bool selected;
        float px;
    };
    // Half a millimetre is 0.5 * 96 / 25.4 = 1.89 px, and a pen of zero gives 1.15 px. Selection
    // acts as a lower bound of 2.2 px: it widens 1.15 and 1.89 but leaves 3.78 as it is.
    for (const Case& c : std::vector<Case>{{0, false, 1.15f},
                                           {0, true, 2.2f},
                                           {0.5, false, 1.8897638f},
                                           {0.5, true, 2.2f},
                                           {1.0, false, 3.7795276f},
                                           {1.0, true, 3.7795276f}}) {
        Document doc;
        // Every pen gets the width, so the case does not depend on which pen the entity's colour
        // resolves to.
        for (PlotStyleEntry& pen : doc.plotStyles.entries) pen.lineweightMm = c.mm;
        const std::uint64_t id = doc.geometry.addLine({0, 0}, {1, 0}, {});
        const PrimitiveStyle s = styleFor(doc, id, c.selected, false, false, true);
        EXPECT_FLOAT_EQ(s.lineweightPx, c.px) << c.mm << " " << c.selected;
        EXPECT_EQ(s.selected, c.selected);
        EXPECT_EQ(s.opacity, 1.0f);
    }

    Document doc;
    const std::uint32_t locked = *doc.layers.create("L");
    doc.layers.setLocked(locked, true);
    doc.layers.setColor(locked, 0xABCDEF);
    // This style sets nothing but the layer, so both the lock and the colour checked below have to
    // come from the layer.
    EntityStyle byLayer;
    byLayer.layer = locked;
    const std::uint64_t onLocked = doc.geometry.addLine({0, 0}, {1, 0}, byLayer);
    EntityStyle dimBit = styleOn(0, 0x123456);
    dimBit.flags |= style_flags::kDimmed;
    const std::uint64_t dim = doc.geometry.addLine({0, 0}, {1, 0}, dimBit);
    const PrimitiveStyle a = styleFor(doc, onLocked, false, false, false, false);
    EXPECT_TRUE(a.locked);
    EXPECT_EQ(a.color, 0xABCDEFu);
    // The dimmed mark travels beside the plain colour: the style still holds 0x123456, and no
    // mixing has been done at this stage.
    const PrimitiveStyle b = styleFor(doc, dim, false, false, false, false);
    EXPECT_TRUE(b.dimmed);
    EXPECT_FALSE(b.locked);
    EXPECT_EQ(b.color, 0x123456u);
}

TEST(TransformAabbTest, EmptyRotatedAndNonFiniteBoxes) {
    EXPECT_TRUE(transformAabb(translation(1, 1), Aabb2{}).empty());
    // The map takes (x, y) to (-y, x), so the corner (10, 2) lands on (-2, 10) and the box becomes
    // x from -2 to 0 and y from 0 to 10.
    const AffineFunction2D turn{{0, 0}, {0, 1}, {-1, 0}};
    EXPECT_EQ(transformAabb(turn, Aabb2{0, 0, 10, 2}), (Aabb2{-2, 0, 0, 10}));
    const double inf = std::numeric_limits<double>::infinity();
    // +infinity never lowers a minimum, -infinity never raises a maximum.
    const Aabb2 right = transformAabb(AffineFunction2D{}, Aabb2{0, 0, inf, 1});
    // For the corners at x = inf, the y coordinate involves inf * 0, which is NaN. Those corners
    // must be passed over for y, leaving the finite ones to give 0 to 1.
    EXPECT_EQ(right, (Aabb2{0, 0, inf, 1}));
    // Mirroring x turns the infinite maximum into an infinite minimum, while the old minimum 0
    // becomes the maximum.
    const Aabb2 flipped = transformAabb({{0, 0}, {-1, 0}, {0, 1}}, Aabb2{0, 0, inf, 1});
    EXPECT_EQ(flipped, (Aabb2{-inf, 0, 0, 1}));
    // A NaN origin makes x NaN at all four corners, so no corner can widen the box and it stays
    // empty.
    const Aabb2 nanMap = transformAabb({{std::nan(""), 0}, {1, 0}, {0, 1}}, Aabb2{0, 0, 1, 1});
    EXPECT_TRUE(nanMap.empty());
}

// Emits one entity directly, without a renderer: the caller chooses the map and the style, and
// nothing is culled or resolved from pens. A null textOverride leaves the stored text in force,
// whereas a pointer to an empty string replaces it.
void emitOne(const Document& doc, std::uint64_t id, const AffineFunction2D& projector, IRenderBackend& backend,
             const PrimitiveStyle& style, const std::string* textOverride = nullptr) {
    const SceneRenderOptions options;
    // The arguments are matched by position, so this list has to follow the order in which
    // emitEntity's parameter declares them.
    emitEntity({doc, id, projector, backend, style, false, options, nullptr, nullptr, 0, nullptr, nullptr, textOverride,
                nullptr, EntityType::None, nullptr, nullptr});
}

// One render of a document with every native entity drawn (no size tests).
struct NativeRender {
    explicit NativeRender(const Document& doc, Aabb2 view = {-1000, -1000, 1000, 1000}) {
        SceneRenderOptions o = nativeOptions();
        o.minPixelExtent = 0.0;
        stats = renderer.render(doc, frameOf(view), backend, o);
    }
    CoreSceneRenderer renderer;
    RecordingBackend backend;
    SceneRenderStats stats;
};

// Builds the expected dashes with the catalogue's own stroke function, so the tests check how
// segments and phases are chained, not the dash lengths themselves. The phase is the distance
// already walked along the path.
std::vector<LinetypeStroke> expectedStrokes(Vec2 a, Vec2 b, double phase) {
    std::vector<LinetypeStroke> out;
    appendLinetypeStrokes(out, a, b, findStandardLinetype("DASHED")->pattern, phase, 1.0, 2048);
    return out;
}

TEST(EntityEmissionTest, PathsWalkTheirPointsWithTheRunningPhase) {
    Document doc;
    EntityStyle dashed = styleOn(0);
    dashed.linetype = 1;  // DASHED
    const std::vector<Vec2> two{{0, 0}, {100, 0}};
    const std::vector<Vec2> tri{{0, 0}, {100, 0}, {100, 50}};
    doc.geometry.addPath(two, true, EntityType::Polyline, styleOn(0));
    {
        NativeRender r(doc);
        EXPECT_EQ(r.backend.count(Call::Line), 1u);  // two points draw one segment, even closed
    }
    // Without this the two-point path would add its segment to the lines counted next.
    doc.geometry.clear();
    doc.geometry.addPath(tri, true, EntityType::Polyline, dashed);
    NativeRender r(doc);
    std::vector<LinetypeStroke> want = expectedStrokes(tri[0], tri[1], 0);
    // The phase runs on across corners: the second edge starts at 100, and the closing edge at 100
    // + 50 = 150. Restarting it at each corner would shift the dashes.
    for (const LinetypeStroke& s : expectedStrokes(tri[1], tri[2], 100)) want.push_back(s);
    for (const LinetypeStroke& s : expectedStrokes(tri[2], tri[0], 150)) want.push_back(s);
    const std::vector<Call> lines = r.backend.of(Call::Line);
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].a, want[i].start) << i;
        EXPECT_EQ(lines[i].b, want[i].end) << i;
    }
}

TEST(EntityEmissionTest, StrokeCapAndDotSizes) {
    Document doc;
    EntityStyle fine = styleOn(0);
    fine.linetype = 1;
    fine.linetypeScale = 0.001f;  // 19 units a period: far more than 2048 dashes on this segment
    const std::uint64_t id = doc.geometry.addLine({0, 0}, {1e6, 0}, fine);
    // The view reaches past x = 1e6, so the whole segment lies inside it and its end points can be
    // compared exactly.
    NativeRender r(doc, {-10, -10, 2e6, 10});
    // Beyond the stroke budget the segment is drawn whole, never only as far as the budget reached.
    ASSERT_EQ(r.backend.count(Call::Line), 1u);
    EXPECT_EQ(r.backend.of(Call::Line)[0].a, (Vec2{0, 0}));
    EXPECT_EQ(r.backend.of(Call::Line)[0].b, (Vec2{1e6, 0}));

    // A dot of a dotted linetype: 1.15 times the stroke width, at least 1.
    doc.geometry.clear();
    EntityStyle dots = styleOn(0);
    dots.linetype = 7;  // DOT
    const std::uint64_t dotted = doc.geometry.addLine({0, 0}, {20, 0}, dots);
    // The first case is 2.0 * 1.15 = 2.3. The second would be 0.5 * 1.15 = 0.575 and is raised to
    // 1.
    for (const auto& [width, size] : std::vector<std::pair<float, double>>{{2.0f, 2.3}, {0.5f, 1.0}}) {
        PrimitiveStyle style;
        style.lineweightPx = width;
        RecordingBackend b;
        // Direct emission lets the case fix the stroke width, while the linetype is still read
        // from the stored entity.
        emitOne(doc, dotted, AffineFunction2D{}, b, style);
        ASSERT_GT(b.count(Call::Point), 0u);
        EXPECT_NEAR(b.of(Call::Point)[0].size, size, 1e-6);
    }
    (void)id;
}

TEST(EntityEmissionTest, WidePathIsABandOfFilledPieces) {
    Document doc;
    // The numbers after each point are the bulge and the start and end widths of the segment
    // leaving it. The first segment tapers from 0.5 to 0 and becomes filled pieces; the second has
    // no width and becomes the mesh's single line.
    std::vector<PolylineVertex> verts{{{0, 0}, 0, 0.5, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}};
    doc.geometry.addPolyline(verts, false, styleOn(0));
    NativeRender r(doc);
    const PolylineWidthMesh mesh = makePolylineWidthMesh(verts, false);
    EXPECT_EQ(r.backend.count(Call::Fill), mesh.polygons.size());
    EXPECT_EQ(r.backend.count(Call::Line), mesh.lines.size());  // mesh lines, no centreline of the whole path
    EXPECT_EQ(mesh.lines.size(), 1u);
}

// A text under a map that scales grows with it (a block placed twice as large shows its text twice as tall).
TEST(EntityEmissionTest, TextsScaleWithTheirMapAndEmptyTextsDrawNothing) {
    Document doc;
    TextAlignment centred;
    centred.horizontal = text_align::kCenter;
    centred.widthFactor = 0.5f;
    const std::uint64_t t =
        doc.geometry.addText({1, 1}, "Hi", 2.5, std::numbers::pi / 2, styleOn(0), "Serif", false, 0.0, 1.2, centred);
    RecordingBackend b;
    const PrimitiveStyle style;
    // Doubling takes the height from 2.5 to 5 and the insertion point from (1, 1) to (2, 2). Being
    // uniform, it leaves the rotation alone.
    const AffineFunction2D twice = scaling(2);
    emitOne(doc, t, twice, b, style);
    ASSERT_EQ(b.count(Call::Text), 1u);
    const Call text = b.of(Call::Text)[0];
    EXPECT_EQ(text.height, 5.0);
    EXPECT_EQ(text.a, (Vec2{2, 2}));
    EXPECT_NEAR(text.rotation, std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.font, "Serif");
    EXPECT_FALSE(text.paragraph);
    EXPECT_EQ(text.alignment, centred);  // a similarity keeps the width factor

    const std::string empty;
    b.clear();
    // The entity still stores "Hi", so drawing nothing here shows that emptiness is judged on the
    // replacing text.
    emitOne(doc, t, twice, b, style, &empty);
    EXPECT_EQ(b.count(Call::Text), 0u);
}

// The hatch cache lives in the renderer, so all draws of one test share the fixture's renderer; a
// new one per draw would never hit.
class HatchCacheTest : public ::testing::Test {
protected:
    std::uint64_t hatched(Document& doc, Vec2 at) {
        SurfaceAppearance look;
        look.kind = 4;
        HatchPatternLineDef lines;
        lines.angle = 0;
        lines.offset = {0, 1};
        look.patternLines = {lines};
        return doc.geometry.addSurface({{at, at + Vec2{10, 0}, at + Vec2{10, 10}, at + Vec2{0, 10}}}, styleOn(0), look);
    }
    // Each call records into a new backend, so the returned line count belongs to that draw alone.
    std::size_t render(const Document& doc, Aabb2 view, std::uint64_t budget = 8192) {
        SceneRenderOptions o = nativeOptions();
        o.minPixelExtent = 0;
        o.maxHatchSegments = budget;
        RecordingBackend b;
        renderer.render(doc, frameOf(view), b, o);
        return b.count(Call::Line);
    }
    CoreSceneRenderer renderer;
};

TEST_F(HatchCacheTest, BakesOnceWhileTheViewStaysInsideTheCoverage) {
    Document doc;
    hatched(doc, {0, 0});
    const std::size_t first = render(doc, {-20, -20, 20, 20});
    ASSERT_EQ(renderer.hatchCache.entries.size(), 1u);
    // A copy, not a reference: later draws change the entry in the map, and the checks below need
    // its first state.
    const HatchViewportCache::Entry entry = renderer.hatchCache.entries.begin()->second;
    // The 40 x 40 view is baked with a margin of 10 on each side, so -20 becomes -30 and 20
    // becomes 30.
    EXPECT_EQ(entry.coverage, (Aabb2{-30, -30, 30, 30}));
    EXPECT_EQ(entry.lastUse, 1u);

    // A small pan inside the coverage: a hit (the coverage stays that of the first view).
    EXPECT_EQ(render(doc, {-22, -21, 18, 19}), first);
    // The panned view spans -22 to 18 and -21 to 19, inside the baked -30 to 30. The hit only
    // moves the last use and the clock on to 2.
    const HatchViewportCache::Entry& hit = renderer.hatchCache.entries.begin()->second;
    EXPECT_EQ(hit.coverage, entry.coverage);
    EXPECT_EQ(hit.lastUse, 2u);
    EXPECT_EQ(renderer.hatchCache.clock, 2u);

    // Another budget rebakes under the same key.
    render(doc, {-22, -21, 18, 19}, 5);
    // The budget is not part of the key but is kept in the entry, so a different one replaces the
    // segments instead of adding a second entry.
    ASSERT_EQ(renderer.hatchCache.entries.size(), 1u);
    EXPECT_EQ(renderer.hatchCache.entries.begin()->second.segmentBudget, 5u);
    // The square holds more than five pattern lines, so the bake stops exactly at the budget.
    EXPECT_EQ(renderer.hatchCache.entries.begin()->second.segments.size(), 5u);
    // The rebake takes its coverage from the current, panned view, which moves it off the first
    // one.
    EXPECT_NE(renderer.hatchCache.entries.begin()->second.coverage, entry.coverage);
}

TEST_F(HatchCacheTest, The129thSurfaceEvictsTheLeastRecentlyDrawn) {
    std::vector<Document> docs(129);
    for (int i = 0; i < 129; ++i) hatched(docs[i], {0, 0});
    // Fills the cache to its limit of 128 in index order, which makes document 0 the least
    // recently drawn until it is drawn again.
    for (int i = 0; i < 128; ++i) render(docs[i], {-20, -20, 20, 20});
    ASSERT_EQ(renderer.hatchCache.entries.size(), 128u);
    render(docs[0], {-20, -20, 20, 20});  // document 0 drawn again: document 1 is now the oldest
    render(docs[128], {-20, -20, 20, 20});
    EXPECT_EQ(renderer.hatchCache.entries.size(), 128u);
    // Repeats the way the renderer builds its key, ending with the geometry's mutation stamp. If
    // the two drift apart, the zero count for document 1 would hold for the wrong reason, but the
    // two counts of 1 would fail.
    const auto keyOf = [](const Document& d) { return hatchCacheKey(hatchCacheKey(1, 0), d.geometry.mutationStamp); };
    EXPECT_EQ(renderer.hatchCache.entries.count(keyOf(docs[1])), 0u);
    EXPECT_EQ(renderer.hatchCache.entries.count(keyOf(docs[0])), 1u);
    EXPECT_EQ(renderer.hatchCache.entries.count(keyOf(docs[128])), 1u);
}

TEST_F(HatchCacheTest, TwoDocumentsWithTheSameIdsAndRevisionKeepTheirOwnHatches) {
    // Entity 1 in both, both stores at the same revision: one renderer draws the first, then the second.
    Document a, b;
    hatched(a, {0, 0});
    hatched(b, {100, 100});
    // A precondition of the test: with equal ids and revisions, neither can tell the two hatches
    // apart, so the key needs something else.
    ASSERT_EQ(a.geometry.revision, b.geometry.revision);
    SceneRenderOptions o = nativeOptions();
    o.minPixelExtent = 0;
    RecordingBackend first, second;
    // One view holds both squares, so the second draw cannot avoid a wrong hit merely by leaving
    // the baked coverage.
    renderer.render(a, frameOf({-20, -20, 200, 200}), first, o);
    renderer.render(b, frameOf({-20, -20, 200, 200}), second, o);
    for (const Call& c : second.of(Call::Line)) {
        EXPECT_GE(c.a.x, 100) << "a hatch line of the other document";
        EXPECT_GE(c.a.y, 100);
    }
    // The loop above would also pass with no lines at all; two squares of equal size must give
    // equal counts.
    EXPECT_EQ(second.count(Call::Line), first.count(Call::Line));
}

}  // namespace
}  // namespace ov::render
