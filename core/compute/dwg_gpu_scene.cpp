/*
 * Builds a compiled scene in which each distinct primitive is stored once as a prototype and
 * placed by instances. One builder reads the store's seeds; the other walks the outermost
 * external-reference placements of a document. Both count leaves against the policy, set up the
 * lattice from the overall bounds, then add prototype, instance and clip for each leaf before
 * finish hands over to the scheduler. Whatever happens, the caller gets a cache, and its mode and
 * counts tell how far the build came. The viewport methods then turn world coordinates into
 * lattice points for the resident scene.
 */
#include "core/compute/dwg_gpu_scene.h"

#include "dwg_scene_packing.h"

#include "core/document/dwg_scene_seed.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace ov::compute {

namespace {

// Limits only the space reserved up front; a map that needs more entries still grows.
constexpr std::uint64_t kPrototypeMapReserveCap = 1000000;
constexpr std::uint64_t kMaxClipRegions = 8;
// Also sizes the path_ array of the walk, which has one slot more because depths 0 to 64 are all
// used.
constexpr std::uint32_t kMaxWalkDepth = 64;
constexpr std::uint32_t kMaxOwnerClimb = 256;

bool overBudget(std::uint64_t leaves, const DwgGpuScenePolicy& policy) {
    // budget < n × 240, without the product overflowing for a huge n.
    return leaves > policy.maxPrimitives || policy.maxResidentBytes / kSceneBytesPerLeaf < leaves;
}

}  // namespace

const char* dwgGpuSceneModeName(DwgGpuSceneMode mode) {
    switch (mode) {
        case DwgGpuSceneMode::Full: return "full";
        case DwgGpuSceneMode::Streamed: return "streamed";
        case DwgGpuSceneMode::Disabled: break;
    }
    // Values without a case of their own end here too, so the result is never null.
    return "disabled";
}

DwgGpuScenePolicy dwgImportScenePolicy(std::uint64_t memoryBudgetBytes) {
    // Half the memory budget, held between 64 and 512 MiB: 256 MiB gives 128 MiB, 2 GiB is cut to
    // 512 MiB, and 0 still gives 64 MiB.
    return {2000000, std::clamp<std::uint64_t>(memoryBudgetBytes / 2, 64ull << 20, 512ull << 20)};
}

std::string dwgGpuSceneBackendLabel(const DwgGpuSceneCache& cache) {
    if (cache.residentScene)
        if (const char* label = cache.residentScene->label()) return label;
    return cache.gpuCompiled ? "GPU" : "CPU/fallback";
}

