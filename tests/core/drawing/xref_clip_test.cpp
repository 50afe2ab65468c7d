/*
 * Tests the clip outlines of external reference instances: how an outline is built, which
 * instances can be picked, and how a clip is stored. A small host fixture puts instances in a
 * block manager and adds matching placement edges to a registry, joined by the handle text. The
 * clip calls must then change the instance and its edge together, or refuse and leave both alone.
 * Revision and serial counters read before each call show whether anything was written.
 */
#include "core/drawing/xref_clip.h"

#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "core/drawing/block_manager.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

constexpr Vec2 kSquare[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
constexpr Vec2 kTriangle[] = {{0, 0}, {2, 0}, {1, 2}};

// A host whose block manager holds reference instances, mirrored by placement edges of a registry.
struct XrefHost {
    GeometryStore store;
    BlockManager blocks;
    std::shared_ptr<XrefRegistry> registry = std::make_shared<XrefRegistry>();
    std::uint32_t refDef = 0;
    std::uint32_t plainDef = 0;
    std::uint64_t asset = 0;

    // Both definitions are made from the same line, so both have the box (0,0)-(10,5). Only the
    // external reference mark on refDef separates them for the selection tests.
    XrefHost() {
        const std::uint64_t line = store.addLine({0, 0}, {10, 5}, EntityStyle{});
        refDef = blocks.define("REF", std::span(&line, 1), store, -1.0f);
        blocks.setDefinitionExternalReference(refDef, true, false, "/orv-nowhere/ref.dwg");
        plainDef = blocks.define("PLAIN", std::span(&line, 1), store, -1.0f);
        asset = registry->registerUnavailable("/orv-nowhere/ref.dwg", XrefAssetState::Unloaded);
    }
    // Parent 0 puts the instance at the top level. The handle is what a clip call with a registry
    // matches against an edge's sourceHandle.
    std::uint64_t place(std::uint32_t def, std::string handle, std::uint64_t parent = 0, AffineFunction2D t = {}) {
        return blocks.instantiate(def, t, parent, 0, std::move(handle));
    }
    // The edge keeps its default parent asset, which matches the parent 0 that the tests pass to
    // the clip calls.
    std::uint64_t mirror(const std::string& handle) {
        XrefPlacementEdge e;
        e.childAssetId = asset;
        e.sourceHandle = handle;
        return registry->addPlacement(e);
    }
};

TEST(XrefEditClipTest, RectangularOutlineFromAnyTwoCorners) {
    const XrefEditClip c = rectangularXrefEditClip(7, {5, 5}, {1, 2});
    EXPECT_EQ(c.instanceId, 7u);
    EXPECT_TRUE(c.valid);
    EXPECT_FALSE(c.inverted);
    // The corners were given maximum first; the outline still starts at the minimum corner and
    // runs counter-clockwise.
    EXPECT_EQ(c.polygon, (std::vector<Vec2>{{1, 2}, {5, 2}, {5, 5}, {1, 5}}));
    EXPECT_EQ(c.bounds, (Aabb2{1, 2, 5, 5}));
    // Zero width is invalid, and so is a height of 1e-13, while 1e-9 is enough: the limit is a
    // small tolerance, not exact zero.
    EXPECT_FALSE(rectangularXrefEditClip(7, {3, 0}, {3, 9}).valid);
    EXPECT_FALSE(rectangularXrefEditClip(7, {0, 1}, {9, 1 + 1e-13}).valid);
    EXPECT_TRUE(rectangularXrefEditClip(7, {0, 1}, {9, 1 + 1e-9}).valid);
}

TEST(XrefEditClipTest, DefaultOutlineFollowsTheInstancePlacement) {
    XrefHost h;
    // Quarter turn about the origin, then a move by (100, 0): local (x, y) lands on (100 - y, x).
    const AffineFunction2D turned{{100, 0}, {0, 1}, {-1, 0}};
    const std::uint64_t inst = h.place(h.refDef, "A1", 0, turned);
    const XrefEditClip c = defaultXrefEditClip(h.blocks, inst);
    ASSERT_TRUE(c.valid);
    ASSERT_EQ(c.polygon.size(), 4u);
    EXPECT_EQ(c.polygon[0], (Vec2{100, 0}));
    // The definition's far corner (10, 5) lands on (100 - 5, 10).
    EXPECT_EQ(c.polygon[2], (Vec2{95, 10}));
    EXPECT_EQ(c.bounds, (Aabb2{95, 0, 100, 10}));  // width and height swapped

    // The instance still exists here and only its definition's box is unknown, so the result keeps
    // the instance id but has no outline.
    h.blocks.mutableDefinition(h.refDef)->boundsValid = false;
    const XrefEditClip unknown = defaultXrefEditClip(h.blocks, inst);
    EXPECT_EQ(unknown.instanceId, inst);
    EXPECT_FALSE(unknown.valid);
    EXPECT_TRUE(unknown.polygon.empty());
    EXPECT_TRUE(unknown.bounds.empty());
    EXPECT_FALSE(defaultXrefEditClip(h.blocks, 999).valid);
}

// The tree is top > child > grandchild, all references, beside plain > underPlain, where plain is
// an ordinary block.
TEST(XrefSelectTest, SelectsReferenceInstancesByEditContextAndIsolation) {
    XrefHost h;
    const std::uint64_t top = h.place(h.refDef, "10");
    const std::uint64_t plain = h.place(h.plainDef, "11");
    const std::uint64_t child = h.place(h.refDef, "12", top);
    const std::uint64_t grandchild = h.place(h.refDef, "13", child);
    const std::uint64_t underPlain = h.place(h.refDef, "14", plain);
    EXPECT_TRUE(blockInstanceIsExternalReference(h.blocks, top));
    EXPECT_FALSE(blockInstanceIsExternalReference(h.blocks, plain));
    EXPECT_FALSE(blockInstanceIsExternalReference(h.blocks, 999));

    using Ids = std::vector<std::uint64_t>;
    EXPECT_EQ(selectableXrefPlacements(h.blocks, {}, false, {}), (Ids{top, child, grandchild, underPlain}));
    const Ids editing{top};
    // While top is being edited only its direct child is offered: neither top itself nor the
    // grandchild.
    EXPECT_EQ(selectableXrefPlacements(h.blocks, editing, false, {}), (Ids{child}));
    const Ids isolated{plain};
    // Isolation takes in the isolated instance and everything below it, then keeps the references.
    // Plain drops out, but the reference inside it stays.
    EXPECT_EQ(selectableXrefPlacements(h.blocks, {}, true, isolated), (Ids{underPlain}));
    const Ids isolatedChild{child};
    EXPECT_EQ(selectableXrefPlacements(h.blocks, {}, true, isolatedChild), (Ids{child, grandchild}));
    // Isolation switched on with an empty list selects nothing, whereas the same empty list with
    // isolation off restricts nothing.
    EXPECT_TRUE(selectableXrefPlacements(h.blocks, {}, true, {}).empty());
}

TEST(XrefInstanceClipTest, ClipStaysInStepWithThePlacementEdge) {
    XrefHost h;
    const std::uint64_t inst = h.place(h.refDef, "2B");
    const std::uint64_t edgeId = h.mirror("2B");
    ASSERT_NE(edgeId, 0u);
    XrefRegistry& reg = *h.registry;
    // Taken by value before the first write, so the later checks count steps from here whatever
    // the starting number is.
    const std::uint32_t edgeRevision = reg.graph.placement(edgeId)->clip.revision;
    const std::uint64_t graphRevision = reg.graph.revision;

    ASSERT_TRUE(storeXrefInstanceClipLocal(h.blocks, &reg, 0, inst, true, false, kSquare));
    const ClipRegion& onEdge = reg.graph.placement(edgeId)->clip;
    const ClipRegion& onInstance = *h.blocks.instanceClip(inst);
    // One store moves the edge's clip revision and the graph revision by exactly one each.
    EXPECT_EQ(onEdge.revision, edgeRevision + 1);
    EXPECT_EQ(reg.graph.revision, graphRevision + 1);
    EXPECT_EQ(onEdge.state, 1);
    EXPECT_EQ(onInstance.state, 1);
    EXPECT_EQ(onEdge.points, onInstance.points);
    EXPECT_EQ(onEdge.points.size(), 4u);

    ASSERT_TRUE(toggleXrefInstanceClipInverted(h.blocks, &reg, 0, inst));
    EXPECT_TRUE(reg.graph.placement(edgeId)->clip.inverted);
    EXPECT_TRUE(h.blocks.instanceClip(inst)->inverted);
    EXPECT_EQ(reg.graph.placement(edgeId)->clip.revision, edgeRevision + 2);

    ASSERT_TRUE(setXrefInstanceClipEnabled(h.blocks, &reg, 0, inst, false));
    EXPECT_EQ(reg.graph.placement(edgeId)->clip.state, 0);
    EXPECT_EQ(h.blocks.instanceClip(inst)->state, 0);
    EXPECT_TRUE(reg.graph.placement(edgeId)->clip.inverted);  // kept through the switch
    EXPECT_EQ(h.blocks.instanceClip(inst)->points, reg.graph.placement(edgeId)->clip.points);

    // Delete: an empty outline is stored on both.
    ASSERT_TRUE(storeXrefInstanceClipLocal(h.blocks, &reg, 0, inst, false, false, {}));
    EXPECT_TRUE(reg.graph.placement(edgeId)->clip.points.empty());
    EXPECT_TRUE(h.blocks.instanceClip(inst)->points.empty());
    // Four changes since the first reading: store, invert, disable and delete, one step each.
    EXPECT_EQ(reg.graph.placement(edgeId)->clip.revision, edgeRevision + 4);
}

// Four ways to miss: a handle no edge has, an empty handle, an edge under another parent asset,
// and an unknown instance.
TEST(XrefInstanceClipTest, WithoutAMatchingEdgeNothingChanges) {
    XrefHost h;
    const std::uint64_t unmatched = h.place(h.refDef, "77");
    const std::uint64_t noHandle = h.place(h.refDef, "");
    const std::uint64_t otherParent = h.place(h.refDef, "2C");
    XrefPlacementEdge e;
    e.parentAssetId = h.asset;  // the same handle, but inside the referenced drawing
    e.childAssetId = h.registry->registerUnavailable("/orv-nowhere/inner.dwg", XrefAssetState::Unloaded);
    e.sourceHandle = "2C";
    // The edge must really be added, or this case would only repeat the unmatched handle.
    ASSERT_NE(h.registry->addPlacement(e), 0u);
    // Read after all the set-up, so that only the clip calls below could move the counters.
    const std::uint64_t serial = h.blocks.serial;
    const std::uint64_t graphRevision = h.registry->graph.revision;
    for (std::uint64_t inst : {unmatched, noHandle, otherParent, std::uint64_t{999}}) {
        EXPECT_FALSE(storeXrefInstanceClipLocal(h.blocks, h.registry.get(), 0, inst, true, false, kSquare)) << inst;
        EXPECT_FALSE(setXrefInstanceClipEnabled(h.blocks, h.registry.get(), 0, inst, true)) << inst;
        EXPECT_FALSE(toggleXrefInstanceClipInverted(h.blocks, h.registry.get(), 0, inst)) << inst;
    }
    EXPECT_EQ(h.blocks.serial, serial);
    EXPECT_EQ(h.registry->graph.revision, graphRevision);
    EXPECT_EQ(h.blocks.instanceClip(unmatched)->state, 0);
}

TEST(XrefInstanceClipTest, WithoutARegistryTheInstanceAloneHoldsTheClip) {
    XrefHost h;
    // An empty handle is refused when a registry is passed, but with a null registry no edge is
    // looked up and the instance alone is enough.
    const std::uint64_t inst = h.place(h.refDef, "");
    ASSERT_TRUE(storeXrefInstanceClipLocal(h.blocks, nullptr, 0, inst, true, false, kTriangle));
    EXPECT_EQ(h.blocks.instanceClip(inst)->state, 1);
    ASSERT_TRUE(toggleXrefInstanceClipInverted(h.blocks, nullptr, 0, inst));
    EXPECT_TRUE(h.blocks.instanceClip(inst)->inverted);
    // Inverting leaves the clip switched on.
    EXPECT_EQ(h.blocks.instanceClip(inst)->state, 1);
    EXPECT_FALSE(storeXrefInstanceClipLocal(h.blocks, nullptr, 0, 999, true, false, kTriangle));
}

TEST(XrefInstanceClipTest, ClipsOfFewerThanThreeVerticesCannotBeSwitched) {
    XrefHost h;
    const std::uint64_t inst = h.place(h.refDef, "");
    const Vec2 two[] = {{0, 0}, {1, 1}};
    // Set directly on the block manager to get a two-point clip in place for the calls below to
    // refuse.
    h.blocks.setInstanceClip(inst, true, false, two);
    // A copy, not a reference: a reference would follow any change and the comparisons below would
    // always hold.
    const ClipRegion before = *h.blocks.instanceClip(inst);
    const std::uint64_t serial = h.blocks.serial;
    EXPECT_FALSE(toggleXrefInstanceClipInverted(h.blocks, nullptr, 0, inst));
    EXPECT_FALSE(setXrefInstanceClipEnabled(h.blocks, nullptr, 0, inst, false));
    EXPECT_EQ(h.blocks.serial, serial);
    EXPECT_EQ(h.blocks.instanceClip(inst)->revision, before.revision);
    EXPECT_EQ(h.blocks.instanceClip(inst)->inverted, before.inverted);
}

}  // namespace
}  // namespace ov
