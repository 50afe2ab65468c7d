// Fitting a box into a viewport, the in-place block-edit view and the visible bounds of a drawing with its
// blocks and referenced drawings.

#include "core/document/view_fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"

namespace ov {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

AffineFunction2D translation(double x, double y) { return {{x, y}, {1, 0}, {0, 1}}; }

EntityStyle onLayer(std::uint32_t layer) {
    EntityStyle s;
    s.layer = layer;
    return s;
}

TEST(FitViewTest, Cases) {
    struct Case {
        Aabb2 box;
        double w, h, fill;
        bool ok;
        Vec2 center;
        double scale;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, 1000, 500, 0.9, true, {50, 25}, 9.0},
        {{0, 0, 0, 0}, 800, 600, 1.0, true, {0, 0}, 600.0},  // spans floored to one unit
        {{0, 0, 0, 0}, 800, 600, 2.0, true, {0, 0}, 600.0},  // fill lowered to 1
        {{0, 0, 0, 0}, 800, 600, 0.01, true, {0, 0}, 30.0},  // fill raised to 0.05
        {{-1e300, -1e300, 1e300, 1e300}, 2, 2, 1.0, true, {0, 0}, 1e-12},
        {{1.7e308, 1.7e308, 1.7e308, 1.7e308}, 10, 10, 1.0, true, {1.7e308, 1.7e308}, 10.0},  // no overflow
        {{0, 0, 1e-9, 1e-9}, 1e9, 1e9, 1.0, true, {0.5e-9, 0.5e-9}, 1e4},
        {Aabb2{}, 800, 600, 1.0, false, {0, 0}, 0.0},
        {{0, 0, kInf, 1}, 800, 600, 1.0, false, {0, 0}, 0.0},
        {{0, 0, 1, 1}, 0, 600, 1.0, false, {0, 0}, 0.0},
        {{0, 0, 1, 1}, 800, std::nan(""), 1.0, false, {0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        const ViewFit fit = fitView(c.box, c.w, c.h, c.fill);
        EXPECT_EQ(fit.ok, c.ok) << c.box.maxX;
        EXPECT_EQ(fit.center, c.center) << c.box.maxX;
        EXPECT_DOUBLE_EQ(fit.scale, c.scale) << c.box.maxX;
    }
}

TEST(BlockEditIsolationViewTest, RotatedInstanceAndMissingOnes) {
    Document d;
    EXPECT_EQ(makeBlockEditIsolationView(d).instanceId, 0u);

    const std::uint64_t line = d.geometry.addLine({0, 0}, {10, 5}, {});
    const std::uint64_t ids[] = {line};
    const std::uint32_t def = d.blocks.define("B", ids, d.geometry, -1.0f);
    ASSERT_TRUE(d.blocks.definition(def)->boundsValid);
    // Rotated by 90 degrees and moved to (100, 0).
    const std::uint64_t inst = d.blocks.instantiate(def, {{100, 0}, {0, 1}, {-1, 0}}, 0, 0, "");
    d.blockEditStack = {inst};

    const BlockEditIsolationView v = makeBlockEditIsolationView(d);
    EXPECT_EQ(v.instanceId, inst);
    EXPECT_EQ(v.definitionId, def);
    EXPECT_EQ(v.localBounds[2], 10.0f);
    ASSERT_EQ(v.corners[0], (Vec2{100, 0}));
    EXPECT_EQ(v.corners[1], (Vec2{100, 10}));
    EXPECT_EQ(v.corners[2], (Vec2{95, 10}));
    EXPECT_EQ(v.corners[3], (Vec2{95, 0}));
    EXPECT_EQ(v.worldBounds, (Aabb2{95, 0, 100, 10}));

    d.blockEditStack = {inst, 0};
    EXPECT_EQ(makeBlockEditIsolationView(d).instanceId, 0u);
    d.blockEditStack = {inst + 1};  // not an instance
    const BlockEditIsolationView none = makeBlockEditIsolationView(d);
    EXPECT_EQ(none.instanceId, 0u);
    EXPECT_TRUE(none.worldBounds.empty());
    d.blockEditStack = {inst};
    d.blocks.mutableDefinition(def)->boundsValid = false;
    EXPECT_EQ(makeBlockEditIsolationView(d).instanceId, 0u);
}

TEST(VisibleBoundsTest, LayersIsolationAndBlockContent) {
    Document d;
    EXPECT_FALSE(visibleGeometryBoundsImpl(d, false).has_value());

    const std::uint32_t off = *d.layers.create("OFF");
    const std::uint32_t frozen = *d.layers.create("FROZEN");
    d.layers.setOn(off, false);
    d.layers.setFrozen(frozen, true);
    const std::uint64_t a = d.geometry.addLine({0, 0}, {1, 1}, onLayer(0));
    d.geometry.addLine({-50, -50}, {-40, -40}, onLayer(off));
    d.geometry.addLine({5, 5}, {6, 7}, onLayer(frozen));  // frozen but on: still counts
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{0, 0, 6, 7}));