std::shared_ptr<DwgGpuSceneCache> DwgGpuSceneCache::build(const DwgGpuSceneSeedSource& store,
                                                          ComputeScheduler& scheduler, DwgGpuScenePolicy policy) {
    auto cache = std::make_shared<DwgGpuSceneCache>();
    const DwgGpuSceneSeedStats stats = store.gpuSceneSeedStats();
    const std::uint64_t n = stats.gpuLeaves;
    // Set before the early returns, so an empty or streamed cache still reports its leaf count.
    cache->sourcePrimitives = n;
    if (n == 0) return cache;
    // Decided from the statistics alone, before a single seed is visited.
    if (overBudget(n, policy)) {
        cache->mode = DwgGpuSceneMode::Streamed;
        return cache;
    }
    SceneBuildSession session(*cache, n);
    if (!session.setUpLattice(stats.bounds)) return cache;

    std::unordered_map<PrototypeKey, std::uint32_t, PrototypeKeyHash> prototypeOf;
    prototypeOf.max_load_factor(1.0f);
    prototypeOf.reserve(std::min(n, kPrototypeMapReserveCap));
    DwgGpuSceneCache& c = *cache;
    store.visitGpuSceneSeeds([&](const DwgGpuSceneSeedView& seed) {
        // The visit runs to its end, but once the scene is disabled nothing more is kept.
        if (!seed.primitive || c.mode == DwgGpuSceneMode::Disabled) return;
        // Seeds with the same entity and primitive index share a prototype: 3 lines placed 100
        // times make 3 prototypes and 300 instances.
        const PrototypeKey key{seed.entityIndex, seed.primitiveIndex};
        std::uint32_t p = 0;
        if (const auto it = prototypeOf.find(key); it != prototypeOf.end()) {
            p = it->second;
        } else {
            const Aabb2 box = primitiveBounds(*seed.primitive);
            // A primitive without extent is dropped and not entered in the map, so it gets neither
            // prototype nor instance.
            if (box.empty()) return;
            // The number the new prototype will have once it is appended, so it must be read
            // before addPrototype runs.
            p = static_cast<std::uint32_t>(c.prototypes.size());
            prototypeOf.emplace(key, p);
            if (!session.addPrototype(key, *seed.primitive, box)) return;
        }
        // The key enters the map before addPrototype is known to succeed. If that call stored
        // nothing, a later seed with the same key could find a number past the end.
        if (p >= c.prototypes.size()) return;
        session.addInstance(p, seed.transform, seed.semanticId, seed.entityIndex, seed.instanceKey, 0);
        // A null clip pointer means no clips, whatever the count says.
        const ClipProgram program = compileClipProgram(
            std::span<const ClipStackEntry>(seed.clips, seed.clips ? seed.clipCount : 0), kMaxClipRegions);
        // One clip that can't be fully expressed disables the whole scene, rather than leaving an
        // instance with an incomplete clip. The check at the top then skips the remaining seeds.
        if (!program.complete) {
            c.mode = DwgGpuSceneMode::Disabled;
            return;
        }
        session.addClip(program);
    });
    // Runs for a disabled scene as well, since the visit has no other way out.
    session.finish(scheduler, policy);
    return cache;
}

namespace {

struct ExternalReferenceLeaf {
    std::uint64_t entity = 0;
    AffineFunction2D transform;
    // The nearest external-reference placement at or above the instance holding the entity, which
    // need not be that instance itself.
    std::uint64_t owner = 0;
    ClipProgram clip;
    bool clipOk = true;
};

// The leaves of a document's outermost external-reference placements, gathered once per build.
class ExternalReferenceWalk {
public:
    // The walk stops once it holds more leaves than `limit`: a scene that large is not compiled anyway, and
    // nested blocks placed many times over can reach more leaves than memory holds.
    ExternalReferenceWalk(const GeometryStore& store, const BlockManager& blocks, std::uint64_t limit)
        : store_(store), blocks_(blocks), limit_(limit) {}

    bool isExternal(std::uint32_t definition) {
        // Remembers the answer for each definition. The entry starts as false, which is also what
        // a missing definition keeps.
        const auto [it, inserted] = external_.try_emplace(definition, false);
        if (inserted) {
            const BlockDefinition* d = blocks_.definition(definition);
            it->second = d && d->externalReference;
        }
        return it->second;
    }

    // Outermost placements of external references, in the manager's instance order.
    std::vector<std::uint64_t> roots() {
        std::vector<std::uint64_t> out;
        out.reserve(blocks_.instances.size());
        for (const BlockInstance& inst : blocks_.instances) {
            if (!isExternal(inst.definitionId)) continue;
            bool nested = false;
            // A parent chain never revisits an instance in a sound manager; the count bound keeps a broken
            // one from looping.
            std::uint64_t parent = inst.parent;
            for (std::size_t steps = 0; parent != 0 && steps <= blocks_.instances.size(); ++steps) {
                const BlockInstance* p = blocks_.instance(parent);
                // A parent that can't be found ends the chain, and the instance then counts as
                // outermost.
                if (!p) break;
                if (isExternal(p->definitionId)) {
                    // Nested placements are reached by walking down from the one above; listing
                    // them as roots too would add their leaves twice.
                    nested = true;
                    break;
                }
                parent = p->parent;
            }
            if (!nested) out.push_back(inst.id);
        }
        return out;
    }

