// The editing context: the selection step, editability, logical transforms and erases, and the adapters
// to the local space of the block definition under edit.
#include <gtest/gtest.h>

#include "edit_context.h"
#include "probe_commands.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Every test starts from a new document with a locked, a frozen and a switched-off layer, plus a
// runtime on that document. A block edit is opened by writing doc.blockEditStack directly; the
// last element is the instance under edit, and its definition is what the adapters, erases and
// attachments work on.
class EditContextTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: rt and the three layers are built from doc, and rt
    // from handlers as well, so doc and handlers have to stay above them.
    Document doc;
    // The two commands differ in what ALL gives them: MOVE also receives block instances, OFFSET
    // entities only.
    CommandHandlerTable handlers = probeHandlers({"MOVE", "OFFSET"});
    CommandRuntime rt{doc, handlers};
    std::uint32_t lockedLayer = *doc.layers.create("LOCKED");
    std::uint32_t frozenLayer = *doc.layers.create("FROZEN");
    std::uint32_t offLayer = *doc.layers.create("OFF");

    EditContextTest() {
        doc.layers.setLocked(lockedLayer, true);
        doc.layers.setFrozen(frozenLayer, true);
        doc.layers.setOn(offLayer, false);
    }

    // The line starts at the origin, so after a translation its start point reads directly as the
    // distance moved. Extra flags are added to those of the current style rather than replacing
    // them.
    std::uint64_t lineOn(std::uint32_t layer, std::uint16_t extraFlags = 0) {
        EntityStyle s = doc.currentEntityStyle();
        s.layer = layer;
        s.flags |= extraFlags;
        return doc.geometry.addLine({0, 0}, {1, 0}, s);
    }

    // The name is built from the entity id, so names differ as long as a test passes each entity
    // here only once.
    std::uint32_t defineWith(std::uint64_t entity) {
        const std::uint64_t ids[] = {entity};
        return doc.blocks.define("D" + std::to_string(entity), ids, doc.geometry, -1.0f);
    }
};

TEST_F(EditContextTest, TypedIdsCurrentAndAll) {
    const auto plain = lineOn(0);
    const auto locked = lineOn(lockedLayer);
    // This line, the one on the switched-off layer and the component-only line are the decoys: ALL
    // has to leave out all three.
    lineOn(frozenLayer);
    lineOn(offLayer);
    lineOn(0, style_flags::kComponentOnly);
    const auto top = doc.blocks.instantiate(defineWith(plain), AffineFunction2D{}, 0, 0, "");
    // The nested instance has top as its parent, and ALL at the top level is expected to return
    // top alone.
    doc.blocks.instantiate(doc.blocks.instance(top)->definitionId, AffineFunction2D{}, top, 0, "");

    rt.submit("MOVE");
    // Zero, a number with trailing text, an id that no entity has and a negative number are all
    // refused, and none may leave a partial selection in the runtime.
    for (const char* bad : {"0", "4x", "9999", "-1"}) EXPECT_FALSE(rt.ensureSelectionFromToken(bad)) << bad;
    EXPECT_TRUE(rt.selectedIds.empty());

    doc.selectedEntities = {locked};
    // An empty token takes over the document's current selection, here the locked line.
    EXPECT_TRUE(rt.ensureSelectionFromToken(""));
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{locked}));
    EXPECT_TRUE(rt.ensureSelectionFromToken("anything"));  // already holds a selection
    rt.cancel();

    doc.selectedEntities.clear();
    rt.submit("MOVE");
    EXPECT_TRUE(rt.ensureSelectionFromToken("all"));
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{plain, locked}));  // locked layers select; edits refuse
    EXPECT_EQ(rt.selectedInstances, (std::vector<std::uint64_t>{top}));
    // The selection step also writes its result back to the document, so the two selections agree
    // while the command runs.
    EXPECT_EQ(doc.selectedEntities, rt.selectedIds);
    EXPECT_EQ(doc.selectedBlockInstances, rt.selectedInstances);
    EXPECT_FALSE(allEditable(doc, rt.selectedIds));
    rt.cancel();

    // A command that does not take block instances selects entities only.
    doc.selectedBlockInstances.clear();
    rt.submit("OFFSET");
    EXPECT_TRUE(rt.ensureSelectionFromToken("ALL"));
    EXPECT_TRUE(rt.selectedInstances.empty());
    // The MOVE run had put top into this list, and it was emptied before OFFSET started, so an
    // empty list here means that ALL added no instance.
    EXPECT_TRUE(doc.selectedBlockInstances.empty());
    rt.cancel();

    // Isolation narrows ALL to the isolated objects.
    doc.isolationActive = true;
    doc.isolatedEntities = {locked};
    // With isolation active an empty list means that no instance is isolated, not that instances
    // are unrestricted, so top drops out of ALL below.
    doc.isolatedBlockInstances = {};
    rt.submit("MOVE");
    EXPECT_TRUE(rt.ensureSelectionFromToken("ALL"));
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{locked}));
    EXPECT_TRUE(rt.selectedInstances.empty());
}

