// Resolved block leaves (nested components, override instances, attributes, clips, cycles, depth) and the
// culled walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

using testing::NestedBlocks;
using testing::rect;
using testing::scaling;
using testing::translation;

constexpr std::uint64_t kCompBit = BlockManager::kComponentClipOwnerBit;

// A leaf copied out of the callback (its text pointer and clip span live only during the call).
struct Leaf {
    std::uint64_t entity = 0, instance = 0, component = 0;
    AffineFunction2D world;
    bool hasText = false;
    std::string text;
    std::vector<ClipStackEntry> clips;
    std::vector<std::uint64_t> owners;

    bool operator==(const Leaf& o) const {
        if (entity != o.entity || instance != o.instance || component != o.component || !(world == o.world) ||
            hasText != o.hasText || text != o.text || owners != o.owners || clips.size() != o.clips.size())
            return false;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].region != o.clips[i].region || !(clips[i].localToWorld == o.clips[i].localToWorld))
                return false;
        return true;
    }
};

Leaf copyLeaf(const BlockManager::ResolvedLeaf& l) {
    Leaf out{l.entityId,
             l.instanceId,
             l.componentId,
             l.world,
             l.attributeText != nullptr,
             l.attributeText ? *l.attributeText : std::string(),
             {l.clips.begin(), l.clips.end()},
             {}};
    for (const ClipStackEntry& e : l.clips) out.owners.push_back(e.owner);
    return out;
}

std::vector<Leaf> fullWalk(const BlockManager& m, std::uint64_t root) {
    std::vector<Leaf> out;
    m.visitResolvedLeaves(root, [&](const BlockManager::ResolvedLeaf& l) { out.push_back(copyLeaf(l)); });
    return out;
}

std::vector<Leaf> culledWalk(const BlockManager& m, std::uint64_t root, const Aabb2& box, double threshold = 0) {
    std::vector<Leaf> out;
    m.visitResolvedLeavesInAabbLod(root, box, threshold,
                                   [&](const BlockManager::ResolvedLeaf& l) { out.push_back(copyLeaf(l)); });
    return out;
}

Aabb2 worldBox(const GeometryStore& store, const Leaf& leaf) {
    const Aabb2 b = store.bounds(leaf.entity);
    Aabb2 out;
    for (const Vec2 p : {Vec2{b.minX, b.minY}, Vec2{b.maxX, b.minY}, Vec2{b.maxX, b.maxY}, Vec2{b.minX, b.maxY}})
        out.expand(leaf.world.apply(p));
    return out;
}

struct Expected {
    std::uint64_t entity, instance, component;
    Vec2 origin;
    double xScale;
    const char* text;  // null: no attribute text; empty: an attribute definition without a value, drawn as nothing
    std::vector<std::uint64_t> owners;
};

