// The flat, plottable geometry of a document: instances expanded into world copies, hidden sources and
// non-plotting layers left out, ByLayer properties resolved, and a bound on how far blocks may expand.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/document/document.h"
#include "export_geometry.h"
#include "plot_test_support.h"

namespace ov {
namespace {

using namespace plot_test;

// Builds small documents in memory, passes them to makeExportGeometry and checks the flat
// GeometryStore that comes back. The first two tests check what a copy holds: position, resolved
// style, attribute text and the parts of a dimension. The last two check where the walk through
// nested blocks ends: at a definition already being expanded, at a depth limit, or with an
// exception when there are too many leaves. Many checks use literal ids, so they depend on copies
// being numbered from 1 in the order they are made. lineEnds helps with this by listing two points
// per line in id order and skipping entities that are not lines.
std::vector<Vec2> lineEnds(const GeometryStore& store) {
    std::vector<Vec2> out;
    for (const std::uint64_t id : store.entityIds())
        if (const std::optional<LineRec> l = store.line(id)) {
            out.push_back(l->a);
            out.push_back(l->b);
        }
    return out;
}

TEST(ExportGeometry, InstancesBecomeWorldCopiesOfTheirLeaves) {
    Document d;
    const std::uint32_t red = *d.layers.create("Red");
    d.layers.setColor(red, 0xFF0000);
    d.layers.setLinetype(red, "HIDDEN");
    const std::uint32_t odd = *d.layers.create("Odd");
    d.layers.setLinetype(odd, "MyOwnDashes");
    const std::uint32_t off = *d.layers.create("Off");
    d.layers.setOn(off, false);
    const std::uint32_t frozen = *d.layers.create("Frozen");
    d.layers.setFrozen(frozen, true);
    const std::uint32_t noPlot = *d.layers.create("NoPlot");
    d.layers.setPlottable(noPlot, false);

    const std::uint64_t plain = d.geometry.addLine({0, 0}, {1, 0}, styleOn(red));
    d.geometry.addLine({0, 0}, {2, 0}, styleOn(odd));
    // All four points must be missing from the result, including the one on 99, an id not taken
    // from any layer created here.
    for (const std::uint32_t hidden : {off, frozen, noPlot, 99u}) d.geometry.addPoint({5, 5}, styleOn(hidden));

    const std::uint32_t def = d.blocks.defineEmpty("B", "", {});
    d.blocks.addEntityComponent(def, d.geometry.addLine({0, 0}, {1, 0}, blockContent()), "LINE", "");
    d.blocks.addEntityComponent(def, d.geometry.addLine({0, 0}, {0, 1}, blockContent(styleOn(off))), "LINE", "");
    const std::uint64_t room = d.geometry.addText({0, 0}, "-", 1, 0, blockContent());
    d.blocks.setComponentAttributeTag(d.blocks.addEntityComponent(def, room, "ATTDEF", ""), "Room");
    const std::uint64_t floor = d.geometry.addText({0, 2}, "F", 1, 0, blockContent());
    d.blocks.setComponentAttributeTag(d.blocks.addEntityComponent(def, floor, "ATTDEF", ""), "Floor");
    // The instance puts the block's origin at (10, 20), its x axis along (0, 2) and its y axis
    // along (-2, 0): a quarter turn at double size. The block point (1, 0) therefore lands on (10,
    // 20) + 1 * (0, 2) = (10, 22).
    const std::uint64_t inst = d.blocks.instantiate(def, {{10, 20}, {0, 2}, {-2, 0}}, 0, 0, "");
    const std::vector<BlockAttributeValue> values{{"Room", "Kitchen", true, {{1, 0}, {1, 0}, {0, 1}}},
                                                  {"floor", "2", false, {}}};  // tags match byte-wise only
    d.blocks.setInstanceAttributes(inst, values);
    const std::vector<Vec2> clip{{0, 0}, {0.1, 0}, {0.1, 0.1}};
    d.blocks.setInstanceClip(inst, true, false, clip);  // plots unclipped all the same
    const Document before = d;

    const GeometryStore out = makeExportGeometry(d);
    // The document is only read.
    EXPECT_EQ(d.geometry.liveCount(), before.geometry.liveCount());
    // Two plain lines, the block's visible line and its one attribute with a value; never the hidden sources
    // or layers, nor the definition "Floor", whose value's tag does not match.
    ASSERT_EQ(out.liveCount(), 4u);
    // Ids 1 to 4 follow the walk: the red line, the line on "Odd", the block's line, then the
    // attribute text. The checks below address the copies by these numbers.
    EXPECT_EQ(out.entityIds().front(), 1u);
    EXPECT_EQ(out.entityIds().back(), 4u);

    const EntityStyle first = out.styleOf(1);
    // The layer's red is written into the copy although its ByLayer flag stays set. The linetype
    // is resolved the other way: the flag is cleared and the copy holds the linetype's own number.
    EXPECT_EQ(first.color, 0xFF0000u);
    EXPECT_TRUE(first.flags & style_flags::kColorByLayer);
    EXPECT_FALSE(first.flags & style_flags::kLinetypeByLayer);
    EXPECT_EQ(first.linetype, 4);                                       // HIDDEN
    EXPECT_TRUE(out.styleOf(2).flags & style_flags::kLinetypeByLayer);  // an unknown layer linetype stays ByLayer
    (void)plain;

    const std::vector<Vec2> ends = lineEnds(out);
    // Three lines give six ends. Ends 0 to 3 belong to the two plain lines, so the block's line is
    // at 4 and 5.
    ASSERT_EQ(ends.size(), 6u);
    EXPECT_EQ(ends[4], (Vec2{10, 20}));
    EXPECT_EQ(ends[5], (Vec2{10, 22}));
    const TextRec* kitchen = out.textView(4);
    ASSERT_NE(kitchen, nullptr);
    EXPECT_EQ(kitchen->text, "Kitchen");
    EXPECT_EQ(kitchen->position, (Vec2{10, 22}));  // placed by the value's own placement, then the instance
    for (const std::uint64_t id : out.entityIds()) EXPECT_FALSE(out.styleOf(id).flags & style_flags::kComponentOnly);
}

TEST(ExportGeometry, KindsAreCopiedAndSplinesKeepTheirPoints) {
    Document d;
    SplineData s;
    s.degree = 2;
    s.controlPoints = {{0, 0}, {1, 2}, {2, 0}};
    // Three control points of degree 2 need 3 + 2 + 1 = 6 knots; repeating the end values three
    // times makes the curve start and finish on its outer control points.
    s.knots = {0, 0, 0, 1, 1, 1};
    s.weights = {1, 1, 1};
    const std::uint64_t spline = d.geometry.addSpline(s, EntityStyle{});
    const std::vector<PolylineVertex> v{{{0, 0}, 1, 0.5, 0.5}, {{2, 0}, 0, 0, 0}};
    d.geometry.addPolyline(v, false, EntityStyle{});
    SurfaceAppearance look;
    look.kind = 3;
    d.geometry.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, EntityStyle{}, look);
    d.geometry.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, EntityStyle{}, SurfaceAppearance{});
    // A dimension plots as what it draws: its extension lines, dimension line, arrowheads and text.
    d.dimTextHeight = 0.25;
    d.dimArrowSize = 0.2;
    d.dimExtOffset = 0.1;
    d.dimExtOverrun = 0.2;
    d.geometry.addDimension({0, 0}, {3, 0}, {1, 1}, EntityStyle{});
    const GeometryStore out = makeExportGeometry(d);
    EXPECT_EQ(out.typeOf(1), EntityType::Curve);
    // The copy keeps the sampled points but not the spline data, so the points must equal the
    // source's exactly.
    EXPECT_FALSE(out.pathView(1)->spline);
    EXPECT_EQ(std::vector<Vec2>(out.pathPointSpan(1).begin(), out.pathPointSpan(1).end()),
              std::vector<Vec2>(d.geometry.pathPointSpan(spline).begin(), d.geometry.pathPointSpan(spline).end()));
    // Whole vertices are compared, so a lost bulge or width fails here too.
    EXPECT_EQ(out.pathView(2)->vertices, v);
    EXPECT_EQ(out.surfaceAppearanceView(3)->kind, 3);
    EXPECT_EQ(out.surfaceLoops(4), d.geometry.surfaceLoops(4));
    EXPECT_TRUE(out.idsByType(EntityType::Dimension).empty());
    // The expected counts come from the same graphics function, called with the document's
    // dimension style, so they follow a change in the number of parts drawn.
    const DimensionGraphics drawn = linearDimensionGraphics({0, 0}, {3, 0}, {1, 1}, {1, 0}, d.dimensionStyle());
    EXPECT_EQ(out.idsByType(EntityType::Line).size(), drawn.lines.size());
    // The 2 stands for the two surfaces added above; each arrowhead adds one more.
    EXPECT_EQ(out.idsByType(EntityType::Surface).size(), 2 + drawn.arrowheads.size());
    const std::vector<std::uint64_t> texts = out.idsByType(EntityType::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(out.textView(texts[0])->text, "3.00");
    const auto dimensionLine = [&](std::uint64_t id) {
        const auto l = out.line(id);
        // The measured points lie on y = 0 and the third point (1, 1) sets the height, so the
        // dimension line runs from (0, 1) to (3, 1), and its length gives the text "3.00".
        return l && l->a == Vec2{0, 1} && l->b == Vec2{3, 1};
    };
    const std::vector<std::uint64_t> lines = out.idsByType(EntityType::Line);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), dimensionLine));
}

