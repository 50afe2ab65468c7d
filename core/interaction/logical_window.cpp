// Rectangle selection of native entities, edited components, block instances, reference placements (through
// the host instances standing for their cells) and imported objects.

#include <algorithm>
#include <unordered_set>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"
#include "selection_query.h"
#include "xref_walk.h"

namespace ov {
namespace {

using namespace selection_query;

// An ordered list that holds each id once.
struct UniqueIds {
    std::vector<std::uint64_t>& list;
    std::unordered_set<std::uint64_t> seen;
    // Starts from what the list already holds, so ids from an earlier pass are not repeated. The
    // list is borrowed: it must outlive this object, and an id pushed past add would go unnoticed.
    explicit UniqueIds(std::vector<std::uint64_t>& target) : list(target), seen(target.begin(), target.end()) {}
    void add(std::uint64_t id) {
        if (seen.insert(id).second) list.push_back(id);
    }
};

// True when at least one visible leaf, cut by its clips, crosses the window. After the first hit
// the visitor still runs for the remaining leaves but returns at once.
bool instanceLeavesCross(const Document& document, std::uint64_t instanceId, const Aabb2& window) {
    bool hit = false;
    document.blocks.visitResolvedLeaves(instanceId, [&](const BlockManager::ResolvedLeaf& leaf) {
        if (hit || !leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
        const ClipProgram program = compileExactClipProgram(leaf.clips);
        hit = nativeEntityCrossesWindow(document, leaf.entityId, window, leaf.world, &program);
    });
    return hit;
}

// The proxies of the cells of one placement that the rectangle takes, in cell order.
void collectPlacement(const Document& document, XrefWalk& walk, const XrefPlacementEdge& edge, const Aabb2& window,
                      bool crossing, UniqueIds& collected) {
    // Holding the pointer keeps the child document alive while its cells are tested.
    const std::shared_ptr<Document> child = walk.registry().document(edge.childAssetId);
    const bool clipped = clipUsable(edge.clip);
    if (!child && !clipped) return;
    const XrefProxyCandidates proxies(document, edge);
    if (proxies.size() == 0) return;
    const PlacementCells cells{edge, AffineFunction2D{}};
    std::unordered_set<std::uint64_t> taken;  // this placement's proxies: once all are in, no cell adds anything
    auto take = [&](std::uint64_t proxy) {
        taken.insert(proxy);
        collected.add(proxy);
        // The answer tells the cell visit whether to go on. With three proxies, the third one
        // taken returns false and ends it.
        return taken.size() < proxies.size();
    };
    // A small array has every cell tested. A larger one is first narrowed to the cells whose
    // offset can bring them to the window.
    const bool small = cells.count() <= kSmallArrayCells;

    if (clipped) {
        auto cell = [&](std::uint32_t r, std::uint32_t c) {
            const AffineFunction2D world = cells.world(r, c);
            const std::uint64_t proxy = proxies.proxyFor(world);
            // Cells without a host instance, or whose instance is already taken, skip the costlier
            // test.
            if (proxy == 0 || taken.contains(proxy)) return true;
            const bool hit = crossing ? xclipOutlineCrossesWindow(edge.clip, world, window)
                                      : xclipOutlineInsideWindow(edge.clip, world, window);
            // A miss goes on to the next cell, while a hit leaves that decision to take.
            return !hit || take(proxy);
        };
        if (small) {
            visitAllCells(cells, cell);
            return;
        }
        const Aabb2 outline = *walk.firstCellBox(cells, true);
        // Cells differ from the first by an offset only, so a range of offsets picks the
        // candidates. For an outline from x = 0 to 10 and a window from 25 to 40, offsets 15 to 40
        // touch it, while only 25 to 30 put the outline inside. The cell test still decides.
        visitCellsWithOffsetIn(cells, crossing ? offsetsMeeting(outline, window) : offsetsInside(outline, window),
                               cell);
        return;
    }

    std::vector<std::uint64_t> visited;
    if (document.xrefAssetId != 0) visited.push_back(document.xrefAssetId);
    visited.push_back(edge.childAssetId);
    auto cell = [&](std::uint32_t r, std::uint32_t c) {
        const AffineFunction2D world = cells.world(r, c);
        const std::uint64_t proxy = proxies.proxyFor(world);
        if (proxy == 0 || taken.contains(proxy)) return true;
        // Bounds of what the child shows at this cell. When they are empty there is nothing to
        // select, whichever mode is used.
        const Aabb2 content = walk.subtreeBounds(*child, edge.childAssetId, world, {}, !edge.overlay, visited, 0);
        if (content.empty()) return true;
        // A window selection is settled by the bounds alone. A crossing uses them as a cheap
        // rejection before walking the geometry, since overlapping boxes do not prove a touch.
        const bool hit =
            crossing ? content.intersects(window) &&
                           walk.subtreeCrosses(*child, edge.childAssetId, world, {}, !edge.overlay, visited, 0, window)
                     : boundsFullyInside(content, window);
        return !hit || take(proxy);
    };
    if (small) {
        visitAllCells(cells, cell);
        return;
    }
    // Every cell shows the first cell's content moved by its offset.
    const Aabb2 first = walk.subtreeBounds(*child, edge.childAssetId, cells.world(0, 0), {}, !edge.overlay, visited, 0);
    if (first.empty()) return;
    visitCellsWithOffsetIn(cells, crossing ? offsetsMeeting(first, window) : offsetsInside(first, window), cell);
}

}  // namespace

// Gathers entities, then block instances, then the host instances of reference placements, and
// last the imported objects. The window is in world coordinates, and ids within each list are in
// the order found.
LogicalSelectionHits selectLogicalByBounds(const Document& document, const Aabb2& window, bool crossing) {
    LogicalSelectionHits hits;
    if (window.empty()) return hits;
    const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    const GeometryStore& store = document.geometry;
    const BlockManager& blocks = document.blocks;
    const std::uint64_t edit = document.xrefEditInstance;

    XrefEditClip editClip;
    bool editClipActive = false;
    if (edit != 0) {
        editClip = xrefInstanceClipWorld(document, edit);
        editClipActive =
            editClip.instanceId != 0 && editClip.valid && editClip.polygon.size() >= 3 && !editClip.bounds.empty();
        // A window wholly off the edited reference's clip selects nothing, imported objects
        // included. An inverted clip is exempt, as its bounds do not limit what remains visible.
        if (editClipActive && !editClip.inverted && !editClip.bounds.intersects(window)) return hits;
    }
    const bool editClipLimits = editClipActive && !editClip.inverted;

    const std::uint64_t edited = document.blockEditStack.empty() ? 0 : document.blockEditStack.back();
    // Native entities are gathered only when no reference is being edited. In that case neither
    // branch runs, and the results come from the passes below.
    if (edit == 0 && edited == 0) {
        // Outside block editing the target box of a selectable entity is its store box.
        nativeRectangleHits(document, window, crossing, hits.entities);
    } else if (edit == 0) {
        for (const std::uint64_t id : store.queryAabb(window)) {
            if (!document.entitySelectable(id)) continue;
            const Aabb2 b = targetBounds(document, {id, 0});
            if (b.empty()) continue;
            // The store query only narrows the candidates. A window is judged by the target box, a
            // crossing by the geometry itself.
            if (crossing ? nativeEntityCrossesWindow(document, id, window, {}, nullptr) : boundsFullyInside(b, window))
                hits.entities.push_back(id);
        }
    }

    if (const BlockInstance* inst = edited != 0 ? blocks.instance(edited) : nullptr) {
        if (const BlockDefinition* def = blocks.definition(inst->definitionId)) {
            // An entity may be in the list from the pass above or be named by several components,
            // so duplicates are dropped here.
            UniqueIds entities(hits.entities);
            const AffineFunction2D world = blocks.worldTransform(edited);
            for (const BlockComponent& c : def->components) {
                if (c.kind != BlockComponent::kEntity || !store.exists(c.entityId)) continue;
                if (!leafEntityVisible(document, c.entityId)) continue;
                const Aabb2 b = targetBounds(document, {c.entityId, 0});
                if (b.empty()) continue;
                // The target box is compared with the window as it stands, whereas the crossing
                // test needs the edited instance's transform to place the component.
                if (crossing ? nativeEntityCrossesWindow(document, c.entityId, window, world, nullptr)
                             : boundsFullyInside(b, window))
                    entities.add(c.entityId);
            }
        }
    }

    UniqueIds instances(hits.blockInstances);
    for (const BlockInstance& inst : blocks.instances) {
        // Takes only direct children of the level being edited, as in the click pick. Anything
        // deeper is represented by its ancestor.
        if (inst.id == 0 || inst.parent != edited) continue;
        if (document.isolationActive && !document.blockInstanceVisible(inst.id)) continue;
        if (edit != 0 && !instanceWithin(document, inst.id, edit)) continue;
        const Aabb2 b = targetBounds(document, {0, inst.id});
        // Instances away from the edited reference's clip are skipped. Empty bounds pass on,
        // because an instance with its own clip can still be taken by its outline.
        if (editClipLimits && !b.empty() && !b.intersects(editClip.bounds)) continue;
        const bool ownClip = clipUsable(inst.clip);
        const AffineFunction2D world = blocks.worldTransform(inst.id);
        if (ownClip) {
            // The entry points at the instance's clip without copying it, so it is used only
            // within this iteration.
            const ClipStackEntry entry{&inst.clip, world, inst.id};
            // A quick rejection before the outline tests.
            if (!clipProgramMayIntersectAabb(compileExactClipProgram(std::span(&entry, 1)), window)) continue;
        } else if (b.empty()) {
            continue;
        }
        // With a registry, external references are selected through their placements further down.
        // Without one they are treated as ordinary instances.
        if (registry) {
            const BlockDefinition* def = blocks.definition(inst.definitionId);
            if (def && def->externalReference) continue;
        }
        // An instance with its own clip is judged by that outline alone. Others need their whole
        // box inside for a window, or a leaf that crosses for a crossing.
        bool take = false;
        if (ownClip)
            take = crossing ? xclipOutlineCrossesWindow(inst.clip, world, window)
                            : xclipOutlineInsideWindow(inst.clip, world, window);
        else if (!crossing)
            take = boundsFullyInside(b, window);
        else
            take = b.intersects(window) && instanceLeavesCross(document, inst.id, window);
        if (take) instances.add(inst.id);
    }

    if (edit == 0 && registry) {
        XrefWalk walk(*registry);
        std::vector<std::uint64_t> proxies;
        // Shared by all placements, so a host instance standing for cells of two of them is listed
        // once.
        UniqueIds collected(proxies);
        for (const XrefPlacementEdge* edge : registry->graph.placementsFrom(document.xrefAssetId)) {
            if (!edge || !edge->visible || edge->childAssetId == 0) continue;
            collectPlacement(document, walk, *edge, window, crossing, collected);
        }
        // Goes through the same set as the instances found above, which keeps the final list free
        // of repeats.
        for (const std::uint64_t proxy : proxies) instances.add(proxy);
    }

    hits.semantic = selectSemanticByBounds(document, window, crossing);
    return hits;
}

}  // namespace ov
