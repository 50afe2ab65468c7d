// Where the selection lies, the content box of referenced drawings, and the selection hash and highlight
// rules the painters use.

#include <gtest/gtest.h>

#include "core/document/viewport_selection.h"
#include "core/interaction/selection_bounds.h"
#include "selection_fixture.h"
#include "selection_query.h"

namespace ov {
namespace {

using namespace ov::testing;
using selection_query::cleanXrefSubtreeBounds;
using selection_query::targetBounds;

TEST(SelectionBoundsTest, EntitiesInstancesAndImportedObjects) {
    Document doc;
    const Layers l = addStateLayers(doc);
    EXPECT_FALSE(logicalSelectionBounds(doc));
    const std::uint64_t gone = doc.geometry.addLine({0, 0}, {1, 1}, styleOn(l.on));
    doc.geometry.erase(gone);
    doc.selectedEntities = {gone};
    EXPECT_FALSE(logicalSelectionBounds(doc));  // only erased ids

    const std::uint64_t frozen = doc.geometry.addLine({0, 0}, {1, 1}, styleOn(l.frozen));
    const std::uint64_t off = doc.geometry.addLine({50, 50}, {60, 60}, styleOn(l.off));
    doc.selectedEntities = {frozen, off};
    EXPECT_EQ(logicalSelectionBounds(doc), (Aabb2{0, 0, 1, 1}));  // frozen counts, switched off does not

    const std::uint64_t leaf = doc.geometry.addLine({0, 0}, {10, 0}, prototypeOn(l.on));
    const std::uint32_t def = doc.blocks.define("B", std::span(&leaf, 1), doc.geometry, -1.0f);
    const std::uint64_t inst = doc.blocks.instantiate(def, similarity({20, 0}, kPi / 2, 1), 0, 0, "");
    doc.selectedBlockInstances = {0, inst};
    EXPECT_EQ(logicalSelectionBounds(doc), (Aabb2{0, 0, 20, 10}));
    doc.isolationActive = true;  // nothing isolated: the instance adds nothing, nor the entity
    EXPECT_FALSE(logicalSelectionBounds(doc));
    doc.isolationActive = false;

    DwgSemanticSelectionRef r;
    r.semanticId = (1ull << 63) | 1;
    r.worldBox = {-5, -5, -4, -4};
    doc.selectedImported = {r};  // stored bounds count without any imported drawing
    EXPECT_EQ(logicalSelectionBounds(doc), (Aabb2{-5, -5, 20, 10}));

    // A prototype entity selected while its block is edited counts through the edited instance.
    doc.selectedEntities = {leaf};
    doc.selectedBlockInstances.clear();
    doc.selectedImported.clear();
    EXPECT_FALSE(logicalSelectionBounds(doc));
    doc.blockEditStack = {inst};
    const Aabb2 b = *logicalSelectionBounds(doc);
    EXPECT_NEAR(b.minX, 20, 1e-12);
    EXPECT_NEAR(b.maxY, 10, 1e-12);
    EXPECT_EQ(targetBounds(doc, {0, 9999}), Aabb2{});
}

class SubtreeBoundsTest : public ::testing::Test {
protected:
    SubtreeBoundsTest() {
        a = std::make_shared<Document>();
        a->geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
        b = std::make_shared<Document>();
        b->geometry.addLine({0, 0}, {0, 5}, EntityStyle{});
        assetA = x.addDrawing("a", a);
        assetB = x.addDrawing("b", b);
    }
    Aabb2 bounds(std::uint64_t asset, const Document& d, bool follow = true) {
        std::vector<std::uint64_t> ancestry{asset};
        const Aabb2 r = cleanXrefSubtreeBounds(*x.registry, d, asset, {}, {}, follow, ancestry, 1);
        EXPECT_EQ(ancestry, (std::vector<std::uint64_t>{asset}));
        return r;
    }
    XrefHost x;
    std::shared_ptr<Document> a, b;
    std::uint64_t assetA = 0, assetB = 0;
};

TEST_F(SubtreeBoundsTest, ArraysOverlaysCyclesAndClips) {
    XrefPlacementEdge e = edgeTo(assetA, assetB, "B", translation({0, 10}));
    e.columns = 3;
    e.rows = 2;
    e.columnStep = {20, 0};
    e.rowStep = {0, 100};
    const std::uint64_t edge = x.place(e);
    EXPECT_EQ(bounds(assetA, *a), (Aabb2{0, 0, 40, 115}));
    EXPECT_EQ(bounds(assetA, *a, false), (Aabb2{0, 0, 10, 0}));  // an overlay's placements are not followed
    XrefPlacementEdge* placed = x.registry->graph.placement(edge);
    placed->columns = 0;  // counts of 0 act as 1
    placed->rows = 0;
    EXPECT_EQ(bounds(assetA, *a), (Aabb2{0, 0, 10, 15}));
    // A placement back to a drawing on the ancestry is skipped.
    x.place(edgeTo(assetB, assetA, "BACK", translation({500, 500})), true);
    EXPECT_EQ(bounds(assetA, *a), (Aabb2{0, 0, 10, 15}));
    placed = x.registry->graph.placement(edge);  // the graph's list has grown
    // The placement's clip cuts the nested content.
    placed->clip = normalizeClipRegion(true, false, rectangle(-1, -1, 1, 2), 1);
    EXPECT_EQ(bounds(assetA, *a), (Aabb2{0, 0, 10, 12}));
    placed->visible = false;
    EXPECT_EQ(bounds(assetA, *a), (Aabb2{0, 0, 10, 0}));
}

// The painters' questions: the selection hash (order counts) and the highlight rules.
TEST(ViewportSelectionRulesTest, HashAndHighlightTables) {
    auto mix = [](std::uint64_t h, std::uint64_t v) {
        return (h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2))) * 0x100000001b3ull;
    };
    Document doc;
    doc.selectedEntities = {3, 1};
    doc.selectedBlockInstances = {9};
    DwgSemanticSelectionRef r;
    r.semanticId = 5;
    r.instanceKey = 6;
    r.selectionKey = 7;
    doc.selectedImported = {r};
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (const std::uint64_t v :
         {2ull, 3ull, 1ull, 0xa5a5a5a5a5a5a5a5ull, 1ull, 9ull, 0x5a5a5a5a5a5a5a5aull, 1ull, 5ull, 6ull, 7ull})
        h = mix(h, v);
    EXPECT_EQ(ViewportSelectionCache::hashSelection(doc), h);
    doc.selectedEntities = {1, 3};
    EXPECT_NE(ViewportSelectionCache::hashSelection(doc), h);

    struct Case {
        std::uint64_t semanticId, pathKey, outerKey;
        bool lit;
    };
    const Case cases[] = {
        {5, 6, 7, true},   // the object itself
        {8, 40, 7, true},  // another primitive through the same outer block reference
        {8, 6, 0, true},   // the same occurrence path
        {5, 0, 0, false},  // placed directly: another object
        {8, 41, 70, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(semanticSelectedForViewport(doc, c.semanticId, c.pathKey, c.outerKey), c.lit) << c.semanticId;
}

}  // namespace
}  // namespace ov
