// Branch clone, explode, erase and whole-state restore, and a randomized operation sequence checked
// against indexes rebuilt from scratch.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "block_test_support.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

using testing::dumpState;
using testing::expectIndexesMatchRebuild;
using testing::expectNear;
using testing::NestedBlocks;
using testing::rect;
using testing::scaling;
using testing::translation;

// Exercises the operations that change a whole branch of block instances at once: copying,
// exploding into plain entities, erasing, and replacing all records through restore. Two
// properties are checked throughout: a refused operation leaves the dumped state identical, and
// the lookup indexes kept up to date step by step equal those rebuilt from the records. Hand-made
// cases pin down exact transforms, orders and counters first. A seeded random sequence then mixes
// the operations, so that one starts from whatever state the others left.
TEST(BlockCloneTest, CloneMovesTheRootAndKeepsDescendantsLocal) {
    BlockManager m;
    GeometryStore store;
    const std::uint32_t d = m.defineEmpty("D", "", {});
    const std::uint32_t e = m.defineEmpty("E", "", {});
    const std::uint64_t comp = m.addBlockComponent(e, d, {}, "");
    const std::uint64_t root = m.instantiate(e, translation(5, 0), 0, 0, "R");
    const std::uint64_t mid = m.instantiate(d, scaling(2, 2), root, comp, "");
    const std::uint64_t low = m.instantiate(d, translation(1, 1), mid, 0, "");
    m.setInstanceLocked(low, true);
    m.setInstanceClip(mid, true, false, rect(0, 0, 3, 3));
    m.setInstanceAttributes(mid, std::vector<BlockAttributeValue>{{"T", "v", false, {}}});
    const std::uint64_t host = m.instantiate(e, scaling(2, 2, {100, 0}), 0, 0, "");

    // The branch has three members, root, mid and low, so a full copy adds three records.
    const std::size_t before = m.instances.size();
    const std::uint64_t copy = m.cloneBranch(root, store, host, translation(0, 10));
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(m.instances.size(), before + 3);
    // The offset applies in world space: the source root at (5, 0) moved by (0, 10) gives (5, 10),
    // whatever the new parent does.
    expectNear(m.worldTransform(copy), translation(5, 10));
    // The local transform undoes the host, which doubles and then shifts by 100 in x: (5 - 100) /
    // 2 = -47.5, 10 / 2 = 5, and the scale becomes 1 / 2.
    expectNear(m.instance(copy)->transform, AffineFunction2D{{-47.5, 5}, {0.5, 0}, {0, 0.5}});
    EXPECT_EQ(m.instance(copy)->parentComponent, 0u);  // the source root had no parent
    EXPECT_EQ(m.instance(copy)->handle, "R");
    const std::vector<std::uint64_t> kids = m.children(copy);
    ASSERT_EQ(kids.size(), 1u);
    const BlockInstance* midCopy = m.instance(kids[0]);
    // Descendants keep their local transforms unchanged; only the root needs converting, since the
    // rest follow from their parents.
    EXPECT_EQ(midCopy->transform, scaling(2, 2));
    EXPECT_EQ(midCopy->parentComponent, comp);
    // The clip is copied with its key and revision, so it does not count as a new edit.
    EXPECT_EQ(midCopy->clip.key, m.instance(mid)->clip.key);
    EXPECT_EQ(midCopy->clip.revision, m.instance(mid)->clip.revision);
    // Attribute values are not carried over: mid has the tag T, its copy has none.
    EXPECT_TRUE(midCopy->attributes.empty());
    // The lookup from parent and component to child must know the copy too, not just the plain
    // list of children.
    EXPECT_EQ(m.childInstanceForComponent(copy, comp), midCopy->id);
    const std::vector<std::uint64_t> lowKids = m.children(midCopy->id);
    ASSERT_EQ(lowKids.size(), 1u);
    EXPECT_TRUE(m.instance(lowKids[0])->locked);
    EXPECT_EQ(m.instance(lowKids[0])->transform, translation(1, 1));
    // A branch number belongs to one instance alone, so the copy gets a new one even where the
    // other fields are equal.
    EXPECT_NE(m.instance(lowKids[0])->branch, m.instance(low)->branch);
    expectIndexesMatchRebuild(m);

    // To model space.
    const std::uint64_t loose = m.cloneBranch(mid, store, 0, translation(1, 0));
    // The world transform of mid is scale 2 at (5, 0). Without a parent it becomes the local one,
    // moved by (1, 0) to (6, 0).
    expectNear(m.instance(loose)->transform, AffineFunction2D{{6, 0}, {2, 0}, {0, 2}});
    // Mid was placed through a component of its parent's definition. With no parent that link
    // would mean nothing, so it is cleared.
    EXPECT_EQ(m.instance(loose)->parentComponent, 0u);

    // Refusals create nothing.
    m.mutableInstance(host)->transform = scaling(0, 1);
    const std::string state = dumpState(m);
    EXPECT_EQ(m.cloneBranch(root, store, host, {}), 0u);
    EXPECT_EQ(m.cloneBranch(999, store, 0, {}), 0u);
    EXPECT_EQ(m.cloneBranch(root, store, 999, {}), 0u);
    EXPECT_EQ(dumpState(m), state);
}