TEST_F(EditContextTest, SelectionStepThroughTheRouting) {
    const auto a = lineOn(0);
    // The refused token leaves MOVE waiting at its selection step, which is why the pick that
    // follows still answers it.
    runTranscript(rt, {
                          line("MOVE sel").accepted(),
                          line("4x").refused().says("Nothing selected."),
                          pick(a).accepted().changed(),
                      });
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{a}));
}

TEST_F(EditContextTest, AllInsideABlockEditTakesTheEditedDefinition) {
    const auto inside = lineOn(0, style_flags::kComponentOnly);
    const auto outside = lineOn(0);
    const auto def = defineWith(inside);
    const auto inst = doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
    const auto nested = doc.blocks.instantiate(def, AffineFunction2D{}, inst, 0, "");
    // A second top-level placement of the same definition. Sharing the definition is not enough to
    // be selected: of the three instances only nested, whose parent is the edited one, is
    // expected.
    doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
    doc.blockEditStack = {inst};
    rt.submit("MOVE");
    EXPECT_TRUE(rt.ensureSelectionFromToken("ALL"));
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{inside}));
    EXPECT_EQ(rt.selectedInstances, (std::vector<std::uint64_t>{nested}));
    EXPECT_NE(rt.selectedIds.front(), outside);
}

TEST_F(EditContextTest, EditabilityOfEntitiesAndInstances) {
    const auto plain = lineOn(0);
    // An empty list counts as editable, so a caller that needs at least one object has to check
    // for that itself.
    EXPECT_TRUE(allEditable(doc, {}));
    EXPECT_TRUE(allEditable(doc, std::vector<std::uint64_t>{plain}));
    // The lock here comes from the entity's own style flag, on an open layer, and one locked
    // entity refuses the whole list.
    EXPECT_FALSE(allEditable(doc, std::vector<std::uint64_t>{plain, lineOn(0, style_flags::kLocked)}));
    EXPECT_FALSE(allEditable(doc, std::vector<std::uint64_t>{12345}));

    const auto def = defineWith(plain);
    const auto a = doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
    const auto child = doc.blocks.instantiate(def, AffineFunction2D{}, a, 0, "");
    EXPECT_TRUE(allBlocksEditable(doc, {}));
    EXPECT_TRUE(allBlocksEditable(doc, std::vector<std::uint64_t>{a, child}));
    doc.blocks.setInstanceLocked(a, true);
    // The child is not locked itself; the lock on its parent a is enough to refuse it.
    EXPECT_FALSE(allBlocksEditable(doc, std::vector<std::uint64_t>{child}));
    EXPECT_FALSE(allBlocksEditable(doc, std::vector<std::uint64_t>{999}));
}

TEST_F(EditContextTest, WorldToLocalAdapters) {
    // With no block edit open the result is the identity, not an empty optional. Empty is kept for
    // an edit whose map cannot be found or inverted.
    EXPECT_EQ(beditWorldToLocal(doc)->m, Mat3::identity().m);
    const Mat3 shift = Mat3::translation(10, 0);
    EXPECT_EQ(editLocalDelta(doc, shift).m, shift.m);

    const auto e = lineOn(0, style_flags::kComponentOnly);
    const auto def = defineWith(e);
    // The placement maps (x, y) to (5 + 2x, 5 + 2y), so world (9, 7) goes back to ((9 - 5) / 2, (7
    // - 5) / 2) = (2, 1).
    const auto inst = doc.blocks.instantiate(def, AffineFunction2D{{5, 5}, {2, 0}, {0, 2}}, 0, 0, "");
    doc.blockEditStack = {inst};
    const auto local = beditWorldToLocal(doc);
    ASSERT_TRUE(local);
    const Vec2 p = local->apply({9, 7});
    EXPECT_DOUBLE_EQ(p.x, 2);
    EXPECT_DOUBLE_EQ(p.y, 1);
    const Mat3 delta = editLocalDelta(doc, shift);
    EXPECT_DOUBLE_EQ(delta.apply({0, 0}).x, 5);  // 10 world units are 5 definition units

    // The second axis is zero, so the placement squashes the plane onto a line and has no inverse.
    // beditWorldToLocal then returns nothing, while editLocalDelta hands back the world delta
    // unchanged.
    const auto flat = doc.blocks.instantiate(def, AffineFunction2D{{0, 0}, {1, 0}, {0, 0}}, 0, 0, "");
    doc.blockEditStack = {flat};
    EXPECT_FALSE(beditWorldToLocal(doc));
    EXPECT_EQ(editLocalDelta(doc, shift).m, shift.m);
    doc.blockEditStack = {424242};
    EXPECT_FALSE(beditWorldToLocal(doc));
    doc.blockEditStack = {inst, 0};
    EXPECT_EQ(beditWorldToLocal(doc)->m, Mat3::identity().m);  // a 0 on top: no edit open
}

