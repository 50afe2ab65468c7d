// Merging hits into the selection (modes, repeats, the hashed path for long lists, imported objects), and
// selection by resolved colour and by layer.

#include <gtest/gtest.h>

#include <numeric>

#include "core/interaction/selection_hits.h"
#include "selection_fixture.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

using namespace ov::testing;
using Ids = std::vector<std::uint64_t>;
// Sets only the highest of the 64 bits, so kTop | 1 and kTop | 2 differ from each other and from
// the small ids, such as 1 and 2, that the native lists use here.
constexpr std::uint64_t kTop = 1ull << 63;

// Both ends are included: range(1, 28) holds 28 ids. The size is unsigned, so from may exceed to
// by at most one (which gives an empty list); a larger gap would wrap to a huge size.
Ids range(std::uint64_t from, std::uint64_t to) {
    Ids ids(to - from + 1);
    std::iota(ids.begin(), ids.end(), from);
    return ids;
}

// Takes the first list by value, so the caller's copy is untouched. Order and repeats survive,
// which the cases with a doubled 7 or 9 depend on.
Ids concat(Ids a, const Ids& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The keys go from the entity outwards: entity, then its path, then the outer reference. The cases
// pass 0 for a key the object does not have.
DwgSemanticSelectionRef ref(std::uint64_t semantic, std::uint64_t path, std::uint64_t outer, Aabb2 box = {0, 0, 1, 1}) {
    DwgSemanticSelectionRef r;
    r.semanticId = semantic;
    r.instanceKey = path;
    r.selectionKey = outer;
    r.worldBox = box;
    return r;
}

// The lists are compared with their order, so a result with the right ids in another order fails
// too.
TEST(CombineSelectionTest, ModesRepeatsAndBothSidesOfTheThreshold) {
    struct Case {
        const char* name;
        Ids current, hits;
        SelectionCombine mode;
        Ids expected;
    };
    // A value that none of the other cases uses; the row below expects it to act like Remove, so
    // {1, 2} with hit 2 leaves {1}.
    const auto mode7 = static_cast<SelectionCombine>(7);
    // The length that picks the path counts both lists with their repeats: 28 current ids and 3
    // hits make 31, 29 and 3 make 32. In "hashed remove" the 7 occurs twice and both go, 39 goes,
    // and 99 matches nothing, which leaves 1 to 6, 8 to 38 and 40.
    const Case cases[] = {
        {"replace keeps repeats", {1, 2}, {5, 5}, SelectionCombine::Replace, {5, 5}},
        {"replace with nothing", {1, 2}, {}, SelectionCombine::Replace, {}},
        {"add drops repeats", {}, {5, 5}, SelectionCombine::Add, {5}},
        {"add keeps earlier repeats", {3, 3}, {3, 4}, SelectionCombine::Add, {3, 3, 4}},
        {"add nothing", {1, 2}, {}, SelectionCombine::Add, {1, 2}},
        {"remove both occurrences", {1, 5, 2, 5, 3}, {5}, SelectionCombine::Remove, {1, 2, 3}},
        {"remove nothing", {1, 2}, {}, SelectionCombine::Remove, {1, 2}},
        {"mode 7 removes", {1, 2}, {2}, mode7, {1}},
        {"31 together, linear", range(1, 28), {40, 3, 40}, SelectionCombine::Add, concat(range(1, 28), {40})},
        {"32 together, hashed", range(1, 29), {40, 3, 40}, SelectionCombine::Add, concat(range(1, 29), {40})},
        {"hashed remove",
         concat(range(1, 40), {7}),
         {7, 39, 99},
         SelectionCombine::Remove,
         concat(concat(range(1, 6), range(8, 38)), {40})},
        {"hashed add keeps earlier repeats",
         concat({9, 9}, range(1, 40)),
         {41, 9},
         SelectionCombine::Add,
         concat(concat({9, 9}, range(1, 40)), {41})},
    };
    for (const Case& c : cases) EXPECT_EQ(combineSelection(c.current, c.hits, c.mode), c.expected) << c.name;
}

// Taken together the rows give an order of keys. Two outer references decide when both sides have
// one; otherwise the paths decide if either side has one; only with no path on either side does
// the entity decide. That is why equal entities differ when just one of them has a path.
TEST(SameImportedObjectTest, Rules) {
    struct Case {
        DwgSemanticSelectionRef a, b;
        bool same;
    };
    const Case cases[] = {
        {ref(kTop | 1, 10, 100), ref(kTop | 2, 20, 100), true},   // one outer block reference
        {ref(kTop | 1, 10, 100), ref(kTop | 1, 10, 200), false},  // two outer references
        {ref(kTop | 1, 10, 0), ref(kTop | 2, 10, 100), true},     // one path
        {ref(kTop | 1, 10, 0), ref(kTop | 1, 11, 0), false},      // equal entities on two paths
        {ref(kTop | 1, 0, 0), ref(kTop | 1, 0, 0), true},         // placed directly: by entity
        {ref(kTop | 1, 0, 0), ref(kTop | 2, 0, 0), false},       {ref(kTop | 1, 0, 0), ref(kTop | 1, 10, 0), false},
        {ref(kTop | 1, 0, 100), ref(kTop | 1, 0, 0), true},  // no path on either: entities decide
    };
    // Each pair is tried both ways round, since the answer must not depend on which object is
    // already selected and which is the hit.
    for (const Case& c : cases) {
        EXPECT_EQ(sameImportedObject(c.a, c.b), c.same);
        EXPECT_EQ(sameImportedObject(c.b, c.a), c.same);
    }
}

// Linear and hashed merges of imported objects agree.
TEST(CombineLogicalSelectionTest, ImportedObjectsWidenOrAppendOnBothPaths) {
    // Without padding 2 selected objects meet 4 hits; with it 42 do. The padding has ids from 1000
    // and paths from 5000, so no hit matches it and the objects under test simply start at index
    // padding.
    for (const std::size_t padding : {0u, 40u}) {
        Document doc;
        for (std::size_t i = 0; i < padding; ++i) doc.selectedImported.push_back(ref(kTop | (1000 + i), 5000 + i, 0));
        doc.selectedImported.push_back(ref(kTop | 1, 10, 100, {0, 0, 1, 1}));
        doc.selectedImported.push_back(ref(kTop | 2, 0, 0, {5, 5, 6, 6}));
        LogicalSelectionHits hits;
        // The first hit is another entity on another path but shares outer reference 100, so it
        // widens {0, 0, 1, 1} by {2, -1, 3, 0} to {0, -1, 3, 1}. The second matches by entity. The
        // last two are one new object: the first of them is appended and the second widens it to
        // {8, 8, 9, 9}, so the list grows by one, not two.
        hits.semantic = {ref(kTop | 9, 11, 100, {2, -1, 3, 0}), ref(kTop | 2, 0, 0, {5, 5, 7, 7}),
                         ref(kTop | 3, 0, 0, {9, 9, 9, 9}), ref(kTop | 3, 0, 0, {8, 8, 8, 8})};
        combineLogicalSelection(doc, hits, SelectionCombine::Add);
        ASSERT_EQ(doc.selectedImported.size(), padding + 3);
        const auto& s = doc.selectedImported;
        EXPECT_EQ(s[padding].worldBox, (Aabb2{0, -1, 3, 1}));
        EXPECT_EQ(s[padding].semanticId, kTop | 1);  // keys stay
        EXPECT_EQ(s[padding + 1].worldBox, (Aabb2{5, 5, 7, 7}));
        EXPECT_EQ(s[padding + 2].worldBox, (Aabb2{8, 8, 9, 9}));

        LogicalSelectionHits remove;
        // Removal goes by the same identity as adding: entity 7 on path 12 was never selected, yet
        // its outer reference 100 takes out the object stored as entity 1. Entity 2 stays behind
        // the padding.
        remove.semantic = {ref(kTop | 7, 12, 100), ref(kTop | 3, 0, 0)};
        combineLogicalSelection(doc, remove, SelectionCombine::Remove);
        ASSERT_EQ(doc.selectedImported.size(), padding + 1);
        EXPECT_EQ(doc.selectedImported.back().semanticId, kTop | 2);
    }
}

TEST(CombineLogicalSelectionTest, ReplaceAddRemoveOverAllThreeLists) {
    Document doc;
    doc.selectedEntities = {1, 2};
    doc.selectedBlockInstances = {7};
    doc.selectedImported = {ref(kTop | 1, 0, 0)};
    // Replacing the selection with its own present content must leave it as it was.
    LogicalSelectionHits own{doc.selectedEntities, doc.selectedBlockInstances, doc.selectedImported};
    combineLogicalSelection(doc, own, SelectionCombine::Replace);
    EXPECT_EQ(doc.selectedEntities, (Ids{1, 2}));
    // Each list holds something already selected (2, 7 and the imported object), so adding must
    // append only 3 and 8.
    LogicalSelectionHits hits{{2, 3}, {7, 8}, {ref(kTop | 1, 0, 0)}};
    combineLogicalSelection(doc, hits, SelectionCombine::Add);
    EXPECT_EQ(doc.selectedEntities, (Ids{1, 2, 3}));
    EXPECT_EQ(doc.selectedBlockInstances, (Ids{7, 8}));
    EXPECT_EQ(doc.selectedImported.size(), 1u);
    // The imported list of these hits is empty, so removal must leave that part of the selection
    // alone.
    combineLogicalSelection(doc, {{1}, {7}, {}}, SelectionCombine::Remove);
    EXPECT_EQ(doc.selectedEntities, (Ids{2, 3}));
    EXPECT_EQ(doc.selectedBlockInstances, (Ids{8}));
    EXPECT_EQ(doc.selectedImported.size(), 1u);
    // No hits means opposite things by mode: Add changes nothing, while Replace clears the three
    // lists.
    combineLogicalSelection(doc, {}, SelectionCombine::Add);
    EXPECT_EQ(doc.selectedEntities, (Ids{2, 3}));
    combineLogicalSelection(doc, {}, SelectionCombine::Replace);
    EXPECT_TRUE(doc.selectedEntities.empty() && doc.selectedBlockInstances.empty() && doc.selectedImported.empty());
}

TEST(ColorSelectionTest, NativeColoursResolveThroughLayers) {
    Document doc;
    const Layers l = addStateLayers(doc);
    const std::uint32_t red = *doc.layers.create("RED");
    doc.layers.setColor(red, 0xFF0000);
    // With its flags cleared the line shows its own colour although its layer is white; the line
    // that keeps the default flags of styleOn takes its layer's colour instead.
    EntityStyle own = styleOn(l.on);
    own.flags = 0;
    own.color = 0x12FF0000;  // differs only above the low 24 bits
    const std::uint64_t byLayer = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(red));
    const std::uint64_t explicitRed = doc.geometry.addLine({0, 1}, {1, 1}, own);
    // Same colour as the explicit red line but on the frozen layer, so only the layer can keep it
    // out of the hits.
    EntityStyle frozenRed = own;
    frozenRed.layer = l.frozen;
    const std::uint64_t frozen = doc.geometry.addLine({0, 2}, {1, 2}, frozenRed);
    doc.geometry.addLine({0, 3}, {1, 3}, styleOn(l.on));  // white
    EntityStyle missing = styleOn(77);
    const std::uint64_t orphan = doc.geometry.addLine({0, 4}, {1, 4}, missing);

    auto red1 = selectLogicalByResolvedColor(doc, byLayer);
    ASSERT_TRUE(red1);
    EXPECT_EQ(red1->color, 0xFF0000u);
    EXPECT_EQ(red1->hits.entities, (Ids{byLayer, explicitRed}));
    // A frozen seed still yields its colour, and is not among the hits.
    auto red2 = selectLogicalByResolvedColor(doc, frozen);
    ASSERT_TRUE(red2);
    EXPECT_EQ(red2->hits.entities, (Ids{byLayer, explicitRed}));
    EXPECT_FALSE(selectLogicalByResolvedColor(doc, orphan));  // its layer does not exist
    // Neither 0 nor 9999 is the id of a line in this document, so there is no seed to take a
    // colour from.
    EXPECT_FALSE(selectLogicalByResolvedColor(doc, 0));
    EXPECT_FALSE(selectLogicalByResolvedColor(doc, 9999));
}

