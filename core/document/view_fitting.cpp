#include "core/document/view_fitting.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/xref_domain.h"
#include "util/workers/parallel_for.h"

namespace ov {
namespace {

bool nonEmpty(const Aabb2& b) { return b.maxX >= b.minX && b.maxY >= b.minY; }

// Plain min/max widening: a NaN coordinate of the addition leaves the box as it was.
void widen(Aabb2& r, const Aabb2& b) {
    r.minX = std::min(r.minX, b.minX);
    r.minY = std::min(r.minY, b.minY);
    r.maxX = std::max(r.maxX, b.maxX);
    r.maxY = std::max(r.maxY, b.maxY);
}
void widen(Aabb2& r, Vec2 p) { widen(r, Aabb2{p.x, p.y, p.x, p.y}); }

bool layerShows(const Document& document, std::uint32_t layerId) {
    const LayerRecord* layer = document.layers.view(layerId);
    return layer && layer->on;
}

// Adds the placements made inside one drawing (the host, or a referenced drawing) to r; true when one
// contributed.
bool addPlacements(const XrefRegistry& registry, std::uint64_t parentAsset, const Document& parentDocument,
                   viewfit_detail::BoundsMemo& memo, viewfit_detail::AssetPath& path, std::uint64_t childDepth,
                   bool fullImportedBounds, Aabb2& r) {
    bool found = false;
    for (const XrefPlacementEdge* edge : registry.graph.placementsFrom(parentAsset)) {
        if (!edge || !edge->visible) continue;
        if (const LayerRecord* layer = parentDocument.layers.view(edge->layerId))
            if (!layer->on || layer->frozen) continue;
        Aabb2 c = viewfit_detail::assetCompositeBounds(registry, edge->childAssetId, memo, path, childDepth,
                                                       fullImportedBounds);
        const ClipRegion& clip = edge->clip;
        if (nonEmpty(c) && clip.state == 1 && !clip.inverted && clip.points.size() > 2 && nonEmpty(clip.bounds)) {
            c = Aabb2{std::max(c.minX, clip.bounds.minX), std::max(c.minY, clip.bounds.minY),
                      std::min(c.maxX, clip.bounds.maxX), std::min(c.maxY, clip.bounds.maxY)};
            if (!nonEmpty(c)) c = Aabb2{};
        }
        const Aabb2 p = xrefArrayPlacementBounds(*edge, c);
        if (nonEmpty(p)) {
            widen(r, p);
            found = true;
        }
    }
    return found;
}

}  // namespace

ViewFit fitView(const Aabb2& box, double viewportWidth, double viewportHeight, double fill) {
    ViewFit fit;
    if (!nonEmpty(box) || !std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) ||
        !std::isfinite(box.maxY) || !(viewportWidth > 0) || !(viewportHeight > 0))
        return fit;
    const double f = std::min(std::max(fill, 0.05), 1.0);
    const double spanX = std::max(box.maxX - box.minX, 1.0);
    const double spanY = std::max(box.maxY - box.minY, 1.0);
    const double scale = std::min(viewportHeight * f / spanY, viewportWidth * f / spanX);
    fit.scale = std::min(std::max(scale, 1e-12), 1e4);
    // Sum of halves: the sum of two large coordinates could overflow.
    fit.center = {0.5 * box.minX + 0.5 * box.maxX, 0.5 * box.minY + 0.5 * box.maxY};
    fit.ok = true;
    return fit;
}

BlockEditIsolationView makeBlockEditIsolationView(const Document& document) {
    BlockEditIsolationView view;
    if (document.blockEditStack.empty() || document.blockEditStack.back() == 0) return view;
    const std::uint64_t id = document.blockEditStack.back();
    const BlockInstance* instance = document.blocks.instance(id);
    if (!instance) return view;
    const BlockDefinition* definition = document.blocks.definition(instance->definitionId);
    if (!definition || !definition->boundsValid) return view;
    const std::array<float, 4>& b = definition->bounds;
    if (!(b[2] >= b[0] && b[3] >= b[1])) return view;

    view.instanceId = id;
    view.definitionId = instance->definitionId;
    view.worldTransform = document.blocks.worldTransform(id);
    view.localBounds = b;
    const double x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
    view.corners = {view.worldTransform.apply({x0, y0}), view.worldTransform.apply({x1, y0}),
                    view.worldTransform.apply({x1, y1}), view.worldTransform.apply({x0, y1})};
    for (const Vec2 c : view.corners) widen(view.worldBounds, c);
    return view;
}