TEST(BlockCloneTest, CloningABranchIntoItselfCopiesItOnce) {
    BlockManager m;
    GeometryStore store;
    const std::uint32_t d = m.defineEmpty("D", "", {});
    const std::uint64_t a = m.instantiate(d, {}, 0, 0, "");
    const std::uint64_t b = m.instantiate(d, translation(1, 0), a, 0, "");
    // The new parent b is itself part of the branch being copied, so the copy appears among the
    // descendants of its own source.
    const std::uint64_t copy = m.cloneBranch(a, store, b, {});
    ASSERT_NE(copy, 0u);
    // Two originals and two copies. A walk that also followed the freshly added copy would produce
    // more, or not end.
    EXPECT_EQ(m.instances.size(), 4u);
    EXPECT_EQ(m.children(b), (std::vector<std::uint64_t>{copy}));
    expectIndexesMatchRebuild(m);
}

TEST(BlockExplodeTest, ExplodeClonesResolvedLeavesWithAttributesAndRemovesTheBranch) {
    NestedBlocks f;
    // Mark the definitions' entities component-only, as the block commands do.
    for (const std::uint64_t e : {f.eL1, f.eL2, f.eM, f.eT}) {
        EntityStyle s = f.store.styleOf(e);
        s.flags |= style_flags::kComponentOnly;
        f.store.setStyle(e, s);
    }
    const std::uint64_t liveBefore = f.store.liveCount();
    // This transform is kept beside the instance and looked up by its id, so removing the instance
    // has to remove it as well; that is checked below.
    f.m.setInstanceSourceTransform4d(f.o1, Transform4d{});
    std::vector<std::uint64_t> created;
    // The same root is given twice on purpose. Handling it twice would double the entities or fail
    // on an instance already removed.
    const std::vector<std::uint64_t> roots{f.i1, f.i1};
    ASSERT_TRUE(f.m.explodeBranches(roots, f.store, &created));
    EXPECT_EQ(created.size(), 11u);  // exploded once
    EXPECT_EQ(f.store.liveCount(), liveBefore + 11);
    EXPECT_EQ(f.m.instances.size(), 1u);  // I1, O1 and O2 are gone
    EXPECT_EQ(f.m.instanceSourceTransform4d(f.o1), nullptr);
    expectIndexesMatchRebuild(f.m);

    std::vector<std::string> texts;
    for (const std::uint64_t id : created) {
        // Copies are ordinary drawing entities, so the flag that marks an entity as belonging to a
        // definition must be gone.
        EXPECT_EQ(f.store.styleOf(id).flags & style_flags::kComponentOnly, 0);
        if (const auto t = f.store.text(id)) texts.push_back(t->text);
    }
    // The order follows the walk through the nested definitions. The same L2 text appears once
    // with the component's attribute value, once with O1's, and unchanged where no value applies.
    EXPECT_EQ(texts, (std::vector<std::string>{"M", "L2", "comp-attr", "O1-attr", "L2", "L2"}));
    // The O1 attribute text sits where its own transform placed it; O2's line where O2 placed it.
    EXPECT_EQ(f.store.text(created[6])->position, (Vec2{1000, 201}));
    EXPECT_EQ(f.store.line(created[9])->a, (Vec2{1030, 200}));
    // The definitions' own entities are unchanged.
    EXPECT_EQ(f.store.text(f.eL2)->text, "L2");
    // The flag is cleared on the copies only. Cleared here too, the definition's own text would
    // turn into a loose entity.
    EXPECT_NE(f.store.styleOf(f.eL2).flags & style_flags::kComponentOnly, 0);
}