TEST(ExportGeometry, CyclesAndDepthCutTheWalkShort) {
    Document cyclic;
    const std::uint32_t a = cyclic.blocks.defineEmpty("A", "", {});
    const std::uint32_t b = cyclic.blocks.defineEmpty("B", "", {});
    cyclic.blocks.addEntityComponent(a, cyclic.geometry.addLine({0, 0}, {1, 0}, blockContent()), "LINE", "");
    cyclic.blocks.addEntityComponent(b, cyclic.geometry.addLine({0, 0}, {0, 1}, blockContent()), "LINE", "");
    cyclic.blocks.addImportedBlockComponent(a, b, {{1, 0}, {1, 0}, {0, 1}}, "B");
    cyclic.blocks.addImportedBlockComponent(b, a, {{1, 0}, {1, 0}, {0, 1}}, "A");
    // A also contains itself directly, so both a cycle of one block and a cycle through B are
    // covered.
    cyclic.blocks.addImportedBlockComponent(a, a, {{5, 0}, {1, 0}, {0, 1}}, "A");
    cyclic.blocks.instantiate(a, {}, 0, 0, "");
    EXPECT_EQ(makeExportGeometry(cyclic).liveCount(), 2u);  // A's line, then B's; A is not entered again

    Document chain;
    std::vector<std::uint32_t> defs;
    // Seventy levels are more than the walk enters, so the lines of L65 to L69 must be missing.
    for (int i = 0; i < 70; ++i) {
        defs.push_back(chain.blocks.defineEmpty("L" + std::to_string(i), "", {}));
        chain.blocks.addEntityComponent(defs.back(), chain.geometry.addLine({0, 0}, {1, 0}, blockContent()), "LINE",
                                        "");
    }
    for (int i = 0; i + 1 < 70; ++i) chain.blocks.addBlockComponent(defs[i], defs[i + 1], {{0, 1}, {1, 0}, {0, 1}}, "");
    chain.blocks.instantiate(defs[0], {}, 0, 0, "");
    const GeometryStore out = makeExportGeometry(chain);
    ASSERT_EQ(out.liveCount(), 65u);  // depths 0 to 64
    // Each definition lists its line before its nested block, so the line at depth n gets id n +
    // 1. Id 65 is depth 64, moved up by 1 at each of 64 nested inserts.
    EXPECT_EQ(out.line(65)->a, (Vec2{0, 64}));
}

