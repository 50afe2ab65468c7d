/*
 * Builds small documents of lines, paths, points and nested block placements, turns them into a
 * packed scene through buildExternalReferences, and checks which leaves arrive, in what order,
 * with which owner and transform. NativeDocument carries a case from entities to definitions to
 * placements to a cache; ids returned by one step feed the next, so that order is needed. The
 * shared fixture then checks the Full caches against brute force. Smaller cases pin the leaf
 * budget, the clip limit, the depth limit and the conversion of one entity into a primitive. The
 * last test compares random documents with the block manager's own walk.
 */
#include "core/compute/dwg_gpu_scene.h"

#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"
#include "dwg_scene_fixture.h"
#include "dwg_scene_packing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>

namespace ov::compute {
namespace {

using test::expectSoundFullCache;

// The first figure caps the counted leaves and the second is 512 << 20 = 536,870,912. Budget cases
// lower only the first, so the leaf count alone decides between Full and Streamed there.
constexpr DwgGpuScenePolicy kRoomy{2000000, 512ull << 20};

// A document held as its two halves: definitions in blocks refer to entities in store by id, so an
// entity must be added before the definition that lists it.
struct NativeDocument {
    GeometryStore store;
    BlockManager blocks;

    std::uint64_t line(Vec2 a, Vec2 b) { return store.addLine(a, b, {}); }
    // The external mark is set in a second step on the id that define returned, so a definition is
    // ordinary unless the caller passes true.
    std::uint32_t define(const std::string& name, std::vector<std::uint64_t> entities, bool external) {
        const std::uint32_t d = blocks.define(name, entities);
        if (external) blocks.setDefinitionExternalReference(d, true, false, name + ".dwg");
        return d;
    }
    // Places without rotation or scale, the axes being (1, 0) and (0, 1). A parent of 0 makes a
    // top-level instance; a nested one passes both its parent instance and the component of the
    // parent's definition that it stands for.
    std::uint64_t place(std::uint32_t definition, Vec2 at, std::uint64_t parent = 0, std::uint64_t component = 0) {
        return blocks.instantiate(definition, {at, {1, 0}, {0, 1}}, parent, component, {});
    }
    // Without a scheduler the call runs on a local AUTO one that lives until the build returns.
    // The clip test passes its own, because it has to register a recording back end first.
    std::shared_ptr<DwgGpuSceneCache> build(DwgGpuScenePolicy policy = kRoomy,
                                            ComputeScheduler* scheduler = nullptr) const {
        ComputeScheduler own(PerformanceMode::AUTO);
        return DwgGpuSceneCache::buildExternalReferences(store, blocks, scheduler ? *scheduler : own, policy);
    }
};

// Four corners, 200 by 200 around the origin; the clip test counts exactly these 4 points in the
// packed request.
const std::vector<Vec2> kSquare{{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};

// A document with only ordinary blocks still yields a cache object, never null. It is Disabled
// with no leaves, yet carries the revision and serial of the document it was built from.
TEST(DwgXrefScene, NoExternalReferenceIsDisabled) {
    NativeDocument doc;
    const std::uint32_t plain = doc.define("PLAIN", {doc.line({0, 0}, {1, 1})}, false);
    doc.place(plain, {0, 0});
    const auto c = doc.build();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mode, DwgGpuSceneMode::Disabled);
    EXPECT_EQ(c->sourcePrimitives, 0u);
    EXPECT_TRUE(c->fromExternalReferences);
    EXPECT_EQ(c->geometryRevision, doc.store.revision);
    EXPECT_EQ(c->blockSerial, doc.blocks.serial);
    // The equality above would also hold if both serials were 0, so this shows that defining and
    // placing blocks really moved the counter.
    EXPECT_NE(c->blockSerial, 0u);
}

// The same line is listed by both definitions, and INNER is reached only through OUTER. That
// separates three identities: one prototype per entity, one instance per placed leaf, and an owner
// that is the nearest external placement.
TEST(DwgXrefScene, NestedReferencesOwnersAndIdentity) {
    NativeDocument doc;
    const std::uint64_t shared = doc.line({0, 0}, {2, 0});
    const std::uint64_t text = doc.store.addText({0, 0}, "A", 1, 0, {}, "", false, 0, 1);
    const std::uint64_t dim = doc.store.addDimension({0, 0}, {1, 0}, {0, 1}, {});
    const std::uint64_t lonePoint = doc.store.addPath(std::vector<Vec2>{{3, 3}}, false, EntityType::Polyline, {});
    const std::uint64_t point = doc.store.addPoint({1, 5}, {});
    const std::uint32_t inner = doc.define("INNER", {shared, point}, true);
    const std::uint32_t outer = doc.define("OUTER", {shared, text, dim, lonePoint}, true);
    const std::uint64_t comp = doc.blocks.addBlockComponent(outer, inner, {{10, 0}, {1, 0}, {0, 1}}, "INNER");
    const std::uint64_t top = doc.place(outer, {100, 0});
    // This instance stands for the component added above. Its (10, 0) is relative to the parent at
    // (100, 0), so INNER's leaves must land at (110, 0).
    const std::uint64_t child = doc.place(inner, {10, 0}, top, comp);

    const auto c = doc.build();
    // Leaves: the shared line and the one-point path of OUTER, the shared line and the point of INNER;
    // the text and the dimension do not count.
    EXPECT_EQ(c->sourcePrimitives, 4u);
    expectSoundFullCache(*c);
    ASSERT_EQ(c->instances.size(), 3u);   // the one-point path has no primitive and is skipped
    EXPECT_EQ(c->prototypes.size(), 2u);  // the shared line once
    // The order matters as well as the content: OUTER's own leaf precedes those of the nested
    // reference, and within INNER the leaves keep the order of its entity list.
    const struct {
        std::uint64_t entity, owner;
        Vec2 origin;
    } expected[] = {{shared, top, {100, 0}}, {shared, child, {110, 0}}, {point, child, {110, 0}}};
    for (std::size_t k = 0; k < 3; ++k) {
        const DwgGpuSceneInstance& i = c->instances[k];
        EXPECT_EQ(i.entity, expected[k].entity);
        EXPECT_EQ(i.semanticId, expected[k].entity);
        // For these scenes the path hash holds the plain id of the owning instance, the same value
        // as ownerInstance on the next line.
        EXPECT_EQ(i.pathHash, expected[k].owner);
        EXPECT_EQ(i.ownerInstance, expected[k].owner);
        EXPECT_EQ(i.transform.origin, expected[k].origin);
        EXPECT_EQ(c->prototypes[i.prototype].key, (PrototypeKey{expected[k].entity, 0}));
    }
    EXPECT_TRUE(c->fromExternalReferences);
    // The shared line ends at local x = 2, so the nested copy ends at 110 + 2 = 112. The tolerance
    // covers the rounding of the packed box.
    EXPECT_NEAR(c->instances[1].worldBounds.maxX, 112, 1e-4);

    // The budget: 4 leaves against a limit of 3.
    const auto streamed = doc.build({3, 512ull << 20});
    // The budget is compared with counted leaves, not with instances: the one-point path gives no
    // instance, but it is what takes the count from 3 to 4 and over the limit.
    EXPECT_EQ(streamed->mode, DwgGpuSceneMode::Streamed);
    EXPECT_EQ(streamed->sourcePrimitives, 4u);
    EXPECT_TRUE(streamed->prototypes.empty());
}

TEST(DwgXrefScene, ClipsOfOrdinaryParentsAndTheRegionLimit) {
    // An external reference inside a clipped ordinary instance is a root, and that clip reaches its leaves.
    NativeDocument doc;
    std::vector<std::uint64_t> lines;
    for (int k = 0; k < 40; ++k) lines.push_back(doc.line({0, double(k)}, {5, double(k)}));
    const std::uint32_t xref = doc.define("X", lines, true);
    const std::uint32_t plain = doc.define("P", {}, false);
    const std::uint64_t comp = doc.blocks.addBlockComponent(plain, xref, {}, "X");
    const std::uint64_t parent = doc.place(plain, {0, 0});
    // The clip must be accepted here, or the later check of one region per leaf would test an
    // unclipped scene.
    ASSERT_TRUE(doc.blocks.setInstanceClip(parent, true, false, kSquare));
    const std::uint64_t x = doc.place(xref, {1, 1}, parent, comp);

    ComputeScheduler scheduler(PerformanceMode::MAX);  // 40 placements: offered to the device first
    const auto recorder = std::make_shared<test::RecordingBackend>();
    // The recorder declines each scene build it is offered, so the cache is still measured on the
    // CPU while the packed request stays available for the checks below.
    scheduler.registerAccelerator(recorder);
    const auto c = doc.build(kRoomy, &scheduler);
    expectSoundFullCache(*c);
    EXPECT_EQ(c->instanceCount, 40u);
    for (const DwgGpuSceneInstance& i : c->instances) EXPECT_EQ(i.ownerInstance, x);
    ASSERT_EQ(recorder->requests.size(), 1u);
    const DwgSceneBuildRequest& r = recorder->requests[0];
    ASSERT_EQ(r.instanceClips.size(), 40u);
    // All 40 leaves lie under the same clip, so their 40 metadata records share a single region
    // instead of each packing a copy of its corners.
    EXPECT_EQ(r.clipRegions.size(), 1u);  // one program, packed once
    EXPECT_EQ(r.clipPoints.size(), 4u);
    for (const DwgSceneClipMeta& m : r.instanceClips) {
        EXPECT_EQ(m.flags, 1u);
        EXPECT_EQ(m.regionCount, 1u);
    }
    for (const DwgSceneInstanceRecord& rec : r.instances) EXPECT_EQ(rec.ownerInstance, x);

    // Nine clipped instances above one leaf: Disabled, nothing kept.
    NativeDocument deep;
    // Only this innermost definition is external. The root of the walk is therefore the deepest
    // instance, and the clips of the ordinary instances above it must be gathered through its
    // parents.
    const std::uint32_t leaf = deep.define("LEAF", {deep.line({0, 0}, {1, 1})}, true);
    std::uint32_t below = leaf;
    std::vector<std::uint64_t> comps;
    std::vector<std::uint32_t> defs;
    // Built from the inside out: L0 holds the leaf definition, L1 holds L0, and so on up to L7.
    // comps[level] is the component inside L(level), which the placement loop needs when it goes
    // back down.
    for (int level = 0; level < 8; ++level) {
        const std::uint32_t d = deep.define("L" + std::to_string(level), {}, false);
        comps.push_back(deep.blocks.addBlockComponent(d, below, {}, "C"));
        defs.push_back(d);
        below = d;
    }
    std::uint64_t at = deep.place(below, {0, 0});
    ASSERT_TRUE(deep.blocks.setInstanceClip(at, true, false, kSquare));
    // Descends from L7 to the leaf. Level 7 places L6 through comps[7], level 1 places L0, and
    // level 0 places the leaf definition itself. With the top placement that makes 1 + 8 = 9
    // clipped instances.
    for (int level = 7; level >= 0; --level) {
        at = deep.place(level == 0 ? leaf : defs[level - 1], {0, 0}, at, comps[level]);
        ASSERT_TRUE(deep.blocks.setInstanceClip(at, true, false, kSquare));
    }
    const auto disabled = deep.build();
    // Too many clips give Disabled rather than Streamed. The leaf is still counted, so
    // sourcePrimitives is 1 although no instance is kept.
    EXPECT_EQ(disabled->mode, DwgGpuSceneMode::Disabled);
    EXPECT_EQ(disabled->sourcePrimitives, 1u);
    EXPECT_TRUE(disabled->instances.empty());
}

TEST(DwgXrefScene, DepthLimitAndCycles) {
    NativeDocument doc;
    const std::uint64_t seg = doc.line({0, 0}, {1, 0});
    // A chain of 70 definitions below an external root, one line in each.
    std::vector<std::uint32_t> chain;
    // Only D0 is external, which makes it the single root of the chain. Each definition lists the
    // same segment, so the leaf count equals the number of depths visited.
    for (int k = 0; k < 70; ++k) chain.push_back(doc.define("D" + std::to_string(k), {seg}, k == 0));
    for (int k = 0; k + 1 < 70; ++k) doc.blocks.addImportedBlockComponent(chain[k], chain[k + 1], {}, "N");
    // And a definition that contains itself.
    const std::uint32_t loop = doc.define("LOOP", {doc.line({0, 0}, {0, 1})}, true);
    doc.blocks.addImportedBlockComponent(loop, loop, {{1, 1}, {1, 0}, {0, 1}}, "SELF");
    doc.place(chain[0], {0, 0});
    doc.place(loop, {50, 0});
    const auto c = doc.build();
    // Depths 0 to 64 of the chain, and the self-containing definition once.
    EXPECT_EQ(c->sourcePrimitives, 66u);
    // The sum above is 65 leaves for depths 0 to 64 plus 1 for the loop. Cutting off the deeper
    // definitions and the repeat does not turn the scene off: it is still a sound Full cache.
    expectSoundFullCache(*c);
    // The 65 chain leaves share the one segment's prototype; the line of LOOP is the second.
    EXPECT_EQ(c->prototypes.size(), 2u);
}

TEST(DwgXrefScene, LeafBudgetStreamsAndEndsTheWalk) {
    // 11 leaves against 10 allowed: Streamed with 11 counted.
    NativeDocument doc;
    std::vector<std::uint64_t> lines;
    for (int k = 0; k < 11; ++k) lines.push_back(doc.line({0, double(k)}, {1, double(k)}));
    doc.place(doc.define("X", lines, true), {0, 0});
    auto c = doc.build({10, 512ull << 20});
    EXPECT_EQ(c->mode, DwgGpuSceneMode::Streamed);
    EXPECT_EQ(c->sourcePrimitives, 11u);
    EXPECT_TRUE(c->prototypes.empty());
    // The limit is inclusive: 11 leaves against 11 allowed still build a Full cache.
    EXPECT_EQ(doc.build({11, 512ull << 20})->mode, DwgGpuSceneMode::Full);

    // Forty levels each placing the next twice reach 2^40 leaves; the walk ends just past the budget.
    NativeDocument wide;
    std::uint32_t below = wide.define("L0", {wide.line({0, 0}, {1, 1})}, false);
    for (int level = 1; level < 40; ++level) {
        // Only the topmost level is external, so the walk starts at the one placement of it and
        // reaches the line through every combination of the A and B components.
        const std::uint32_t d = wide.define("L" + std::to_string(level), {}, level == 39);
        wide.blocks.addBlockComponent(d, below, {}, "A");
        wide.blocks.addBlockComponent(d, below, {{2, 0}, {1, 0}, {0, 1}}, "B");
        below = d;
    }
    wide.place(below, {0, 0});
    c = wide.build({1000, 512ull << 20});
    EXPECT_EQ(c->mode, DwgGpuSceneMode::Streamed);
    // The count stops at 1001, the first value above the limit of 1000. The work is bounded by the
    // budget and not by how often the blocks repeat.
    EXPECT_EQ(c->sourcePrimitives, 1001u);
}

// Calls the conversion directly. The same primitive is reused for each call, so a field left over
// from an earlier entity would show: the kind goes from 0 for a line to 2 for a path to 1 for a
// point.
TEST(DwgXrefScene, GeometryPrimitives) {
    GeometryStore store;
    EntityStyle style;
    style.color = 0x123456;
    style.layer = 7;
    const std::uint64_t line = store.addLine({1, 2}, {3, 4}, style);
    const std::uint64_t closed =
        store.addPath(std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}, true, EntityType::Polyline, style);
    const std::uint64_t one = store.addPath(std::vector<Vec2>{{0, 0}}, false, EntityType::Polyline, style);
    const std::uint64_t dim = store.addDimension({0, 0}, {1, 0}, {0, 1}, style);
    const std::uint64_t point = store.addPoint({5, 6}, style);