namespace viewfit_detail {

Aabb2 ownVisibleBounds(const Document& document, bool fullImportedBounds) {
    Aabb2 r;
    bool found = false;
    const GeometryStore& geometry = document.geometry;

    // The entities in chunks on the workers (the store is only read); min and max give the same box in any
    // order, so a large drawing fits as fast as its cores allow and exactly as it would one by one.
    const std::span<const std::uint64_t> ids = geometry.entityIds();
    constexpr std::size_t kChunk = 32768;
    const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
    std::vector<Aabb2> boxes(chunks);
    parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
        Aabb2& box = boxes[c];
        for (std::size_t i = c * kChunk, last = std::min(ids.size(), i + kChunk); i < last; ++i) {
            const std::uint64_t id = ids[i];
            const EntityStyle* style = geometry.styleView(id);
            if (!style || (style->flags & style_flags::kComponentOnly)) continue;
            if (!layerShows(document, style->layer)) continue;
            if (document.isolationActive &&
                std::find(document.isolatedEntities.begin(), document.isolatedEntities.end(), id) ==
                    document.isolatedEntities.end())
                continue;
            const Aabb2 b = geometry.bounds(id);
            if (nonEmpty(b)) widen(box, b);
        }
    });
    for (const Aabb2& box : boxes) {
        if (!nonEmpty(box)) continue;
        widen(r, box);
        found = true;
    }

    // Block content: every leaf of every top-level instance, in world space. Leaves are component
    // geometry, so the component bit is not a reason to skip them.
    document.blocks.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf& leaf) {
        if (document.isolationActive && !document.blockInstanceVisible(leaf.instanceId)) return;
        const EntityStyle* style = geometry.styleView(leaf.entityId);
        if (!style || !layerShows(document, style->layer)) return;
        const Aabb2 b = geometry.bounds(leaf.entityId);
        if (!nonEmpty(b)) return;
        for (const Vec2 p : {Vec2{b.minX, b.minY}, Vec2{b.maxX, b.minY}, Vec2{b.maxX, b.maxY}, Vec2{b.minX, b.maxY}})
            widen(r, leaf.world.apply(p));
        found = true;
    });

    // An imported DWG drawing stands for itself through its semantic store: its whole bounds when asked for,
    // else the dense part, so a few far-away strays do not shrink the fitted drawing to a dot.
    if (document.semanticStore) {
        const Aabb2 b =
            fullImportedBounds ? document.semanticStore->worldBounds() : document.semanticStore->denseBounds(0.985);
        if (nonEmpty(b)) {
            widen(r, b);
            found = true;
        }
    }

    return found ? r : Aabb2{};
}

Aabb2 assetCompositeBounds(const XrefRegistry& registry, std::uint64_t assetId, BoundsMemo& memo, AssetPath& path,
                           std::uint64_t depth, bool fullImportedBounds) {
    if (depth > 63 || assetId == 0) return {};
    if (const auto it = memo.find(assetId); it != memo.end()) return it->second;
    if (!path.insert(assetId).second) return {};  // a cycle: nothing is memoised
    const std::shared_ptr<Document> document = registry.document(assetId);
    if (!document) {
        path.erase(assetId);
        return {};
    }
    Aabb2 r = ownVisibleBounds(*document, fullImportedBounds);
    bool found = nonEmpty(r);
    if (addPlacements(registry, assetId, *document, memo, path, depth + 1, fullImportedBounds, r)) found = true;
    path.erase(assetId);
    if (!found) r = Aabb2{};
    memo.emplace(assetId, r);
    return r;
}

}  // namespace viewfit_detail

std::optional<Aabb2> visibleGeometryBoundsImpl(const Document& document, bool fullImportedBounds) {
    Aabb2 r = viewfit_detail::ownVisibleBounds(document, fullImportedBounds);
    bool has = nonEmpty(r);
    if (const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock()) {
        viewfit_detail::BoundsMemo memo;
        viewfit_detail::AssetPath path;
        const std::uint64_t root = document.xrefAssetId;
        // A placement that leads back to this drawing contributes nothing.
        if (root != 0) path.insert(root);
        if (addPlacements(*registry, root, document, memo, path, 0, fullImportedBounds, r)) has = true;
    }
    if (has && nonEmpty(r)) return r;
    return std::nullopt;
}

}  // namespace ov
