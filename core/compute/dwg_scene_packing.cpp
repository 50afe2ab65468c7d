/*
 * Turns decoded primitives, their placements and their clip stacks into packed lattice records,
 * has the scheduler measure them, and sorts the measured instances under a hierarchy. A
 * SceneBuildSession fills two structures side by side, the cache that is kept and the request that
 * is sent, and records refer to one another by index, so both must grow in step. setUpLattice
 * comes first because instances and clips are projected through its lattice; a prototype comes
 * before its instances, and each instance needs one addClip. finish comes last, and drops the
 * geometry if an earlier step disabled the build.
 */
#include "dwg_scene_packing.h"

#include "core/geometry/geometry_store.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ov::compute {

namespace {

// The domain is divided into 2^24 - 1 steps along x and 2^23 - 1 along y. The 24 + 23 = 47 bits
// match the 32 low and 15 high bits that finish keeps when it decodes a cell code.
constexpr double kCellsX = 16777215.0;
constexpr double kCellsY = 8388607.0;
constexpr std::uint16_t kDimmedFlag = 0x1000;

// Subtracts the vector, so passing a box's own centre gives the same box centred on zero.
Aabb2 shifted(const Aabb2& box, Vec2 by) {
    return {box.minX - by.x, box.minY - by.y, box.maxX - by.x, box.maxY - by.y};
}

Vec2 centreOf(const Aabb2& box) { return {(box.minX + box.maxX) * 0.5, (box.minY + box.maxY) * 0.5}; }

// Releases the storage too: a scene that keeps nothing must not hold the room reserved for a full one.
void dropGeometry(DwgGpuSceneCache& cache) {
    decltype(cache.prototypes)().swap(cache.prototypes);
    decltype(cache.instances)().swap(cache.instances);
    decltype(cache.instanceOrder)().swap(cache.instanceOrder);
    decltype(cache.bvhNodes)().swap(cache.bvhNodes);
    cache.residentScene.reset();
}

}  // namespace

// Code 0x0000000500000007 becomes low word 7 and high word 5. Only the residual is narrowed to
// f32, so the cell part stays exact; decode in finish reverses the split.
DwgSceneLatticePoint latticePointOf(const ManifoldPoint2& q) {
    return {static_cast<std::uint32_t>(q.code & 0xFFFFFFFFu), static_cast<std::uint32_t>(q.code >> 32),
            static_cast<float>(q.residual.x), static_cast<float>(q.residual.y)};
}

Aabb2 primitiveBounds(const DwgCachedPrimitive& primitive) {
    Aabb2 box;
    switch (primitive.kind) {
        case 0:
            box.expand(primitive.p0);
            box.expand(primitive.p1);
            break;
        case 1: box.expand(primitive.p0); break;
        case 2:
            for (const Vec2 p : primitive.points) box.expand(p);
            break;
        // Takes the box of the full circle and ignores the angles, so an arc's box may be larger
        // than the arc but never cuts it.
        case 3: {
            const Vec2 c = primitive.p0;
            const double r = primitive.radius;
            box = {c.x - r, c.y - r, c.x + r, c.y + r};
            break;
        }
        default: break;
    }
    return box;
}

Aabb2 growByDomainMargin(const Aabb2& box) {
    if (box.empty()) return box;
    const double w = box.maxX - box.minX;
    const double h = box.maxY - box.minY;
    // The floor of 1e-9 takes over for widths below about 0.017. A vertical line with x 5 to 5 and
    // y 0 to 10 gets x 4.5 to 5.5 and about 1.2e-6 more at each y end, so neither axis of the
    // domain has zero size.
    const double mx = w > 0.0 ? std::max(1e-9, w / kCellsX) : 0.5;
    const double my = h > 0.0 ? std::max(1e-9, h / kCellsY) : 0.5;
    return {box.minX - mx, box.minY - my, box.maxX + mx, box.maxY + my};
}

