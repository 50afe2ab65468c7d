/*
 * Checks the document on its own: default settings, copying and moving, the style given to new
 * entities, and the rules for what can be seen, selected and edited. Copies share the attached
 * services but own their geometry and settings, while a move empties the containers of the source
 * and leaves its plain values. Temporary settings such as the extra grid precision work as a begin
 * and end pair that depends on the block edit stack. Visibility and selection depend on isolation,
 * layer state and style flags together, so the tests change one of these at a time on the same
 * document.
 */
#include "core/document/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace ov {
namespace {

// Moves that cannot throw let a document be handed over without a half-moved state, and let a
// std::vector of documents move its elements when it grows instead of copying them.
static_assert(std::is_nothrow_move_constructible_v<Document>);
static_assert(std::is_nothrow_move_assignable_v<Document>);

TEST(DocumentTest, Defaults) {
    const Document d;
    EXPECT_TRUE(d.snapMaster && d.gridSnap && d.objectSnap && d.plotStylesEnabled);
    EXPECT_EQ(d.objectSnapMask, 63u);
    EXPECT_EQ(d.snapSpacing, 100.0);
    EXPECT_EQ(d.polarIncrement, 15.0);
    EXPECT_EQ(d.ltscale, 1.0);
    EXPECT_EQ(d.celtscale, 1.0);
    EXPECT_EQ(d.clippingPlaneNormal, (Vec2{1, 0}));
    EXPECT_EQ(d.textHeight, 250.0);
    EXPECT_EQ(d.mtextWidth, 1800.0);
    EXPECT_EQ(d.textLineSpacing, 1.2);
    EXPECT_EQ(d.dimStyleName, "Standard");
    EXPECT_EQ(d.dimPrecision, 2);
    EXPECT_EQ(d.dimColor, 0xFFFFFFu);
    EXPECT_EQ(d.backgroundColor, 0x212825u);
    EXPECT_EQ(d.textFont, "Halden Gothic");
    EXPECT_TRUE(d.objectSnapBounds.empty());
    EXPECT_FALSE(d.objectSnapBoundsEnabled);
    // Ids start at 1, which leaves 0 free to mean no entity.
    EXPECT_EQ(d.geometry.nextId, 1u);
    EXPECT_TRUE(d.layers.view(0) != nullptr);
    EXPECT_FALSE(d.semanticStore || d.xrefRegistry || d.linkedDocuments);
}

// Stamps come from one rising sequence shared by all documents, and geometry draws its stamp
// before blocks. A copy draws none and keeps the stamps of its source.
TEST(DocumentTest, StampsFollowConstructionOrder) {
    const Document a;
    const Document b;
    EXPECT_LT(a.geometry.mutationStamp, a.blocks.mutationStamp);
    EXPECT_LT(a.blocks.mutationStamp, b.geometry.mutationStamp);
    EXPECT_LT(b.geometry.mutationStamp, b.blocks.mutationStamp);
    const Document copy = a;
    EXPECT_EQ(copy.geometry.mutationStamp, a.geometry.mutationStamp);
    EXPECT_EQ(copy.blocks.mutationStamp, a.blocks.mutationStamp);
}

TEST(DocumentTest, CopiesShareServicesAndMovesEmptyTheSource) {
    // Held by pointer so that the source can be destroyed while the copy lives on.
    auto source = std::make_unique<Document>();
    auto textIndexHolder = std::make_shared<int>(7);  // stands for any shared service
    // This shared_ptr constructor shares ownership of the int but points to nothing, so the
    // service type need not be created. The owners can then be counted: the holder, the source and
    // the copy make three, and two remain after the reset.
    source->xrefRegistry = std::shared_ptr<XrefRegistry>(textIndexHolder, nullptr);
    source->geometry.addLine({0, 0}, {1, 1}, EntityStyle{});
    source->selectedEntities = {1};
    source->snapSpacing = 5;
    const Document copy = *source;
    EXPECT_EQ(copy.xrefRegistry.use_count(), source->xrefRegistry.use_count());
    source.reset();
    EXPECT_EQ(textIndexHolder.use_count(), 2);  // the copy keeps it alive
    EXPECT_EQ(copy.geometry.liveCount(), 1u);

    Document from = copy;
    // The source keeps its spacing of 5 and its id counter at 2, since the one line took id 1.
    const Document to = std::move(from);
    EXPECT_EQ(to.geometry.liveCount(), 1u);
    EXPECT_EQ(from.geometry.liveCount(), 0u);
    EXPECT_TRUE(from.selectedEntities.empty());
    EXPECT_FALSE(from.xrefRegistry);
    EXPECT_EQ(from.snapSpacing, 5.0);
    EXPECT_EQ(from.geometry.nextId, 2u);
}

TEST(DocumentTest, CurrentEntityStyleTakesOnlyUsableLinetypeScales) {
    Document d;
    // 1e-13 is positive but still refused, so the limit lies a little above zero. Each refused
    // value gives a scale of 1.
    for (double bad : {0.0, -1.0, 1e-13, std::numeric_limits<double>::infinity(), std::nan("")}) {
        d.celtscale = bad;
        EXPECT_EQ(d.currentEntityStyle().linetypeScale, 1.0f) << bad;
    }
    d.celtscale = 2.5;
    EXPECT_EQ(d.currentEntityStyle().linetypeScale, 2.5f);
    EXPECT_EQ(d.currentEntityStyle().flags & 3, 3);
}

TEST(DocumentTest, ExtraGridPrecisionNeedsABlockEdit) {
    Document d;
    EXPECT_FALSE(d.beginExtraGridPrecision());
    // A stack whose entry is 0 does not count as a block edit, as 0 is no instance.
    d.blockEditStack = {0};
    EXPECT_FALSE(d.beginExtraGridPrecision());
    EXPECT_FALSE(d.endExtraGridPrecision());
    // The document has no blocks, so the entry is not checked against real instances here.
    d.blockEditStack = {7};
    d.gridSnap = false;
    d.snapMaster = false;
    d.snapSpacing = 0.5;
    // Begin saves both snap switches and the spacing, then turns snapping on with a spacing of
    // 0.0001. A second begin is refused, which keeps the saved values from being overwritten by
    // the temporary ones.
    ASSERT_TRUE(d.beginExtraGridPrecision());
    EXPECT_FALSE(d.beginExtraGridPrecision());
    EXPECT_EQ(d.snapSpacing, 0.0001);
    EXPECT_TRUE(d.snapMaster && d.gridSnap);
    ASSERT_TRUE(d.endExtraGridPrecision());
    EXPECT_FALSE(d.snapMaster || d.gridSnap);
    EXPECT_EQ(d.snapSpacing, 1.0);  // a saved spacing below 1 comes back as 1
}

TEST(DocumentTest, VisibilitySelectionAndEditing) {
    Document d;
    const auto def = d.blocks.defineEmpty("B", "", {0, 0});
    const auto outer = d.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
    const auto inner = d.blocks.defineEmpty("C", "", {0, 0});
    const auto comp = d.blocks.addBlockComponent(def, inner, AffineFunction2D{}, "C");
    const auto nested = d.blocks.instantiate(inner, AffineFunction2D{}, outer, comp, "");
    // Without isolation even an unknown instance id counts as visible.
    EXPECT_TRUE(d.blockInstanceVisible(12345));
    d.isolationActive = true;
    EXPECT_FALSE(d.blockInstanceVisible(outer));
    d.isolatedBlockInstances = {outer};
    // A nested instance is visible when the instance that contains it is isolated, though it is
    // not listed itself.
    EXPECT_TRUE(d.blockInstanceVisible(nested));
    EXPECT_FALSE(d.blockInstanceVisible(0));
    d.isolationActive = false;

    const auto layer = *d.layers.create("L");
    EntityStyle onL = d.currentEntityStyle();
    onL.layer = layer;
    const auto e = d.geometry.addLine({0, 0}, {1, 0}, onL);
    d.layers.setLocked(layer, true);
    // A locked layer stops editing but not selecting, while a layer that is off or frozen stops
    // selecting. Each state is undone before the next one is set, so each result has one cause.
    EXPECT_TRUE(d.entitySelectable(e));
    EXPECT_FALSE(d.entityEditable(e));
    d.layers.setLocked(layer, false);
    EXPECT_TRUE(d.entityEditable(e));
    ASSERT_TRUE(d.layers.setOn(layer, false));
    EXPECT_FALSE(d.entitySelectable(e));
    d.layers.setOn(layer, true);
    ASSERT_TRUE(d.layers.setFrozen(layer, true));
    EXPECT_FALSE(d.entitySelectable(e));
    d.layers.setFrozen(layer, false);
    EntityStyle locked = onL;
    // The lock flag in the entity's own style acts like a locked layer, even though the layer
    // itself is now unlocked.
    locked.flags |= style_flags::kLocked;
    d.geometry.setStyle(e, locked);
    EXPECT_FALSE(d.entityEditable(e));
    EXPECT_TRUE(d.entitySelectable(e));
    d.isolationActive = true;
    // Entities have their own isolation list: the instance isolated earlier does not make this
    // line selectable.
    EXPECT_FALSE(d.entitySelectable(e));
    d.isolatedEntities = {e};
    EXPECT_TRUE(d.entitySelectable(e));
    EntityStyle proto = d.currentEntityStyle();
    proto.flags |= style_flags::kComponentOnly;
    const auto p = d.geometry.addLine({0, 0}, {1, 0}, proto);
    EXPECT_FALSE(d.entitySelectable(p));
    EXPECT_TRUE(d.entityEditable(p));  // isolation plays no part in editing
    EXPECT_FALSE(d.entitySelectable(999));
}

}  // namespace
}  // namespace ov