    DwgCachedPrimitive p;
    ASSERT_TRUE(geometryPrimitive(store, line, p));
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.lane, 1);
    EXPECT_EQ(p.p1, (Vec2{3, 4}));
    EXPECT_EQ(p.style.color, 0x123456u);
    EXPECT_EQ(p.style.flags & 0x1000, 0x1000);
    ASSERT_TRUE(geometryPrimitive(store, closed, p));
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.points.size(), 3u);
    EXPECT_TRUE(p.closed);
    ASSERT_TRUE(geometryPrimitive(store, point, p));
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.p0, (Vec2{5, 6}));
    // A path of one point and a dimension have no primitive. The nested test sees the same rule as
    // a leaf that is counted but gets no instance.
    EXPECT_FALSE(geometryPrimitive(store, one, p));
    EXPECT_FALSE(geometryPrimitive(store, dim, p));
    // A marker value: if the lookup of an unknown id cleared or filled the output, the radius
    // would no longer be 9.
    p.radius = 9;
    EXPECT_FALSE(geometryPrimitive(store, 999999, p));
    EXPECT_EQ(p.radius, 9);  // untouched for a missing entity
}

// Random documents: the leaves must be those of the manager's own resolution walk below every outermost
// external-reference placement (no component clips, so both walks see the same clips).
TEST(DwgXrefScene, RandomDocumentsMatchTheResolutionWalk) {
    // The fixed seed repeats the same documents on each run with a given standard library, so a
    // failing round can be reproduced from its traced number.
    std::mt19937 rng(121);
    std::uniform_real_distribution<double> coord(-200, 200), unit(0, 1), angle(0, 2 * std::numbers::pi);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        NativeDocument doc;
        const int defs = 6;
        std::vector<std::uint32_t> ids(defs);
        std::vector<std::vector<std::uint64_t>> blockComponents(defs);
        // Goes from the last definition to the first because a component needs the id of a
        // definition that already exists. Children always have a higher index, so no cycle can
        // arise.
        for (int d = defs - 1; d >= 0; --d) {
            std::vector<std::uint64_t> entities;
            // Gives 1 to 4 entities, so no definition is empty. A draw of 0.6, for example, gives
            // 1 + 2 = 3.
            for (int k = 1 + static_cast<int>(unit(rng) * 4); k > 0; --k) {
                const double r = unit(rng);
                const Vec2 a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
                if (r < 0.35)
                    entities.push_back(doc.line(a, b));
                else if (r < 0.6)
                    entities.push_back(
                        doc.store.addPath(std::vector<Vec2>{a, b, {b.x, a.y}}, false, EntityType::Polyline, {}));
                else if (r < 0.8)
                    entities.push_back(doc.store.addPoint(a, {}));
                else
                    entities.push_back(doc.store.addText(a, "T", 2, 0, {}, "", false, 0, 1));
            }
            ids[d] = doc.define("D" + std::to_string(d), entities, unit(rng) < 0.5);
            for (int k = 0; k < 2 && d + 1 < defs; ++k) {
                if (unit(rng) < 0.5) continue;
                // Picks among the definitions after d: for d = 3 of 6 the result is 4 or 5. The
                // loop condition keeps the last definition without components.
                const int child = d + 1 + static_cast<int>(unit(rng) * (defs - d - 1));
                const double a = angle(rng);
                blockComponents[d].push_back(doc.blocks.addBlockComponent(
                    ids[d], ids[child],
                    {{coord(rng), coord(rng)}, {std::cos(a), std::sin(a)}, {-std::sin(a), std::cos(a)}}, "C"));
            }
        }
        for (int k = 0; k < 6; ++k) {
            const int d = static_cast<int>(unit(rng) * defs);
            const std::uint64_t top = doc.place(ids[d], {coord(rng), coord(rng)});
            if (unit(rng) < 0.3) doc.blocks.setInstanceClip(top, true, unit(rng) < 0.5, kSquare);
            // Some components get an instance of their own, moved away from the component's placement.
            for (const std::uint64_t comp : blockComponents[d]) {
                if (unit(rng) < 0.5) continue;
                // The instance gets a quarter turn and a position unrelated to its component's, so
                // a walk that used the component's placement instead would give other origins and
                // axes.
                const std::uint64_t child =
                    doc.blocks.instantiate(doc.blocks.component(comp)->definitionId,
                                           {{coord(rng), coord(rng)}, {0, 1}, {-1, 0}}, top, comp, {});
                if (unit(rng) < 0.3) doc.blocks.setInstanceClip(child, true, false, kSquare);
            }
        }

        // Brute force: outermost external placements, then the manager's own walk below each.
        const auto external = [&](std::uint64_t id) {
            const BlockInstance* i = doc.blocks.instance(id);
            return i && doc.blocks.definition(i->definitionId)->externalReference;
        };
        struct Leaf {
            std::uint64_t entity, owner;
            AffineFunction2D world;
        };
        std::vector<Leaf> leaves;
        for (const BlockInstance& inst : doc.blocks.instances) {
            if (!external(inst.id)) continue;
            bool nested = false;
            // Climbs to the top level, where the parent is 0. A placement with an external
            // ancestor is skipped because the walk from that ancestor already reaches it, and its
            // leaves would be counted twice.
            for (std::uint64_t p = inst.parent; p != 0; p = doc.blocks.instance(p)->parent) nested |= external(p);
            if (nested) continue;
            doc.blocks.visitResolvedLeaves(inst.id, [&](const BlockManager::ResolvedLeaf& leaf) {
                const EntityType t = doc.store.typeOf(leaf.entityId);
                // Text is the only generated kind that does not count as a leaf, so the reference
                // list has to drop it too.
                if (t == EntityType::Text) return;
                // Climbs from the instance that holds the leaf to the nearest external one. An
                // ordinary block inside a reference thus gives its leaves to that reference.
                std::uint64_t owner = leaf.instanceId;
                while (!external(owner)) owner = doc.blocks.instance(owner)->parent;
                leaves.push_back({leaf.entityId, owner, leaf.world});
            });
        }
        const auto c = doc.build();
        EXPECT_EQ(c->sourcePrimitives, leaves.size());
        // A document without external placements, or with only text below them, has no leaves. It
        // must be Disabled, and the Full checks would fail on it.
        if (leaves.empty()) {
            EXPECT_EQ(c->mode, DwgGpuSceneMode::Disabled);
            continue;
        }
        expectSoundFullCache(*c);
        // Leaves and instances match one to one because each generated path has three points, so
        // none is skipped. An ASSERT is needed: a failed one inside the helper above returns only
        // from the helper, and the loop below indexes by leaf.
        ASSERT_EQ(c->instances.size(), leaves.size());
        std::set<std::uint64_t> entities;
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            const DwgGpuSceneInstance& i = c->instances[k];
            EXPECT_EQ(i.entity, leaves[k].entity);
            EXPECT_EQ(i.ownerInstance, leaves[k].owner);
            EXPECT_NEAR(i.transform.origin.x, leaves[k].world.origin.x, 1e-9);
            EXPECT_NEAR(i.transform.origin.y, leaves[k].world.origin.y, 1e-9);
            // With unit axes xAxis.y is the sine of the accumulated rotation, so this catches a
            // wrong angle or a wrong order of composition that the origin alone might hide.
            EXPECT_NEAR(i.transform.xAxis.y, leaves[k].world.xAxis.y, 1e-12);
            // The box of the entity's own box, placed.
            const Aabb2 exact = test::transformedBox(doc.store.bounds(i.entity), i.transform);
            EXPECT_TRUE(test::boxHolds(i.worldBounds, exact, 1e-4));
            entities.insert(i.entity);
        }
        EXPECT_EQ(c->prototypes.size(), entities.size());
        // The windows are 150 wide with a corner anywhere within 600 of the origin, so they can
        // fall on crowded parts as well as on empty ones.
        for (int w = 0; w < 10; ++w) {
            const double x = coord(rng) * 3, y = coord(rng) * 3;
            test::expectWindowWalkMatchesBruteForce(*c, {x, y, x + 150, y + 150});
        }
    }
}

}  // namespace
}  // namespace ov::compute
