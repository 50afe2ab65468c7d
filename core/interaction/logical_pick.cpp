// Click picks of native entities, edited components, block instances and reference placements.

#include <algorithm>
#include <limits>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/interaction/picking.h"
#include "selection_query.h"
#include "xref_walk.h"

namespace ov {
namespace {

using namespace selection_query;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The nearest leaf of an instance: a leaf under an active clip counts by the outlines of those clips only.
double blockLeafDistance(const Document& document, std::uint64_t instanceId, Vec2 p, double tol) {
    // Stays infinite when no leaf is visible, which the tolerance test of the caller then rejects.
    double best = kInf;
    document.blocks.visitResolvedLeaves(instanceId, [&](const BlockManager::ResolvedLeaf& leaf) {
        if (!leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
        bool clipped = false;
        for (const ClipStackEntry& e : leaf.clips) {
            // Entries without a usable region do not count as clips. A leaf whose entries are all
            // of that sort is still picked by its own geometry.
            if (!e.region || !clipUsable(*e.region)) continue;
            clipped = true;
            best = std::min(best, xclipOutlineDistance(*e.region, e.localToWorld, p));
        }
        if (!clipped) best = std::min(best, componentPickDistance(document, leaf.entityId, p, tol, leaf.world));
    });
    return best;
}

}  // namespace

// Picks among native entities alone, and finds nothing while a reference is edited in place.
std::optional<std::uint64_t> nearestSelectableEntity(const Document& document, Vec2 point, double tolerance) {
    if (document.xrefEditInstance != 0) return std::nullopt;
    // The floor keeps a zero or negative tolerance from giving an empty or inverted pick box, and
    // lets an exact hit still count.
    const double tol = std::max(tolerance, 1e-12);
    std::optional<std::uint64_t> result;
    double best = kInf;
    for (const std::uint64_t id : document.geometry.queryAabb(pickBox(point, tol))) {
        if (!document.entitySelectable(id)) continue;
        const double d = entityPickDistance(document, id, point, tol);
        // The strict comparison leaves a tie with the entity that the query listed first.
        if (d <= tol && d < best) {
            best = d;
            result = id;
        }
    }
    return result;
}

// Offers native entities, then components of the edited block, then instances, then reference
// placements. The answer holds either an entity id or an instance id, with 0 in the other place.
std::optional<LogicalSelectionTarget> nearestLogicalSelectable(const Document& document, Vec2 point, double tolerance) {
    const double tol = std::max(tolerance, 1e-12);
    const Aabb2 box = pickBox(point, tol);
    const std::uint64_t edit = document.xrefEditInstance;
    // Held for the whole pick: the drawings it places must not go away while they are searched.
    const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    // While a reference is edited, a click that its clip does not keep can hit nothing, so the
    // search ends here.
    if (edit != 0 && !xrefClipKeepsPoint(xrefInstanceClipWorld(document, edit), point)) return std::nullopt;

    std::optional<LogicalSelectionTarget> target;
    double best = kInf;
    // An equal distance never replaces the target, so the order of the passes settles ties: an
    // entity at 0.2 stays ahead of an instance at 0.2.
    auto offer = [&](double d, LogicalSelectionTarget t) {
        if (d <= tol && d < best) {
            best = d;
            target = t;
        }
    };
    const GeometryStore& store = document.geometry;
    const BlockManager& blocks = document.blocks;

    if (edit == 0)
        for (const std::uint64_t id : store.queryAabb(box))
            if (store.exists(id) && document.entitySelectable(id))
                offer(entityPickDistance(document, id, point, tol), {id, 0});

    // The top of the stack is the instance being edited, and 0 means the drawing itself. The
    // instance loop below compares parents with the same value.
    const std::uint64_t edited = document.blockEditStack.empty() ? 0 : document.blockEditStack.back();
    if (const BlockInstance* inst = edited != 0 ? blocks.instance(edited) : nullptr) {
        // Components are stored in the block's own coordinates, so each is measured through the
        // placement of the edited instance.
        const AffineFunction2D world = blocks.worldTransform(edited);
        if (const BlockDefinition* def = blocks.definition(inst->definitionId))
            for (const BlockComponent& c : def->components)
                if (c.kind == BlockComponent::kEntity && store.exists(c.entityId) &&
                    leafEntityVisible(document, c.entityId))
                    offer(componentPickDistance(document, c.entityId, point, tol, world), {c.entityId, 0});
    }

    for (const BlockInstance& inst : blocks.instances) {
        // Only direct children of the edited level are offered. A hit on something nested deeper
        // selects the child that contains it.
        if (inst.id == 0 || inst.parent != edited) continue;
        if (document.isolationActive && !document.blockInstanceVisible(inst.id)) continue;
        double d = kInf;
        if (edit != 0) {
            if (!instanceWithin(document, inst.id, edit)) continue;
            d = blockLeafDistance(document, inst.id, point, tol);
        } else {
            const BlockDefinition* def = blocks.definition(inst.definitionId);
            // With a registry, references are picked through their placements below.
            if (registry && def && def->externalReference) continue;
            // A clipped instance is picked by its clip outline alone, so a click on geometry well
            // inside the outline misses it.
            if (clipUsable(inst.clip))
                d = xclipOutlineDistance(inst.clip, blocks.worldTransform(inst.id), point);
            else
                d = blockLeafDistance(document, inst.id, point, tol);
        }
        offer(d, {0, inst.id});
    }

    if (edit == 0 && registry) {
        XrefWalk walk(*registry);
        // Placements compete among themselves first, and the winner is compared with the other
        // passes only at the end.
        double placementBest = kInf;
        std::uint64_t placementProxy = 0;
        for (const XrefPlacementEdge* edge : registry->graph.placementsFrom(document.xrefAssetId)) {
            if (!edge || !edge->visible || edge->childAssetId == 0) continue;
            const std::shared_ptr<Document> child = registry->document(edge->childAssetId);
            const bool clipped = clipUsable(edge->clip);
            // A child that is not loaded can still be picked by its clip outline, but without a
            // clip there is nothing to measure.
            if (!child && !clipped) continue;
            const XrefProxyCandidates proxies(document, *edge);
            // A placement is reported as the host instance standing for its cell, so one with no
            // such instance cannot be selected.
            if (proxies.size() == 0) continue;
            std::vector<std::uint64_t> chain;
            // Names the documents on the way down, starting with this one when it has an asset id.
            // The subtree walk receives it along with the child.
            if (document.xrefAssetId != 0) chain.push_back(document.xrefAssetId);
            chain.push_back(edge->childAssetId);
            const PlacementCells cells{*edge, AffineFunction2D{}};
            visitCellsMeeting(
                cells, box, [&] { return walk.firstCellBox(cells, clipped); },
                [&](std::uint32_t r, std::uint32_t c) {
                    const AffineFunction2D world = cells.world(r, c);
                    const std::uint64_t proxy = proxies.proxyFor(world);
                    // Returning true moves on to the next cell, and false ends the visit.
                    if (proxy == 0) return true;
                    const double d = clipped ? xclipOutlineDistance(edge->clip, world, point)
                                             : walk.subtreePickDistance(*child, edge->childAssetId, world, {},
                                                                        !edge->overlay, chain, 0, point, tol);
                    if (d <= tol && d < placementBest) {
                        placementBest = d;
                        placementProxy = proxy;
                    }
                    // A later cell replaces the answer only when strictly nearer, and nothing is nearer than 0.
                    return placementBest > 0;
                });
            // Distance 0 cannot be beaten, so the remaining placements are not searched.
            if (placementBest == 0) break;
        }
        // Needs to be strictly nearer. With best at 0.2, a placement at 0.1 takes over and one at
        // 0.2 does not.
        if (placementProxy != 0 && placementBest < best) target = LogicalSelectionTarget{0, placementProxy};
    }
    return target;
}

}  // namespace ov
