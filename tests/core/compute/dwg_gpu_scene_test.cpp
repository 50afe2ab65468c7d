#include "core/compute/dwg_gpu_scene.h"

#include "core/document/dwg_scene_seed.h"
#include "dwg_scene_fixture.h"
#include "dwg_scene_packing.h"
#include "scene_build_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>

namespace ov::compute {
namespace {

using test::expectSoundFullCache;
using test::expectWindowWalkMatchesBruteForce;

// At most 2,000,000 primitives and 512 MiB, enough that a test passing this policy never falls
// back to Streamed because of its size.
constexpr DwgGpuScenePolicy kRoomy{2000000, 512ull << 20};

// Lane 1 is the lane that TestDrawing counts as a leaf and emits as a seed; a primitive on another
// lane stays out of the scene.
DwgCachedPrimitive line(Vec2 a, Vec2 b) {
    DwgCachedPrimitive p;
    p.kind = 0;
    p.lane = 1;
    p.p0 = a;
    p.p1 = b;
    return p;
}

// Whether the curve is closed follows from the sweep: the default 0 to 2π gives a closed circle,
// while 0.5 to 1.0 gives an open arc.
DwgCachedPrimitive circle(Vec2 c, double r, double start = 0, double end = 2 * std::numbers::pi) {
    DwgCachedPrimitive p;
    p.kind = 3;
    p.lane = 1;
    p.p0 = c;
    p.radius = r;
    p.startAngle = start;
    p.endAngle = end;
    p.closed = end - start >= 2 * std::numbers::pi;
    return p;
}

// An empty point list is allowed and gives a primitive without a box, which the tests use as a
// seed that is counted but not drawn.
DwgCachedPrimitive polyline(std::vector<Vec2> points, bool closed = false) {
    DwgCachedPrimitive p;
    p.kind = 2;
    p.lane = 1;
    p.points = std::move(points);
    p.closed = closed;
    return p;
}

// The order is origin, image of the x axis, image of the y axis; the rotations in randomPlacement
// fill the same three slots.
AffineFunction2D translation(double x, double y) { return {{x, y}, {1, 0}, {0, 1}}; }

// What the tests need of a seed, held by value, because the view passed to a visitor points into a
// clip stack that changes as the walk goes on.
struct Seed {
    PrototypeKey key;
    AffineFunction2D transform;
    std::uint64_t semanticId, instanceKey;
    // False when the primitive has no box; such a seed counts as a source primitive but must not
    // become an instance.
    bool drawable;
};

// A staged drawing in miniature: entities are either primitive lists or array references to a definition
// (a list of entity indexes). Seeds come from a walk in the store's order; the leaf count comes from
// arithmetic over the same records, as the store's figures do.
class TestDrawing final : public DwgGpuSceneSeedSource {
public:
    struct Entity {
        std::vector<DwgCachedPrimitive> primitives;  // a drawable entity
        int definition = -1;                         // a reference when not negative
        AffineFunction2D placement;
        std::uint32_t columns = 1, rows = 1;
        Vec2 step;
        ClipRegion clip;
    };

    // The returned index doubles as the entity's identity in seeds and prototype keys, so entities
    // are only appended, never reordered.
    std::size_t add(Entity e) {
        entities.push_back(std::move(e));
        return entities.size() - 1;
    }
    // Appends the entity as a member of the definition, creating definitions up to it.
    std::size_t addMember(std::size_t definition, Entity e) {
        if (definitions.size() <= definition) definitions.resize(definition + 1);
        definitions[definition].push_back(add(std::move(e)));
        return definitions[definition].back();
    }
    std::size_t addRoot(Entity e) {
        roots.push_back(add(std::move(e)));
        return roots.back();
    }

    // Without set bounds the extents come from a full seed walk. The reported leaf count is
    // applied last and replaces the computed one, so a test can claim a huge drawing while holding
    // a single line.
    DwgGpuSceneSeedStats gpuSceneSeedStats() const override {
        DwgGpuSceneSeedStats stats;
        for (const std::size_t r : roots) stats.gpuLeaves += leaves(r);
        stats.bounds = bounds.empty() ? extentsBySeeds() : bounds;
        if (reportedLeaves) stats.gpuLeaves = *reportedLeaves;
        return stats;
    }

    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const override {
        // Counted before the visitor is checked, so even a call with an empty visitor shows up as
        // a visit.
        ++visits;
        if (!visitor) return;
        // One stack serves the whole walk. Each array cell pushes its clip, if it has one, and
        // removes it again, so siblings never see each other's regions.
        std::vector<ClipStackEntry> clips;
        for (const std::size_t r : roots) {
            const Entity& e = entities[r];
            // A root that holds primitives is emitted untransformed with instance key 0; cells of
            // an array get their keys in insert.
            if (e.definition < 0)
                emit(r, AffineFunction2D{}, 0, clips, visitor);
            else
                insert(r, AffineFunction2D{}, 0, clips, visitor);
        }
    }

    std::vector<Seed> seedsOf() const;

    std::vector<Entity> entities;
    std::vector<std::vector<std::size_t>> definitions;
    std::vector<std::size_t> roots;
    Aabb2 bounds;  // reported extents; the seeds' extents when empty
    std::optional<std::uint64_t> reportedLeaves;
    // Mutable because the visiting method is const. It tells a build that walked the store from
    // one that decided on the statistics alone.
    mutable int visits = 0;

private:
    // Counts without walking the cells: the members' leaves are summed once and multiplied by the
    // cell count, so 3 primitives in a 40 by 25 array give 3 × 40 × 25 = 3000. Primitives without
    // a box are included. The recursion ends only if no definition reaches itself.
    std::uint64_t leaves(std::size_t i) const {
        const Entity& e = entities[i];
        if (e.definition < 0)
            return static_cast<std::uint64_t>(
                std::count_if(e.primitives.begin(), e.primitives.end(), [](const auto& p) { return p.lane == 1; }));
        std::uint64_t inner = 0;
        for (const std::size_t m : definitions[e.definition]) inner += leaves(m);
        // The product starts from a 64-bit value, so columns times rows is not first worked out in
        // 32 bits.
        return inner * e.columns * e.rows;
    }