    // A block whose source geometry lies far away; only its placed copies count.
    EntityStyle component = onLayer(0);
    component.flags |= style_flags::kComponentOnly;
    const std::uint64_t proto = d.geometry.addLine({0, 0}, {2, 1}, component);
    const std::uint64_t protoIds[] = {proto};
    const std::uint32_t inner = d.blocks.define("INNER", protoIds, d.geometry, -1.0f);
    const std::uint32_t outer = d.blocks.defineEmpty("OUTER", "", {});
    const std::uint64_t comp = d.blocks.addBlockComponent(outer, inner, translation(100, 0), "");
    const std::uint64_t parent = d.blocks.instantiate(outer, translation(0, 200), 0, 0, "");
    const std::uint64_t child = d.blocks.instantiate(inner, translation(100, 0), parent, comp, "");
    ASSERT_NE(child, 0u);
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{0, 0, 102, 201}));

    // Isolation of entities only: block content no longer counts at all.
    d.isolationActive = true;
    d.isolatedEntities = {a};
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{0, 0, 1, 1}));
    // Isolating the parent lets the leaves of its nested instance count.
    d.isolatedBlockInstances = {parent};
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{0, 0, 102, 201}));
    d.isolatedEntities.clear();
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{100, 200, 102, 201}));
    d.isolationActive = false;

    // A block leaf on a layer that is off does not count.
    EntityStyle hidden = component;
    hidden.layer = off;
    d.geometry.setStyle(proto, hidden);
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{0, 0, 6, 7}));
}

// A drawing large enough to be fitted in pieces: each extreme lies in a different piece, a hidden far line
// and a run of hidden lines in between must not count, and a piece with nothing visible adds nothing.
TEST(VisibleBoundsTest, LargeDrawingFitsAsOneByOne) {
    Document d;
    const std::uint32_t off = *d.layers.create("OFF");
    const std::uint32_t shown = *d.layers.create("SHOWN");
    d.layers.setOn(off, false);
    constexpr int kLines = 200000;
    for (int i = 0; i < kLines; ++i) {
        const double x = i % 1000;
        const bool hidden = i >= 70000 && i < 110000;
        d.geometry.addLine({x, 1}, {x + 1, 2}, onLayer(hidden ? off : shown));
        if (i == 1000) d.geometry.addLine({-7, 0}, {-6, 1}, onLayer(shown));
        if (i == 90000) d.geometry.addLine({-1e6, -1e6}, {1e6, 1e6}, onLayer(off));
        if (i == 150000) d.geometry.addLine({0, -3}, {1, -2}, onLayer(shown));
        if (i == kLines - 1) d.geometry.addLine({5000, 9}, {5001, 10}, onLayer(shown));
    }
    EXPECT_EQ(visibleGeometryBoundsImpl(d, false), (Aabb2{-7, -3, 5001, 10}));
    d.layers.setOn(shown, false);
    EXPECT_FALSE(visibleGeometryBoundsImpl(d, false).has_value());
}

TEST(VisibleBoundsTest, OnlyBlockSourceGeometryGivesNothing) {
    Document d;
    EntityStyle component;
    component.flags |= style_flags::kComponentOnly;
    const std::uint64_t proto = d.geometry.addLine({0, 0}, {2, 1}, component);
    const std::uint64_t ids[] = {proto};
    d.blocks.define("B", ids, d.geometry, -1.0f);
    EXPECT_FALSE(visibleGeometryBoundsImpl(d, false).has_value());
}

// A host with its own registry of referenced drawings.
struct XrefHost {
    std::shared_ptr<XrefRegistry> registry = std::make_shared<XrefRegistry>();
    Document host;
    std::vector<std::shared_ptr<Document>> drawings;

