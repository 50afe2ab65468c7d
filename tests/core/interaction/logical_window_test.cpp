// Rectangle selection over everything a user can select: native entities, edited components, block
// instances with and without clips, placements of referenced drawings through their proxies, and the
// editing contexts.

#include <gtest/gtest.h>

#include "core/interaction/window_selection.h"
#include "selection_fixture.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

using namespace ov::testing;
using Ids = std::vector<std::uint64_t>;

// Fixture for block instances in a single document. Its helpers make a one-line block and run a
// rectangle query that returns only the block instances hit.
class LogicalWindowTest : public ::testing::Test {
protected:
    LogicalWindowTest() : l(addStateLayers(doc)) {}
    // Defines a new block with one line from (0, 0) to (10, 0) and places it once. The entity id
    // goes into the block name, so repeated calls in a test do not share a name.
    std::uint64_t lineBlock(const AffineFunction2D& world, std::uint32_t layer = 0) {
        const std::uint64_t e = doc.geometry.addLine({0, 0}, {10, 0}, prototypeOn(layer));
        const std::uint32_t def = doc.blocks.define("B" + std::to_string(e), std::span(&e, 1), doc.geometry, -1.0f);
        return doc.blocks.instantiate(def, world, 0, 0, "");
    }
    // With `crossing` true an instance is taken when the rectangle touches it; with false it has
    // to lie wholly inside.
    Ids instances(Aabb2 w, bool crossing) { return selectLogicalByBounds(doc, w, crossing).blockInstances; }
    // Must stay declared before `l`: members are initialised in declaration order, and the layers
    // are created in this document.
    Document doc;
    Layers l;
};

TEST_F(LogicalWindowTest, ClippedInstancesCountByTheirOutline) {
    const std::uint64_t block = lineBlock({});
    // The clip is given in block coordinates and moves with the instance. The same rectangle set
    // on the instance at y = 100 further down spans y = 98 to 102.
    ASSERT_TRUE(doc.blocks.setInstanceClip(block, true, false, rectangle(2, -2, 6, 2)));
    EXPECT_TRUE(instances({3, -1, 5, 1}, true).empty());  // over content, inside the outline
    EXPECT_TRUE(instances({8, -1, 9, 1}, true).empty());  // content cut away
    // The window reaches across the outline's right side at x = 6. Crossing an edge of the clip is
    // what counts, not covering the line inside it.
    EXPECT_EQ(instances({5, -1, 7, 1}, true), (Ids{block}));
    EXPECT_EQ(instances({2, -2, 6, 2}, false), (Ids{block}));  // the outline touches the window from inside
    // The line's visible part starts inside this window, but the outline runs on to x = 6, past
    // the window's right side at 5.
    EXPECT_TRUE(instances({0, -3, 5, 3}, false).empty());
    // Leaves all on hidden layers: no bounds, never taken, unless a usable clip stands for them.
    const std::uint64_t hidden = lineBlock(translation({0, 100}), l.frozen);
    EXPECT_TRUE(instances({-1, 99, 11, 101}, true).empty());
    EXPECT_TRUE(instances({-1, 99, 11, 101}, false).empty());
    ASSERT_TRUE(doc.blocks.setInstanceClip(hidden, true, false, rectangle(2, -2, 6, 2)));
    EXPECT_EQ(instances({-1, 97, 11, 103}, false), (Ids{hidden}));
    // Unclipped: window mode by the leaves' box, touching edges included; crossing by the leaves.
    const std::uint64_t plain = lineBlock(translation({0, 200}));
    // The line is flat, so its box has no height, and neither has this window. The comparison has
    // to include equality for it to match.
    EXPECT_EQ(instances({0, 200, 10, 200}, false), (Ids{plain}));
    EXPECT_EQ(instances({5, 199, 6, 201}, true), (Ids{plain}));
    EXPECT_TRUE(instances({5, 201, 6, 202}, true).empty());
}

TEST_F(LogicalWindowTest, BlockEditingTakesComponentsAndChildInstances) {
    const std::uint64_t native = doc.geometry.addLine({0, -5}, {10, -5}, styleOn(l.on));
    const std::uint64_t e = doc.geometry.addLine({0, 0}, {10, 0}, prototypeOn(l.on));
    const std::uint32_t def = doc.blocks.define("EDIT", std::span(&e, 1), doc.geometry, -1.0f);
    const std::uint64_t edited = doc.blocks.instantiate(def, translation({0, 50}), 0, 0, "");
    const std::uint64_t child = lineBlock({});
    ASSERT_TRUE(doc.blocks.reparentInstance(child, edited, 0, true));
    // Lies at y = 20, inside the window below, but not under the edited instance, so it must be
    // missing from the result.
    const std::uint64_t outside = lineBlock(translation({0, 20}));
    (void)outside;
    doc.blockEditStack = {edited};
    const LogicalSelectionHits hits = selectLogicalByBounds(doc, {-1, -10, 11, 60}, false);
    // The native line and the edited block's own component are both reported as entities. The
    // edited instance itself is not listed, only the child placed in it.
    EXPECT_EQ(hits.entities, (Ids{native, e}));
    EXPECT_EQ(hits.blockInstances, (Ids{child}));
}