TEST(BlockLeavesTest, NestedFixtureResolvesEveryLeafWithItsOwnerTextAndClips) {
    NestedBlocks f;
    const std::vector<Leaf> leaves = fullWalk(f.m, 0);
    const std::uint64_t c4k = f.c4 | kCompBit;
    const std::vector<Expected> expected{
        // I1 -> TOP
        {f.eT, f.i1, f.c6, {1000, 0}, 1, nullptr, {f.i1}},
        // c7 -> MID without an instance of its own; its rejected clip is not pushed
        {f.eM, f.i1, f.c3, {1000, 0}, 1, "", {f.i1}},
        {f.eL1, f.i1, f.c1, {1010, 0}, 1, nullptr, {f.i1, c4k}},
        {f.eL2, f.i1, f.c2, {1010, 0}, 1, "", {f.i1, c4k}},
        {f.eL1, f.i1, f.c1, {1020, 0}, 1, nullptr, {f.i1}},
        {f.eL2, f.i1, f.c2, {1020, 0}, 1, "comp-attr", {f.i1}},  // tags match byte for byte only
        // c8 -> O1 overrides the component's transform and carries a placed attribute
        {f.eM, f.o1, f.c3, {1000, 201}, 1, "O1-attr", {f.i1, f.o1}},
        {f.eL1, f.o1, f.c1, {1010, 200}, 1, nullptr, {f.i1, f.o1, c4k}},
        {f.eL2, f.o1, f.c2, {1010, 200}, 1, "", {f.i1, f.o1, c4k}},
        // c5 -> O2 replaces the component's placement and attribute values
        {f.eL1, f.o2, f.c1, {1030, 200}, 1, nullptr, {f.i1, f.o1}},
        {f.eL2, f.o2, f.c2, {1030, 200}, 1, "", {f.i1, f.o1}},
        // c9 (TOP inside TOP) contributes nothing. I2: mirrored, its disabled clip not pushed.
        {f.eM, f.i2, f.c3, {0, 0}, -1, "", {}},
        {f.eL1, f.i2, f.c1, {-10, 0}, -1, nullptr, {c4k}},
        {f.eL2, f.i2, f.c2, {-10, 0}, -1, "", {c4k}},
        {f.eL1, f.i2, f.c1, {-20, 0}, -1, nullptr, {}},
        {f.eL2, f.i2, f.c2, {-20, 0}, -1, "comp-attr", {}},
    };
    ASSERT_EQ(leaves.size(), expected.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const Leaf& l = leaves[i];
        const Expected& e = expected[i];
        SCOPED_TRACE("leaf " + std::to_string(i));
        EXPECT_EQ(l.entity, e.entity);
        EXPECT_EQ(l.instance, e.instance);
        EXPECT_EQ(l.component, e.component);
        EXPECT_EQ(l.world.origin, e.origin);
        EXPECT_EQ(l.world.xAxis, (Vec2{e.xScale, 0}));
        EXPECT_EQ(l.world.yAxis, (Vec2{0, 1}));
        EXPECT_EQ(l.hasText, e.text != nullptr);
        if (e.text) {
            EXPECT_EQ(l.text, e.text);
        }
        EXPECT_EQ(l.owners, e.owners);
    }
    // Each clip level is mapped by the placement of its owner's space.
    EXPECT_EQ(leaves[2].clips[0].localToWorld, translation(1000, 0));
    EXPECT_EQ(leaves[2].clips[1].localToWorld, translation(1010, 0));
    EXPECT_EQ(leaves[7].clips[1].localToWorld, translation(1000, 200));

    // A non-zero root starts from that instance's world transform and reaches only its branch.
    const std::vector<Leaf> fromO1 = fullWalk(f.m, f.o1);
    ASSERT_EQ(fromO1.size(), 5u);
    for (std::size_t i = 0; i < fromO1.size(); ++i) {
        EXPECT_EQ(fromO1[i].entity, leaves[6 + i].entity);
        EXPECT_EQ(fromO1[i].world, leaves[6 + i].world);
        EXPECT_EQ(fromO1[i].owners.front(), f.o1);  // I1's clip belongs to the walk from I1 only
    }
    EXPECT_TRUE(fullWalk(f.m, 999).empty());
}

// A leaf carries the layer of its nearest reference that is not on layer 0, whether that reference is an
// instance or a nested component, and whether the walk starts at the top or below it.
TEST(BlockLeavesTest, ALeafCarriesTheLayerOfItsNearestReferenceOffLayerZero) {
    GeometryStore store;
    BlockManager m;
    const std::uint64_t e = store.addLine({0, 0}, {1, 1}, {});
    const std::uint32_t leaf = m.defineEmpty("LEAF", "", {});
    m.addEntityComponent(leaf, e, "LINE", "");
    const std::uint32_t mid = m.defineEmpty("MID", "", {});
    const std::uint64_t onZero = m.addBlockComponent(mid, leaf, translation(10, 0), "");
    const std::uint64_t onSeven = m.addBlockComponent(mid, leaf, translation(20, 0), "");
    const std::uint64_t alsoSeven = m.addBlockComponent(mid, leaf, translation(30, 0), "");
    m.mutableComponent(onSeven)->layer = 7;
    m.mutableComponent(alsoSeven)->layer = 7;
    const std::uint64_t top = m.instantiate(mid, {}, 0, 0, "");
    m.mutableInstance(top)->layer = 5;
    const std::uint64_t plain = m.instantiate(mid, translation(0, 50), 0, 0, "");
    // Instances standing for components take their layers.
    const std::uint64_t forZero = m.instantiate(leaf, translation(10, 0), top, onZero, "");
    const std::uint64_t forSeven = m.instantiate(leaf, translation(20, 0), top, onSeven, "");
    EXPECT_EQ(m.instance(forZero)->layer, 0u);
    EXPECT_EQ(m.instance(forSeven)->layer, 7u);

    LayerTable layers;
    for (int i = 1; i <= 7; ++i) layers.create("L" + std::to_string(i));
    std::vector<std::pair<double, std::uint32_t>> seen;  // leaf origin x, y > 0 for the plain instance
    const auto walk = [&](std::uint64_t root) {
        seen.clear();
        m.visitResolvedLeaves(root, [&](const BlockManager::ResolvedLeaf& l) {
            seen.emplace_back(l.world.origin.x + l.world.origin.y, l.layer);
            EXPECT_EQ(l.drawnLayer(3, layers), 3u);
            EXPECT_EQ(l.drawnLayer(0, layers), l.layer);
            EXPECT_EQ(l.drawnLayer(0, LayerTable{}), 0u);  // a layer the table does not hold
        });
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    using Seen = std::vector<std::pair<double, std::uint32_t>>;
    EXPECT_EQ(walk(top), (Seen{{10, 5}, {20, 7}, {30, 7}}));
    EXPECT_EQ(walk(plain), (Seen{{60, 0}, {70, 7}, {80, 7}}));
    EXPECT_EQ(walk(forZero), (Seen{{10, 5}}));
    EXPECT_EQ(walk(forSeven), (Seen{{20, 7}}));
    EXPECT_EQ(m.inheritedLayer(forZero), 5u);
    EXPECT_EQ(m.inheritedLayer(top), 0u);
    EXPECT_EQ(walk(0).size(), 6u);
    // A copy of the branch keeps the layers.
    const std::uint64_t copy = m.cloneBranch(top, store, 0, translation(0, 100));
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(walk(copy), (Seen{{110, 5}, {120, 7}, {130, 7}}));
}

TEST(BlockLeavesTest, StoppableWalkEndsWhereTheCallbackSaysSo) {
    NestedBlocks f;
    const std::vector<Leaf> all = fullWalk(f.m, 0);
    // Every prefix of the full walk, across nesting levels and top-level instances, and no leaf after it.
    for (std::size_t keep = 1; keep <= all.size(); ++keep) {
        std::vector<Leaf> seen;
        f.m.visitResolvedLeavesWhile(0, [&](const BlockManager::ResolvedLeaf& l) {
            seen.push_back(copyLeaf(l));
            return seen.size() < keep;
        });
        ASSERT_EQ(seen.size(), keep);
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), all.begin()));
    }
    std::size_t count = 0;
    f.m.visitResolvedLeavesWhile(f.o1, [&](const BlockManager::ResolvedLeaf&) { return ++count < 2; });
    EXPECT_EQ(count, 2u);
}

