// Picks and rectangles feeding the command runtime the way the canvas does: a click while a command waits
// for objects picks with the logical pick (or the native one), and clicks and drags while it waits for
// CURRENT merge into the document's selection in the mode of the held modifier keys.

#include <gtest/gtest.h>

#include "core/commands/command_runtime.h"
#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"
#include "selection_fixture.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

using namespace ov::testing;
using Ids = std::vector<std::uint64_t>;

constexpr double kTolerance = 0.5;

class PickRuntimeTest : public ::testing::Test {
protected:
    // A press on the canvas while the active command wants objects: the logical pick when it takes blocks.
    CommandReply click(Vec2 p) {
        if (rt.acceptsBlockSelection()) {
            const std::optional<LogicalSelectionTarget> hit = nearestLogicalSelectable(doc, p, kTolerance);
            if (!hit) return {};
            return hit->blockInstance ? rt.block(hit->blockInstance) : rt.entity(hit->entity, p);
        }
        const std::optional<std::uint64_t> hit = nearestSelectableEntity(doc, p, kTolerance);
        return hit ? rt.entity(*hit, p) : CommandReply{};
    }
    // Click selection: the hit (or nothing) merged in the mode of the keys held.
    void select(Vec2 p, SelectionCombine mode) {
        LogicalSelectionHits hits;
        if (const auto hit = nearestLogicalSelectable(doc, p, kTolerance)) {
            if (hit->blockInstance)
                hits.blockInstances.push_back(hit->blockInstance);
            else
                hits.entities.push_back(hit->entity);
        }
        combineLogicalSelection(doc, hits, mode);
    }
    // A drag from a to b: towards smaller x a crossing, else a window.
    void drag(Vec2 a, Vec2 b, SelectionCombine mode) {
        const Aabb2 box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        combineLogicalSelection(doc, selectLogicalByBounds(doc, box, b.x < a.x), mode);
    }
    std::uint64_t addLine(Vec2 a, Vec2 b) { return doc.geometry.addLine(a, b, EntityStyle{}); }
    std::uint64_t addBlock(const AffineFunction2D& world) {
        const std::uint64_t e = doc.geometry.addLine({0, 0}, {4, 0}, prototypeOn(0));
        const std::uint32_t def = doc.blocks.define("B" + std::to_string(e), std::span(&e, 1), doc.geometry, -1.0f);
        return doc.blocks.instantiate(def, world, 0, 0, "");
    }

    Document doc;
    CommandRuntime rt{doc};
};

TEST_F(PickRuntimeTest, MoveTakesAPickedEntityAndAPickedBlock) {
    const std::uint64_t a = addLine({0, 0}, {10, 0});
    const std::uint64_t block = addBlock(translation({0, 20}));
    rt.submit("MOVE");
    ASSERT_EQ(rt.prompt, "Select objects:");
    EXPECT_FALSE(click({5, 5}).ok);  // nothing there
    ASSERT_TRUE(click({5, 0.3}).ok);
    EXPECT_EQ(rt.selectedIds, (Ids{a}));
    EXPECT_EQ(rt.prompt, "Specify base point:");
    rt.point({0, 0});
    EXPECT_EQ(rt.point({5, 2}).message, "MOVE complete");
    EXPECT_EQ(doc.geometry.line(a)->a, (Vec2{5, 2}));
    EXPECT_EQ(doc.selectedEntities, (Ids{a}));      // the moved objects stay selected
    select({100, 100}, SelectionCombine::Replace);  // a click on nothing clears

    rt.submit("MOVE");
    ASSERT_TRUE(click({2, 20.2}).ok);  // on the block's leaf
    EXPECT_EQ(rt.selectedInstances, (Ids{block}));
    rt.point({0, 0});
    EXPECT_EQ(rt.point({3, 4}).message, "MOVE complete");
    EXPECT_EQ(doc.blocks.worldTransform(block).origin, (Vec2{3, 24}));
    EXPECT_EQ(doc.geometry.line(a)->a, (Vec2{5, 2}));
    // The moved line is picked where it now lies.
    select({100, 100}, SelectionCombine::Replace);
    rt.submit("MOVE");
    ASSERT_EQ(rt.prompt, "Select objects:");
    EXPECT_FALSE(click({5, 0.3}).ok);
    EXPECT_TRUE(click({10, 2.3}).ok);
}

TEST_F(PickRuntimeTest, DeleteTakesPicks) {
    const std::uint64_t a = addLine({0, 0}, {10, 0});
    const std::uint64_t b = addLine({0, 5}, {10, 5});
    const std::uint64_t block = addBlock(translation({20, 0}));
    rt.submit("DELETE");
    ASSERT_EQ(rt.prompt, "Select objects [CURRENT]:");
    const CommandReply reply = click({3, 5.2});
    EXPECT_EQ(reply.message, "DELETE removed 1 logical object(s).");
    EXPECT_FALSE(doc.geometry.exists(b));
    EXPECT_TRUE(doc.geometry.exists(a));

    rt.submit("DELETE");
    ASSERT_TRUE(click({22, 0.1}).ok);  // a block pick is held; Enter deletes it
    EXPECT_EQ(rt.submit("").message, "DELETE removed 1 logical object(s).");
    EXPECT_FALSE(doc.blocks.instance(block));
}