    void emit(std::size_t i, const AffineFunction2D& t, std::uint64_t key, const std::vector<ClipStackEntry>& clips,
              const DwgGpuSceneSeedVisitor& visitor) const {
        const Entity& e = entities[i];
        for (std::size_t k = 0; k < e.primitives.size(); ++k) {
            // A skipped primitive still uses up its index k, so the keys of those after it do not
            // depend on lanes.
            if (e.primitives[k].lane != 1) continue;
            // The top bit is set on the semantic id and the index is raised by one, so entity 0
            // gets a non-zero id too. The clip pointer is good only during the call, since the
            // stack may move or shrink afterwards.
            visitor({&e.primitives[k], t, (i + 1) | (1ull << 63), i, key, k, clips.empty() ? nullptr : clips.data(),
                     clips.size()});
        }
    }

    // Walks rows, then columns, then members, going down into nested references. This order
    // matters: the cache's instances are compared with the seeds position by position.
    void insert(std::size_t i, const AffineFunction2D& parent, std::uint64_t parentKey,
                std::vector<ClipStackEntry>& clips, const DwgGpuSceneSeedVisitor& visitor) const {
        const Entity& e = entities[i];
        for (std::uint32_t r = 0; r < e.rows; ++r) {
            for (std::uint32_t c = 0; c < e.columns; ++c) {
                // The cell offset is the innermost factor, so the array's steps are turned and
                // scaled together with its placement.
                const AffineFunction2D world =
                    compose(parent, compose(e.placement, translation(c * e.step.x, r * e.step.y)));
                // Mixes the parent's key, the entity index and the cell into one path key. For
                // parent key 0, entity 1, column 2, row 3 it is (1 × 1009 + 2) × 1013 + 4 =
                // 1024147. The final + 1 keeps the very first cell of entity 0 away from key 0,
                // which roots without a reference use.
                const std::uint64_t key = ((parentKey * 1000003 + i) * 1009 + c) * 1013 + r + 1;
                const std::size_t before = clips.size();
                // Pushed per cell, not per array, because the region's transform and key differ
                // from cell to cell. The entry points at the entity's own clip, so the entities
                // must not be changed during a walk.
                if (e.clip.state == 1 && e.clip.points.size() > 2) clips.push_back({&e.clip, world, key});
                for (const std::size_t m : definitions[e.definition]) {
                    if (entities[m].definition < 0)
                        emit(m, world, key, clips, visitor);
                    else
                        insert(m, world, key, clips, visitor);
                }
                // Drops what this cell pushed. Without it the next cell would also be clipped by
                // its neighbour's region.
                clips.resize(before);
            }
        }
    }