TEST(BlockLeavesTest, InstanceClipIsPushedOnceInItsOwnSpace) {
    NestedBlocks f;
    const std::vector<Leaf> leaves = fullWalk(f.m, f.i1);
    // L1 under c4: at TOP (10..11, 0..1), inside I1's clip (x 8..40) and c4's clip. A second copy of I1's
    // clip mapped with c4's placement would cover only x 18..50 and hide it.
    const Leaf& l = leaves[2];
    ASSERT_EQ(l.component, f.c1);
    ASSERT_EQ(l.clips.size(), 2u);
    const Vec2 centre = l.world.apply({0.5, 0.5});
    EXPECT_TRUE(clipStackKeepsWorldPoint(l.clips, centre));
    EXPECT_FALSE(clipStackKeepsWorldPoint(l.clips, l.world.apply({2.5, 0.5})));  // outside c4's clip
}

TEST(BlockLeavesTest, CyclesAreSkippedAndNestingStopsAtSixtyFourLevels) {
    BlockManager m;
    const std::uint32_t a = m.defineEmpty("A", "", {});
    m.addEntityComponent(a, 5, "", "");
    m.addImportedBlockComponent(a, a, translation(1, 0), "");
    m.instantiate(a, {}, 0, 0, "");
    EXPECT_EQ(fullWalk(m, 0).size(), 1u);

    BlockManager chain;
    std::vector<std::uint32_t> defs;
    for (int i = 0; i < 70; ++i) {
        defs.push_back(chain.defineEmpty("C" + std::to_string(i), "", {}));
        chain.addEntityComponent(defs.back(), 100 + i, "", "");
    }
    for (int i = 0; i + 1 < 70; ++i) chain.addBlockComponent(defs[i], defs[i + 1], translation(1, 0), "");
    chain.instantiate(defs[0], {}, 0, 0, "");
    const std::vector<Leaf> leaves = fullWalk(chain, 0);
    ASSERT_EQ(leaves.size(), 65u);
    EXPECT_EQ(leaves.back().entity, 164u);
    EXPECT_EQ(leaves.back().world.origin, (Vec2{64, 0}));
}

