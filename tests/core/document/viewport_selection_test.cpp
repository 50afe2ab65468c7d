// Viewport selection caches: the selected-entity set and its rebuild triggers, block leaves selected
// through their owners or in block editing, imported primitives by their keys.

#include <gtest/gtest.h>

#include <vector>

#include "core/document/document.h"
#include "core/document/viewport_selection.h"

namespace ov {
namespace {

TEST(ViewportSelectionCacheTest, RebuildsOnSelectionOrderEditsAndAnotherDocument) {
    Document doc;
    const std::uint64_t a = doc.geometry.addLine({0, 0}, {1, 0}, {});
    const std::uint64_t b = doc.geometry.addLine({0, 1}, {1, 1}, {});
    doc.selectedEntities = {a, b, 999};  // 999 is not live
    ViewportSelectionCache cache;
    EXPECT_EQ(cache.selected(doc), (std::unordered_set<std::uint64_t>{a, b}));
    const std::uint64_t hash = cache.selectionHash;

    doc.selectedEntities = {b, a, 999};
    EXPECT_NE(ViewportSelectionCache::hashSelection(doc), hash);  // order counts
    cache.selected(doc);
    EXPECT_NE(cache.selectionHash, hash);

    // A geometry edit with an unchanged selection rebuilds too: the erased id leaves the set.
    doc.geometry.erase(b);
    EXPECT_EQ(cache.selected(doc), (std::unordered_set<std::uint64_t>{a}));

    // Another document with equal revisions and an equal selection hash is not taken for this one.
    Document other;
    other.geometry.addLine({0, 0}, {1, 0}, {});
    other.selectedEntities = doc.selectedEntities;
    other.geometry.revision = doc.geometry.revision;
    other.blocks.serial = doc.blocks.serial;
    EXPECT_TRUE(cache.selected(other).count(a) == 1 && cache.selected(other).size() == 1);
    other.geometry.erase(a);
    other.geometry.revision = doc.geometry.revision;
    EXPECT_TRUE(cache.selected(other).empty());
}

class LeafSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        e = doc.geometry.addLine({0, 0}, {1, 0}, {});
        const std::vector<std::uint64_t> ents{e};
        inner = doc.blocks.define("I", ents);
        outer = doc.blocks.defineEmpty("O", "", {});
        comp = doc.blocks.addBlockComponent(outer, inner, {}, "");
        root = doc.blocks.instantiate(outer, {}, 0, 0, "");
        child = doc.blocks.instantiate(inner, {}, root, comp, "");
    }
    BlockManager::ResolvedLeaf leafOf(std::uint64_t instance) const {
        BlockManager::ResolvedLeaf leaf;
        leaf.entityId = e;
        leaf.instanceId = instance;
        return leaf;
    }
    Document doc;
    std::uint64_t e = 0, comp = 0, root = 0, child = 0;
    std::uint32_t inner = 0, outer = 0;
};

TEST_F(LeafSelectionTest, SelectedThroughTheOwnerChainAndCachedPerInstance) {
    EXPECT_FALSE(resolvedLeafSelectedForViewport(doc, leafOf(child)));
    doc.selectedBlockInstances = {root};
    EXPECT_TRUE(resolvedLeafSelectedForViewport(doc, leafOf(child)));

    ResolvedLeafViewportStateCache cache(doc, 0);
    EXPECT_TRUE(cache.selected(leafOf(child)));
    doc.selectedBlockInstances.clear();
    EXPECT_TRUE(cache.selected(leafOf(child)));  // the remembered answer for the same owner
    EXPECT_EQ(cache.selectedKey, child);

    EXPECT_FALSE(cache.effectivelyLocked(child));
    doc.blocks.setInstanceLocked(root, true);
    EXPECT_FALSE(cache.effectivelyLocked(child));  // remembered
    EXPECT_TRUE(cache.effectivelyLocked(root));
    EXPECT_TRUE(cache.effectivelyLocked(child));  // another key asks again
}

TEST_F(LeafSelectionTest, BlockEditingSelectsTheEditedInstancesChosenComponents) {
    doc.blockEditStack = {child};
    EXPECT_FALSE(resolvedLeafSelectedForViewport(doc, leafOf(child)));
    doc.selectedEntities = {e};
    EXPECT_TRUE(resolvedLeafSelectedForViewport(doc, leafOf(child)));
    EXPECT_FALSE(resolvedLeafSelectedForViewport(doc, leafOf(root)));  // not the edited instance
    // In block editing the cache answers every question afresh.
    ResolvedLeafViewportStateCache cache(doc, child);
    EXPECT_TRUE(cache.selected(leafOf(child)));
    doc.selectedEntities.clear();
    EXPECT_FALSE(cache.selected(leafOf(child)));
}

TEST(SemanticSelectionTest, OuterKeyPathKeyAndDirectObjects) {
    Document doc;
    DwgSemanticSelectionRef direct;
    direct.semanticId = 0x8000000000000005ull;
    DwgSemanticSelectionRef inBlock;
    inBlock.semanticId = 0x8000000000000009ull;
    inBlock.instanceKey = 77;
    inBlock.selectionKey = 500;
    doc.selectedImported = {direct, inBlock};

    EXPECT_TRUE(semanticSelectedForViewport(doc, 0x8000000000000005ull, 0, 0));
    EXPECT_FALSE(semanticSelectedForViewport(doc, 0x8000000000000006ull, 0, 0));
    // Every primitive reached through the selected outermost reference lights up.
    EXPECT_TRUE(semanticSelectedForViewport(doc, 0x8000000000000001ull, 12, 500));
    EXPECT_TRUE(semanticSelectedForViewport(doc, 0x8000000000000001ull, 77, 0));
    // The direct object's id inside some block reference is another object.
    EXPECT_FALSE(semanticSelectedForViewport(doc, 0x8000000000000005ull, 12, 600));
    // Outer keys wider than a byte stay apart.
    EXPECT_FALSE(semanticSelectedForViewport(doc, 0x8000000000000001ull, 12, 500 + 256));
}

}  // namespace
}  // namespace ov