TEST_F(PickRuntimeTest, DragsMergeByModifierThenDeleteCurrent) {
    const std::uint64_t a = addLine({0, 0}, {10, 0});
    const std::uint64_t b = addLine({0, 5}, {10, 5});
    const std::uint64_t c = addLine({0, 10}, {10, 10});
    const std::uint64_t d = addLine({20, 0}, {20, 10});
    const std::uint64_t block = addBlock(translation({30, 0}));
    rt.submit("DELETE");

    select({5, 0.1}, SelectionCombine::Replace);
    select({5, 5.1}, SelectionCombine::Add);  // Ctrl
    EXPECT_EQ(doc.selectedEntities, (Ids{a, b}));
    // A crossing drag (right to left) over c, d and the block, Ctrl held.
    drag({40, 9}, {5, 11}, SelectionCombine::Add);
    drag({40, -1}, {19, 1}, SelectionCombine::Add);
    EXPECT_EQ(doc.selectedEntities, (Ids{a, b, c, d}));
    EXPECT_EQ(doc.selectedBlockInstances, (Ids{block}));
    // A window drag (left to right) holding only b, Shift held: removed.
    drag({-1, 4}, {11, 6}, SelectionCombine::Remove);
    EXPECT_EQ(doc.selectedEntities, (Ids{a, c, d}));
    // A plain click on nothing would clear; with Ctrl it changes nothing.
    select({50, 50}, SelectionCombine::Add);
    EXPECT_EQ(doc.selectedEntities.size(), 3u);

    EXPECT_EQ(rt.submit("CURRENT").message, "DELETE removed 4 logical object(s).");
    EXPECT_TRUE(doc.geometry.exists(b));
    EXPECT_FALSE(doc.geometry.exists(a) || doc.geometry.exists(c) || doc.geometry.exists(d));
    EXPECT_FALSE(doc.blocks.instance(block));
    EXPECT_TRUE(doc.selectedEntities.empty());
}

// SELCOLOR with a picked reference, with the selection's one entity, and with an imported object.
TEST_F(PickRuntimeTest, SelColorReplacesTheSelection) {
    const std::uint32_t red = *doc.layers.create("RED");
    doc.layers.setColor(red, 0xFF0000);
    EntityStyle onRed;
    onRed.layer = red;
    EntityStyle ownRed;
    ownRed.flags = 0;
    ownRed.color = 0xFF0000;
    const std::uint64_t a = doc.geometry.addLine({0, 0}, {10, 0}, onRed);
    const std::uint64_t b = doc.geometry.addLine({0, 5}, {10, 5}, ownRed);
    const std::uint64_t white = addLine({0, 10}, {10, 10});
    const std::uint64_t block = addBlock({});

    doc.selectedBlockInstances = {block};
    rt.submit("SELCOLOR");
    ASSERT_EQ(rt.prompt, "Select reference object:");
    EXPECT_TRUE(rt.expectsEntitySelection());
    EXPECT_EQ(rt.submit("").message, "Select one reference object:");  // no single entity selected
    EXPECT_EQ(rt.submit("999").message, "Select one reference object:");
    EXPECT_EQ(click({5, 0.2}).message, "2 object(s) selected for #FF0000");
    EXPECT_EQ(doc.selectedEntities, (Ids{a, b}));
    EXPECT_TRUE(doc.selectedBlockInstances.empty());

    doc.selectedEntities = {white};
    rt.submit("SELCOLOR");
    EXPECT_EQ(rt.submit("current").message, "1 object(s) selected for #FFFFFF");
    EXPECT_EQ(doc.selectedEntities, (Ids{white}));

    // Two green lines, each in a block of its own placed at the origin.
    testing::StagedDrawing imported;
    const std::int32_t left = imported.block("LEFT"), right = imported.block("RIGHT");
    const std::size_t seedLine = imported.line({0, 50}, {1, 50}, {left, 0, 0x00FF00});
    imported.line({5, 50}, {6, 50}, {right, 0, 0x00FF00});
    const std::size_t seedPlace = imported.insert(left, {0, 0});
    imported.insert(right, {0, 0});
    doc.semanticStore = imported.store();
    DwgSemanticSelectionRef seed;
    seed.semanticId = dwgSemanticId(seedLine);
    seed.instanceKey = dwgInstanceKey(0, seedPlace, 0, 0);
    seed.worldBox = {0, 50, 1, 50};
    doc.selectedImported = {seed};
    rt.submit("SELCOLOR");
    EXPECT_EQ(rt.submit("").message, "2 imported object(s) selected for #00FF00");
    EXPECT_TRUE(doc.selectedEntities.empty());
    EXPECT_EQ(doc.selectedImported.size(), 2u);
    // An imported reference whose object the drawing no longer holds has no colour.
    doc.semanticStore = testing::StagedDrawing().store();
    rt.submit("SELCOLOR");
    EXPECT_EQ(rt.submit("").message, "Could not resolve the selected object's display color.");
}

}  // namespace
}  // namespace ov