TEST(ColorSelectionTest, ImportedColourFromTheSeedsPrimitive) {
    Document doc;
    // Red, green and red lines, each through an inner reference of one outer reference, and a red line of
    // model space.
    StagedDrawing d;
    const std::int32_t outer = d.block("OUTER");
    std::vector<std::size_t> lines, inner;
    const std::pair<Vec2, std::uint32_t> inBlock[] = {{{0, 0}, 0xFF0000}, {{2, 0}, 0x00FF00}, {{50, 0}, 0xFF0000}};
    for (const auto& [at, colour] : inBlock) {
        // The count of lines so far names the blocks B0, B1 and B2, so each line has a block and
        // an inner reference of its own.
        const std::int32_t b = d.block("B" + std::to_string(lines.size()));
        lines.push_back(d.line(at, at + Vec2{1, 0}, {b, 0, colour}));
        inner.push_back(d.insert(b, {0, 0}, {outer}));
    }
    const std::size_t place = d.insert(outer, {0, 0});
    const std::size_t loose = d.line({60, 0}, {61, 0}, Look::colored(0xFF0000));
    doc.semanticStore = d.store();
    // Keys are chained from the outside in: the outer reference starts from 0, and its key is the
    // parent of the inner one. The seed must carry both to name the line as seen through this
    // path.
    const std::uint64_t outerKey = dwgInstanceKey(0, place, 0, 0);
    const std::uint64_t firstKey = dwgInstanceKey(outerKey, inner[0], 0, 0);
    const std::uint64_t seedId = dwgSemanticId(lines[0]);
    const auto found = selectSemanticByResolvedColor(doc, ref(seedId, firstKey, outerKey, {0, 0, 1, 0}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->color, 0xFF0000u);
    ASSERT_EQ(found->hits.semantic.size(), 2u);  // one block reference once, with its first primitive's box
    // The red line from x = 50 to 51 shares the outer reference, but it does not widen the box,
    // which stays that of the line from 0 to 1.
    EXPECT_EQ(found->hits.semantic[0].worldBox, (Aabb2{0, 0, 1, 0}));
    EXPECT_EQ(found->hits.semantic[1].semanticId, dwgSemanticId(loose));
    EXPECT_FALSE(selectSemanticByResolvedColor(doc, ref(seedId, 99, 0, {0, 0, 1, 0})));  // no such primitive
    // A zero entity id or a default box finds no primitive either, even when the other keys are
    // right.
    EXPECT_FALSE(selectSemanticByResolvedColor(doc, ref(0, firstKey, outerKey, {0, 0, 1, 0})));
    EXPECT_FALSE(selectSemanticByResolvedColor(doc, ref(seedId, firstKey, outerKey, Aabb2{})));
}

TEST(LayerSelectionTest, NativeBlocksImportedAndBlockEditing) {
    Document doc;
    const Layers l = addStateLayers(doc);
    const std::uint32_t walls = *doc.layers.create("WALLS");
    GeometryStore& g = doc.geometry;
    const std::uint64_t wall = g.addLine({0, 0}, {1, 0}, styleOn(walls));
    g.addLine({0, 1}, {1, 1}, styleOn(l.on));
    // Both leaves are component-only, so they can reach the selection through an instance or while
    // their block is edited, but not as loose lines.
    const std::uint64_t leafOnWalls = g.addLine({0, 0}, {1, 0}, prototypeOn(walls));
    const std::uint64_t leafElsewhere = g.addLine({0, 1}, {1, 1}, prototypeOn(l.on));
    // The leaf on the other layer comes first, so a search that looked only at the first leaf
    // would miss this block. OTHER holds that leaf alone, and its instance must stay unselected.
    const std::uint64_t leaves[] = {leafElsewhere, leafOnWalls};
    const std::uint32_t def = doc.blocks.define("MIXED", leaves, g, -1.0f);
    const std::uint64_t instance = doc.blocks.instantiate(def, {}, 0, 0, "");
    const std::uint32_t other = doc.blocks.define("OTHER", std::span(&leafElsewhere, 1), g, -1.0f);
    doc.blocks.instantiate(other, {}, 0, 0, "");
    // Through one outer reference: a two-primitive entity on WALLS in one inner reference and a WALLS line in
    // another; and a line of model space on another layer.
    StagedDrawing d;
    const std::uint32_t stagedWalls = d.addLayer("WALLS", 0xFFFFFF, walls);
    const std::int32_t outer = d.block("OUTER"), pair = d.block("PAIR"), single = d.block("SINGLE");
    // One entity with two separate strokes, from x = 0 to 1 and from 2 to 3. Its selected box must
    // span both, hence {0, 0, 3, 0} below.
    d.loops({{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}}, false, {pair, stagedWalls});
    d.line({4, 0}, {5, 0}, {single, stagedWalls});
    d.insert(pair, {0, 0}, {outer});
    d.insert(single, {0, 0}, {outer});
    d.insert(outer, {0, 0});
    d.line({6, 0}, {7, 0});
    doc.semanticStore = d.store();

    // An earlier selection that must be gone afterwards: selecting by layer replaces and does not
    // add.
    doc.selectedEntities = {99};
    selectObjectsOnLayer(doc, walls);
    EXPECT_EQ(doc.selectedEntities, (Ids{wall}));
    EXPECT_EQ(doc.selectedBlockInstances, (Ids{instance}));  // selected whole for one leaf on the layer
    ASSERT_EQ(doc.selectedImported.size(), 2u);              // exact keys: two paths, two references
    EXPECT_EQ(doc.selectedImported[0].worldBox, (Aabb2{0, 0, 3, 0}));

    // While the instance is being edited, its leaf on the layer is selected itself; the loose
    // wall, the instance and the imported objects are left out.
    doc.blockEditStack = {instance};
    selectObjectsOnLayer(doc, walls);
    EXPECT_EQ(doc.selectedEntities, (Ids{leafOnWalls}));
    EXPECT_TRUE(doc.selectedBlockInstances.empty() && doc.selectedImported.empty());
    doc.blockEditStack.clear();

    // Nothing was drawn on the frozen layer, so the leaf selected just before must be cleared. An
    // id of no layer gives an empty selection as well.
    selectObjectsOnLayer(doc, l.frozen);
    EXPECT_TRUE(doc.selectedEntities.empty() && doc.selectedBlockInstances.empty() && doc.selectedImported.empty());
    selectObjectsOnLayer(doc, 4242);
    EXPECT_TRUE(doc.selectedEntities.empty());
}

}  // namespace
}  // namespace ov