TEST_F(EditContextTest, LogicalTransformMovesComponentsInLocalSpace) {
    const auto component = lineOn(0, style_flags::kComponentOnly);
    const auto loose = lineOn(0);
    const auto def = defineWith(component);
    const auto inst = doc.blocks.instantiate(def, AffineFunction2D{{0, 0}, {2, 0}, {0, 2}}, 0, 0, "");
    const auto other = doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
    doc.blockEditStack = {inst};
    // No entity has id 777; it is passed over and the rest of the list still moves.
    const std::uint64_t ids[] = {component, loose, 777};
    const std::uint64_t instances[] = {other};
    applyLogicalTransform(doc, ids, instances, Mat3::translation(10, 0));
    // The edited instance is scaled by 2, so a world move of 10 becomes 5 inside the definition.
    // The loose line and the other instance live in world space and move the full 10.
    EXPECT_EQ(doc.geometry.line(component)->a, (Vec2{5, 0}));
    EXPECT_EQ(doc.geometry.line(loose)->a, (Vec2{10, 0}));
    EXPECT_EQ(doc.blocks.instance(other)->transform.origin, (Vec2{10, 0}));
    // The left bound follows the moved component from 0 to 5, so the definition's bounds are
    // refreshed along with the geometry.
    EXPECT_EQ(doc.blocks.definition(def)->bounds[0], 5.0f);
    EXPECT_TRUE(directEditComponent(doc, component));
    EXPECT_FALSE(directEditComponent(doc, loose));
}

TEST_F(EditContextTest, EraseDetachesSharedComponentsAndErasesTheRest) {
    const auto shared = lineOn(0, style_flags::kComponentOnly);
    const auto own = lineOn(0, style_flags::kComponentOnly);
    const std::uint64_t both[] = {shared, own};
    const auto def = doc.blocks.define("EDITED", both, doc.geometry, -1.0f);
    // A second definition now uses the shared line as well, which is what separates it from own in
    // the erases below.
    defineWith(shared);
    const auto loose = lineOn(0);
    doc.blockEditStack = {doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "")};

    EXPECT_TRUE(eraseLogicalEntity(doc, shared));
    // Erasing only removes the line from the edited definition, because the other definition still
    // needs the entity. The component count falls from 2 to 1.
    EXPECT_TRUE(doc.geometry.exists(shared));
    EXPECT_EQ(doc.blocks.definition(def)->components.size(), 1u);
    EXPECT_TRUE(eraseLogicalEntity(doc, own));
    EXPECT_FALSE(doc.geometry.exists(own));
    EXPECT_TRUE(eraseLogicalEntity(doc, loose));
    // The line is already gone, so a second erase of the same id reports failure.
    EXPECT_FALSE(eraseLogicalEntity(doc, loose));
}

TEST_F(EditContextTest, AttachNewEntitiesToTheEditedDefinition) {
    const auto first = lineOn(0, style_flags::kComponentOnly);
    EXPECT_TRUE(attachNewBeditEntity(doc, first));  // no block edit: nothing to attach
    const auto def = defineWith(first);
    doc.blockEditStack = {doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "")};
    EntityStyle s = doc.currentEntityStyle();
    s.flags |= style_flags::kComponentOnly;
    const auto drawn = doc.geometry.addLine({0, 0}, {0, 9}, s);
    EXPECT_TRUE(attachNewBeditEntity(doc, drawn));
    EXPECT_TRUE(directEditComponent(doc, drawn));
    // The new line reaches y = 9, so attaching it has to extend the upper bound of the definition
    // too.
    EXPECT_EQ(doc.blocks.definition(def)->bounds[3], 9.0f);
    // An id that names no instance is a failure, unlike the empty stack above, where there is
    // simply nothing to attach and the call succeeds.
    doc.blockEditStack = {5555};
    EXPECT_FALSE(attachNewBeditEntity(doc, drawn));
}

TEST_F(EditContextTest, InstanceUnderWalksAtMost256Parents) {
    const auto def = defineWith(lineOn(0));
    std::vector<std::uint64_t> chain{doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "")};
    // Each instance is the child of the one before, so chain[i] lies exactly i parent steps below
    // chain[0].
    for (int i = 0; i < 300; ++i) chain.push_back(doc.blocks.instantiate(def, AffineFunction2D{}, chain.back(), 0, ""));
    // An instance counts as being under itself.
    EXPECT_TRUE(instanceUnder(doc, chain[5], chain[5]));
    EXPECT_TRUE(instanceUnder(doc, chain[5], chain[0]));
    EXPECT_FALSE(instanceUnder(doc, chain[0], chain[5]));
    EXPECT_TRUE(instanceUnder(doc, chain[255], chain[0]));
    // chain[0] really is an ancestor here, but 300 steps away, beyond the limit of the walk, so
    // the answer is false. At 255 steps it is still found.
    EXPECT_FALSE(instanceUnder(doc, chain[300], chain[0]));
    // Zero stands for no instance, so it is not even under itself.
    EXPECT_FALSE(instanceUnder(doc, 0, 0));
}

}  // namespace
}  // namespace ov
