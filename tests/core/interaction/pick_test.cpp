// Click picks: per-kind distances, tolerance and ties, visibility, block instances and their clips, edited
// components, and the placements of referenced drawings (arrays, clips, overlays, cycles, depth).

#include <gtest/gtest.h>

#include "core/interaction/picking.h"
#include "selection_fixture.h"
#include "selection_query.h"

namespace ov {
namespace {

using namespace ov::testing;
using selection_query::componentPickDistance;
using selection_query::entityPickDistance;
using selection_query::projectedEntityPickDistance;

using Target = LogicalSelectionTarget;

class NativePickTest : public ::testing::Test {
protected:
    NativePickTest() : l(addStateLayers(doc)) {}
    std::optional<std::uint64_t> pick(Vec2 p, double tol) { return nearestSelectableEntity(doc, p, tol); }
    Document doc;
    Layers l;
};

TEST_F(NativePickTest, AreasPickAtDistanceZeroEvenWithoutTolerance) {
    GeometryStore& g = doc.geometry;
    const std::uint64_t text = g.addText({0, 0}, "abc", 10, 0, styleOn(l.on));
    const std::uint64_t surface = g.addSurface({rectangle(100, 0, 110, 10)}, styleOn(l.on), {});
    const std::vector<PolylineVertex> band = {{{200, 0}, 0, 4, 4}, {{220, 0}, 0, 4, 4}};
    const std::uint64_t wide = g.addPolyline(band, false, styleOn(l.on));
    EXPECT_EQ(pick({5, 5}, 0), text);
    EXPECT_EQ(pick({105, 5}, -3), surface);
    EXPECT_EQ(pick({210, 1.5}, 0), wide);  // inside the 4 wide band
    EXPECT_FALSE(pick({210, 2.5}, 0));
    EXPECT_EQ(pick({210, 2.5}, 0.6), wide);  // 0.5 from the band's edge
    EXPECT_EQ(entityPickDistance(doc, wide, {210, 2.5}, 1), 0.5);
}

TEST_F(NativePickTest, PerKindDistances) {
    GeometryStore& g = doc.geometry;
    const EntityStyle s = styleOn(l.on);
    const std::uint64_t dot = g.addLine({0, 0}, {0, 0}, s);
    const std::uint64_t pair = g.addPath(std::vector<Vec2>{{0, 10}, {10, 10}}, true, EntityType::Polyline, s);
    const std::uint64_t triangle =
        g.addPath(std::vector<Vec2>{{20, 0}, {30, 0}, {30, 10}}, true, EntityType::Polyline, s);
    const std::uint64_t point = g.addPoint({80, 0}, s);
    struct Case {
        std::uint64_t id;
        Vec2 p;
        double distance;
    };
    const Case cases[] = {
        {dot, {3, 4}, 5},                               // a zero-length line: the distance to its start
        {pair, {5, 12}, 2},                             // two points closed: no closing segment back
        {triangle, {24, 6}, 1.0 / std::sqrt(2.0) * 2},  // the closing segment (30,10)-(20,0) counts
        {point, {80, 2}, 2},
    };
    for (const Case& c : cases) EXPECT_NEAR(entityPickDistance(doc, c.id, c.p, 10), c.distance, 1e-12) << c.id;
}

// A dimension is picked by what it draws (extension lines from 1 above its points to 1 past its dimension
// line, the dimension line with its arrowheads, the text "10.00" above it), never along its measured points:
// those lie on the line it measures, which a click there picks.
TEST_F(NativePickTest, ADimensionIsPickedByWhatItDrawsNotByTheLineItMeasures) {
    GeometryStore& g = doc.geometry;
    const EntityStyle s = styleOn(l.on);
    doc.dimExtOffset = doc.dimExtOverrun = doc.dimArrowSize = doc.dimTextHeight = 1;
    const std::uint64_t line = g.addLine({50, 0}, {60, 0}, s);
    const std::uint64_t dim = g.addDimension({50, 0}, {60, 0}, {50, 5}, s);
    struct Case {
        Vec2 p;
        double distance;
    };
    const Case cases[] = {
        {{52, 0}, std::sqrt(5.0)},  // on the measured line: the first extension line starts at (50, 1)
        {{52, 4.8}, 0.2},           // by the dimension line
        {{61, 3}, 1},               // the far extension line
        {{50, 0.5}, 0.5},           // below the first extension line, which starts 1 above its point
        {{55, 5.6}, 0},             // inside the text
    };
    const AffineFunction2D identity;
    for (const Case& c : cases) {
        EXPECT_NEAR(entityPickDistance(doc, dim, c.p, 10), c.distance, 1e-9) << c.p.x << "," << c.p.y;
        // Through a block transform and inside a referenced drawing it is the same picture.
        EXPECT_NEAR(componentPickDistance(doc, dim, c.p, 10, identity), c.distance, 1e-9);
        EXPECT_NEAR(projectedEntityPickDistance(doc, dim, c.p, 10, identity, nullptr), c.distance, 1e-9);
    }
    EXPECT_GT(entityPickDistance(doc, dim, {55, 0}, 10), 4.9);  // the text's descenders 5 above
    EXPECT_EQ(pick({55, 0.1}, 1), line);
    EXPECT_EQ(pick({55, 4.9}, 1), dim);
}

TEST_F(NativePickTest, VisibilityTiesAndReferenceEditing) {
    GeometryStore& g = doc.geometry;
    const std::uint64_t first = g.addLine({0, -1}, {10, -1}, styleOn(l.on));
    const std::uint64_t second = g.addLine({0, 1}, {10, 1}, styleOn(l.on));
    EXPECT_EQ(pick({5, 0}, 2), first);  // equally near: the first of the spatial query
    (void)second;
    const std::uint64_t locked = g.addLine({0, 50}, {10, 50}, styleOn(l.locked));
    g.addLine({0, 60}, {10, 60}, styleOn(l.off));
    g.addLine({0, 70}, {10, 70}, styleOn(l.frozen));
    g.addLine({0, 80}, {10, 80}, prototypeOn(l.on));
    EXPECT_EQ(pick({5, 50}, 1), locked);
    EXPECT_FALSE(pick({5, 60}, 1));
    EXPECT_FALSE(pick({5, 70}, 1));
    EXPECT_FALSE(pick({5, 80}, 1));
    doc.isolationActive = true;
    doc.isolatedEntities = {second};
    EXPECT_EQ(pick({5, 0}, 2), second);
    doc.isolationActive = false;
    doc.xrefEditInstance = 7;
    EXPECT_FALSE(pick({5, 0}, 2));
    EXPECT_FALSE(nearestLogicalSelectable(doc, {5, 0}, 2));
}

class LogicalPickTest : public ::testing::Test {
protected:
    LogicalPickTest() : l(addStateLayers(doc)) {}
    std::optional<Target> pick(Vec2 p, double tol = 0.5) { return nearestLogicalSelectable(doc, p, tol); }
    // A definition of one prototype line from (0,0) to (10,0), placed at a world transform.
    std::uint64_t lineBlock(const AffineFunction2D& world, std::uint32_t layer = 0) {
        const std::uint64_t e = doc.geometry.addLine({0, 0}, {10, 0}, prototypeOn(layer));
        const std::uint32_t def = doc.blocks.define("B" + std::to_string(e), std::span(&e, 1), doc.geometry, -1.0f);
        return doc.blocks.instantiate(def, world, 0, 0, "");
    }
    Document doc;
    Layers l;
};

TEST_F(LogicalPickTest, NativeBeforeBlockAndBlockLeavesThroughTransforms) {
    const std::uint64_t block = lineBlock(similarity({0, 0}, kPi / 2, 2));  // runs up the y axis to 20
    const std::uint64_t native = doc.geometry.addLine({-1, 0}, {-1, 20}, styleOn(l.on));
    EXPECT_EQ(pick({-0.5, 10}), (Target{native, 0}));  // equally near: the native entity
    EXPECT_EQ(pick({0.2, 19}), (Target{0, block}));
    EXPECT_FALSE(pick({0.2, 21}));
    // Leaves on a frozen layer are never measured.
    const std::uint64_t frozen = lineBlock(translation({100, 0}), l.frozen);
    (void)frozen;
    EXPECT_FALSE(pick({105, 0}));
    // A top-level instance hidden by isolation is never picked.
    doc.isolationActive = true;
    doc.isolatedEntities = {native};
    EXPECT_EQ(pick({0.2, 19}), std::nullopt);
    doc.isolatedBlockInstances = {block};
    EXPECT_EQ(pick({0.2, 19}), (Target{0, block}));
}

// A leaf on layer 0 is on its reference's layer: hidden with it, so never measured; a leaf on a layer of its
// own keeps that layer.
TEST_F(LogicalPickTest, LeavesOnLayerZeroAreOnTheirReferencesLayer) {
    const std::uint64_t hidden = lineBlock(translation({0, 0}));
    doc.blocks.mutableInstance(hidden)->layer = l.off;
    EXPECT_FALSE(pick({5, 0}));
    doc.blocks.mutableInstance(hidden)->layer = l.frozen;
    EXPECT_FALSE(pick({5, 0}));
    doc.blocks.mutableInstance(hidden)->layer = l.locked;
    EXPECT_EQ(pick({5, 0}), (Target{0, hidden}));
    const std::uint64_t own = lineBlock(translation({0, 50}), l.locked);
    doc.blocks.mutableInstance(own)->layer = l.off;
    EXPECT_EQ(pick({5, 50}), (Target{0, own}));
}

TEST_F(LogicalPickTest, ClippedBlocksArePickedByTheirOutline) {
    const std::uint64_t block = lineBlock(translation({0, 0}));
    ASSERT_TRUE(doc.blocks.setInstanceClip(block, true, false, rectangle(2, -2, 6, 2)));
    EXPECT_FALSE(pick({4, 0}));                     // content inside the clip
    EXPECT_EQ(pick({4, 2.2}), (Target{0, block}));  // near the outline
    EXPECT_EQ(pick({6.3, 0}), (Target{0, block}));
    EXPECT_FALSE(pick({9, 0}));  // content cut away
    // A disabled clip leaves the content pickable.
    ASSERT_TRUE(doc.blocks.setInstanceClip(block, false, false, rectangle(2, -2, 6, 2)));
    EXPECT_EQ(pick({9, 0}), (Target{0, block}));

    // A nested component's clip stands for its leaves the same way.
    const std::uint64_t e = doc.geometry.addLine({0, 0}, {10, 0}, prototypeOn(l.on));
    const std::uint32_t inner = doc.blocks.define("INNER", std::span(&e, 1), doc.geometry, -1.0f);
    const std::uint32_t outer = doc.blocks.defineEmpty("OUTER", "", {0, 0});
    const std::uint64_t component = doc.blocks.addBlockComponent(outer, inner, translation({0, 100}), "INNER");
    ASSERT_TRUE(doc.blocks.setComponentClip(component, true, false, rectangle(2, -2, 6, 2)));
    const std::uint64_t host = doc.blocks.instantiate(outer, {}, 0, 0, "");
    EXPECT_FALSE(pick({4, 100}));
    EXPECT_EQ(pick({4, 102.3}), (Target{0, host}));
}

TEST_F(LogicalPickTest, EditedComponentsAndChildInstances) {
    doc.dimExtOffset = doc.dimExtOverrun = doc.dimArrowSize = doc.dimTextHeight = 1;
    const std::uint64_t e = doc.geometry.addLine({0, 0}, {10, 0}, prototypeOn(l.on));
    const std::uint64_t d = doc.geometry.addDimension({0, 0}, {10, 0}, {0, 5}, prototypeOn(l.on));
    const std::uint64_t ids[] = {e, d};
    const std::uint32_t def = doc.blocks.define("EDIT", ids, doc.geometry, -1.0f);
    const std::uint64_t edited = doc.blocks.instantiate(def, translation({0, 50}), 0, 0, "");
    const std::uint64_t child = lineBlock(translation({0, 0}));
    ASSERT_TRUE(doc.blocks.reparentInstance(child, edited, 0, true));
    const std::uint64_t other = lineBlock(translation({0, -50}));
    doc.blocks.refreshAllBounds(doc.geometry);
    doc.blockEditStack = {edited};
    EXPECT_EQ(pick({5, 50.2}), (Target{e, 0}));
    EXPECT_EQ(pick({5, 55.2}), (Target{d, 0}));     // the edited dimension's dimension line
    EXPECT_EQ(pick({0.2, 50.1}), (Target{e, 0}));   // d's extension line starts 1 above its point
    EXPECT_EQ(pick({0.2, 53}), (Target{d, 0}));     // d's first extension line
    EXPECT_EQ(pick({5, 0.2}), (Target{0, child}));  // instances under the edited one are candidates
    EXPECT_FALSE(pick({5, -50}));                   // others are not
    (void)other;
}

class PlacementPickTest : public ::testing::Test {
protected:
    PlacementPickTest() {
        ref = std::make_shared<Document>();
        ref->geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
        asset = x.addDrawing("ref", ref);
    }
    std::optional<Target> pick(Vec2 p, double tol = 0.5) { return nearestLogicalSelectable(*x.host, p, tol); }
    XrefHost x;
    std::shared_ptr<Document> ref;
    std::uint64_t asset = 0;
};

TEST_F(PlacementPickTest, ArraysAnswerWithTheNearestProxy) {
    XrefPlacementEdge e = edgeTo(0, asset, "A1", translation({0, 0}));
    e.columns = 3;
    e.rows = 2;
    e.columnStep = {20, 0};
    e.rowStep = {0, 20};
    x.place(e);
    std::vector<std::uint64_t> proxies;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) proxies.push_back(x.addProxy("A1", translation({20.0 * c, 20.0 * r})));
    EXPECT_EQ(pick({45, 20.2}), (Target{0, proxies[5]}));
    EXPECT_EQ(pick({25, 0.2}), (Target{0, proxies[1]}));
    EXPECT_FALSE(pick({65, 0}));  // no fourth column
    // The reference instances themselves are not picked as blocks while the registry is there.
    x.host->blocks.mutableDefinition(x.refDefinition)->components.clear();
    // Without a registry they are ordinary (here empty) blocks and placements are not searched.
    x.host->xrefOwnerRegistry.reset();
    EXPECT_FALSE(pick({45, 20.2}));
}

TEST_F(PlacementPickTest, ProxyRules) {
    XrefPlacementEdge e = edgeTo(0, asset, "P", translation({0, 0}));
    const std::uint64_t id = x.place(e);
    const XrefPlacementEdge& edge = *x.registry->graph.placement(id);
    using selection_query::xrefProxyForPlacementCell;
    EXPECT_EQ(xrefProxyForPlacementCell(*x.host, edge, {}), 0u);  // no instance carries the handle
    const std::uint32_t plain = x.host->blocks.defineEmpty("PLAIN", "", {0, 0});
    x.host->blocks.instantiate(plain, {}, 0, 0, "P");  // not a reference definition
    EXPECT_EQ(xrefProxyForPlacementCell(*x.host, edge, {}), 0u);
    const std::uint64_t far = x.addProxy("P", translation({1000, 0}));
    const std::uint64_t near = x.addProxy("P", translation({1, 0}));
    EXPECT_EQ(xrefProxyForPlacementCell(*x.host, edge, {}), near);
    EXPECT_EQ(xrefProxyForPlacementCell(*x.host, edge, translation({2000, 0})), far);
    XrefPlacementEdge unnamed = edge;
    unnamed.sourceHandle.clear();
    EXPECT_EQ(xrefProxyForPlacementCell(*x.host, unnamed, {}), 0u);
    x.host->isolationActive = true;
    x.host->isolatedBlockInstances = {far};
    EXPECT_EQ(xrefProxyForPlacementCell(*x.host, edge, {}), far);
}

TEST_F(PlacementPickTest, ClipsUnloadedDrawingsOverlaysCyclesAndDepth) {
    // A clipped placement is picked by its outline only, even when its drawing is not loaded.
    XrefPlacementEdge clipped = edgeTo(0, x.addUnloaded("gone"), "C", translation({0, 100}));
    clipped.clip = normalizeClipRegion(true, false, rectangle(0, 0, 4, 4), 1);
    x.place(clipped);
    const std::uint64_t clipProxy = x.addProxy("C", translation({0, 100}));
    EXPECT_EQ(pick({2, 104.3}), (Target{0, clipProxy}));
    EXPECT_FALSE(pick({2, 102}));
    // An unclipped placement of a drawing that is not loaded is never picked.
    x.place(edgeTo(0, x.addUnloaded("gone2"), "U", translation({0, 200})));
    x.addProxy("U", translation({0, 200}));
    EXPECT_FALSE(pick({0, 200}, 5));

    // The overlay's own content counts, the drawings it places do not.
    auto inner = std::make_shared<Document>();
    inner->geometry.addLine({0, 5}, {10, 5}, EntityStyle{});
    const std::uint64_t innerAsset = x.addDrawing("inner", inner);
    x.place(edgeTo(asset, innerAsset, "N", translation({0, 0})));
    XrefPlacementEdge overlay = edgeTo(0, asset, "O", translation({0, 300}));
    overlay.overlay = true;
    x.place(overlay);
    const std::uint64_t overlayProxy = x.addProxy("O", translation({0, 300}));
    EXPECT_EQ(pick({5, 300}), (Target{0, overlayProxy}));
    EXPECT_FALSE(pick({5, 305}));
    x.place(edgeTo(0, asset, "F", translation({0, 400})));
    const std::uint64_t followProxy = x.addProxy("F", translation({0, 400}));
    EXPECT_EQ(pick({5, 405}), (Target{0, followProxy}));

    // A cycle back to a drawing on the chain ends there.
    x.place(edgeTo(innerAsset, asset, "BACK", translation({0, 1})), true);
    EXPECT_EQ(pick({5, 405}), (Target{0, followProxy}));
    EXPECT_FALSE(pick({5, 406}));
}

TEST(PlacementDepthTest, SixtyFourNestedLevelsAreSearchedAndNoMore) {
    XrefHost x;
    std::uint64_t parent = 0;
    std::vector<std::uint64_t> assets;
    for (int level = 0; level <= 66; ++level) {
        auto d = std::make_shared<Document>();
        d->geometry.addLine({0, 10.0 * level}, {5, 10.0 * level}, EntityStyle{});
        const std::uint64_t a = x.addDrawing("level" + std::to_string(level), d);
        x.place(edgeTo(parent, a, parent == 0 ? "TOP" : "L" + std::to_string(level), {}));
        assets.push_back(a);
        parent = a;
    }
    const std::uint64_t proxy = x.addProxy("TOP", {});
    // The top-level drawing sits at depth 0, so the last one searched is 64 levels below it.
    EXPECT_EQ(nearestLogicalSelectable(*x.host, {2, 640}, 0.5), (Target{0, proxy}));
    EXPECT_FALSE(nearestLogicalSelectable(*x.host, {2, 650}, 0.5));
}

TEST(XrefEditClipTest, KeepRulesAndTheClipOfTheEdge) {
    XrefEditClip none;
    EXPECT_TRUE(xrefClipKeepsPoint(none, {1e9, 1e9}));
    XrefEditClip clip;
    clip.instanceId = 1;
    clip.valid = true;
    clip.polygon = rectangle(0, 0, 10, 10);
    clip.bounds = {0, 0, 10, 10};
    EXPECT_TRUE(xrefClipKeepsPoint(clip, {5, 5}));
    EXPECT_FALSE(xrefClipKeepsPoint(clip, {15, 5}));
    clip.inverted = true;
    EXPECT_FALSE(xrefClipKeepsPoint(clip, {5, 5}));
    EXPECT_TRUE(xrefClipKeepsPoint(clip, {15, 5}));
    clip.valid = false;
    EXPECT_TRUE(xrefClipKeepsPoint(clip, {5, 5}));
    clip.valid = true;
    clip.polygon.resize(2);
    EXPECT_TRUE(xrefClipKeepsPoint(clip, {5, 5}));

    XrefHost x;
    auto ref = std::make_shared<Document>();
    const std::uint64_t asset = x.addDrawing("ref", ref);
    const std::uint64_t placed = x.addProxy("H", translation({100, 0}));
    const std::uint64_t unplaced = x.addProxy("NONE", {});
    ASSERT_TRUE(x.host->blocks.setInstanceClip(unplaced, true, false, rectangle(0, 0, 1, 1)));
    EXPECT_EQ(xrefInstanceClipWorld(*x.host, unplaced).polygon.size(), 0u);  // no edge: no clip
    XrefPlacementEdge e = edgeTo(0, asset, "H", translation({100, 0}));
    e.clip = normalizeClipRegion(true, true, rectangle(0, 0, 4, 2), 1);
    x.place(e);
    const XrefEditClip world = xrefInstanceClipWorld(*x.host, placed);
    EXPECT_TRUE(world.valid);
    EXPECT_TRUE(world.inverted);
    EXPECT_EQ(world.bounds, (Aabb2{100, 0, 104, 2}));
    // Without the registry the instance's own clip is used.
    x.host->xrefOwnerRegistry.reset();
    EXPECT_EQ(xrefInstanceClipWorld(*x.host, unplaced).bounds, (Aabb2{0, 0, 1, 1}));
}

TEST(XrefEditPickTest, OnlyTheEditedReferenceInsideItsKeptAreaCanBePicked) {
    XrefHost x;
    Document& host = *x.host;
    const std::uint64_t native = host.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    const std::uint64_t leaf = host.geometry.addLine({0, 1}, {10, 1}, prototypeOn(0));
    const std::uint32_t def = host.blocks.define("R", std::span(&leaf, 1), host.geometry, -1.0f);
    host.blocks.setDefinitionExternalReference(def, true, false, "/orv-nowhere/r.dwg");
    const std::uint64_t edited = host.blocks.instantiate(def, {}, 0, 0, "E");
    auto ref = std::make_shared<Document>();
    XrefPlacementEdge e = edgeTo(0, x.addDrawing("r", ref), "E", {});
    e.clip = normalizeClipRegion(true, false, rectangle(0, -5, 5, 5), 1);
    x.place(e);
    (void)native;
    host.xrefEditInstance = edited;
    EXPECT_EQ(nearestLogicalSelectable(host, {2, 0.8}, 0.5), (Target{0, edited}));
    EXPECT_FALSE(nearestLogicalSelectable(host, {7, 0.8}, 0.5));   // outside the kept area
    EXPECT_FALSE(nearestLogicalSelectable(host, {2, -0.2}, 0.3));  // natives are not candidates
}

}  // namespace
}  // namespace ov