    XrefHost() {
        host.xrefRegistry = registry;
        host.xrefOwnerRegistry = registry;
    }
    std::uint64_t add(Vec2 a, Vec2 b) {
        auto doc = std::make_shared<Document>();
        doc->geometry.addLine(a, b, {});
        drawings.push_back(doc);
        return registry->registerLoaded("/orv-nowhere/ref" + std::to_string(drawings.size()) + ".dwg", doc, 1);
    }
    XrefPlacementEdge edge(std::uint64_t parent, std::uint64_t child, Vec2 at) const {
        XrefPlacementEdge e;
        e.parentAssetId = parent;
        e.childAssetId = child;
        e.transform = translation(at.x, at.y);
        return e;
    }
    std::uint64_t place(std::uint64_t parent, std::uint64_t child, Vec2 at) {
        return registry->graph.add(edge(parent, child, at));
    }
};

TEST(VisibleBoundsTest, ReferencedDrawingsArePlacedClippedAndArrayed) {
    XrefHost x;
    const std::uint64_t ref = x.add({0, 0}, {10, 10});
    ASSERT_NE(x.place(0, ref, {100, 0}), 0u);
    EXPECT_EQ(visibleGeometryBoundsImpl(x.host, false), (Aabb2{100, 0, 110, 10}));

    // A clip narrows the child box; an array repeats it.
    XrefPlacementEdge& e = x.registry->graph.placements[0];
    e.clip = normalizeClipRegion(true, false, std::vector<Vec2>{{2, 2}, {4, 2}, {4, 4}, {2, 4}}, 1);
    EXPECT_EQ(visibleGeometryBoundsImpl(x.host, false), (Aabb2{102, 2, 104, 4}));
    e.columns = 3;
    e.columnStep = {10, 0};
    EXPECT_EQ(visibleGeometryBoundsImpl(x.host, false), (Aabb2{102, 2, 124, 4}));
    e.clip.inverted = true;  // an inverted clip does not narrow the box
    e.columns = 1;
    EXPECT_EQ(visibleGeometryBoundsImpl(x.host, false), (Aabb2{100, 0, 110, 10}));

    // Invisible placements and placements on layers that are off or frozen do not count; an unknown layer
    // does.
    const std::uint32_t layer = *x.host.layers.create("X");
    e.layerId = layer;
    x.host.layers.setFrozen(layer, true);
    EXPECT_FALSE(visibleGeometryBoundsImpl(x.host, false).has_value());
    e.layerId = 999;
    EXPECT_TRUE(visibleGeometryBoundsImpl(x.host, false).has_value());
    e.visible = false;
    EXPECT_FALSE(visibleGeometryBoundsImpl(x.host, false).has_value());
}

TEST(VisibleBoundsTest, CyclesAndDepthAreBounded) {
    XrefHost x;
    const std::uint64_t a = x.add({0, 0}, {1, 1});
    const std::uint64_t b = x.add({0, 0}, {1, 1});
    x.place(0, a, {0, 0});
    x.place(a, b, {10, 0});
    // The graph refuses cycles; put one in place as damaged data would.
    x.registry->graph.placements.push_back(x.edge(b, a, {0, 10}));
    x.registry->graph.placements.back().id = 99;
    EXPECT_EQ(visibleGeometryBoundsImpl(x.host, false), (Aabb2{0, 0, 11, 1}));

    // Seen from a referenced drawing, a placement leading back to it contributes nothing: b shows a, but
    // not a's placement of b.
    Document& refDoc = *x.drawings[1];
    EXPECT_EQ(refDoc.xrefAssetId, b);
    EXPECT_EQ(visibleGeometryBoundsImpl(refDoc, false), (Aabb2{0, 0, 1, 11}));

    // A chain of 70 levels, each one unit further right: only 64 levels are reached.
    XrefHost chain;
    std::uint64_t parent = 0;
    for (int level = 0; level < 70; ++level) {
        const std::uint64_t id = chain.add({0, 0}, {1, 1});
        chain.place(parent, id, {parent == 0 ? 0.0 : 1.0, 0});
        parent = id;
    }
    EXPECT_EQ(visibleGeometryBoundsImpl(chain.host, false), (Aabb2{0, 0, 64, 1}));
}

}  // namespace
}  // namespace ov
