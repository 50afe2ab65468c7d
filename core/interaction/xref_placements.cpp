// World clips of reference instances, the host instances that stand for placement cells, and clip stacks
// carried into the coordinates of a referenced drawing.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/document/document.h"
#include "core/drawing/instance_isolation.h"
#include "core/drawing/xref_domain.h"
#include "core/interaction/picking.h"
#include "selection_query.h"

namespace ov {
namespace selection_query {

// An entity on layer 0 takes on the layer of the reference that shows it. With style layer 0 and
// referenceLayer 7, layer 7 decides; if 7 has no record, the record of layer 0 decides instead. An
// entity with any other layer ignores referenceLayer. A missing style or layer record counts as
// hidden.
bool leafEntityVisible(const Document& document, std::uint64_t entityId, std::uint32_t referenceLayer) {
    const EntityStyle* style = document.geometry.styleView(entityId);
    if (!style) return false;
    const LayerRecord* layer = style->layer == 0 ? document.layers.view(referenceLayer) : nullptr;
    if (!layer) layer = document.layers.view(style->layer);
    return layer && layer->on && !layer->frozen;
}

// An instance counts as being within itself. The step limit ends the walk even if parent links
// form a loop, and an ancestor of 0 never matches because the walk stops at id 0.
bool instanceWithin(const Document& document, std::uint64_t instanceId, std::uint64_t ancestor) {
    std::uint64_t id = instanceId;
    for (std::size_t step = 0; step < kMaxParentWalk && id != 0; ++step) {
        if (id == ancestor) return true;
        const BlockInstance* inst = document.blocks.instance(id);
        if (!inst) return false;
        id = inst->parent;
    }
    return false;
}

// Outer clips come first and keep their transforms; local ones follow, each carried into the world
// by applying its own transform and then toWorld. The regions are pointed to, not copied, so their
// owners must outlive the result.
std::vector<ClipStackEntry> appendProjectedClipStack(std::span<const ClipStackEntry> world,
                                                     std::span<const ClipStackEntry> local,
                                                     const AffineFunction2D& toWorld) {
    std::vector<ClipStackEntry> out;
    out.reserve(world.size() + local.size());
    out.assign(world.begin(), world.end());
    for (const ClipStackEntry& e : local)
        if (e.region) out.push_back({e.region, compose(toWorld, e.localToWorld), e.owner});
    return out;
}

XrefProxyCandidates::XrefProxyCandidates(const Document& host, const XrefPlacementEdge& edge) {
    // Without this return an empty source handle would match every referencing instance that has
    // no handle.
    if (edge.sourceHandle.empty()) return;
    const BlockManager& blocks = host.blocks;
    for (const BlockInstance& inst : blocks.instances) {
        if (inst.id == 0 || inst.handle != edge.sourceHandle) continue;
        const BlockDefinition* def = blocks.definition(inst.definitionId);
        if (!def || !def->externalReference) continue;
        if (host.isolationActive && !isolationAdmitsInstance(blocks, host.isolatedBlockInstances, inst.id)) continue;
        candidates_.push_back({inst.id, blocks.worldTransform(inst.id)});
    }
}

// Nearness is the sum of squared differences over origin and both axes. For a cell at (10, 0) and
// candidates at (0, 0) and (10.001, 0) with equal axes, the scores are 100 and 0.000001, so the
// second wins. Returns 0 when there are no candidates.
std::uint64_t XrefProxyCandidates::proxyFor(const AffineFunction2D& cell) const {
    std::uint64_t best = 0;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const Candidate& c : candidates_) {
        const AffineFunction2D& w = c.world;
        const double terms[6] = {w.origin.x - cell.origin.x, w.origin.y - cell.origin.y, w.xAxis.x - cell.xAxis.x,
                                 w.xAxis.y - cell.xAxis.y,   w.yAxis.x - cell.yAxis.x,   w.yAxis.y - cell.yAxis.y};
        double score = 0.0;
        for (const double t : terms) score += t * t;
        // The first candidate is taken whatever its score; later ones only when strictly nearer.
        if (best == 0 || score < bestScore) {
            best = c.id;
            bestScore = score;
        }
    }
    return best;
}

std::uint64_t xrefProxyForPlacementCell(const Document& host, const XrefPlacementEdge& edge,
                                        const AffineFunction2D& cell) {
    return XrefProxyCandidates(host, edge).proxyFor(cell);
}

}  // namespace selection_query

XrefEditClip xrefInstanceClipWorld(const Document& document, std::uint64_t instanceId) {
    XrefEditClip clip;
    clip.instanceId = instanceId;
    const ClipRegion* region = nullptr;
    // Held to the end: the region may lie in the registry's graph.
    const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    if (registry) {
        // The placement edge holds the clip in force; without one the instance has none.
        const BlockInstance* inst = document.blocks.instance(instanceId);
        if (!inst || inst->handle.empty()) return clip;
        const XrefPlacementEdge* edge = registry->graph.placementBySourceHandle(document.xrefAssetId, inst->handle);
        if (edge) region = &edge->clip;
    } else {
        region = document.blocks.instanceClip(instanceId);
    }
    if (!region || region->points.size() <= 2) return clip;
    // The polygon and bounds are filled in for a region in any state; only this flag tells whether
    // the clip applies.
    clip.valid = region->state == 1;
    clip.inverted = region->inverted;
    const AffineFunction2D world = document.blocks.worldTransform(instanceId);
    for (const Vec2 p : region->points) clip.polygon.push_back(world.apply(p));
    clip.bounds = selection_query::boxOfPoints(clip.polygon);
    return clip;
}

bool xrefClipKeepsPoint(const XrefEditClip& clip, Vec2 p) {
    // A clip that cannot be applied hides nothing, so the point is kept, inverted or not.
    if (clip.instanceId == 0 || !clip.valid || clip.polygon.size() < 3 || clip.bounds.empty()) return true;
    const Aabb2& b = clip.bounds;
    if (p.x < b.minX || p.x > b.maxX || p.y < b.minY || p.y > b.maxY) return clip.inverted;
    bool odd = false;
    const std::vector<Vec2>& v = clip.polygon;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        // Each edge is crossed by a ray running towards larger x. The pair of strict comparisons
        // counts a vertex at the height of the ray for one side only, and horizontal edges never
        // reach the division. In a square from 0 to 10, the point (5, 5) passes only the edge at x
        // = 10, so the count is odd and the point is inside.
        if ((p.y < v[i].y) != (p.y < v[j].y) && std::fabs(v[j].y - v[i].y) > 1e-18 &&
            p.x < v[i].x + (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y))
            odd = !odd;
    }
    return odd != clip.inverted;
}

}  // namespace ov
