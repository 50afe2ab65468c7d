#include "core/document/resolved_drawing_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/entity.h"

namespace ov {
namespace {

EntityStyle memberStyle() {
    EntityStyle s;
    s.flags |= style_flags::kComponentOnly;
    return s;
}

AffineFunction2D translation(double x, double y) { return {{x, y}, {1, 0}, {0, 1}}; }

// Block members: lines flagged as belonging to a definition, laid side by side from x.
std::vector<std::uint64_t> memberLines(Document& doc, int count, double x) {
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(doc.geometry.addLine({x + i, 0}, {x + i + 0.5, 1}, memberStyle()));
    return ids;
}

void expectBox(const Aabb2& b, double minX, double minY, double maxX, double maxY) {
    EXPECT_DOUBLE_EQ(b.minX, minX);
    EXPECT_DOUBLE_EQ(b.minY, minY);
    EXPECT_DOUBLE_EQ(b.maxX, maxX);
    EXPECT_DOUBLE_EQ(b.maxY, maxY);
}

TEST(ResolvedDrawingStats, EmptyDocumentCountsNothing) {
    const Document doc;
    const ResolvedDrawingStats stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, 0u);
    EXPECT_TRUE(stats.bounds.empty());
}

TEST(ResolvedDrawingStats, ModelSpaceEntitiesCountWithBoxesAndWithoutMembership) {
    Document doc;
    doc.geometry.addLine({-5, 2}, {10, 4}, {});
    doc.geometry.addPoint({3, -7}, {});
    memberLines(doc, 3, 100);  // in no definition at all, still never counted on their own

    const ResolvedDrawingStats stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, 2u);
    expectBox(stats.bounds, -5, -7, 10, 4);
}

// Every kind of record, erased ones and block members among them, over more records than one piece of the
// walk: the count and box are those of the live ids, each looked up and boxed on its own.
TEST(ResolvedDrawingStats, EveryKindCountsAsItsIdsBoxesSay) {
    Document doc;
    GeometryStore& g = doc.geometry;
    SplineData spline;
    spline.degree = 2;
    spline.controlPoints = {{0, 0}, {1, 9}, {3, 1}};
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 0.5, 1};
    for (int k = 0; k < 40000; ++k) {
        const double x = k % 400, y = k / 400.0;
        switch (k % 8) {
            case 0: g.addPoint({x, -y}, {}); break;
            case 1: g.addDimension({x, y}, {x + 1, y}, {x, y + 3}, {}); break;
            case 2:
                g.addPolyline(std::vector<PolylineVertex>{{{x, y}, 0.5, 2, 3}, {{x + 1, y}, 0, 0, 0}}, false, {});
                break;
            case 3: g.addSpline(spline, {}); break;
            case 4: g.addText({x, y}, "T", 1.5, 0.25, {}); break;
            case 5: g.addSurface({{{x, y}, {x + 1, y}, {x, y + 1}}}, {}, {}); break;
            case 6: g.addLine({x, y}, {x + 0.5, y + 0.25}, memberStyle()); break;
            default: g.addLine({k % 24 == 7 ? x - 1e3 : x, y}, {x + 0.5, y + 0.25}, {});
        }
    }
    for (std::uint64_t id = 8; id < 40000; id += 24) g.erase(id);  // the lines that reach far out

    ResolvedDrawingStats expected;
    for (const std::uint64_t id : g.entityIds()) {
        const Aabb2 box = g.bounds(id);
        if ((g.styleOf(id).flags & style_flags::kComponentOnly) != 0 || box.empty()) continue;
        ++expected.count;
        expected.bounds.expand(box);
    }
    const ResolvedDrawingStats stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, expected.count);
    EXPECT_EQ(stats.bounds, expected.bounds);
    EXPECT_EQ(stats.count, 35000u - 1667u);  // no members, no erased lines
    EXPECT_GT(stats.bounds.minX, -100.0);

    // Counted by a rebuild of the spatial index, the same; once the store changes, counted anew.
    g.rebuildSpatialIndex();
    ASSERT_TRUE(g.indexedDrawnExtent());
    const ResolvedDrawingStats indexed = resolvedDrawingStats(doc);
    EXPECT_EQ(indexed.count, stats.count);
    EXPECT_EQ(indexed.bounds, stats.bounds);
    ASSERT_EQ(g.typeOf(16), EntityType::Line);
    g.setStyle(16, memberStyle());  // a style change moves no box
    EXPECT_FALSE(g.indexedDrawnExtent());
    EXPECT_EQ(resolvedDrawingStats(doc).count, stats.count - 1);
    g.rebuildSpatialIndex();
    g.erase(2);  // the first dimension
    EXPECT_EQ(resolvedDrawingStats(doc).count, stats.count - 2);
}