TEST(ExportGeometry, BlockGraphsThatFanOutBeyondTheLeafBoundAreRefused) {
    // Ten inserts of the level below on each of five levels, 1,001 lines at the bottom: 100,100,000 leaves.
    Document d;
    std::uint32_t below = d.blocks.defineEmpty("Bottom", "", {});
    for (int i = 0; i < 1001; ++i)
        d.blocks.addEntityComponent(below, d.geometry.addLine({0, 0}, {1, 0}, blockContent()), "LINE", "");
    // The graph has no cycle and is only six definitions deep, so neither limit of the test above
    // ends the walk; only the leaf count can. Ten inserts on five levels make 100,000 copies of
    // the bottom block, and at 1,000 lines each the total would only equal the bound.
    for (int level = 0; level < 5; ++level) {
        const std::uint32_t def = d.blocks.defineEmpty("Level" + std::to_string(level), "", {});
        for (int k = 0; k < 10; ++k) d.blocks.addBlockComponent(def, below, {{double(k), 0}, {1, 0}, {0, 1}}, "");
        below = def;
    }
    d.blocks.instantiate(below, {}, 0, 0, "");
    try {
        makeExportGeometry(d);
        // Reached only if the call returns normally. FAIL records the failure and leaves the test,
        // and an exception of an unrelated type passes the handler below and fails the test as
        // well.
        FAIL() << "expansion was not bounded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "export geometry exceeds 100,000,000 block leaves");
    }
}

}  // namespace
}  // namespace ov