TEST_F(LogicalWindowTest, IsolationHidesInstances) {
    const std::uint64_t a = lineBlock({});
    const std::uint64_t b = lineBlock(translation({0, 5}));
    doc.isolationActive = true;
    // An active isolation with nothing listed hides both instances, although both lie inside the
    // window.
    EXPECT_TRUE(instances({-1, -1, 11, 6}, false).empty());
    doc.isolatedBlockInstances = {b};
    EXPECT_EQ(instances({-1, -1, 11, 6}, false), (Ids{b}));
    (void)a;
}

// Fixture for a host drawing that places a referenced one holding a line from (0, 0) to (10, 0).
// An edge describes a placement, and the proxy made for it is the block instance whose id a
// selection returns.
class PlacementWindowTest : public ::testing::Test {
protected:
    PlacementWindowTest() {
        ref = std::make_shared<Document>();
        ref->geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
        asset = x.addDrawing("ref", ref);
    }
    Ids instances(Aabb2 w, bool crossing) { return selectLogicalByBounds(*x.host, w, crossing).blockInstances; }
    XrefHost x;
    std::shared_ptr<Document> ref;
    std::uint64_t asset = 0;
};

TEST_F(PlacementWindowTest, ArrayCellsClipsAndHandles) {
    XrefPlacementEdge e = edgeTo(0, asset, "A", {});
    // Three columns and two rows at a step of 20 put lines at x = 0, 20 and 40, on y = 0 and y =
    // 20.
    e.columns = 3;
    e.rows = 2;
    e.columnStep = {20, 0};
    e.rowStep = {0, 20};
    x.place(e);
    const std::uint64_t left = x.addProxy("A", {});
    const std::uint64_t right = x.addProxy("A", translation({40, 20}));
    // Cells (0,0) and (0,1) both stand for `left`: listed once.
    EXPECT_EQ(instances({-1, -1, 31, 1}, false), (Ids{left}));
    // All six cells lie in the window, yet the result has two entries, one for each proxy.
    EXPECT_EQ(instances({-1, -1, 60, 30}, false), (Ids{left, right}));
    // Crosses the cell in the last column of the second row, which starts at (40, 20), where
    // `right` is placed.
    EXPECT_EQ(instances({45, 19, 46, 21}, true), (Ids{right}));
    EXPECT_TRUE(instances({45, 21, 46, 22}, true).empty());

    // The drawing behind this placement is not loaded, so there is no content to hit. Its clip, a
    // square from (0, 100) to (4, 104), still makes it selectable.
    XrefPlacementEdge clipped = edgeTo(0, x.addUnloaded("gone"), "C", translation({0, 100}));
    clipped.clip = normalizeClipRegion(true, false, rectangle(0, 0, 4, 4), 1);
    x.place(clipped);
    const std::uint64_t clipProxy = x.addProxy("C", translation({0, 100}));
    EXPECT_EQ(instances({3, 101, 5, 102}, true), (Ids{clipProxy}));
    // Wholly inside the outline without touching an edge, so the crossing query finds nothing.
    EXPECT_TRUE(instances({1, 101, 2, 102}, true).empty());
    EXPECT_EQ(instances({0, 100, 4, 104}, false), (Ids{clipProxy}));

    // Not loaded and without a clip: there is neither content nor outline, so even a large window
    // takes nothing.
    x.place(edgeTo(0, x.addUnloaded("gone2"), "U", translation({0, 200})));
    x.addProxy("U", translation({0, 200}));
    EXPECT_TRUE(instances({-100, 150, 100, 250}, true).empty());

    x.place(edgeTo(0, asset, "", translation({0, 300})));
    x.addProxy("", translation({0, 300}));
    EXPECT_TRUE(instances({-100, 250, 100, 350}, true).empty());
}

TEST_F(PlacementWindowTest, OverlaysCyclesAndDepth) {
    auto inner = std::make_shared<Document>();
    inner->geometry.addLine({0, 50}, {10, 50}, EntityStyle{});
    const std::uint64_t innerAsset = x.addDrawing("inner", inner);
    x.place(edgeTo(asset, innerAsset, "N", {}));
    // Closes a loop: the inner drawing places the outer one again, 7 higher. If the loop were
    // followed, a second copy of the inner line would appear at y = 50 + 7 = 57, which the last
    // check looks for.
    x.place(edgeTo(innerAsset, asset, "BACK", translation({0, 7})), true);  // a cycle
    XrefPlacementEdge overlay = edgeTo(0, asset, "O", {});
    overlay.overlay = true;
    x.place(overlay);
    const std::uint64_t overlayProxy = x.addProxy("O", {});
    // The overlay's own line only: its nested drawing neither widens the box nor crosses.
    EXPECT_EQ(instances({-1, -1, 11, 1}, false), (Ids{overlayProxy}));
    EXPECT_TRUE(instances({4, 49, 6, 51}, true).empty());
    x.place(edgeTo(0, asset, "F", translation({100, 0})));
    const std::uint64_t followProxy = x.addProxy("F", translation({100, 0}));
    EXPECT_TRUE(instances({99, -1, 111, 1}, false).empty());  // the nested line lies outside
    // An ordinary placement includes its nested drawing, so its box runs from y = 0 to y = 50 and
    // the window has to hold both lines.
    EXPECT_EQ(instances({99, -1, 111, 51}, false), (Ids{followProxy}));
    EXPECT_EQ(instances({104, 49, 106, 51}, true), (Ids{followProxy}));
    EXPECT_TRUE(instances({104, 56, 106, 58}, true).empty());  // the cycle's copy is never drawn
}