    Aabb2 extentsBySeeds() const {
        Aabb2 box;
        visitGpuSceneSeeds([&](const DwgGpuSceneSeedView& s) {
            box.expand(test::transformedBox(primitiveBounds(*s.primitive), s.transform));
        });
        // Takes back the visit just counted, so that asking for statistics does not look like a
        // build reading the store.
        --visits;
        return box;
    }
};

// Lists all seeds in visiting order, boxless ones included, and marks those that should turn into
// instances.
std::vector<Seed> TestDrawing::seedsOf() const {
    std::vector<Seed> out;
    visitGpuSceneSeeds([&](const DwgGpuSceneSeedView& s) {
        out.push_back({{s.entityIndex, s.primitiveIndex},
                       s.transform,
                       s.semanticId,
                       s.instanceKey,
                       !primitiveBounds(*s.primitive).empty()});
    });
    // The comparison walk must not count either, or the tests that expect exactly one visit would
    // depend on when this is called.
    --visits;
    return out;
}

ClipRegion square(double x0, double y0, double size, bool inverted = false) {
    // Corners run counter-clockwise from the lower left one for a positive size.
    const std::vector<Vec2> pts{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    return normalizeClipRegion(true, inverted, pts, 1);
}

// Random drawings of nested, rotated, scaled and clipped arrays; definition d only references definitions
// above d, so the nesting ends.
TestDrawing randomDrawing(std::mt19937& rng) {
    // Draws come from the caller's generator, so each round continues the sequence and gives
    // another drawing.
    std::uniform_real_distribution<double> coord(-500, 500), unit(0, 1), angle(0, 2 * std::numbers::pi);
    std::uniform_int_distribution<int> few(1, 4);
    TestDrawing d;
    const int defs = 4;
    d.definitions.resize(defs);
    const auto randomPrimitive = [&]() {
        switch (few(rng)) {
            case 1: return line({coord(rng), coord(rng)}, {coord(rng), coord(rng)});
            // The end angle is a second random angle plus 7, so the sweep lies between about 0.7
            // and 13.3 radians and both open arcs and closed circles occur.
            case 2: return circle({coord(rng), coord(rng)}, 1 + unit(rng) * 50, angle(rng), angle(rng) + 7);
            case 3: {
                // Kind 1 uses the line helper with only its first point random; the second stays
                // at its default.
                DwgCachedPrimitive p = line({coord(rng), coord(rng)}, {});
                p.kind = 1;
                return p;
            }
            default: {
                std::vector<Vec2> pts;
                // The loop runs down to and including 0, so 1 to 4 gives 2 to 5 points.
                for (int k = few(rng); k >= 0; --k) pts.push_back({coord(rng), coord(rng)});
                return polyline(pts, unit(rng) < 0.5);
            }
        }
    };
    // A rotation with one scale between 0.2 and 2.2 for both axes, so nested placements never
    // shear or mirror.
    const auto randomPlacement = [&]() {
        const double a = angle(rng);
        const double s = 0.2 + unit(rng) * 2;
        return AffineFunction2D{
            {coord(rng), coord(rng)}, {std::cos(a) * s, std::sin(a) * s}, {-std::sin(a) * s, std::cos(a) * s}};
    };
    for (int def = defs - 1; def >= 0; --def) {
        for (int m = few(rng); m > 0; --m) {
            TestDrawing::Entity e;
            if (def + 1 < defs && unit(rng) < 0.4) {
                // Picks among the later definitions only. For def = 1 of 4 the result is 2 or 3;
                // the last definition has none after it and therefore holds primitives only.
                e.definition = def + 1 + static_cast<int>(unit(rng) * (defs - def - 1));
                e.placement = randomPlacement();
                e.columns = static_cast<std::uint32_t>(few(rng));
                e.rows = static_cast<std::uint32_t>(few(rng));
                e.step = {coord(rng) * 0.1, coord(rng) * 0.1};
                if (unit(rng) < 0.3) e.clip = square(coord(rng), coord(rng), 300, unit(rng) < 0.3);
            } else {
                for (int k = few(rng); k > 0; --k) e.primitives.push_back(randomPrimitive());
                if (unit(rng) < 0.2) e.primitives.push_back(polyline({}));  // no box: skipped
                // The last primitive is either the empty polyline just added or a random one; the
                // list cannot be empty here because the loop above adds at least one.
                if (unit(rng) < 0.2) e.primitives.back().lane = 0;          // CPU lane: no seed
            }
            d.addMember(def, std::move(e));
        }
    }
    for (int r = few(rng) + 2; r > 0; --r) {
        TestDrawing::Entity e;
        if (unit(rng) < 0.6) {
            e.definition = static_cast<int>(unit(rng) * defs);
            e.placement = randomPlacement();
            // Root arrays are larger than nested ones, 3 to 12 columns by 2 to 8 rows, so
            // prototypes are shared by many instances.
            e.columns = static_cast<std::uint32_t>(few(rng) * 3);
            e.rows = static_cast<std::uint32_t>(few(rng) * 2);
            e.step = {coord(rng), coord(rng)};
            if (unit(rng) < 0.3) e.clip = square(coord(rng), coord(rng), 600);
        } else {
            e.primitives = {randomPrimitive(), randomPrimitive()};
        }
        d.addRoot(std::move(e));
    }
    return d;
}

TEST(DwgGpuScene, RandomDrawingsMatchBruteForce) {
    // The fixed seed gives the generator the same sequence on each run, and the traced round
    // number tells which drawing failed.
    std::mt19937 rng(67);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const TestDrawing drawing = randomDrawing(rng);
        // No accelerator is registered, so the build runs on the CPU, which the last checks of the
        // round rely on.
        ComputeScheduler scheduler(PerformanceMode::AUTO);
        const auto cache = DwgGpuSceneCache::build(drawing, scheduler, kRoomy);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(drawing.visits, 1);
        // Source primitives count each GPU-lane leaf, also those without a box. That is why the
        // seed list is compared in full first and only then reduced to the drawable ones.
        EXPECT_EQ(cache->sourcePrimitives, drawing.gpuSceneSeedStats().gpuLeaves);
        expectSoundFullCache(*cache);

        // The instances are exactly the drawable seeds, in visiting order; one prototype per distinct key.
        std::vector<Seed> seeds = drawing.seedsOf();
        EXPECT_EQ(seeds.size(), cache->sourcePrimitives);
        std::erase_if(seeds, [](const Seed& s) { return !s.drawable; });
        ASSERT_EQ(cache->instances.size(), seeds.size());
        // Gathers the distinct keys among drawable seeds only; a primitive that is never drawn
        // must not leave a prototype behind.
        std::set<std::pair<std::uint64_t, std::uint64_t>> keys;
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            const DwgGpuSceneInstance& inst = cache->instances[k];
            const DwgGpuScenePrototype& proto = cache->prototypes[inst.prototype];
            EXPECT_EQ(proto.key, seeds[k].key);
            EXPECT_EQ(inst.transform, seeds[k].transform);
            EXPECT_EQ(inst.semanticId, seeds[k].semanticId);
            EXPECT_EQ(inst.entity, seeds[k].key.entity);
            EXPECT_EQ(inst.pathHash, seeds[k].instanceKey);
            EXPECT_EQ(inst.ownerInstance, 0u);
            keys.insert({seeds[k].key.entity, seeds[k].key.primitive});
        }
        EXPECT_EQ(cache->prototypes.size(), keys.size());

        std::uniform_real_distribution<double> coord(-3000, 3000), size(0, 800);
        for (int w = 0; w < 20; ++w) {
            const double x = coord(rng), y = coord(rng);
            expectWindowWalkMatchesBruteForce(*cache, {x, y, x + size(rng), y + size(rng)});
        }
        // Lattice queries decode back to the point, inside the domain and far outside it.
        const ManifoldProjection2D projection(cache->domain);
        // The far point lies well outside the domain and the cache origin is the point that maps
        // to the middle of the lattice.
        for (const Vec2 p : {Vec2{coord(rng), coord(rng)}, Vec2{1e6, -2e6}, cache->origin}) {
            const DwgSceneLatticePoint q = cache->topologyPoint(p);
            // The 64-bit cell is rebuilt from its two 32-bit halves. The lattice works relative to
            // the cache origin, so the origin is added back to get drawing coordinates.
            const Vec2 back = projection.inverseProject({(std::uint64_t{q.cellHigh} << 32) | q.cellLow, {q.dx, q.dy}}) +
                              cache->origin;
            // The tolerance grows with the coordinate: about 1e-6 near zero, but about 1 at x =
            // 1e6.
            EXPECT_NEAR(back.x, p.x, 1e-6 * (1 + std::abs(p.x)));
            EXPECT_NEAR(back.y, p.y, 1e-6 * (1 + std::abs(p.y)));
            // The view reaches 3 and 1 units to either side of p, so p must come back as its
            // centre and 3 and 1 as its half sizes.
            const DwgSceneViewportRequest v = cache->viewportRequest({p.x - 3, p.y - 1, p.x + 3, p.y + 1});
            const Vec2 centre = projection.inverseProject({(std::uint64_t{v.centreCellHigh} << 32) | v.centreCellLow,
                                                           {v.centreDx, v.centreDy}}) +
                                cache->origin;
            EXPECT_NEAR(centre.x, p.x, 1e-6 * (1 + std::abs(p.x)));
            EXPECT_NEAR(centre.y, p.y, 1e-6 * (1 + std::abs(p.y)));
            EXPECT_FLOAT_EQ(v.halfWidth, 3.0f);
            EXPECT_FLOAT_EQ(v.halfHeight, 1.0f);
        }
        EXPECT_FALSE(cache->queueViewportCull({-10, -10, 10, 10}));  // the CPU back end keeps nothing resident
        EXPECT_EQ(cache->residentScene, nullptr);
        EXPECT_FALSE(cache->gpuCompiled);
    }
}

// The single entity has index 0, which callers use when they copy it into another drawing.
TestDrawing oneRoot(std::vector<DwgCachedPrimitive> primitives) {
    TestDrawing d;
    TestDrawing::Entity e;
    e.primitives = std::move(primitives);
    d.addRoot(std::move(e));
    return d;
}

// The scheduler ends with this call while the returned cache lives on, so the checks that follow
// read only what the cache itself holds.
std::shared_ptr<DwgGpuSceneCache> buildOf(const TestDrawing& d, DwgGpuScenePolicy policy = kRoomy) {
    ComputeScheduler scheduler(PerformanceMode::AUTO);
    return DwgGpuSceneCache::build(d, scheduler, policy);
}

// Used for each outcome other than Full: a scene that was not built must give back its memory as
// well as report no contents.
void expectNothingKept(const DwgGpuSceneCache& c) {
    EXPECT_TRUE(c.prototypes.empty());
    EXPECT_EQ(c.instances.capacity(), 0u);  // not even the room reserved for the leaves
    EXPECT_TRUE(c.bvhNodes.empty());
    EXPECT_EQ(c.prototypeCount + c.instanceCount + c.bvhNodeCount + c.packedPointCount + c.hostBytes, 0u);
}

TEST(DwgGpuScene, NewCacheAndRecordConstants) {
    const DwgGpuSceneCache fresh;
    EXPECT_EQ(fresh.mode, DwgGpuSceneMode::Disabled);
    EXPECT_TRUE(fresh.domain.empty());
    expectNothingKept(fresh);
    EXPECT_EQ(fresh.sourcePrimitives + fresh.deviceBytes + fresh.geometryRevision + fresh.blockSerial, 0u);
    // Before a lattice exists, points and views map to all-zero records, and a cull request is
    // refused.
    const DwgSceneLatticePoint zero = fresh.topologyPoint({3, 4});
    EXPECT_EQ(zero.cellLow + zero.cellHigh, 0u);
    EXPECT_EQ(zero.dx, 0.0f);
    EXPECT_EQ(fresh.viewportRequest({0, 0, 10, 4}).halfWidth, 0.0f);
    EXPECT_FALSE(fresh.queueViewportCull({0, 0, 10, 4}));

    // Pins the hash values bit for bit. Keys {1, 2} and {2, 1} must differ, so entity and
    // primitive cannot be swapped unnoticed.
    EXPECT_EQ(PrototypeKeyHash{}({0, 0}), 0xcd94bf3ecef65c4full);
    EXPECT_EQ(PrototypeKeyHash{}({1, 2}), 0xcd94bf3ecef65c8aull);
    EXPECT_EQ(PrototypeKeyHash{}({2, 1}), 0xcd94bf3ecef65cccull);
    // The value is (2^23 − 1) × 2^24 + 2^24 − 1 = 2^47 − 1, so the low word is full and the high
    // word holds the remaining 15 bits, 0x7FFF.
    const std::uint64_t top = 8388607ull * 16777216ull + 16777215ull;
    EXPECT_EQ(static_cast<std::uint32_t>(top), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(top >> 32), 0x7FFFu);
    EXPECT_STREQ(dwgGpuSceneModeName(DwgGpuSceneMode::Full), "full");
    EXPECT_STREQ(dwgGpuSceneModeName(DwgGpuSceneMode::Streamed), "streamed");
    EXPECT_STREQ(dwgGpuSceneModeName(DwgGpuSceneMode::Disabled), "disabled");
    EXPECT_EQ(dwgGpuSceneBackendLabel(fresh), "CPU/fallback");

    struct Budget {
        std::uint64_t governor, resident;
    };
    // The three pairs fit half of the governor's budget held between 64 MiB and 512 MiB: 0 is
    // raised to 64, 200 gives 100, and 4 GiB is cut to 512.
    for (const Budget b :
         {Budget{0, 64ull << 20}, Budget{200ull << 20, 100ull << 20}, Budget{4ull << 30, 512ull << 20}}) {
        EXPECT_EQ(dwgImportScenePolicy(b.governor).maxResidentBytes, b.resident);
        EXPECT_EQ(dwgImportScenePolicy(b.governor).maxPrimitives, 2000000u);
    }
}

TEST(DwgGpuScene, OneHorizontalLine) {
    const auto c = buildOf(oneRoot({line({0, 0}, {10, 0})}));
    expectSoundFullCache(*c);
    // The origin is the middle of the extents, and the domain is expressed relative to it, hence
    // −5 to 5 instead of 0 to 10.
    EXPECT_EQ(c->origin, (Vec2{5, 0}));
    // The width of 10 is padded on each side by one part in 16777215, so the end points fall
    // strictly inside the domain.
    EXPECT_DOUBLE_EQ(c->domain.minX, -5 - 10.0 / 16777215);
    EXPECT_DOUBLE_EQ(c->domain.maxX, 5 + 10.0 / 16777215);
    // A flat drawing has no height, so the domain is given a height of 1 around the line; a zero
    // height would leave no cells to divide it into.
    EXPECT_DOUBLE_EQ(c->domain.minY, -0.5);
    EXPECT_DOUBLE_EQ(c->domain.maxY, 0.5);
    ASSERT_EQ(c->prototypes.size(), 1u);
    EXPECT_EQ(c->prototypes[0].anchor, (Vec2{5, 0}));
    EXPECT_EQ(c->packedPointCount, 2u);
    EXPECT_EQ(c->instanceCount, 1u);
    EXPECT_EQ(c->bvhNodeCount, 1u);
    EXPECT_GT(c->hostBytes, sizeof(DwgGpuScenePrototype));
    EXPECT_EQ(c->sourcePrimitives, 1u);
    // The measured box is the line's own box (f32 exact here).
    EXPECT_NEAR(c->instances[0].worldBounds.minX, 0, 1e-6);
    EXPECT_NEAR(c->instances[0].worldBounds.maxX, 10, 1e-6);
}

TEST(DwgGpuScene, BudgetsAndEmptyStores) {
    // No GPU-lane leaf: Disabled, and the store is never visited.
    TestDrawing none = oneRoot({});
    auto c = buildOf(none);
    EXPECT_EQ(c->mode, DwgGpuSceneMode::Disabled);
    EXPECT_EQ(c->sourcePrimitives, 0u);
    EXPECT_EQ(none.visits, 0);

    struct Case {
        std::uint64_t leaves, maxPrimitives, maxBytes;
        DwgGpuSceneMode mode;
    };
    // In order: one leaf over the primitive limit, 1000 × 240 = 240000 bytes against 239999, a
    // limit of zero, and a count whose byte product overflows. In that last case (2^62 − 1) × 240
    // would wrap to 2^64 − 240, which is below the limit, yet the answer must still be Streamed.
    for (const Case k :
         {Case{2000001, 2000000, 512ull << 20, DwgGpuSceneMode::Streamed},
          Case{1000, 2000000, 239999, DwgGpuSceneMode::Streamed}, Case{1, 0, 512ull << 20, DwgGpuSceneMode::Streamed},
          Case{~0ull >> 2, ~0ull, ~0ull, DwgGpuSceneMode::Streamed}}) {
        TestDrawing d = oneRoot({line({0, 0}, {1, 1})});
        d.reportedLeaves = k.leaves;
        c = buildOf(d, {k.maxPrimitives, k.maxBytes});
        EXPECT_EQ(c->mode, k.mode) << k.leaves;
        EXPECT_EQ(c->sourcePrimitives, k.leaves);
        EXPECT_EQ(d.visits, 0);  // decided from the statistics alone
        expectNothingKept(*c);
    }
    // 240 bytes per leaf fit exactly; the packed estimate (132 + 16 × 2 + 96 = 260) does not.
    TestDrawing one = oneRoot({line({0, 0}, {1, 1})});
    // One leaf at 240 bytes passes the first check against 259, so the store is walked once; only
    // the packed size of 260 then exceeds the limit. With 260 allowed the scene is built, so the
    // limit is inclusive.
    EXPECT_EQ(buildOf(one, {10, 259})->mode, DwgGpuSceneMode::Streamed);
    EXPECT_EQ(one.visits, 1);
    EXPECT_EQ(buildOf(one, {10, 260})->mode, DwgGpuSceneMode::Full);
}

TEST(DwgGpuScene, PrimitiveBoxesAndSkippedSeeds) {
    DwgCachedPrimitive text;
    text.kind = 4;
    text.lane = 1;
    DwgCachedPrimitive fill;
    fill.kind = 5;
    fill.lane = 1;
    fill.loops = {{{0, 0}, {1, 0}, {1, 1}}};
    // Five seeds, of which only the full circle and the arc have a box. They share centre and
    // radius but are separate primitives, so they stay two prototypes.
    const auto c = buildOf(oneRoot({circle({1, 1}, 2), polyline({}), text, fill, circle({1, 1}, 2, 0.5, 1.0)}));
    expectSoundFullCache(*c);  // the boxless seeds are skipped, the mode stays Full
    ASSERT_EQ(c->prototypes.size(), 2u);
    EXPECT_EQ(c->instances.size(), 2u);
    for (const DwgGpuScenePrototype& p : c->prototypes) {
        // Centre 1 and radius 2 give −1 to 3 on both axes.
        EXPECT_EQ(p.localBounds, (Aabb2{-1, -1, 3, 3}));  // an arc packs its whole circle's box
        EXPECT_EQ(p.anchor, (Vec2{1, 1}));
    }
    // Circles and arcs are described by centre and radius, so they add nothing to the packed
    // points.
    EXPECT_EQ(c->packedPointCount, 0u);
}

TEST(DwgGpuScene, BlockReferencedManyTimesSharesPrototypes) {
    TestDrawing d;
    TestDrawing::Entity member;
    member.primitives = {line({0, 0}, {1, 0}), circle({0, 0}, 0.5), polyline({{0, 0}, {1, 1}, {2, 0}})};
    d.addMember(0, member);
    TestDrawing::Entity array;
    array.definition = 0;
    array.columns = 40;
    array.rows = 25;
    array.step = {3, 3};
    d.addRoot(array);
    const auto c = buildOf(d);
    expectSoundFullCache(*c);
    EXPECT_EQ(c->prototypeCount, 3u);
    EXPECT_EQ(c->instanceCount, 3000u);
    // Two points for the line, none for the circle and three for the polyline, stored once however
    // often the block is placed.
    EXPECT_EQ(c->packedPointCount, 5u);
    std::set<std::uint64_t> paths;
    for (const DwgGpuSceneInstance& i : c->instances) paths.insert(i.pathHash);
    // The path key belongs to the array cell, not to the primitive: 40 × 25 cells give 1000 keys,
    // each shared by three instances.
    EXPECT_EQ(paths.size(), 1000u);
}

TEST(DwgGpuScene, ClipStacksArePackedOnceAndNineRegionsDisable) {
    TestDrawing d;
    TestDrawing::Entity member;
    member.primitives = {line({0, 0}, {1, 1})};
    // Adding to definition 1 first also creates definition 0, empty until the inner reference is
    // added below.
    d.addMember(1, member);
    TestDrawing::Entity inner;
    inner.definition = 1;
    inner.clip = square(-1, -1, 3);
    d.addMember(0, inner);
    TestDrawing::Entity outer;
    outer.definition = 0;
    // The step stays at its default, so the cells differ in their path keys; each puts the inner
    // clip on top of the outer one.
    outer.columns = 2;
    outer.clip = square(-5, -5, 10, true);
    d.addRoot(outer);
    auto c = buildOf(d);
    expectSoundFullCache(*c);
    EXPECT_EQ(c->instanceCount, 2u);

    // Nine clipped references around one line: more regions than a program holds.
    TestDrawing deep;
    deep.addMember(8, member);
    // Eight nested references plus the clipped root make nine regions around the line.
    for (int level = 7; level >= 0; --level) {
        TestDrawing::Entity ref;
        ref.definition = level + 1;
        ref.clip = square(-10, -10, 20);
        deep.addMember(level, ref);
    }
    TestDrawing::Entity top;
    top.definition = 0;
    top.clip = square(-10, -10, 20);
    deep.addRoot(top);
    // An unclipped line that would pack on its own. It shows that one clip stack that cannot be
    // packed disables the whole scene, while both leaves are still counted as source primitives.
    deep.addRoot(oneRoot({line({5, 5}, {6, 6})}).entities[0]);
    c = buildOf(deep);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mode, DwgGpuSceneMode::Disabled);
    EXPECT_EQ(c->sourcePrimitives, 2u);
    expectNothingKept(*c);
}