    void walkRoot(std::uint64_t root) {
        const BlockInstance* inst = blocks_.instance(root);
        if (!inst || stopped_) return;
        // Starting from the world transform puts every leaf transform below this root in world
        // coordinates.
        walk(inst->definitionId, root, blocks_.worldTransform(root), inst->attributes, 0);
    }

    std::vector<ExternalReferenceLeaf> leaves;
    Aabb2 bounds;

private:
    void walk(std::uint32_t definition, std::uint64_t owner, const AffineFunction2D& transform,
              const std::vector<BlockAttributeValue>& attributes, std::uint32_t depth) {
        const BlockDefinition* def = blocks_.definition(definition);
        if (!def) return;
        // Slots 0 to depth hold the definitions from the root down to this one. Deeper slots may
        // be left over from an earlier branch, so the search below stops at depth.
        path_[depth] = definition;
        for (const BlockComponent& comp : def->components) {
            if (stopped_) return;
            if (comp.kind == BlockComponent::kEntity && comp.entityId != 0) {
                AffineFunction2D placed = transform;
                if (!comp.attributeTag.empty()) {
                    // The first attribute value with the component's tag decides, even if it has
                    // no transform; later ones with the same tag are not looked at.
                    for (const BlockAttributeValue& value : attributes) {
                        if (value.tag != comp.attributeTag) continue;
                        if (value.hasTransform) placed = compose(transform, value.transform);
                        break;
                    }
                }
                addLeaf(comp.entityId, owner, placed);
            } else if (comp.kind == BlockComponent::kBlock && comp.definitionId != 0) {
                // Blocks below depth 64 are left out, which also keeps path_ within its bounds.
                if (depth >= kMaxWalkDepth) continue;
                // Skips a definition that is already open on this path, which would recurse into
                // itself. The same block placed twice side by side is still walked both times.
                if (std::find(path_.begin(), path_.begin() + depth + 1, comp.definitionId) != path_.begin() + depth + 1)
                    continue;
                // If the component has an instance of its own, that supplies the transform, the
                // attributes and the new owner. Otherwise the component supplies the first two and
                // the owner stays the enclosing instance.
                const std::uint64_t childId = blocks_.childInstanceForComponent(owner, comp.id);
                if (const BlockInstance* child = childId ? blocks_.instance(childId) : nullptr)
                    walk(comp.definitionId, childId, compose(transform, child->transform), child->attributes,
                         depth + 1);
                else
                    walk(comp.definitionId, owner, compose(transform, comp.transform), comp.attributes, depth + 1);
            }
        }
    }