TEST(BlockExplodeTest, ExplodeRefusesNestedOrLockedBranchesWithoutChange) {
    NestedBlocks f;
    const std::string before = dumpState(f.m);
    const std::uint64_t live = f.store.liveCount();
    // The last list pairs the valid root i1 with the nested o2: one bad id refuses the whole list,
    // and i1 must stay unexploded. 999 names no instance.
    const std::vector<std::vector<std::uint64_t>> refused{{f.o1}, {f.i2}, {999}, {f.i1, f.o2}};
    for (const auto& ids : refused) EXPECT_FALSE(f.m.explodeBranches(ids, f.store));
    f.m.setInstanceLocked(f.o2, true);
    const std::string lockedState = dumpState(f.m);
    // The quick check accepts i1 although a descendant is locked; the explode itself also looks at
    // the descendants. A true result here is therefore no promise of success.
    EXPECT_TRUE(f.m.canExplodeBranch(f.i1));
    EXPECT_FALSE(f.m.explodeBranch(f.i1, f.store));  // a locked descendant
    EXPECT_EQ(dumpState(f.m), lockedState);
    EXPECT_EQ(f.store.liveCount(), live);
    f.m.setInstanceLocked(f.o2, false);
    EXPECT_NE(dumpState(f.m), before);  // only serial and stamp differ from the start

    // An empty list succeeds and changes no record.
    std::vector<std::uint64_t> created{1, 2};
    EXPECT_TRUE(f.m.explodeBranches({}, f.store, &created));
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(f.m.instances.size(), 4u);

    // An instance of an empty definition explodes into nothing.
    const std::uint32_t empty = f.m.defineEmpty("EMPTY", "", {});
    const std::uint64_t i = f.m.instantiate(empty, {}, 0, 0, "");
    EXPECT_TRUE(f.m.explodeBranch(i, f.store, &created));
    EXPECT_TRUE(created.empty());
    // The instance is removed although it yielded no entity; an empty result still counts as
    // success.
    EXPECT_EQ(f.m.instance(i), nullptr);
}

TEST(BlockExplodeTest, AFailedCloneRollsBackEveryCreatedEntity) {
    BlockManager m;
    GeometryStore store;
    const std::uint64_t line = store.addLine({0, 0}, {1, 0}, {});
    SplineData spline;
    spline.degree = 1;
    spline.controlPoints = {{0, 0}, {1, 0}};
    // A degree 1 curve with two control points needs 2 + 1 + 1 = 4 knots.
    spline.knots = {0, 0, 1, 1};
    spline.weights = {1, 1};
    const std::uint64_t curve = store.addSpline(spline, {});
    const std::vector<std::uint64_t> ents{line, curve};
    const std::uint32_t d = m.define("D", ents);
    const std::uint64_t good = m.instantiate(d, translation(5, 0), 0, 0, "");
    // The store refuses a spline scaled beyond its coordinate range, after the line copies were made.
    const std::uint64_t huge = m.instantiate(d, scaling(1e300, 1e300), 0, 0, "");
    const std::string before = dumpState(m);
    const std::uint64_t live = store.liveCount();
    // The good instance comes first, so its copies already exist when the huge one fails. With the
    // order reversed, less would have to be undone.
    const std::vector<std::uint64_t> both{good, huge};
    std::vector<std::uint64_t> created;
    EXPECT_FALSE(m.explodeBranches(both, store, &created));
    EXPECT_EQ(dumpState(m), before);
    // The live count returns to its old value, so the copies made for the good instance are
    // removed along with those of the failed one.
    EXPECT_EQ(store.liveCount(), live);
    // No ids are reported after a failure, since they would name entities that have been rolled
    // back.
    EXPECT_TRUE(created.empty());
}

TEST(BlockEraseTest, EraseRemovesTheBranchButNoEntity) {
    NestedBlocks f;
    const std::uint64_t live = f.store.liveCount();
    f.m.setInstanceLocked(f.o2, true);
    // A lock on the branch root itself refuses the erase, unlike a lock further down.
    EXPECT_FALSE(f.m.eraseBranch(f.o2, f.store));
    EXPECT_FALSE(f.m.eraseBranch(999, f.store));
    ASSERT_TRUE(f.m.eraseBranch(f.i1, f.store));  // a locked descendant does not prevent it
    EXPECT_EQ(f.m.instances.size(), 1u);
    EXPECT_EQ(f.m.instances[0].id, f.i2);
    // Definitions own the entities that instances show, so erasing instances leaves the store
    // alone.
    EXPECT_EQ(f.store.liveCount(), live);
    expectIndexesMatchRebuild(f.m);
}