// A definition of three members and one nested component whose definition holds two entities resolves to
// five leaves per top-level instance; the nested instance that stands for the component adds nothing itself.
TEST(ResolvedDrawingStats, InstancesAddTheLeavesOfTheirNestedDefinitions) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const auto inner = blocks.define("INNER", memberLines(doc, 2, 0));
    const auto outerIds = memberLines(doc, 3, 10);
    const auto outer = blocks.define("OUTER", outerIds);
    const std::uint64_t nested = blocks.addBlockComponent(outer, inner, translation(0, 5), "");
    ASSERT_NE(nested, 0u);
    // The same member listed again and a component naming no entity do not count twice or at all.
    blocks.mutableDefinition(outer)->entities.push_back(outerIds.front());
    blocks.addEntityComponent(outer, 0, "LINE", "");
    blocks.refreshAllBounds(doc.geometry);

    const std::uint64_t first = blocks.instantiate(outer, translation(100, 0), 0, 0, "");
    blocks.instantiate(inner, translation(0, 5), first, nested, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 5u);

    blocks.instantiate(outer, translation(200, 0), 0, 0, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 10u);
}

TEST(ResolvedDrawingStats, TwoComponentsOfOneDefinitionCountItsLeavesTwice) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const auto leaf = blocks.define("LEAF", memberLines(doc, 2, 0));
    const auto pair = blocks.defineEmpty("PAIR", "", {});
    blocks.addBlockComponent(pair, leaf, translation(0, 0), "");
    blocks.addBlockComponent(pair, leaf, translation(5, 0), "");
    blocks.instantiate(pair, translation(0, 0), 0, 0, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 4u);
}

TEST(ResolvedDrawingStats, ACycleThroughComponentsAddsNothingForTheRepeatedBranch) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const auto self = blocks.define("SELF", memberLines(doc, 3, 0));
    ASSERT_NE(blocks.addImportedBlockComponent(self, self, translation(1, 0), ""), 0u);
    const auto a = blocks.define("A", memberLines(doc, 1, 10));
    const auto b = blocks.define("B", memberLines(doc, 2, 20));
    blocks.addImportedBlockComponent(a, b, {}, "");
    blocks.addImportedBlockComponent(b, a, {}, "");
    blocks.instantiate(self, {}, 0, 0, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 3u);

    // A -> B -> (A cut) gives 1 + 2; a later instance of B then reuses B's memo of 2 (its A branch was cut).
    blocks.instantiate(a, {}, 0, 0, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 3u + 3u);
    blocks.instantiate(b, {}, 0, 0, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 3u + 3u + 2u);
}

TEST(ResolvedDrawingStats, MissingDefinitionsAreSkipped) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const auto def = blocks.define("D", memberLines(doc, 2, 0));
    BlockComponent dangling;
    dangling.id = 999;
    dangling.kind = BlockComponent::kBlock;
    dangling.definitionId = 77;
    blocks.mutableDefinition(def)->components.push_back(dangling);
    blocks.instantiate(def, {}, 0, 0, "");
    blocks.instantiate(def, {}, 0, 0, "");
    blocks.mutableInstance(blocks.instances.back().id)->definitionId = 78;
    EXPECT_EQ(resolvedDrawingStats(doc).count, 2u);
}