    void addLeaf(std::uint64_t entity, std::uint64_t owner, const AffineFunction2D& t) {
        const EntityType type = store_.typeOf(entity);
        if (type != EntityType::Line && type != EntityType::Polyline && type != EntityType::Curve &&
            type != EntityType::Point)
            return;
        const Aabb2 own = store_.bounds(entity);
        if (own.empty()) return;
        const Vec2 m{(own.minX + own.maxX) * 0.5, (own.minY + own.maxY) * 0.5};
        const Vec2 h{(own.maxX - own.minX) * 0.5, (own.maxY - own.minY) * 0.5};
        const Vec2 centre = t.apply(m);
        // Absolute axis components give the half size of the box around the transformed box. A
        // quarter turn takes half sizes 4 by 1 to 1 by 4, and mirroring can't make them negative.
        const Vec2 half{std::abs(t.xAxis.x) * h.x + std::abs(t.yAxis.x) * h.y,
                        std::abs(t.xAxis.y) * h.x + std::abs(t.yAxis.y) * h.y};

        std::uint64_t placement = 0;
        std::uint64_t at = owner;
        // Climbs from the owner itself toward the root. A leaf with no external reference within
        // 256 steps is left out.
        for (std::uint32_t looked = 0; at != 0 && looked < kMaxOwnerClimb; ++looked) {
            const BlockInstance* inst = blocks_.instance(at);
            if (!inst) break;
            if (isExternal(inst->definitionId)) {
                placement = at;
                break;
            }
            at = inst->parent;
        }
        if (placement == 0) return;

        std::vector<std::uint64_t> chain;
        // The length check ends the loop if a parent chain runs in a circle.
        for (std::uint64_t id = owner; id != 0 && chain.size() <= blocks_.instances.size();) {
            const BlockInstance* inst = blocks_.instance(id);
            if (!inst) break;
            chain.push_back(id);
            id = inst->parent;
        }
        std::vector<ClipStackEntry> stack;
        // The chain was gathered from the inside out, so reading it backwards puts the outermost
        // clip first. Each clip is paired with the world transform of its own instance.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const ClipRegion* clip = blocks_.instanceClip(*it);
            if (clip && clip->state == 1 && clip->points.size() > 2)
                stack.push_back({clip, blocks_.worldTransform(*it), *it});
        }
        ExternalReferenceLeaf leaf{entity, t, placement, compileClipProgram(stack, kMaxClipRegions), true};
        leaf.clipOk = leaf.clip.complete;
        leaves.push_back(std::move(leaf));
        // Stops at one leaf past the limit, which is just enough for overBudget to see. With a
        // limit of 1000 the walk ends at 1001 leaves, and that is the count the cache reports, not
        // the document's total.
        stopped_ = leaves.size() > limit_;
        bounds.expand(centre - half);
        bounds.expand(centre + half);
    }

    const GeometryStore& store_;
    const BlockManager& blocks_;
    const std::uint64_t limit_;
    bool stopped_ = false;
    std::unordered_map<std::uint32_t, bool> external_;
    std::array<std::uint32_t, kMaxWalkDepth + 1> path_{};
};

}  // namespace

std::shared_ptr<DwgGpuSceneCache> DwgGpuSceneCache::buildExternalReferences(const GeometryStore& store,
                                                                            const BlockManager& blocks,
                                                                            ComputeScheduler& scheduler,
                                                                            DwgGpuScenePolicy policy) {
    auto cache = std::make_shared<DwgGpuSceneCache>();
    DwgGpuSceneCache& c = *cache;
    c.fromExternalReferences = true;
    // The revision and serial are recorded before any early return, so even an empty cache shows
    // which state of the document it was built from.
    c.geometryRevision = store.revision;
    c.blockSerial = blocks.serial;

    // The same two limits as in overBudget, joined into one number; the two must agree for a
    // stopped walk to end up as Streamed.
    ExternalReferenceWalk walk(store, blocks,
                               std::min(policy.maxPrimitives, policy.maxResidentBytes / kSceneBytesPerLeaf));
    const std::vector<std::uint64_t> roots = walk.roots();
    if (roots.empty()) return cache;
    for (const std::uint64_t root : roots) walk.walkRoot(root);
    const std::uint64_t n = walk.leaves.size();
    c.sourcePrimitives = n;
    if (n == 0 || walk.bounds.empty()) return cache;
    if (overBudget(n, policy)) {
        c.mode = DwgGpuSceneMode::Streamed;
        return cache;
    }
    SceneBuildSession session(c, n);
    if (!session.setUpLattice(walk.bounds)) return cache;

    // The entity alone is the key, since each entity gives a single primitive here, stored under
    // primitive index 0.
    std::unordered_map<std::uint64_t, std::uint32_t> prototypeOf;
    prototypeOf.max_load_factor(1.0f);
    prototypeOf.reserve(std::min(n, kPrototypeMapReserveCap));
    DwgCachedPrimitive primitive;
    for (const ExternalReferenceLeaf& leaf : walk.leaves) {
        std::uint32_t p = 0;
        if (const auto it = prototypeOf.find(leaf.entity); it != prototypeOf.end()) {
            p = it->second;
        } else {
            // Entities that can't be turned into a primitive are skipped, so there can be fewer
            // instances than sourcePrimitives.
            if (!geometryPrimitive(store, leaf.entity, primitive)) continue;
            const Aabb2 box = primitiveBounds(primitive);
            if (box.empty()) continue;
            p = static_cast<std::uint32_t>(c.prototypes.size());
            prototypeOf.emplace(leaf.entity, p);
            if (!session.addPrototype({leaf.entity, 0}, primitive, box)) break;
        }
        if (p >= c.prototypes.size()) continue;
        // The entity id serves as both semantic id and entity index, and the placement is passed
        // both as instance key and as the last argument, which is 0 in the seed build.
        session.addInstance(p, leaf.transform, leaf.entity, leaf.entity, leaf.owner, leaf.owner);
        if (!leaf.clipOk) {
            c.mode = DwgGpuSceneMode::Disabled;
            break;
        }
        // Leaving the loop early doesn't skip finish, which still runs on what was added.
        if (!session.addClip(leaf.clip)) break;
    }
    session.finish(scheduler, policy);
    return cache;
}