// Restore cases: each breaks one rule and must leave the manager as it was.
TEST(BlockRestoreTest, EveryRuleRejectsItsBadInputAndLeavesTheManagerUnchanged) {
    NestedBlocks f;
    // The valid records are kept as a base, and each case below breaks exactly one thing in a copy
    // of them.
    const std::vector<BlockDefinition> defs = f.m.definitions;
    const std::vector<BlockInstance> insts = f.m.instances;
    using Edit = std::function<void(std::vector<BlockDefinition>&, std::vector<BlockInstance>&)>;
    const std::vector<std::pair<const char*, Edit>> broken{
        {"definition id 0", [](auto& d, auto&) { d[0].id = 0; }},
        {"duplicate definition id", [](auto& d, auto&) { d[1].id = d[0].id; }},
        {"component id 0", [](auto& d, auto&) { d[0].components[0].id = 0; }},
        {"component id repeated across definitions",
         [](auto& d, auto&) { d[1].components[0].id = d[0].components[0].id; }},
        {"block component without definition", [](auto& d, auto&) { d[1].components[1].definitionId = 0; }},
        {"block component naming a missing definition", [](auto& d, auto&) { d[1].components[1].definitionId = 77; }},
        {"dynamic source missing", [](auto& d, auto&) { d[3].dynamicSource = 77; }},
        {"dynamic source itself", [](auto& d, auto&) { d[3].dynamicSource = d[3].id; }},
        {"dynamic source anonymous", [](auto& d, auto&) { d[1].name = "*X"; }},
        {"dynamic source is a variant", [](auto& d, auto&) { d[1].dynamicSource = d[0].id; }},
        {"instance id 0", [](auto&, auto& i) { i[0].id = 0; }},
        {"instance sequence 0", [](auto&, auto& i) { i[0].sequence = 0; }},
        {"instance branch 0", [](auto&, auto& i) { i[0].branch = 0; }},
        {"instance of a missing definition", [](auto&, auto& i) { i[0].definitionId = 77; }},
        {"duplicate instance id", [](auto&, auto& i) { i[1].id = i[0].id; }},
        {"duplicate branch", [](auto&, auto& i) { i[1].branch = i[0].branch; }},
        {"missing parent", [](auto&, auto& i) { i[1].parent = 999; }},
        {"missing parent component", [](auto&, auto& i) { i[1].parentComponent = 999; }},
    };
    // Set after the records were copied. It is not part of them, so a successful restore has to
    // drop it, as checked further down.
    f.m.setComponentSourceTransform4d(f.c4, Transform4d{});
    const std::string before = dumpState(f.m);
    for (const auto& [what, edit] : broken) {
        // Fresh copies for every case keep one case's damage out of the next, so a refusal can
        // only come from the named rule.
        std::vector<BlockDefinition> d = defs;
        std::vector<BlockInstance> i = insts;
        edit(d, i);
        EXPECT_FALSE(f.m.restore(d, i)) << what;
        EXPECT_EQ(dumpState(f.m), before) << what;
    }

    // What restore does not test: parent loops and parent components of another definition.
    std::vector<BlockInstance> loop = insts;
    // I1 now has O1 as parent while O1 still has I1, so neither can be reached from an instance
    // without a parent.
    loop[0].parent = loop[1].id;
    loop[1].parentComponent = f.c4;
    ASSERT_TRUE(f.m.restore(defs, loop));
    EXPECT_EQ(f.m.componentSourceTransform4d(f.c4), nullptr);
    std::size_t leaves = 0;
    // What matters first is that this returns at all: code that follows parents or children must
    // cope with a loop, because restore lets one in.
    f.m.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf&) { ++leaves; });
    EXPECT_GT(leaves, 0u);
    EXPECT_FALSE(f.m.treeLines().empty());
}