// Packs one prototype in a lattice of its own, fitted to its box around the anchor, so its
// resolution depends on its own size and not on the drawing's. A false return can leave points
// already appended to the request, so the caller must give up the whole build, as addPrototype
// does.
bool appendPackedPrototype(const DwgGpuScenePrototype& prototype, DwgSceneBuildRequest& request) {
    // The highest index handed out is 4294967294, which leaves 0xFFFFFFFF unused.
    if (request.prototypes.size() > kMaxPackedIndex) return false;
    const ManifoldProjection2D local(growByDomainMargin(shifted(prototype.localBounds, prototype.anchor)));
    if (!local.valid) return false;
    // The anchor is the zero of the shifted coordinates, so its lattice position is the projection
    // of (0, 0).
    const DwgSceneLatticePoint anchor = latticePointOf(local.forwardProject({0.0, 0.0}));

    const DwgCachedPrimitive& prim = prototype.primitive;
    const std::size_t first = request.points.size();
    const auto push = [&](Vec2 p) {
        if (request.points.size() > kMaxPackedIndex) return false;
        request.points.push_back(latticePointOf(local.forwardProject(p - prototype.anchor)));
        return true;
    };
    DwgScenePackedPrototype out;
    // Segments and polylines share code 1, a segment being a run of two points. Point kinds append
    // to the shared point list, and the record keeps only their range.
    switch (prim.kind) {
        case 0:
            out.primitiveCode = 1;
            if (!push(prim.p0) || !push(prim.p1)) return false;
            break;
        case 1:
            out.primitiveCode = 0;
            if (!push(prim.p0)) return false;
            break;
        case 2:
            out.primitiveCode = 1;
            for (const Vec2 p : prim.points)
                if (!push(p)) return false;
            break;
        // A circle or arc adds no shared points: its centre, radius and angles sit in the record
        // itself, and pointCount ends up 0.
        case 3: {
            out.primitiveCode = 2;
            const DwgSceneLatticePoint centre = latticePointOf(local.forwardProject(prim.p0 - prototype.anchor));
            out.centreCellLow = centre.cellLow;
            out.centreCellHigh = centre.cellHigh;
            out.centreDx = centre.dx;
            out.centreDy = centre.dy;
            out.radius = static_cast<float>(prim.radius);
            out.startAngle = static_cast<float>(prim.startAngle);
            out.endAngle = static_cast<float>(prim.endAngle);
            break;
        }
        // These kinds have no packed form here, and one of them fails the whole build, so they
        // have to be kept out before addPrototype.
        case 4:
        case 5: return false;
        default: break;
    }
    const std::size_t count = request.points.size() - first;
    if (count > 0xFFFFFFFFull) return false;
    out.firstPoint = static_cast<std::uint32_t>(first);
    out.pointCount = static_cast<std::uint32_t>(count);
    out.closed = prim.closed ? 1u : 0u;
    out.colour = prim.style.color;
    out.layer = prim.style.layer;
    // Flags fill the low half and the linetype the high half: flags 0x1000 with linetype 3 give
    // 0x00031000.
    out.styleFlags =
        static_cast<std::uint32_t>(prim.style.flags) | (static_cast<std::uint32_t>(prim.style.linetype) << 16);
    out.anchorCellLow = anchor.cellLow;
    out.anchorCellHigh = anchor.cellHigh;
    out.anchorDx = anchor.dx;
    out.anchorDy = anchor.dy;
    out.cellWidth = static_cast<float>(local.size.x / kCellsX);
    out.cellHeight = static_cast<float>(local.size.y / kCellsY);
    out.linetypeScale = prim.style.linetypeScale;
    request.prototypes.push_back(out);
    return true;
}

// Counts capacity, not size, because reserved room is occupied memory too. The vector objects that
// hold the loops are not counted, which is one reason the figure is approximate.
std::uint64_t approximateHostBytes(const std::vector<DwgGpuScenePrototype>& prototypes,
                                   const std::vector<DwgGpuSceneInstance>& instances,
                                   const std::vector<std::uint32_t>& order, const std::vector<DwgGpuBvhNode>& nodes) {
    std::uint64_t bytes = prototypes.capacity() * sizeof(DwgGpuScenePrototype) +
                          instances.capacity() * sizeof(DwgGpuSceneInstance) +
                          order.capacity() * sizeof(std::uint32_t) + nodes.capacity() * sizeof(DwgGpuBvhNode);
    for (const DwgGpuScenePrototype& p : prototypes) {
        bytes += p.primitive.points.capacity() * sizeof(Vec2);
        for (const auto& loop : p.primitive.loops) bytes += loop.capacity() * sizeof(Vec2);
    }
    return bytes;
}