TEST(BlockLeavesTest, CulledWalkEqualsTheFullWalkFilteredByTheBox) {
    NestedBlocks f;
    f.m.refreshAllBounds(f.store);
    const std::vector<Leaf> full = fullWalk(f.m, 0);

    auto check = [&](const Aabb2& box) {
        SCOPED_TRACE(std::to_string(box.minX) + "," + std::to_string(box.minY) + " " + std::to_string(box.maxX) + "," +
                     std::to_string(box.maxY));
        std::vector<Leaf> culled = culledWalk(f.m, 0, box);
        // Every culled leaf is a full-walk leaf, in the same order ...
        std::size_t at = 0;
        for (const Leaf& c : culled) {
            while (at < full.size() && !(full[at] == c)) ++at;
            if (at == full.size()) {
                ADD_FAILURE() << "culled walk produced a leaf the full walk does not";
                return culled;
            }
            ++at;
        }
        // ... and every full-walk leaf whose world box meets the box, within its clips, is kept.
        for (const Leaf& l : full) {
            const Aabb2 wb = worldBox(f.store, l);
            if (!wb.intersects(box) || !clipProgramMayIntersectAabb(compileExactClipProgram(l.clips), wb)) continue;
            EXPECT_NE(std::find(culled.begin(), culled.end(), l), culled.end())
                << "dropped entity " << l.entity << " of instance " << l.instance;
        }
        return culled;
    };
    // Around O2's content: O2 moved c5's leaf to x 1030, beyond MID's cached box (x up to 1021 there),
    // so MID under O1 must not be culled by that box.
    const std::vector<Leaf> nearO2 = check({1030.2, 200.2, 1030.4, 200.4});
    EXPECT_EQ(std::count_if(nearO2.begin(), nearO2.end(), [&](const Leaf& l) { return l.instance == f.o2; }), 2);
    // Touching the mirrored instance's c5 content at x = -20 exactly: MID's own text and c5's two leaves;
    // c4's copy of LEAF (x -11..-10) is culled.
    const std::vector<Leaf> edge = check({-25, -1, -20, 1});
    EXPECT_EQ(std::count_if(edge.begin(), edge.end(), [&](const Leaf& l) { return l.instance == f.i2; }), 3);
    // Far away and empty boxes: everything that can be culled is (I1 and O1 carry overrides, so their own
    // levels are walked; O2 and I2 are culled whole).
    for (const Aabb2& box : {Aabb2{5000, 5000, 5001, 5001}, Aabb2{}}) {
        for (const Leaf& l : check(box)) EXPECT_TRUE(l.instance == f.i1 || l.instance == f.o1) << l.instance;
    }
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> x(-40, 1060), y(-10, 210), size(0, 30);
    for (int i = 0; i < 300; ++i) {
        const double x0 = x(rng), y0 = y(rng);
        check({x0, y0, x0 + size(rng), y0 + size(rng)});
    }

    // A whole definition smaller than the size threshold is skipped; the walk from I2 has no overrides.
    EXPECT_EQ(culledWalk(f.m, f.i2, {-100, -100, 100, 100}, 0).size(), 5u);
    EXPECT_EQ(culledWalk(f.m, f.i2, {-100, -100, 100, 100}, 1.5).size(), 1u);  // only MID's own text
    EXPECT_TRUE(culledWalk(f.m, f.i2, {-100, -100, 100, 100}, 1000).empty());
}

TEST(BlockLeavesTest, CulledWalkDropsDefinitionsOutsideTheClipsInForce) {
    BlockManager m;
    GeometryStore store;
    const std::uint64_t e = store.addLine({0, 0}, {1, 1}, {});
    const std::vector<std::uint64_t> ents{e};
    const std::uint32_t inner = m.define("IN", ents, store, -1);
    const std::uint32_t outer = m.defineEmpty("OUT", "", {});
    m.addBlockComponent(outer, inner, translation(50, 0), "");
    const std::uint64_t i = m.instantiate(outer, {}, 0, 0, "");
    m.setInstanceClip(i, true, false, rect(0, 0, 10, 10));
    m.refreshAllBounds(store);
    // The box meets IN's placed box (50..51), but the instance clip cannot keep anything there.
    EXPECT_TRUE(culledWalk(m, 0, {0, 0, 60, 60}).empty());
    EXPECT_EQ(fullWalk(m, 0).size(), 1u);
    // Inverted clips never rule a box out.
    m.setInstanceClip(i, true, true, rect(0, 0, 10, 10));
    EXPECT_EQ(culledWalk(m, 0, {0, 0, 60, 60}).size(), 1u);
    // An attribute with its own transform disables culling at the level it applies to.
    m.setInstanceClip(i, false, false, {});
    const std::uint64_t tagged = m.addEntityComponent(outer, e, "", "");
    m.setComponentAttributeTag(tagged, "T");
    const std::vector<BlockAttributeValue> moved{{"T", "v", true, translation(0, 500)}};
    m.setInstanceAttributes(i, moved);
    m.refreshAllBounds(store);
    const std::vector<Leaf> far = culledWalk(m, 0, {-1000, 400, 1000, 600});
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].component, tagged);
    EXPECT_EQ(far[0].text, "v");
}

}  // namespace
}  // namespace ov