TEST(BlockRestoreTest, CountersRestartAfterTheRestoredMaxima) {
    NestedBlocks f;
    // Restoring nothing is valid and empties the manager, so the counters start again at 1.
    ASSERT_TRUE(f.m.restore({}, {}));
    EXPECT_EQ(f.m.nextDefinitionId, 1u);
    EXPECT_EQ(f.m.nextComponentId, 1u);
    EXPECT_EQ(f.m.nextInstanceId, 1u);
    EXPECT_EQ(f.m.nextSequence, 1u);
    EXPECT_EQ(f.m.nextBranch, 1u);
    EXPECT_TRUE(f.m.treeLines().back() == "(no instances)");

    NestedBlocks g;
    std::vector<BlockDefinition> defs = g.m.definitions;
    std::vector<BlockInstance> insts = g.m.instances;
    defs[0].id = 40;  // LEAF, placed by MID's components
    // References by id must follow the renumbering, in components and in instances. One left
    // behind would name a missing definition and make restore refuse.
    for (BlockDefinition& d : defs)
        for (BlockComponent& c : d.components)
            if (c.definitionId == g.leaf) c.definitionId = 40;
    for (BlockInstance& i : insts)
        if (i.definitionId == g.leaf) i.definitionId = 40;
    insts[0].sequence = 900;
    insts[1].branch = 77;
    ASSERT_TRUE(g.m.restore(defs, insts));
    // Each counter is the highest restored value plus one, not a count: 40 gives 41, although
    // there are far fewer definitions.
    EXPECT_EQ(g.m.nextDefinitionId, 41u);
    EXPECT_EQ(g.m.nextComponentId, 10u);
    EXPECT_EQ(g.m.nextInstanceId, 5u);
    // Sequence 900 gives 901 and branch 77 gives 78; the two are counted apart from each other and
    // from the ids.
    EXPECT_EQ(g.m.nextSequence, 901u);
    EXPECT_EQ(g.m.nextBranch, 78u);
    expectIndexesMatchRebuild(g.m);

    // The largest possible id cannot wrap a counter onto ids in use.
    defs = g.m.definitions;
    insts = g.m.instances;
    // The maximum plus one wraps to 0, which is not a valid id, and counting on from there would
    // meet ids already in use. New ids therefore have to be checked against the existing ones.
    insts[0].id = UINT64_MAX;
    insts[1].parent = UINT64_MAX;  // O1 under I1
    insts[1].branch = UINT64_MAX;
    defs[4].id = UINT32_MAX;  // *U7, nobody refers to it
    ASSERT_TRUE(g.m.restore(defs, insts));
    const std::uint32_t d = g.m.defineEmpty("NEW", "", {});
    EXPECT_NE(d, 0u);
    // Exactly one definition has the new id; two would mean the counter had run into an old one.
    EXPECT_EQ(std::count_if(g.m.definitions.begin(), g.m.definitions.end(), [&](auto& x) { return x.id == d; }), 1);
    const std::uint64_t i = g.m.instantiate(d, {}, 0, 0, "");
    EXPECT_NE(i, 0u);
    EXPECT_NE(g.m.instance(i)->branch, 0u);
    std::vector<BlockDefinition> again = g.m.definitions;
    std::vector<BlockInstance> againInsts = g.m.instances;
    // Restore doubles as a checker here, since it refuses ids of 0 and duplicate ids or branches.
    // The records now include the new definition and instance.
    EXPECT_TRUE(g.m.restore(again, againInsts));  // ids and branches are still unique
}