bool geometryPrimitive(const GeometryStore& store, std::uint64_t entity, DwgCachedPrimitive& primitive) {
    if (!store.exists(entity)) return false;
    // The reset happens before the type is examined, so an existing entity of an unsupported type
    // returns false with the primitive already overwritten.
    primitive = DwgCachedPrimitive{};
    primitive.lane = 1;
    primitive.style = store.styleOf(entity);
    primitive.style.flags |= kDimmedFlag;
    switch (store.typeOf(entity)) {
        case EntityType::Line: {
            const auto line = store.line(entity);
            if (!line) return false;
            primitive.kind = 0;
            primitive.p0 = line->a;
            primitive.p1 = line->b;
            return true;
        }
        // Both types are taken as the run of points the store returns, so a curve is packed like a
        // polyline. Fewer than two points make no segment and are refused.
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> span = store.pathPointSpan(entity);
            if (span.size() < 2) return false;
            primitive.kind = 2;
            primitive.points.assign(span.begin(), span.end());
            if (const auto path = store.path(entity)) primitive.closed = path->closed;
            return true;
        }
        case EntityType::Point: {
            const auto point = store.point(entity);
            if (!point) return false;
            primitive.kind = 1;
            primitive.p0 = point->position;
            return true;
        }
        default: return false;
    }
}

// Appends the regions and their points to the request and returns their range in meta. A failure
// inside the loop can leave appended data and a partly valid meta behind, so the request must not
// be used after a false return.
bool appendClipProgram(const ClipProgram& program, std::uint64_t key, DwgSceneClipMap& clips,
                       DwgSceneBuildRequest& request, const ManifoldProjection2D& projection, Vec2 origin,
                       DwgSceneClipMeta& meta) {
    meta = DwgSceneClipMeta{};
    // An empty but complete program means unclipped and succeeds with the zero meta; an incomplete
    // one is refused even when it has no regions.
    if (program.complete && program.regions.empty()) return true;
    if (!program.complete || program.regions.size() > 8) return false;
    // A known key returns the earlier range without comparing contents, so equal keys must stand
    // for equal programs within one build.
    if (const auto it = clips.find(key); it != clips.end()) {
        meta = it->second;
        return true;
    }
    const std::uint64_t r = request.clipRegions.size();
    if (r + program.regions.size() > 0xFFFFFFFFull) return false;
    // With 2 regions already in the request, a program of 3 gets firstRegion 2 and regionCount 3.
    meta.firstRegion = static_cast<std::uint32_t>(r);
    meta.regionCount = static_cast<std::uint32_t>(program.regions.size());
    meta.flags = 1;
    for (const ClipProgramRegion& region : program.regions) {
        const std::uint64_t m = region.points.size();
        if (m < 3 || m > 4096) return false;
        const std::uint64_t q = request.clipPoints.size();
        if (q + m > 0xFFFFFFFFull) return false;
        // Clip points go through the scene lattice, relative to the drawing's origin, and not
        // through a prototype's own lattice.
        for (const Vec2 p : region.points)
            request.clipPoints.push_back(latticePointOf(projection.forwardProject(p - origin)));
        request.clipRegions.push_back(
            {static_cast<std::uint32_t>(q), static_cast<std::uint32_t>(m), region.inverted ? 3u : 1u, 0u});
    }
    // Stored only after every region has been packed, so a failed program is never found by a
    // later lookup.
    clips.emplace(key, meta);
    return true;
}