TEST(DwgGpuScene, ClipProgramPacking) {
    const ManifoldProjection2D projection(Aabb2{-100, -100, 100, 100});
    // A regular polygon of radius 10 around the origin whose first vertex is (10, 0), a fact used
    // in the decoding check below.
    const auto region = [](int vertices, bool inverted) {
        ClipProgramRegion r;
        r.inverted = inverted;
        for (int k = 0; k < vertices; ++k) {
            const double a = 2 * std::numbers::pi * k / vertices;
            r.points.push_back({10 * std::cos(a), 10 * std::sin(a)});
        }
        return r;
    };
    DwgSceneBuildRequest request;
    DwgSceneClipMap map;
    // Filled with ones so that the zeros checked next prove that an empty program overwrites the
    // record.
    DwgSceneClipMeta meta{1, 1, 1, 1};
    EXPECT_TRUE(appendClipProgram(ClipProgram{}, 7, map, request, projection, {0, 0}, meta));
    EXPECT_EQ(meta.firstRegion + meta.regionCount + meta.flags + meta.reserved, 0u);
    EXPECT_TRUE(request.clipRegions.empty());

    ClipProgram two;
    two.regions = {region(4, false), region(5, true)};
    ASSERT_TRUE(appendClipProgram(two, 42, map, request, projection, {1, 1}, meta));
    EXPECT_EQ(meta.firstRegion, 0u);
    EXPECT_EQ(meta.regionCount, 2u);
    EXPECT_EQ(meta.flags, 1u);
    ASSERT_EQ(request.clipRegions.size(), 2u);
    EXPECT_EQ(request.clipRegions[0].firstPoint, 0u);
    EXPECT_EQ(request.clipRegions[0].pointCount, 4u);
    EXPECT_EQ(request.clipRegions[0].flags, 1u);
    // The second region starts right after the four points of the first; inversion shows as the
    // second flag bit, turning 1 into 3.
    EXPECT_EQ(request.clipRegions[1].firstPoint, 4u);
    EXPECT_EQ(request.clipRegions[1].pointCount, 5u);
    EXPECT_EQ(request.clipRegions[1].flags, 3u);
    ASSERT_EQ(request.clipPoints.size(), 9u);
    // Clip points are stored relative to the scene origin.
    const DwgSceneLatticePoint& q = request.clipPoints[0];
    const Vec2 back = projection.inverseProject({(std::uint64_t{q.cellHigh} << 32) | q.cellLow, {q.dx, q.dy}});
    // The first vertex (10, 0) minus the origin (1, 1).
    EXPECT_NEAR(back.x, 9, 1e-6);
    EXPECT_NEAR(back.y, -1, 1e-6);

    // The same key shares the packed regions.
    DwgSceneClipMeta again;
    ASSERT_TRUE(appendClipProgram(two, 42, map, request, projection, {1, 1}, again));
    EXPECT_EQ(again.firstRegion, meta.firstRegion);
    EXPECT_EQ(again.regionCount, 2u);
    EXPECT_EQ(request.clipPoints.size(), 9u);

    struct Case {
        int vertices;
        bool ok;
    };
    // A region needs at least 3 and at most 4096 vertices. A refused program must not enter the
    // map, or a later request with the same key would find regions that were never accepted.
    for (const Case k : {Case{4096, true}, Case{4097, false}, Case{3, true}, Case{2, false}}) {
        ClipProgram one;
        one.regions = {region(k.vertices, false)};
        DwgSceneBuildRequest r;
        DwgSceneClipMap m;
        EXPECT_EQ(appendClipProgram(one, 1, m, r, projection, {0, 0}, meta), k.ok) << k.vertices;
        EXPECT_EQ(m.size(), k.ok ? 1u : 0u);
    }
    ClipProgram over;
    // A program marked incomplete is refused even though it lists no regions; it must not pass for
    // the empty, unclipped one.
    over.complete = false;
    EXPECT_FALSE(appendClipProgram(over, 3, map, request, projection, {0, 0}, meta));
    ClipProgram nine;
    nine.regions.assign(9, region(3, false));
    EXPECT_FALSE(appendClipProgram(nine, 4, map, request, projection, {0, 0}, meta));
}