// Random define / instantiate / re-parent / clone / explode / erase / restore; after each step the
// incrementally kept indexes must equal rebuilt ones and the records must satisfy the invariants.
TEST(BlockBranchesTest, RandomOperationSequenceKeepsEveryIndexDerived) {
    // The fixed seed makes a failing step repeatable with the same build. A change in the number
    // or order of random draws shifts everything after it.
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 6; ++round) {
        BlockManager m;
        GeometryStore store;
        std::vector<std::uint64_t> entities;
        for (int i = 0; i < 6; ++i) entities.push_back(store.addLine({double(i), 0}, {double(i), 1}, {}));
        // The argument must not be 0, as the modulo would then be undefined; the helpers below
        // test for empty lists first.
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        // Returns 0 when there are no instances. Callers pass that on unfiltered, so the
        // operations also meet an id that names nothing.
        auto anyInstance = [&]() -> std::uint64_t {
            return m.instances.empty() ? 0 : m.instances[pick(m.instances.size())].id;
        };
        auto anyDefinition = [&]() -> std::uint32_t {
            return m.definitions.empty() ? 0 : m.definitions[pick(m.definitions.size())].id;
        };
        // Finds a component that places this definition, in whichever definition holds it. It need
        // not belong to the chosen parent, so some calls made with it are meant to be refused.
        auto blockComponentFor = [&](std::uint32_t def) -> std::uint64_t {
            std::vector<std::uint64_t> ids;
            for (const BlockDefinition& d : m.definitions)
                for (const BlockComponent& c : d.components)
                    if (c.kind == BlockComponent::kBlock && c.definitionId == def) ids.push_back(c.id);
            return ids.empty() ? 0 : ids[pick(ids.size())];
        };
        for (int step = 0; step < 300; ++step) {
            const int op = static_cast<int>(pick(10));
            // With no definitions the step always defines one, whatever was drawn, so the first
            // step of each round never goes to waste.
            if (op == 0 || m.definitions.empty()) {
                const std::vector<std::uint64_t> ents{entities[pick(6)], entities[pick(6)]};
                // Both draws may pick the same entity, which gives a definition holding it twice.
                const std::uint32_t d = m.define("D" + std::to_string(step), ents);
                const std::uint32_t other = anyDefinition();
                // The new definition is not placed anywhere yet, so putting another one inside it
                // cannot close a cycle. Only placing it in itself has to be skipped.
                if (other != d) m.addBlockComponent(d, other, translation(double(pick(5)), 0), "");
                if (pick(3) == 0) m.removeEntityComponent(d, ents[0]);
            } else if (op <= 2) {
                const std::uint32_t d = anyDefinition();
                const std::uint64_t parent = pick(2) ? anyInstance() : 0;
                const std::uint64_t comp = parent && pick(2) ? blockComponentFor(d) : 0;
                m.instantiate(d, translation(double(pick(9)), double(pick(9))), parent, comp, "");
            } else if (op == 3) {
                const std::uint64_t i = anyInstance();
                // A third of the draws ask for model space. The others may pick the instance
                // itself or one of its descendants, which would form a loop.
                const std::uint64_t q = pick(3) ? anyInstance() : 0;
                const BlockInstance* inst = m.instance(i);
                const std::uint64_t comp = inst && q && pick(2) ? blockComponentFor(inst->definitionId) : 0;
                const std::string before = dumpState(m);
                // Refusals are expected here. The test does not predict them; it requires that a
                // refused call changed nothing.
                if (!m.reparentInstance(i, q, comp, pick(2) == 0)) {
                    EXPECT_EQ(dumpState(m), before);
                }
            } else if (op == 4) {
                m.cloneBranch(anyInstance(), store, pick(2) ? anyInstance() : 0, translation(1, 1));
            } else if (op == 5) {
                std::vector<std::uint64_t> roots;
                // Only instances without a parent are collected, but some may be locked or have
                // locked descendants, so the explode can still be refused. An empty list is
                // possible as well.
                for (const BlockInstance& i : m.instances)
                    if (i.parent == 0 && pick(4) == 0) roots.push_back(i.id);
                const std::string before = dumpState(m);
                if (!m.explodeBranches(roots, store)) {
                    EXPECT_EQ(dumpState(m), before);
                }
            } else if (op == 6) {
                m.eraseBranch(anyInstance(), store);
            } else if (op == 7) {
                // Locks in one draw out of four and unlocks otherwise, so locks do not pile up and
                // block the other operations.
                m.setInstanceLocked(anyInstance(), pick(4) == 0);
            } else if (op == 8) {
                // Round trip through restore, sometimes with a broken record.
                std::vector<BlockDefinition> defs = m.definitions;
                std::vector<BlockInstance> insts = m.instances;
                const bool breakIt = pick(2) == 0 && !insts.empty();
                // The parent now names no instance, which is one of the faults restore rejects.
                if (breakIt) insts[pick(insts.size())].parent = 0xDEAD0000u;
                const std::string before = dumpState(m);
                // Works in both directions: a broken set must be refused, and the manager's own
                // records must always be accepted.
                EXPECT_EQ(m.restore(defs, insts), !breakIt);
                if (breakIt) {
                    EXPECT_EQ(dumpState(m), before);
                }
            } else {
                m.transformInstance(anyInstance(), translation(0, 1), store);
            }
            // Comparing after every step, not once at the end, ties a wrong index to the operation
            // that caused it.
            expectIndexesMatchRebuild(m);
            // Every parent exists; every id is unique; branch numbers are unique.
            std::set<std::uint64_t> ids, branches;
            for (const BlockInstance& i : m.instances) {
                EXPECT_TRUE(i.parent == 0 || m.instance(i.parent)) << "step " << step;
                // The insert reports false for a value already in the set, so a duplicate id shows
                // up here.
                EXPECT_TRUE(ids.insert(i.id).second);
                EXPECT_TRUE(branches.insert(i.branch).second);
            }
            // Later steps would build on a state already known to be wrong and bury the first
            // message under others.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace ov