void sortInstancesByMorton(const std::vector<DwgGpuSceneInstance>& instances, std::vector<std::uint32_t>& order) {
    // (code, index) packed in one word sorts to the same total order as a stable sort by code, and the
    // sort then runs over a compact array instead of reaching into the instances.
    std::vector<std::uint64_t> keys(instances.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = (std::uint64_t{instances[i].mortonCode} << 32) | i;
    std::sort(keys.begin(), keys.end());
    order.resize(keys.size());
    // The cast drops the code and keeps the index: code 5 at index 2 is the key 0x0000000500000002
    // and yields 2.
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
}

// Builds the subtree over order[first, last) and returns its node index. The range must not be
// empty, since an empty one would never reach the leaf case. Three instances give root 0, leaf 1,
// inner node 2 and leaves 3 and 4.
std::uint32_t buildBvhRecursive(std::vector<DwgGpuBvhNode>& nodes, const std::vector<std::uint32_t>& order,
                                const std::vector<DwgGpuSceneInstance>& instances, std::uint64_t first,
                                std::uint64_t last) {
    const auto i = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(DwgGpuBvhNode{});
    if (last - first == 1) {
        nodes[i].instance = order[first];
        nodes[i].bounds = instances[order[first]].worldBounds;
        return i;
    }
    // Splits by count, not by position, which keeps the depth logarithmic even when many instances
    // share a Morton code. Nearby instances end up together because the order is already sorted.
    const std::uint64_t mid = first + (last - first) / 2;
    const std::uint32_t left = buildBvhRecursive(nodes, order, instances, first, mid);
    const std::uint32_t right = buildBvhRecursive(nodes, order, instances, mid, last);
    // Reached through the vector again: the recursion may have moved it (it never does once reserved).
    DwgGpuBvhNode& node = nodes[i];
    node.left = left;
    node.right = right;
    node.bounds.expand(nodes[left].bounds);
    node.bounds.expand(nodes[right].bounds);
    return i;
}

void buildSceneOrder(DwgGpuSceneCache& cache) {
    sortInstancesByMorton(cache.instances, cache.instanceOrder);
    cache.bvhNodes.clear();
    const std::uint64_t n = cache.instances.size();
    // Without this return, 2 * n - 1 would wrap around to a huge reservation and the recursion
    // would start on an empty range.
    if (n == 0) return;
    // A binary tree with n leaves has n - 1 inner nodes, so 4 instances need exactly 7 nodes.
    cache.bvhNodes.reserve(2 * n - 1);
    buildBvhRecursive(cache.bvhNodes, cache.instanceOrder, cache.instances, 0, n);
}

SceneBuildSession::SceneBuildSession(DwgGpuSceneCache& cache, std::uint64_t leaves) : cache_(cache) {
    // Full is assumed from the start, and later steps only lower it. The session keeps a
    // reference, so the cache must outlive it.
    cache_.mode = DwgGpuSceneMode::Full;
    cache_.instances.reserve(leaves);
    request_.instances.reserve(leaves);
}

bool SceneBuildSession::setUpLattice(const Aabb2& extents) {
    // Coordinates are taken relative to the centre of the extents: x from 500000 to 500100 gives
    // origin 500050 and bounds from -50 to 50.
    const Vec2 origin = centreOf(extents);
    const Aabb2 bounds = shifted(extents, origin);
    const Aabb2 domain = growByDomainMargin(bounds);
    projection_ = ManifoldProjection2D(domain);
    if (!projection_.valid) {
        cache_.mode = DwgGpuSceneMode::Disabled;
        dropGeometry(cache_);
        return false;
    }
    DwgSceneTopologyFrame frame;
    frame.cellWidth = projection_.size.x / kCellsX;
    frame.cellHeight = projection_.size.y / kCellsY;
    // Records where the drawing's centre falls in the lattice, as a cell and an offset within it.
    const ManifoldPoint2 zero = projection_.forwardProject({0.0, 0.0});
    frame.originCell = zero.code;
    frame.originOffset = zero.residual;
    request_.origin = cache_.origin = origin;
    request_.bounds = bounds;
    request_.domain = cache_.domain = domain;
    request_.latticeFrame = cache_.latticeFrame = frame;
    return true;
}

// The prototype enters the cache before it is packed, so on failure the cache holds one more than
// the request. Until then both lists share the same indices, which addInstance relies on.
bool SceneBuildSession::addPrototype(PrototypeKey key, const DwgCachedPrimitive& primitive, const Aabb2& bounds) {
    cache_.prototypes.push_back({key, primitive, bounds, centreOf(bounds)});
    if (appendPackedPrototype(cache_.prototypes.back(), request_)) return true;
    cache_.mode = DwgGpuSceneMode::Disabled;
    return false;
}

// The index p must name a prototype already added; it is not checked here.
void SceneBuildSession::addInstance(std::uint32_t p, const AffineFunction2D& transform, std::uint64_t semanticId,
                                    std::uint64_t entity, std::uint64_t pathHash, std::uint64_t owner) {
    const DwgGpuScenePrototype& proto = cache_.prototypes[p];
    const auto k = static_cast<std::uint32_t>(cache_.instances.size());
    // The empty box and the zero Morton code are placeholders until finish writes the measured
    // values.
    cache_.instances.push_back({p, transform, Aabb2{}, semanticId, entity, pathHash, owner, 0});
    // Places the anchor in the drawing in double precision before any narrowing. An anchor at x 10
    // moved by 500040 with origin 500050 projects x 0.
    const DwgSceneLatticePoint placed =
        latticePointOf(projection_.forwardProject(transform.apply(proto.anchor) - cache_.origin));
    const Aabb2 local = shifted(proto.localBounds, proto.anchor);
    DwgSceneInstanceRecord rec;
    rec.localMinX = static_cast<float>(local.minX);
    rec.localMinY = static_cast<float>(local.minY);
    rec.localMaxX = static_cast<float>(local.maxX);
    rec.localMaxY = static_cast<float>(local.maxY);
    rec.originCellLow = placed.cellLow;
    rec.originCellHigh = placed.cellHigh;
    rec.originDx = placed.dx;
    rec.originDy = placed.dy;
    // Only the axes are stored, since the translation is already contained in the placed anchor.
    // They apply to the box and points measured from that anchor.
    rec.xAxis = {static_cast<float>(transform.xAxis.x), static_cast<float>(transform.xAxis.y)};
    rec.yAxis = {static_cast<float>(transform.yAxis.x), static_cast<float>(transform.yAxis.y)};
    rec.prototype = p;
    rec.instance = k;
    rec.ownerInstance = owner;
    request_.instances.push_back(rec);
}

bool SceneBuildSession::addClip(const ClipProgram& program) {
    DwgSceneClipMeta meta;
    if (!appendClipProgram(program, program.key, clips_, request_, projection_, cache_.origin, meta)) {
        cache_.mode = DwgGpuSceneMode::Disabled;
        return false;
    }
    // Unclipped instances push a zero meta too, because metas are matched to instances by
    // position.
    request_.instanceClips.push_back(meta);
    return true;
}

void SceneBuildSession::finish(ComputeScheduler& scheduler, const DwgGpuScenePolicy& policy) {
    DwgGpuSceneCache& c = cache_;
    const DwgSceneBuildRequest& r = request_;
    // A scene with its geometry dropped is never reported as compiled.
    const auto fail = [&c](DwgGpuSceneMode mode) {
        c.mode = mode;
        dropGeometry(c);
    };
    if (c.mode == DwgGpuSceneMode::Disabled) return fail(DwgGpuSceneMode::Disabled);
    // Catches a prototype that was not packed and an instance without its clip meta, either of
    // which would shift the index pairing.
    if (r.prototypes.size() != c.prototypes.size() || r.instances.size() != r.instanceClips.size())
        return fail(DwgGpuSceneMode::Disabled);
    // Estimates the packed size from the list lengths. 1000 instances, 10 prototypes and 40 points
    // without clips come to 132000 + 960 + 640 = 133600 bytes; a smaller budget makes the scene
    // Streamed and drops its geometry.
    const std::uint64_t packed = 16 * (r.clipRegions.size() + r.clipPoints.size()) + 132 * r.instances.size() +
                                 16 * r.points.size() + 96 * r.prototypes.size();
    if (policy.maxResidentBytes < packed) return fail(DwgGpuSceneMode::Streamed);
    if (r.instances.size() != c.instances.size()) return fail(DwgGpuSceneMode::Disabled);

    DwgSceneBuildResult result = scheduler.dwgSceneBuild(r);
    if (result.instanceBounds.size() != c.instances.size()) return fail(DwgGpuSceneMode::Disabled);
    c.residentScene = std::move(result.residentScene);
    c.gpuCompiled = result.gpuCompiled;
    for (const DwgSceneInstanceBounds& b : result.instanceBounds) {
        // Each result names its instance, so results may arrive in any order; an index out of
        // range is skipped.
        if (b.instance >= c.instances.size()) continue;
        DwgGpuSceneInstance& inst = c.instances[b.instance];
        const auto decode = [&](const DwgSceneLatticePoint& p) {
            // Joins the two words again, keeping 15 bits of the high one: high 5 and low 7 give
            // 0x500000007. The origin subtracted before projection is then added back.
            const ManifoldPoint2 q{(std::uint64_t{p.cellHigh & 0x7FFFu} << 32) | p.cellLow, {p.dx, p.dy}};
            return projection_.inverseProject(q) + c.origin;
        };
        const Vec2 lo = decode(b.min);
        const Vec2 hi = decode(b.max);
        inst.worldBounds = {lo.x, lo.y, hi.x, hi.y};
        inst.mortonCode = b.mortonCode;
    }
    // Must follow the loop above, because the sort reads the Morton codes and the leaves copy the
    // world boxes.
    buildSceneOrder(c);
    c.prototypeCount = c.prototypes.size();
    // Counts prototype points only; clip points are left out.
    c.packedPointCount = r.points.size();
    c.instanceCount = c.instances.size();
    c.bvhNodeCount = c.bvhNodes.size();
    c.hostBytes = approximateHostBytes(c.prototypes, c.instances, c.instanceOrder, c.bvhNodes);
    c.deviceBytes = c.residentScene ? c.residentScene->deviceBytes() : 0;
}

}  // namespace ov::compute
