// Block components and instances: component ids and refusals, instantiation errors, world transforms,
// moving instances, lock inheritance, clips, attributes and source transforms.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

using testing::dumpState;
using testing::expectIndexesMatchRebuild;
using testing::expectNear;
using testing::rect;
using testing::scaling;
using testing::translation;

// Passes only when f throws std::invalid_argument and its what() equals message in full, so
// rewording an exception text breaks these tests. An exception of another type is not caught here
// and leaves the helper.
void expectThrowsWith(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Entity and block components draw ids from one counter that runs across definitions, and 0 is the
// answer to a refused add.
TEST(BlockComponentsTest, ComponentIdsAreUniqueAcrossDefinitionsAndCyclesAreRefused) {
    BlockManager m;
    const std::uint32_t a = m.defineEmpty("A", "", {});
    const std::uint32_t b = m.defineEmpty("B", "", {});
    // The ids go 1 (in A), 2 (in B), 3 (in B): neither changing definition nor changing component
    // kind restarts the count.
    EXPECT_EQ(m.addEntityComponent(a, 10, "LINE", "2F"), 1u);
    EXPECT_EQ(m.addBlockComponent(b, a, translation(1, 2), "ins"), 2u);
    EXPECT_EQ(m.addEntityComponent(b, 11, "", ""), 3u);
    // A block component is given no source type by its caller and reports "INSERT"; its last
    // argument ends up as sourceName. For an entity component the third argument is the source
    // type.
    EXPECT_EQ(m.component(2)->sourceType, "INSERT");
    EXPECT_EQ(m.component(2)->sourceName, "ins");
    EXPECT_EQ(m.component(1)->sourceType, "LINE");

    // Snapshot for the refusals below: every one of them must leave the dumped state exactly as it
    // was.
    const std::string before = dumpState(m);
    // Definition 9 does not exist. Ids start at 1, so 0 cannot be mistaken for a component.
    EXPECT_EQ(m.addEntityComponent(9, 1, "", ""), 0u);
    EXPECT_EQ(m.addBlockComponent(a, a, {}, ""), 0u);
    EXPECT_EQ(m.addBlockComponent(a, b, {}, ""), 0u);  // b already contains a
    EXPECT_EQ(m.addBlockComponent(a, 9, {}, ""), 0u);
    // The imported route accepts cycles but still needs an existing definition to refer to.
    EXPECT_EQ(m.addImportedBlockComponent(a, 9, {}, ""), 0u);
    EXPECT_FALSE(m.setComponentAttributeTag(2, "T"));                    // block component
    EXPECT_FALSE(m.setComponentClip(1, true, false, rect(0, 0, 1, 1)));  // entity component
    EXPECT_FALSE(m.setComponentAttributes(1, {}));
    EXPECT_EQ(m.componentClip(1), nullptr);
    // Neither 0 nor 99 is an entity of A, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(m.removeEntityComponent(a, 0));
    EXPECT_FALSE(m.removeEntityComponent(a, 99));
    EXPECT_EQ(dumpState(m), before);

    // B already contains A, so this closes the loop A, B, A. The ordinary add refused the same
    // pair above; here it is stored, and the acyclic check has to report it.
    EXPECT_NE(m.addImportedBlockComponent(a, b, {}, ""), 0u);
    EXPECT_FALSE(m.validateDefinitionGraphAcyclic());
    expectIndexesMatchRebuild(m);
}

TEST(BlockComponentsTest, RemovingAnEntityRemovesEveryComponentAndListEntry) {
    BlockManager m;
    // Entity 5 is listed twice on purpose. D gets components 1 to 4 and O gets 5 to 8, one for
    // each list entry.
    const std::vector<std::uint64_t> ids{5, 6, 5, 7};
    const std::uint32_t d = m.define("D", ids);
    const std::uint32_t other = m.define("O", ids);
    // One call drops both entries for entity 5, that is components 1 and 3, and leaves 2 and 4.
    ASSERT_TRUE(m.removeEntityComponent(d, 5));
    const BlockDefinition* def = m.definition(d);
    EXPECT_EQ(def->entities, (std::vector<std::uint64_t>{6, 7}));
    ASSERT_EQ(def->components.size(), 2u);
    EXPECT_EQ(def->components[0].entityId, 6u);
    EXPECT_EQ(def->components[1].entityId, 7u);
    EXPECT_EQ(m.component(1), nullptr);
    // Component 4 now sits at position 1 but keeps its id. The look-up by id has to follow the
    // shift, which the rebuild comparison below checks too.
    EXPECT_EQ(m.component(4)->entityId, 7u);
    // O lists the same entities, and removing from D must not reach into it.
    EXPECT_EQ(m.definition(other)->components.size(), 4u);
    expectIndexesMatchRebuild(m);
}

TEST(BlockComponentsTest, ClipsAttributesLocksAndSourceTransforms) {
    BlockManager m;
    const std::uint32_t a = m.defineEmpty("A", "", {});
    const std::uint32_t b = m.defineEmpty("B", "", {});
    const std::uint64_t c = m.addBlockComponent(b, a, {}, "");
    ASSERT_TRUE(m.setComponentClip(c, true, false, rect(0, 0, 2, 2)));
    EXPECT_EQ(m.componentClip(c)->state, 1u);
    // Setting a clip raises its revision, and a rejected boundary counts as well: 2 after this
    // call, 3 after the next.
    EXPECT_EQ(m.componentClip(c)->revision, 2u);
    // Two points enclose no area. The call still returns true, so callers must read state to learn
    // whether the clip is usable.
    ASSERT_TRUE(m.setComponentClip(c, true, false, std::vector<Vec2>{{0, 0}, {1, 1}}));
    EXPECT_EQ(m.componentClip(c)->state, 2u);  // rejected boundary kept as invalid
    EXPECT_EQ(m.componentClip(c)->revision, 3u);

    const std::vector<BlockAttributeValue> attrs{{"TAG", "v", false, {}}};
    ASSERT_TRUE(m.setComponentAttributes(c, attrs));
    EXPECT_EQ(m.component(c)->attributes.size(), 1u);
    const std::uint64_t serial = m.serial;
    ASSERT_TRUE(m.setComponentLocked(c, false));
    EXPECT_GT(m.serial, serial);  // touches even when unchanged

    Transform4d t;
    t.m[3] = 5;
    const std::uint64_t s2 = m.serial;
    // Unlike the lock setter above, storing a source transform leaves the serial alone.
    EXPECT_TRUE(m.setComponentSourceTransform4d(c, t));
    EXPECT_EQ(m.serial, s2);
    ASSERT_NE(m.componentSourceTransform4d(c), nullptr);
    EXPECT_EQ(m.componentSourceTransform4d(c)->m[3], 5);
    Transform4d bad = t;
    // Only one element is not finite, yet the whole transform is refused and the stored one stays:
    // m[7] still reads 0 from t.
    bad.m[7] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(m.setComponentSourceTransform4d(c, bad));
    EXPECT_EQ(m.componentSourceTransform4d(c)->m[7], 0);
    EXPECT_FALSE(m.setComponentSourceTransform4d(99, t));
    EXPECT_EQ(m.componentSourceTransform4d(99), nullptr);

    const std::uint64_t i = m.instantiate(a, {}, 0, 0, "");
    bad.m[7] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(m.setInstanceSourceTransform4d(i, bad));
    // A refused first transform must not leave an empty entry behind, so the look-up still gives
    // null.
    EXPECT_EQ(m.instanceSourceTransform4d(i), nullptr);
    EXPECT_TRUE(m.setInstanceSourceTransform4d(i, t));
    // The first flag makes the clip active, the second inverts it.
    ASSERT_TRUE(m.setInstanceClip(i, true, true, rect(0, 0, 1, 1)));
    EXPECT_TRUE(m.instanceClip(i)->inverted);
    EXPECT_EQ(m.instanceClip(99), nullptr);
}

TEST(BlockInstancesTest, InstantiateValidatesAndRegistersChildren) {
    BlockManager m;
    const std::uint32_t inner = m.defineEmpty("IN", "", {});
    const std::uint32_t other = m.defineEmpty("OT", "", {});
    const std::uint32_t outer = m.defineEmpty("OUT", "", {});
    const std::uint64_t comp = m.addBlockComponent(outer, inner, translation(5, 0), "");
    const std::uint64_t top = m.instantiate(outer, translation(100, 0), 0, 0, "H1");
    // Instances have their own id counter: comp already took component id 1, and this instance is
    // 1 too.
    EXPECT_EQ(top, 1u);
    const BlockInstance* t = m.instance(top);
    EXPECT_EQ(t->sequence, 1u);
    EXPECT_EQ(t->branch, 1u);
    EXPECT_EQ(t->handle, "H1");
    EXPECT_EQ(t->clip.revision, 1u);

    // Instantiation errors throw instead of returning 0. Each must be raised before anything is
    // registered, or the dump would differ afterwards.
    const std::string before = dumpState(m);
    expectThrowsWith([&] { m.instantiate(99, {}, 0, 0, ""); }, "block definition not found");
    expectThrowsWith([&] { m.instantiate(inner, {}, 42, 0, ""); }, "parent block instance not found");
    // comp places IN, not OT, so the pair is refused. The unknown component 999 below gives the
    // same message.
    expectThrowsWith([&] { m.instantiate(other, {}, top, comp, ""); },
                     "parent block component does not reference definition");
    expectThrowsWith([&] { m.instantiate(inner, {}, top, 999, ""); },
                     "parent block component does not reference definition");
    // IN exists, but as an ordinary definition, and that is not enough for a title block.
    expectThrowsWith([&] { m.instantiateTitleBlock(inner, {}); }, "title block definition not found");
    EXPECT_EQ(dumpState(m), before);

    // Two instances may stand for the same component under one parent. The pair look-up then
    // answers with the later one, while children() lists both in creation order.
    const std::uint64_t first = m.instantiate(inner, {}, top, comp, "");
    const std::uint64_t second = m.instantiate(inner, {}, top, comp, "");
    EXPECT_EQ(m.childInstanceForComponent(top, comp), second);
    EXPECT_EQ(m.childInstanceForComponent(0, comp), 0u);
    EXPECT_EQ(m.children(top), (std::vector<std::uint64_t>{first, second}));
    // Parent 0 means top level, so this lists the instances without a parent.
    EXPECT_EQ(m.children(0), (std::vector<std::uint64_t>{top}));
    EXPECT_TRUE(m.children(12345).empty());
    EXPECT_TRUE(m.isDescendant(second, top));
    // An instance counts as its own descendant, which lets one test refuse both self-parenting and
    // deeper loops.
    EXPECT_TRUE(m.isDescendant(top, top));
    EXPECT_FALSE(m.isDescendant(top, second));
    EXPECT_FALSE(m.isDescendant(0, top));
    expectIndexesMatchRebuild(m);
}

TEST(BlockInstancesTest, WorldTransformComposesTheParentChainAndSurvivesBrokenChains) {
    BlockManager m;
    const std::uint32_t d = m.defineEmpty("D", "", {});
    const std::uint64_t a = m.instantiate(d, translation(10, 0), 0, 0, "");
    const std::uint64_t b = m.instantiate(d, scaling(2, 2), a, 0, "");
    const std::uint64_t c = m.instantiate(d, translation(1, 1), b, 0, "");
    // Applied from the inside out: c's origin (1,1) is doubled by b to (2,2), then moved by a to
    // (12,2). The axes carry b's scale alone.
    expectNear(m.worldTransform(c), AffineFunction2D{{12, 2}, {2, 0}, {0, 2}});
    expectNear(m.worldTransform(0), AffineFunction2D{});
    expectNear(m.worldTransform(77), AffineFunction2D{});

    // A parent loop is cut where it closes; a missing parent gives the identity.
    m.mutableInstance(a)->parent = c;
    // The walk goes c, b, a and then meets c again, where it stops. Each transform is applied
    // once, so the result equals the one before the loop.
    expectNear(m.worldTransform(c), AffineFunction2D{{12, 2}, {2, 0}, {0, 2}});
    m.mutableInstance(a)->parent = 555;
    // A missing ancestor discards the whole chain, not just the part above it; otherwise this
    // would still be (12,2).
    expectNear(m.worldTransform(c), AffineFunction2D{});
}

TEST(BlockInstancesTest, TransformInstanceReexpressesUnderTheParentAndRefusesSingularParents) {
    BlockManager m;
    GeometryStore store;
    const std::uint32_t d = m.defineEmpty("D", "", {});
    // The third argument is the resulting origin, not a fixed centre: p maps x to 2x + 5.
    const std::uint64_t p = m.instantiate(d, scaling(2, 2, {5, 5}), 0, 0, "");
    const std::uint64_t c = m.instantiate(d, translation(1, 0), p, 0, "");
    ASSERT_TRUE(m.transformInstance(c, translation(0, 10), store));
    // c starts at 2 * (1,0) + (5,5) = (7,5) in the world, and the move by (0,10) takes it to
    // (7,15).
    expectNear(m.worldTransform(c), AffineFunction2D{{7, 15}, {2, 0}, {0, 2}});
    // The move is given in world space but stored in the parent's space, where p's scale of 2
    // turns 10 into 5.
    expectNear(m.instance(c)->transform, AffineFunction2D{{1, 5}, {1, 0}, {0, 1}});
    ASSERT_TRUE(m.transformInstance(p, translation(1, 1), store));
    expectNear(m.instance(p)->transform, scaling(2, 2, {6, 6}));

    // A zero x scale has no inverse, so a world move cannot be expressed under p and must be
    // refused.
    m.mutableInstance(p)->transform = scaling(0, 1);
    const std::string before = dumpState(m);
    EXPECT_FALSE(m.transformInstance(c, translation(1, 0), store));
    EXPECT_FALSE(m.transformInstance(99, translation(1, 0), store));
    // The parent is made invertible again so that the refusal below can come from its lock alone.
    // c itself is not locked.
    m.mutableInstance(p)->transform = {};
    ASSERT_TRUE(m.setInstanceLocked(p, true));
    EXPECT_FALSE(m.transformInstance(c, translation(1, 0), store));
}

TEST(BlockInstancesTest, ReparentMovesKeepsWorldPlacementAndRefusesCycles) {
    BlockManager m;
    const std::uint32_t d = m.defineEmpty("D", "", {});
    const std::uint32_t e = m.defineEmpty("E", "", {});
    const std::uint64_t comp = m.addBlockComponent(e, d, {}, "");
    const std::uint64_t a = m.instantiate(e, translation(10, 0), 0, 0, "");
    const std::uint64_t b = m.instantiate(d, translation(0, 5), 0, 0, "");
    const std::uint64_t c = m.instantiate(d, translation(1, 0), b, 0, "");
    const std::uint64_t later = m.instantiate(d, {}, a, comp, "");

    const std::string before = dumpState(m);
    EXPECT_FALSE(m.reparentInstance(b, c, 0, false));  // under its own descendant
    EXPECT_FALSE(m.reparentInstance(b, b, 0, false));
    EXPECT_FALSE(m.reparentInstance(b, 99, 0, false));
    EXPECT_FALSE(m.reparentInstance(a, b, comp, false));  // comp places D, a is an E
    EXPECT_FALSE(m.reparentInstance(99, 0, 0, false));
    EXPECT_EQ(dumpState(m), before);

    // Keeping the world placement re-expresses the transform under the new parent.
    ASSERT_TRUE(m.reparentInstance(c, a, comp, true));
    // c was at (1,0) under b at (0,5), so its world origin is (1,5). Under a at (10,0) the same
    // place is (-9,5).
    expectNear(m.worldTransform(c), translation(1, 5));
    expectNear(m.instance(c)->transform, translation(-9, 5));
    // c comes before `later` in the instance vector, so `later` keeps the pair, as after a rebuild.
    EXPECT_EQ(m.childInstanceForComponent(a, comp), later);
    // Children follow the order of the instance vector, not of arrival: c joined a last but is
    // listed first.
    EXPECT_EQ(m.children(a), (std::vector<std::uint64_t>{c, later}));
    EXPECT_TRUE(m.children(b).empty());
    expectIndexesMatchRebuild(m);

    ASSERT_TRUE(m.reparentInstance(later, 0, 0, false));
    EXPECT_EQ(m.childInstanceForComponent(a, comp), c);  // the shadowed registration comes back
    expectIndexesMatchRebuild(m);
    // With no parent the local transform is the world one, so -9 + 10 gives x = 1 again.
    ASSERT_TRUE(m.reparentInstance(c, 0, 0, true));
    expectNear(m.instance(c)->transform, translation(1, 5));
    EXPECT_EQ(m.childInstanceForComponent(a, comp), 0u);
    expectIndexesMatchRebuild(m);

    // A singular new parent cannot take a kept world placement.
    m.mutableInstance(b)->transform = scaling(0, 0);
    // Keeping the placement needs the inverse of b's transform. Without that flag c's transform is
    // taken as it stands, so the next call succeeds.
    EXPECT_FALSE(m.reparentInstance(c, b, 0, true));
    EXPECT_TRUE(m.reparentInstance(c, b, 0, false));
}

TEST(BlockInstancesTest, LocksAreInheritedFromParentsAndParentComponents) {
    BlockManager m;
    const std::vector<std::uint64_t> ents{41, 42};
    const std::uint32_t d = m.define("D", ents);
    const std::uint32_t e = m.defineEmpty("E", "", {});
    const std::uint64_t comp = m.addBlockComponent(e, d, {}, "");
    const std::uint64_t p = m.instantiate(e, {}, 0, 0, "");
    const std::uint64_t child = m.instantiate(d, {}, p, comp, "");
    // Same parent and definition as child, but standing for no component, so a lock on comp must
    // not reach it.
    const std::uint64_t loose = m.instantiate(d, {}, p, 0, "");
    EXPECT_FALSE(m.instanceEffectivelyLocked(child));

    ASSERT_TRUE(m.setInstanceLocked(child, true));
    EXPECT_FALSE(m.instanceEffectivelyLocked(p));  // a child's lock does not lock its parent
    ASSERT_TRUE(m.setInstanceLocked(child, false));

    ASSERT_TRUE(m.setComponentLocked(comp, true));
    EXPECT_TRUE(m.instanceEffectivelyLocked(child));
    EXPECT_FALSE(m.instanceEffectivelyLocked(loose));
    ASSERT_TRUE(m.setComponentLocked(comp, false));

    ASSERT_TRUE(m.setInstanceLocked(p, true));
    EXPECT_TRUE(m.instanceEffectivelyLocked(child));
    EXPECT_TRUE(m.instanceEffectivelyLocked(loose));
    // An entity seen through an instance is locked when the instance is, even if its own component
    // is not.
    EXPECT_TRUE(m.prototypeEffectivelyLocked(loose, 41));
    // Released so that the checks below see the component lock alone.
    ASSERT_TRUE(m.setInstanceLocked(p, false));

    EXPECT_FALSE(m.prototypeEffectivelyLocked(loose, 41));
    // components[0] is the one for entity 41. Its lock covers 41 and leaves 42 free; an entity
    // outside D and instance 0 both read as unlocked.
    ASSERT_TRUE(m.setComponentLocked(m.definition(d)->components[0].id, true));
    EXPECT_TRUE(m.prototypeEffectivelyLocked(loose, 41));
    EXPECT_FALSE(m.prototypeEffectivelyLocked(loose, 42));
    EXPECT_FALSE(m.prototypeEffectivelyLocked(loose, 99));
    EXPECT_FALSE(m.prototypeEffectivelyLocked(0, 41));
    EXPECT_FALSE(m.instanceEffectivelyLocked(0));

    // A parent loop ends the walk instead of running forever.
    m.mutableInstance(p)->parent = loose;
    // The walk from child meets p, loose and then p again. No instance lock or parent component
    // lock is set on the way, so the answer is false.
    EXPECT_FALSE(m.instanceEffectivelyLocked(child));
}

TEST(BlockInstancesTest, CopyOnWorkersOfALargeManagerEqualsTheSourceAndStandsAlone) {
    testing::NestedBlocks f;
    // Enough instances for the copy to be cut into slices, each kind of member filled.
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t id =
            f.m.instantiate(i % 2 ? f.mid : f.leaf, translation(i, -i), 0, 0, "H" + std::to_string(i));
        ASSERT_NE(id, 0u);
        // The steps 7, 11 and 13 share no factor, so over 20000 instances every mix of attributes,
        // source transform and clip occurs, including none and all three.
        if (i % 7 == 0) {
            const std::vector<BlockAttributeValue> attrs{{"TITLE", "v" + std::to_string(i), false, {}}};
            ASSERT_TRUE(f.m.setInstanceAttributes(id, attrs));
        }
        if (i % 11 == 0) {
            ASSERT_TRUE(f.m.setInstanceSourceTransform4d(id, Transform4d{}));
        }
        if (i % 13 == 0) {
            // The width i + 1 keeps the rectangle from collapsing at i = 0 and makes the clips
            // differ, so slices joined in the wrong order would show.
            ASSERT_TRUE(f.m.setInstanceClip(id, true, false, rect(0, 0, i + 1, 1)));
        }
    }
    // Gives the component map an entry; otherwise its comparison below would match two empty maps.
    ASSERT_TRUE(f.m.setComponentSourceTransform4d(f.c4, Transform4d{}));
    const BlockManager copy = copyOnWorkers(f.m);
    EXPECT_EQ(dumpState(copy), dumpState(f.m));
    EXPECT_TRUE(copy.instanceSourceTransforms == f.m.instanceSourceTransforms);
    EXPECT_TRUE(copy.componentSourceTransforms == f.m.componentSourceTransforms);
    EXPECT_TRUE(copy.childrenIndex == f.m.childrenIndex);
    EXPECT_TRUE(copy.componentIndex == f.m.componentIndex);
    // Its look-ups land in its own lists.
    const BlockInstance* last = copy.instance(f.m.instances.back().id);
    ASSERT_NE(last, nullptr);
    // Compares addresses, not contents: an index still pointing into the source's lists would
    // return an equal instance at a different address.
    EXPECT_EQ(last, &copy.instances.back());
    EXPECT_EQ(last->handle, "H19999");
    expectIndexesMatchRebuild(copy);
}

}  // namespace
}  // namespace ov