DwgSceneLatticePoint DwgGpuSceneCache::topologyPoint(Vec2 point) const {
    if (domain.empty()) return {};
    const ManifoldProjection2D projection(domain);
    if (!projection.valid) return {};
    // The origin is subtracted in double precision first, as the projection works relative to it.
    return latticePointOf(projection.forwardProject(point - origin));
}

// Describes the view as a centre, given by lattice cell and offset within it, plus half sizes. An
// empty view, an empty domain or an invalid projection gives a default request.
DwgSceneViewportRequest DwgGpuSceneCache::viewportRequest(const Aabb2& view) const {
    DwgSceneViewportRequest request;
    if (view.empty() || domain.empty()) return request;
    const ManifoldProjection2D projection(domain);
    if (!projection.valid) return request;
    const Vec2 centre = Vec2{(view.minX + view.maxX) * 0.5, (view.minY + view.maxY) * 0.5} - origin;
    const DwgSceneLatticePoint c = latticePointOf(projection.forwardProject(centre));
    request.centreCellLow = c.cellLow;
    request.centreCellHigh = c.cellHigh;
    request.centreDx = c.dx;
    request.centreDy = c.dy;
    const double hw = (view.maxX - view.minX) * 0.5;
    const double hh = (view.maxY - view.minY) * 0.5;
    request.halfWidth = static_cast<float>(hw > 0.0 ? hw : 0.0);
    request.halfHeight = static_cast<float>(hh > 0.0 ? hh : 0.0);
    request.cellWidth = static_cast<float>(latticeFrame.cellWidth);
    request.cellHeight = static_cast<float>(latticeFrame.cellHeight);
    const double half = std::max(request.halfWidth, request.halfHeight);
    const double cell = std::max(std::abs(latticeFrame.cellWidth), std::abs(latticeFrame.cellHeight));
    // The largest of three bounds wins. With a half size of 500 and cells of 10, the values 1e-4
    // and 1e-3 give 1e-3; at a half size of 50000 the view term takes over with 1e-2. The last
    // bound keeps the result above zero.
    request.tolerance = static_cast<float>(std::max({2e-7 * half, 1e-4 * cell, 1e-6}));
    return request;
}

bool DwgGpuSceneCache::queueViewportCull(const Aabb2& view) const {
    // Must come first, as the next check goes through the pointer. False means that no cull was
    // queued, be it for want of a scene, a view it doesn't accept or an empty view.
    if (!residentScene) return false;
    if (!residentScene->accepts(view)) return false;
    if (view.empty()) return false;
    return residentScene->queueCull(viewportRequest(view));
}

}  // namespace ov::compute