TEST(PlacementWindowDepthTest, ContentBelowDepthSixtyFourIsLeftOut) {
    XrefHost x;
    std::uint64_t parent = 0;
    // Each drawing is placed in the one before it, starting from the host with parent 0. The line
    // of each level lies at y = 10 * level, so a height tells which level was reached.
    for (int level = 0; level <= 66; ++level) {
        auto d = std::make_shared<Document>();
        d->geometry.addLine({0, 10.0 * level}, {5, 10.0 * level}, EntityStyle{});
        const std::uint64_t a = x.addDrawing("level" + std::to_string(level), d);
        x.place(edgeTo(parent, a, parent == 0 ? "TOP" : "L" + std::to_string(level), {}));
        parent = a;
    }
    const std::uint64_t proxy = x.addProxy("TOP", {});
    // Crosses only the line of level 64 at y = 640, the deepest one that counts. The next check
    // crosses level 65 at y = 650 and must find nothing.
    EXPECT_EQ(selectLogicalByBounds(*x.host, {1, 639, 2, 641}, true).blockInstances, (Ids{proxy}));
    EXPECT_TRUE(selectLogicalByBounds(*x.host, {1, 649, 2, 651}, true).blockInstances.empty());
    // Window mode: levels 0 to 64 reach y = 640.
    EXPECT_EQ(selectLogicalByBounds(*x.host, {-1, -1, 6, 640}, false).blockInstances, (Ids{proxy}));
}

TEST(XrefEditWindowTest, OnlyTheEditedReferenceAndItsChildren) {
    XrefHost x;
    Document& host = *x.host;
    host.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    const std::uint64_t leaf = host.geometry.addLine({0, 1}, {10, 1}, prototypeOn(0));
    const std::uint32_t def = host.blocks.define("R", std::span(&leaf, 1), host.geometry, -1.0f);
    const std::uint32_t plain = host.blocks.define("P", std::span(&leaf, 1), host.geometry, -1.0f);
    host.blocks.setDefinitionExternalReference(def, true, false, "/orv-nowhere/r.dwg");
    // Shares its handle with the edge made below, which ties this instance to the reference
    // placement.
    const std::uint64_t edited = host.blocks.instantiate(def, {}, 0, 0, "E");
    const std::uint64_t other = host.blocks.instantiate(plain, {}, 0, 0, "");
    auto ref = std::make_shared<Document>();
    XrefPlacementEdge e = edgeTo(0, x.addDrawing("r", ref), "E", {});
    e.clip = normalizeClipRegion(true, false, rectangle(0, -5, 5, 5), 1);
    x.place(e);
    // Adds an imported line inside the window, so the check that `semantic` is empty means
    // something.
    host.semanticStore = stagedLineStore({{{0, 0}, {1, 0}}});
    host.xrefEditInstance = edited;
    (void)other;
    // The edited instance is itself a reference instance, so with the registry nothing is taken.
    LogicalSelectionHits hits = selectLogicalByBounds(host, {-1, -1, 11, 2}, true);
    // The host's line, the other instance and the imported line all lie in the window. None may be
    // taken while a reference is being edited in place.
    EXPECT_TRUE(hits.entities.empty() && hits.blockInstances.empty() && hits.semantic.empty());
    // Without the registry the instance's own (absent) clip applies and it is taken like a block.
    host.xrefOwnerRegistry.reset();
    hits = selectLogicalByBounds(host, {-1, -1, 11, 2}, true);
    EXPECT_EQ(hits.blockInstances, (Ids{edited}));
    ASSERT_TRUE(host.blocks.setInstanceClip(edited, true, false, rectangle(0, -5, 5, 5)));
    EXPECT_TRUE(selectLogicalByBounds(host, {20, 20, 30, 30}, true).blockInstances.empty());
    // The window crosses the right side of the new clip at x = 5, so the instance is taken by its
    // outline.
    EXPECT_EQ(selectLogicalByBounds(host, {4, -6, 6, 6}, true).blockInstances, (Ids{edited}));
}

}  // namespace
}  // namespace ov
