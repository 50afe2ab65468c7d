/*
 * Builds clip outlines for external references and changes the clip stored for a placement.
 * Without a registry the clip lives on the block instance alone; with one, the placement edge
 * found through the instance's handle is what gets read, and a change is written to the instance
 * first and then to the edge. Enabling and inverting both take the points of the clip in force and
 * go through the same store function, so instance and edge receive the same outline.
 */
#include "core/drawing/xref_clip.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/drawing/block_manager.h"
#include "core/drawing/instance_isolation.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/clip_core.h"

namespace ov {
namespace {

// Takes the corners as the polygon in the order given and grows the bounds around them; whether
// the result is valid is left to the caller.
XrefEditClip outline(std::uint64_t instanceId, const Vec2 (&corners)[4]) {
    XrefEditClip clip;
    clip.instanceId = instanceId;
    clip.polygon.assign(std::begin(corners), std::end(corners));
    for (Vec2 p : corners) clip.bounds.expand(p);
    return clip;
}

// The placement edge that mirrors an instance's clip, or null.
XrefPlacementEdge* mirroringEdge(const BlockManager& blocks, XrefRegistry& registry, std::uint64_t assetId,
                                 std::uint64_t instanceId) {
    const BlockInstance* inst = blocks.instance(instanceId);
    // The handle is the only link between an instance and its edge, so an instance without one has
    // no edge.
    if (!inst || inst->handle.empty()) return nullptr;
    const XrefPlacementEdge* edge = registry.graph.placementBySourceHandle(assetId, inst->handle);
    // The look-up by handle gives a const edge; asking again by id gives the one that may be
    // changed.
    return edge ? registry.graph.placement(edge->id) : nullptr;
}

// The clip in force: the edge's while there is a registry, else the instance's own.
const ClipRegion* currentClip(const BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                              std::uint64_t instanceId) {
    if (!registry) return blocks.instanceClip(instanceId);
    const XrefPlacementEdge* edge = mirroringEdge(blocks, *registry, assetId, instanceId);
    // There is no fallback to the instance's own clip: with a registry, an instance that has no
    // edge counts as having no clip.
    return edge ? &edge->clip : nullptr;
}

}  // namespace

bool blockInstanceIsExternalReference(const BlockManager& blocks, std::uint64_t instanceId) {
    const BlockInstance* inst = blocks.instance(instanceId);
    if (!inst) return false;
    const BlockDefinition* def = blocks.definition(inst->definitionId);
    return def && def->externalReference;
}

// Sends the corners of the definition's box through the instance's world transform, so a rotated
// reference gets a rotated outline with upright bounds around it. If the instance, its definition
// or ordered bounds are lacking, the result has nothing but the id filled in.
XrefEditClip defaultXrefEditClip(const BlockManager& blocks, std::uint64_t instanceId) {
    XrefEditClip none;
    none.instanceId = instanceId;
    const BlockInstance* inst = blocks.instance(instanceId);
    const BlockDefinition* def = inst ? blocks.definition(inst->definitionId) : nullptr;
    if (!def || !def->boundsValid) return none;
    const double minX = def->bounds[0], minY = def->bounds[1], maxX = def->bounds[2], maxY = def->bounds[3];
    if (!(minX <= maxX && minY <= maxY)) return none;
    const AffineFunction2D world = blocks.worldTransform(instanceId);
    // The corners go round the box, so neighbours in the list share an edge; swapping two of them
    // would make the outline cross itself.
    XrefEditClip clip = outline(instanceId, {world.apply({minX, minY}), world.apply({maxX, minY}),
                                             world.apply({maxX, maxY}), world.apply({minX, maxY})});
    clip.valid = !clip.bounds.empty();
    return clip;
}

// The two corners may be any opposite pair: (5, 1) and (2, 4) give the box from 2 to 5 by 1 to 4.
XrefEditClip rectangularXrefEditClip(std::uint64_t instanceId, Vec2 cornerA, Vec2 cornerB) {
    const double minX = std::min(cornerA.x, cornerB.x), maxX = std::max(cornerA.x, cornerB.x);
    const double minY = std::min(cornerA.y, cornerB.y), maxY = std::max(cornerA.y, cornerB.y);
    XrefEditClip clip = outline(instanceId, {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}});
    // Two equal corners, or two on one horizontal or vertical line, enclose no area and leave the
    // clip invalid.
    clip.valid = !clip.bounds.empty() && clip.bounds.maxX - clip.bounds.minX > 1e-12 &&
                 clip.bounds.maxY - clip.bounds.minY > 1e-12;
    return clip;
}

std::vector<std::uint64_t> selectableXrefPlacements(const BlockManager& blocks,
                                                    std::span<const std::uint64_t> blockEditStack, bool isolationActive,
                                                    std::span<const std::uint64_t> isolatedInstances) {
    std::vector<std::uint64_t> ids;
    for (const BlockInstance& inst : blocks.instances) {
        if (!blockEditStack.empty()) {
            // During block editing only the direct children of the innermost open instance
            // qualify, and isolation is not consulted at all.
            if (inst.parent != blockEditStack.back()) continue;
        } else if (isolationActive && !isolationAdmitsInstance(blocks, isolatedInstances, inst.id)) {
            continue;
        }
        const BlockDefinition* def = blocks.definition(inst.definitionId);
        if (def && def->externalReference) ids.push_back(inst.id);
    }
    return ids;
}

// Writes the clip to the instance and, with a registry, to its edge. The edge is looked up first,
// so an instance without one is refused before anything has changed.
bool storeXrefInstanceClipLocal(BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                                std::uint64_t instanceId, bool enabled, bool inverted, std::span<const Vec2> points) {
    if (!registry) return blocks.setInstanceClip(instanceId, enabled, inverted, points);
    XrefPlacementEdge* edge = mirroringEdge(blocks, *registry, assetId, instanceId);
    if (!edge) return false;
    // The normalized points go to both places, and the region's revision is one above that of the
    // edge's present clip.
    ClipRegion region = normalizeClipRegion(enabled, inverted, points, edge->clip.revision + 1);
    if (!blocks.setInstanceClip(instanceId, enabled, inverted, region.points)) return false;
    return registry->graph.setClip(edge->id, std::move(region));
}

bool setXrefInstanceClipEnabled(BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                                std::uint64_t instanceId, bool enabled) {
    const ClipRegion* clip = currentClip(blocks, registry, assetId, instanceId);
    // Fewer than three points enclose nothing, so there is no outline that could be switched on or
    // off.
    if (!clip || clip->points.size() < 3) return false;
    // Copied: storing replaces the region the pointer refers to.
    const std::vector<Vec2> points = clip->points;
    return storeXrefInstanceClipLocal(blocks, registry, assetId, instanceId, enabled, clip->inverted, points);
}

bool toggleXrefInstanceClipInverted(BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                                    std::uint64_t instanceId) {
    const ClipRegion* clip = currentClip(blocks, registry, assetId, instanceId);
    if (!clip || clip->points.size() < 3) return false;
    // Copied for the same reason as in setXrefInstanceClipEnabled.
    const std::vector<Vec2> points = clip->points;
    // State 1 is passed on as enabled and any other state as not enabled, so inverting does not
    // switch a clip on.
    return storeXrefInstanceClipLocal(blocks, registry, assetId, instanceId, clip->state == 1, !clip->inverted, points);
}

}  // namespace ov