TEST(ResolvedDrawingStats, InstanceWithoutValidBoxCountsButAddsNoBox) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const auto def = blocks.define("D", memberLines(doc, 2, 0));
    blocks.instantiate(def, translation(50, 50), 0, 0, "");
    ASSERT_FALSE(blocks.definition(def)->boundsValid);

    ResolvedDrawingStats stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, 2u);
    EXPECT_TRUE(stats.bounds.empty());

    // A valid flag over an inverted box is no box either.
    BlockDefinition* d = blocks.mutableDefinition(def);
    d->boundsValid = true;
    d->bounds = {1.0f, 0.0f, 0.0f, 1.0f};
    stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, 2u);
    EXPECT_TRUE(stats.bounds.empty());
}

// A quarter turn about the origin, then moved: the box of all four mapped corners, not of the mapped diagonal.
TEST(ResolvedDrawingStats, RotatedInstanceContributesItsFourMappedCorners) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const auto def = blocks.define("D", memberLines(doc, 1, 0));
    BlockDefinition* d = blocks.mutableDefinition(def);
    d->boundsValid = true;
    d->bounds = {0.0f, 0.0f, 4.0f, 2.0f};
    const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
    blocks.instantiate(def, {{10, 0}, {c, s}, {-s, c}}, 0, 0, "");

    const ResolvedDrawingStats stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, 1u);
    // Corners (0,0) (4,0) (0,2) (4,2) turned by 45 degrees: x from -2s to 4c, y from 0 to 4s + 2c.
    EXPECT_NEAR(stats.bounds.minX, 10 - 2 * s, 1e-12);
    EXPECT_NEAR(stats.bounds.maxX, 10 + 4 * c, 1e-12);
    EXPECT_NEAR(stats.bounds.minY, 0, 1e-12);
    EXPECT_NEAR(stats.bounds.maxY, 4 * s + 2 * c, 1e-12);
}

TEST(ResolvedDrawingStats, ModelSpaceAndInstanceBoxesUnite) {
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    const auto def = doc.blocks.define("D", memberLines(doc, 2, 0));  // members span (0,0)-(1.5,1)
    doc.blocks.refreshBounds(def, doc.geometry);
    doc.blocks.instantiate(def, translation(-10, 20), 0, 0, "");

    const ResolvedDrawingStats stats = resolvedDrawingStats(doc);
    EXPECT_EQ(stats.count, 3u);
    expectBox(stats.bounds, -10, 0, 1, 21);
}

// Nesting deeper than any call stack: a chain of definitions read from a file must not crash the count.
TEST(ResolvedDrawingStats, DeepDefinitionChainsAreCountedWithoutRecursion) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    const std::uint64_t member = memberLines(doc, 1, 0).front();
    constexpr int kDepth = 200000;
    std::uint32_t below = blocks.define("D0", std::vector<std::uint64_t>{member});
    for (int i = 1; i < kDepth; ++i) {
        const std::uint32_t def = blocks.defineEmpty("D", "", {});
        blocks.addImportedBlockComponent(def, below, {}, "");
        below = def;
    }
    blocks.instantiate(below, {}, 0, 0, "");
    EXPECT_EQ(resolvedDrawingStats(doc).count, 1u);
}

// Two components per level double the leaves; past 64 levels the count stays at the largest value.
TEST(ResolvedDrawingStats, LeafCountsSaturateInsteadOfWrapping) {
    Document doc;
    BlockManager& blocks = doc.blocks;
    std::uint32_t below = blocks.define("D0", memberLines(doc, 1, 0));
    for (int i = 1; i <= 70; ++i) {
        const std::uint32_t def = blocks.defineEmpty("D", "", {});
        blocks.addImportedBlockComponent(def, below, {}, "");
        blocks.addImportedBlockComponent(def, below, {}, "");
        below = def;
    }
    blocks.instantiate(below, {}, 0, 0, "");
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    EXPECT_EQ(resolvedDrawingStats(doc).count, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace ov