// Instance k gets the unit box starting at x = k, so the union of n boxes runs from 0 to n and
// shows at once if the root missed one.
std::vector<DwgGpuSceneInstance> instancesWithCodes(std::vector<std::uint32_t> codes) {
    std::vector<DwgGpuSceneInstance> out;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        DwgGpuSceneInstance i;
        i.mortonCode = codes[k];
        const double x = static_cast<double>(k);
        i.worldBounds = {x, 0, x + 1, 1};
        out.push_back(i);
    }
    return out;
}

TEST(DwgGpuScene, HierarchyLayouts) {
    struct Node {
        std::uint32_t left, right, instance;
    };
    constexpr std::uint32_t N = kBvhNone;
    struct Case {
        std::vector<std::uint32_t> codes;
        std::vector<std::uint32_t> order;
        std::vector<Node> nodes;
    };
    // Each case lists codes, expected order and nodes. For codes 7, 7, 1 instance 2 sorts first;
    // the root then splits the 1 from the two 7s, giving leaf node 1 on the left and inner node 2
    // with leaves 3 and 4 on the right.
    const std::vector<Case> cases{
        {{}, {}, {}},
        {{9}, {0}, {{N, N, 0}}},
        {{5, 2}, {1, 0}, {{1, 2, N}, {N, N, 1}, {N, N, 0}}},
        {{7, 7, 1}, {2, 0, 1}, {{1, 2, N}, {N, N, 2}, {3, 4, N}, {N, N, 0}, {N, N, 1}}},
    };
    for (const Case& k : cases) {
        DwgGpuSceneCache cache;
        cache.instances = instancesWithCodes(k.codes);
        buildSceneOrder(cache);
        EXPECT_EQ(cache.instanceOrder, k.order);
        ASSERT_EQ(cache.bvhNodes.size(), k.nodes.size());
        for (std::size_t i = 0; i < k.nodes.size(); ++i) {
            EXPECT_EQ(cache.bvhNodes[i].left, k.nodes[i].left) << i;
            EXPECT_EQ(cache.bvhNodes[i].right, k.nodes[i].right) << i;
            EXPECT_EQ(cache.bvhNodes[i].instance, k.nodes[i].instance) << i;
        }
        if (!k.nodes.empty()) {
            EXPECT_EQ(cache.bvhNodes[0].bounds, (Aabb2{0, 0, static_cast<double>(k.codes.size()), 1}));
        }
    }
    // Equal codes keep ascending instance order; an invalid leaf box stays and its parent ignores it.
    DwgGpuSceneCache cache;
    cache.instances = instancesWithCodes({3, 3, 3, 3});
    // An empty box for instance 1. Nodes are laid out depth first, so node 1 covers instances 0
    // and 1 and node 3 is the leaf of instance 1; the parent's box must then equal instance 0's
    // alone.
    cache.instances[1].worldBounds = Aabb2{};
    buildSceneOrder(cache);
    EXPECT_EQ(cache.instanceOrder, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(cache.bvhNodes[3].bounds.empty());
    EXPECT_EQ(cache.bvhNodes[1].bounds, (Aabb2{0, 0, 1, 1}));
}

TEST(DwgGpuScene, InconsistentRequestOrBackendDisables) {
    // A request whose clip list misses an instance: everything is dropped and the scene reports Disabled,
    // not a Full scene with nothing in it.
    DwgGpuSceneCache cache;
    {
        // The session writes into the cache it was given; the checks come after this scope, when
        // the session is gone.
        SceneBuildSession session(cache, 1);
        ASSERT_TRUE(session.setUpLattice({0, 0, 10, 10}));
        ASSERT_TRUE(session.addPrototype({0, 0}, line({0, 0}, {1, 1}), {0, 0, 1, 1}));
        // Adds the instance without a matching clip record, so the lists differ in length when the
        // session finishes.
        session.addInstance(0, {}, 1, 0, 0, 0);
        ComputeScheduler scheduler(PerformanceMode::AUTO);
        session.finish(scheduler, kRoomy);
    }
    EXPECT_EQ(cache.mode, DwgGpuSceneMode::Disabled);
    expectNothingKept(cache);

    // A placement the back end cannot measure (infinite scale): its result falls short, so Disabled.
    TestDrawing d;
    TestDrawing::Entity member;
    member.primitives = {line({0, 0}, {1, 1})};
    d.addMember(0, member);
    TestDrawing::Entity huge;
    huge.definition = 0;
    // 1e300 is finite as a double but far beyond the largest float, about 3.4e38.
    huge.placement = {{0, 0}, {1e300, 0}, {0, 1e300}};
    d.addRoot(huge);
    // Set by hand so that the lattice can be set up and the failure comes from measuring the
    // instance, not from the extents.
    d.bounds = {0, 0, 1, 1};
    const auto c = buildOf(d);
    EXPECT_EQ(c->mode, DwgGpuSceneMode::Disabled);
    expectNothingKept(*c);
    // A drawing whose extents are not a box gives no lattice.
    TestDrawing flat = oneRoot({line({0, 0}, {1, 1})});
    flat.bounds = {0, 0, std::numeric_limits<double>::infinity(), 1};
    EXPECT_EQ(buildOf(flat)->mode, DwgGpuSceneMode::Disabled);
}

// A device back end that keeps the scene resident, measuring as the CPU does.
class ResidentBackend final : public IComputeAccelerator {
public:
    // Accepts views less than 1000 units wide and records what reaches it, so a test can tell a
    // refused view from a queued one.
    struct Scene final : IDwgResidentScene {
        bool accepts(const Aabb2& view) override { return view.maxX - view.minX < 1000; }
        std::uint64_t deviceBytes() override { return 4096; }
        const char* label() override { return "test device"; }
        bool queueCull(const DwgSceneViewportRequest& r) override {
            last = r;
            ++culls;
            return true;
        }
        DwgSceneViewportRequest last;
        int culls = 0;
    };
    AcceleratorKind kind() const override { return AcceleratorKind::Gpu; }
    const char* name() const override { return "test gpu"; }
    bool available() const override { return true; }
    bool supports(TaskKind task) const override { return task == TaskKind::DwgSceneBuild; }
    bool localGrid(const GridComputeRequest&, GridComputeResult&) override { return false; }
    bool solarBatch(std::span<const SolarComputeSample>, std::vector<SolarComputeResult>&) override { return false; }
    bool dwgSceneBuild(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result) override {
        // Measures first and attaches the resident scene only on success, so a failed build never
        // hands one out.
        if (!measureSceneInstances(request, result)) return false;
        result.residentScene = scene;
        return true;
    }
    // Held by a shared pointer so that the test and the cache look at the same scene and its
    // counters.
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
};

TEST(DwgGpuScene, ViewportQueries) {
    const TestDrawing d = oneRoot({line({0, 0}, {10, 4})});
    const auto cpu = buildOf(d);
    ASSERT_EQ(cpu->origin, (Vec2{5, 2}));
    const DwgSceneViewportRequest r = cpu->viewportRequest({0, 0, 10, 4});
    // The view is centred on the origin, (5, 2), so its centre cell must be the lattice's own
    // origin cell.
    EXPECT_EQ(r.centreCellLow, static_cast<std::uint32_t>(cpu->latticeFrame.originCell));
    EXPECT_EQ(r.centreCellHigh, static_cast<std::uint32_t>(cpu->latticeFrame.originCell >> 32));
    EXPECT_EQ(r.halfWidth, 5.0f);
    EXPECT_EQ(r.halfHeight, 2.0f);
    EXPECT_EQ(r.cellWidth, static_cast<float>(cpu->latticeFrame.cellWidth));
    const double cell = std::max(cpu->latticeFrame.cellWidth, cpu->latticeFrame.cellHeight);
    // The tolerance follows the larger cell side but never drops below 1e-6.
    EXPECT_EQ(r.tolerance, static_cast<float>(std::max(1e-6, 1e-4 * cell)));
    EXPECT_EQ(r.reserved0 + r.reserved1[0] + r.reserved1[1], 0u);
    // A view 20000 units wide needs a larger tolerance than the cell size alone would give.
    EXPECT_GE(cpu->viewportRequest({-10000, 0, 10000, 4}).tolerance, 0.002f);
    // With minX above maxX the view is empty and the whole request stays zero.
    const DwgSceneViewportRequest inverted = cpu->viewportRequest({10, 0, 0, 4});
    EXPECT_EQ(inverted.halfWidth + inverted.halfHeight + inverted.tolerance, 0.0f);
    EXPECT_EQ(inverted.centreCellLow, 0u);
    EXPECT_FALSE(cpu->queueViewportCull({0, 0, 10, 4}));

    // Forty placements of the line: a job large enough for a device in MAX mode.
    TestDrawing many;
    many.addMember(0, d.entities[0]);
    TestDrawing::Entity array;
    array.definition = 0;
    array.columns = 40;
    many.addRoot(array);
    ComputeScheduler scheduler(PerformanceMode::MAX);
    const auto device = std::make_shared<ResidentBackend>();
    // The device must be registered before the build, since the build is what hands it the job and
    // receives the resident scene.
    scheduler.registerAccelerator(device);
    const auto c = DwgGpuSceneCache::build(many, scheduler, kRoomy);
    expectSoundFullCache(*c);
    EXPECT_TRUE(c->gpuCompiled);
    EXPECT_EQ(c->deviceBytes, 4096u);
    ASSERT_NE(c->residentScene, nullptr);
    EXPECT_EQ(dwgGpuSceneBackendLabel(*c), "test device");
    EXPECT_TRUE(c->queueViewportCull({0, 0, 10, 4}));
    EXPECT_EQ(device->scene->last.halfWidth, 5.0f);
    EXPECT_FALSE(c->queueViewportCull({0, 0, 2000, 4}));  // refused by the device
    EXPECT_FALSE(c->queueViewportCull({10, 0, 0, 4}));    // empty view
    // Only the first view was queued; the too-wide one and the empty one never reached the
    // device's queue.
    EXPECT_EQ(device->scene->culls, 1);
    c->residentScene.reset();
    // The cache still knows it was built on a device, so without a resident scene to name it the
    // label becomes the general one.
    EXPECT_EQ(dwgGpuSceneBackendLabel(*c), "GPU");
}

}  // namespace
}  // namespace ov::compute
