/*
 * Three recursive walks find how far a referenced drawing's visible content extends, how near it
 * comes to a point and whether it crosses a window. Each takes the drawing's own entities, then
 * leaves of top-level block instances, then cells of nested placements, where it calls itself with
 * the cell's transform. Drawing ids are pushed on a path before descending and popped after, so
 * reference cycles end. Bounds carry a placement's clip down into its content, while the other two
 * test just the outline of a clipped placement. The walks share the extents held by their object.
 */
#include "xref_walk.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "selection_query.h"

namespace ov::selection_query {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Looks at the current path only, so a drawing may be met again through a sibling placement but
// not inside itself.
bool onPath(const std::vector<std::uint64_t>& path, std::uint64_t asset) {
    return std::find(path.begin(), path.end(), asset) != path.end();
}

// The program of a non-empty stack; null when nothing in it clips.
const ClipProgram* compiledOrNull(std::span<const ClipStackEntry> stack, ClipProgram& storage) {
    if (stack.empty()) return nullptr;
    // The returned pointer leads into storage, so the caller must keep storage alive and unchanged
    // while it uses the program. That is why each leaf below compiles into a storage of its own
    // instead of the one for the whole drawing.
    storage = compileExactClipProgram(stack);
    return storage.regions.empty() ? nullptr : &storage;
}

// The row fills the upper 32 bits and the column the lower ones, so no two cells share a key: row
// 2, column 3 gives 2 * 4294967296 + 3 = 8589934595.
std::uint64_t cellKey(std::uint32_t row, std::uint32_t column) { return (std::uint64_t{row} << 32) | column; }

}  // namespace

// The box of any other cell is this one moved by that cell's offset, which is why one box is
// enough to narrow a whole array. An empty result means there is nothing to show; no result means
// the extent is unknown and cells cannot be ruled out.
std::optional<Aabb2> XrefWalk::firstCellBox(const PlacementCells& cells, bool outlineOnly) {
    const AffineFunction2D first = cells.world(0, 0);
    Aabb2 box;
    const ClipRegion& clip = cells.edge.clip;
    if (clipUsable(clip)) {
        for (const Vec2 p : clip.points) box.expand(first.apply(p));
        // The early return needs a usable clip; without one the box has to come from the content
        // even when outlineOnly is set.
        if (outlineOnly) return box;
    }
    if (registry_.document(cells.edge.childAssetId)) {
        const std::optional<Aabb2> extent = extents_.of(cells.edge.childAssetId);
        if (!extent) return std::nullopt;
        // The content is added to the clip outline rather than cut by it, so the box may be larger
        // than what shows but does not leave content out.
        box.expand(transformedBounds(first, *extent));
    }
    return box;
}

// The ancestry should already hold this drawing's id: only the ids of children are checked against
// it, so a drawing missing from it could be entered once more through a placement of itself.
Aabb2 XrefWalk::subtreeBounds(const Document& document, std::uint64_t asset, const AffineFunction2D& toWorld,
                              std::span<const ClipStackEntry> clipStack, bool followNested,
                              std::vector<std::uint64_t>& ancestry, std::uint64_t depth) {
    if (depth >= kXrefSearchDepth) return {};
    ClipProgram storage;
    const ClipProgram* program = compiledOrNull(clipStack, storage);
    Aabb2 result;
    for (const std::uint64_t id : document.geometry.entityIds())
        if (document.entitySelectable(id)) result.expand(projectedEntityVisibleBounds(document, id, toWorld, program));
    for (const BlockInstance& inst : document.blocks.instances) {
        if (inst.id == 0 || inst.parent != 0) continue;
        document.blocks.visitResolvedLeaves(inst.id, [&](const BlockManager::ResolvedLeaf& leaf) {
            if (!leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
            // The clips of a leaf are in the drawing's coordinates, while those collected on the
            // way down are already in world coordinates; both must be in the world before they are
            // compiled together.
            const std::vector<ClipStackEntry> stack = appendProjectedClipStack(clipStack, leaf.clips, toWorld);
            ClipProgram leafStorage;
            const ClipProgram* leafProgram = compiledOrNull(stack, leafStorage);
            result.expand(
                projectedEntityVisibleBounds(document, leaf.entityId, compose(toWorld, leaf.world), leafProgram));
        });
    }
    if (!followNested) return result;
    for (const XrefPlacementEdge* edge : registry_.graph.placementsFrom(asset)) {
        // Hidden placements, those without a child drawing and those leading back to a drawing on
        // the path add nothing.
        if (!edge || !edge->visible || edge->childAssetId == 0 || onPath(ancestry, edge->childAssetId)) continue;
        // Holding the shared pointer keeps the child alive while the recursion reads it by
        // reference.
        const std::shared_ptr<Document> child = registry_.document(edge->childAssetId);
        if (!child) continue;
        unitePlacementBounds(PlacementCells{*edge, toWorld}, *child, clipStack, ancestry, depth, result);
    }
    return result;
}

Aabb2 XrefWalk::cellBounds(const PlacementCells& cells, std::uint32_t row, std::uint32_t column, const Document& child,
                           std::span<const ClipStackEntry> stack, std::vector<std::uint64_t>& ancestry,
                           std::uint64_t depth) {
    const XrefPlacementEdge& edge = cells.edge;
    const AffineFunction2D world = cells.world(row, column);
    // Each cell works on its own copy of the stack, because the clip is placed with the cell's
    // transform and must not reach its neighbours.
    std::vector<ClipStackEntry> cellStack(stack.begin(), stack.end());
    if (clipUsable(edge.clip)) cellStack.push_back({&edge.clip, world, edge.id});
    ancestry.push_back(edge.childAssetId);
    // An overlay shows its own content but not the placements nested in it, hence the negated
    // flag.
    const Aabb2 b = subtreeBounds(child, edge.childAssetId, world, cellStack, !edge.overlay, ancestry, depth + 1);
    ancestry.pop_back();
    return b;
}

// Chooses the cheapest way that still gives the full union: all cells of a small array, the
// corners when nothing above clips, the cells that can meet the clips that keep an inside, or a
// search from each side when all clips keep the outside.
void XrefWalk::unitePlacementBounds(const PlacementCells& cells, const Document& child,
                                    std::span<const ClipStackEntry> stack, std::vector<std::uint64_t>& ancestry,
                                    std::uint64_t depth, Aabb2& into) {
    const std::uint32_t rows = cells.rows(), columns = cells.columns();
    auto all = [&] {
        visitAllCells(cells, [&](std::uint32_t r, std::uint32_t c) {
            into.expand(cellBounds(cells, r, c, child, stack, ancestry, depth));
            return true;
        });
    };
    if (cells.count() <= kSmallArrayCells) return all();

    ClipProgram storage;
    const ClipProgram* program = compiledOrNull(stack, storage);
    if (!program) {
        // Nothing above the placement clips, so every cell shows the same content moved by its offset: the
        // union of all cells is that of the (at most four) corner cells.
        const std::uint32_t cornerRows[2] = {0, rows - 1}, cornerColumns[2] = {0, columns - 1};
        // A single row or column has the same first and last index, so the second pass is left
        // out. Five rows by one column visit just (0, 0) and (4, 0).
        for (std::size_t i = 0; i < (rows > 1 ? 2u : 1u); ++i)
            for (std::size_t j = 0; j < (columns > 1 ? 2u : 1u); ++j)
                into.expand(cellBounds(cells, cornerRows[i], cornerColumns[j], child, stack, ancestry, depth));
        return;
    }
    const std::optional<Aabb2> first = firstCellBox(cells, false);
    if (!first) return all();
    if (first->empty()) return;

    // A clip that keeps only the inside of its polygons bounds what any cell can show.
    Aabb2 kept{-kInf, -kInf, kInf, kInf};
    bool bounded = false;
    for (const ClipProgramRegion& r : program->regions) {
        // The bounds of an inverted region say where content is hidden, so they put no limit on
        // where it may show.
        if (r.inverted || r.bounds.empty()) continue;
        // Content must pass every clip, so the limits are intersected: x from 0 to 10 and x from 6
        // to 20 leave 6 to 10.
        kept = {std::max(kept.minX, r.bounds.minX), std::max(kept.minY, r.bounds.minY),
                std::min(kept.maxX, r.bounds.maxX), std::min(kept.maxY, r.bounds.maxY)};
        bounded = true;
    }
    if (bounded) {
        if (kept.empty()) return;
        visitCellsWithOffsetIn(cells, offsetsMeeting(*first, kept), [&](std::uint32_t r, std::uint32_t c) {
            into.expand(cellBounds(cells, r, c, child, stack, ancestry, depth));
            return true;
        });
        return;
    }

    // Only clips that keep the outside: each side of the union is found by visiting cells in the order of how
    // far their unclipped box reaches on that side, until no further cell can reach beyond what was found.
    std::unordered_map<std::uint64_t, Aabb2> computed;
    // Results are kept across the four sides, since a cell near a corner is often wanted by two of
    // them and each one costs a full walk of the child. References into an unordered_map stay
    // valid when later cells are added.
    auto boxOf = [&](std::uint32_t r, std::uint32_t c) -> const Aabb2& {
        const auto it = computed.find(cellKey(r, c));
        if (it != computed.end()) return it->second;
        return computed.emplace(cellKey(r, c), cellBounds(cells, r, c, child, stack, ancestry, depth)).first->second;
    };
    const Vec2 u = cells.columnOffset(), v = cells.rowOffset();
    // Sides 0 and 1 look for the smallest x and y, sides 2 and 3 for the largest.
    for (int side = 0; side < 4; ++side) {
        // key(c, r) = s * (base + c * a + r * b): a lower bound of how far the cell reaches on this side.
        const bool xAxis = side % 2 == 0;
        // The sign turns the search for a maximum into one for a minimum. With maxX 10, a column
        // offset of 5 and four columns, side 2 gives column 3 the key -25 and column 2 the key
        // -20, so the farthest cell has the lowest key.
        const double s = side < 2 ? 1.0 : -1.0;
        const double base = side < 2 ? (xAxis ? first->minX : first->minY) : (xAxis ? first->maxX : first->maxY);
        const double a = s * (xAxis ? u.x : u.y), b = s * (xAxis ? v.x : v.y);
        auto key = [&](std::uint32_t r, std::uint32_t c) {
            return s * base + static_cast<double>(c) * a + static_cast<double>(r) * b;
        };
        auto reach = [&](const Aabb2& box) {
            return s * (side == 0 ? box.minX : side == 1 ? box.minY : side == 2 ? box.maxX : box.maxY);
        };
        // Steps go the way in which the key does not fall, so the starting corner holds the lowest
        // key and the queue hands out cells in rising order.
        const int dc = a >= 0 ? 1 : -1, dr = b >= 0 ? 1 : -1;
        using Entry = std::pair<double, std::uint64_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        // A cell can be reached from its row neighbour and from its column neighbour; this set
        // keeps it from being queued twice.
        std::unordered_set<std::uint64_t> seen;
        const std::uint32_t r0 = dr > 0 ? 0 : rows - 1, c0 = dc > 0 ? 0 : columns - 1;
        queue.push({key(r0, c0), cellKey(r0, c0)});
        seen.insert(cellKey(r0, c0));
        double best = kInf;
        while (!queue.empty()) {
            const auto [k, id] = queue.top();
            queue.pop();
            // Clipping can only shorten a cell's reach, so its key is the best it could do. If
            // column 3 above reaches only x = 22 after clipping, best is -22, and column 2 with
            // key -20 ends the search.
            if (!(k < best)) break;
            const std::uint32_t r = static_cast<std::uint32_t>(id >> 32), c = static_cast<std::uint32_t>(id);
            const Aabb2& box = boxOf(r, c);
            if (!box.empty()) best = std::min(best, reach(box));
            // Signed 64-bit values let a step below index 0 become -1 and fail the range test,
            // where an unsigned index would wrap to a huge one.
            const std::int64_t nc = static_cast<std::int64_t>(c) + dc, nr = static_cast<std::int64_t>(r) + dr;
            if (nc >= 0 && nc < columns && seen.insert(cellKey(r, static_cast<std::uint32_t>(nc))).second)
                queue.push({key(r, static_cast<std::uint32_t>(nc)), cellKey(r, static_cast<std::uint32_t>(nc))});
            if (nr >= 0 && nr < rows && seen.insert(cellKey(static_cast<std::uint32_t>(nr), c)).second)
                queue.push({key(static_cast<std::uint32_t>(nr), c), cellKey(static_cast<std::uint32_t>(nr), c)});
        }
    }
    for (const auto& [id, box] : computed) into.expand(box);
}

// Returns infinity when nothing is found. The clip stack is handed down unchanged, because a
// placement with a usable clip is not descended into here.
double XrefWalk::subtreePickDistance(const Document& document, std::uint64_t asset, const AffineFunction2D& toWorld,
                                     std::span<const ClipStackEntry> clipStack, bool followNested,
                                     std::vector<std::uint64_t>& chain, std::uint64_t depth, Vec2 p, double tol) {
    if (depth >= kXrefSearchDepth) return kInf;
    const Aabb2 box = pickBox(p, tol);
    ClipProgram storage;
    const ClipProgram* program = compiledOrNull(clipStack, storage);
    // If the clips leave nothing near the point, neither this drawing nor anything nested in it
    // needs to be looked at.
    if (program && !clipProgramMayIntersectAabb(*program, box)) return kInf;
    // The geometry index works in the drawing's own coordinates, so the box is taken back through
    // the transform for the queries, while distances are still measured in world coordinates.
    const Aabb2 local = inverseProjectedBounds(toWorld, box);
    if (local.empty()) return kInf;
    double best = kInf;
    for (const std::uint64_t id : document.geometry.queryAabb(local))
        if (document.entitySelectable(id))
            best = std::min(best, projectedEntityPickDistance(document, id, p, tol, toWorld, program));
    for (const BlockInstance& inst : document.blocks.instances) {
        if (inst.id == 0 || inst.parent != 0) continue;
        document.blocks.visitResolvedLeavesInAabbLod(inst.id, local, 0.0, [&](const BlockManager::ResolvedLeaf& leaf) {
            if (!leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
            const std::vector<ClipStackEntry> stack = appendProjectedClipStack(clipStack, leaf.clips, toWorld);
            ClipProgram leafStorage;
            const ClipProgram* leafProgram = compiledOrNull(stack, leafStorage);
            best = std::min(best, projectedEntityPickDistance(document, leaf.entityId, p, tol,
                                                              compose(toWorld, leaf.world), leafProgram));
        });
    }
    if (!followNested || best == 0) return best;
    for (const XrefPlacementEdge* edge : registry_.graph.placementsFrom(asset)) {
        if (!edge || !edge->visible || edge->childAssetId == 0 || onPath(chain, edge->childAssetId)) continue;
        const std::shared_ptr<Document> child = registry_.document(edge->childAssetId);
        if (!child) continue;
        const PlacementCells cells{*edge, toWorld};
        // A placement with a usable clip is picked by the outline of that clip and its content is
        // not searched; the same flag makes firstCellBox return the box of the outline, which
        // matches what is measured.
        const bool clipped = clipUsable(edge->clip);
        visitCellsMeeting(
            cells, box, [&] { return firstCellBox(cells, clipped); },
            [&](std::uint32_t r, std::uint32_t c) {
                const AffineFunction2D world = cells.world(r, c);
                if (clipped) {
                    best = std::min(best, xclipOutlineDistance(edge->clip, world, p));
                } else {
                    chain.push_back(edge->childAssetId);
                    best = std::min(best, subtreePickDistance(*child, edge->childAssetId, world, clipStack,
                                                              !edge->overlay, chain, depth + 1, p, tol));
                    chain.pop_back();
                }
                // Nothing is nearer than 0: the cells left cannot change the answer.
                return best > 0;
            });
        if (best == 0) return best;
    }
    return best;
}

// Stops at the first hit. Despite its name, visited holds only the path down to the current
// drawing: each id is removed after its cell, so the next cell of the same placement can be
// walked.
bool XrefWalk::subtreeCrosses(const Document& document, std::uint64_t asset, const AffineFunction2D& toWorld,
                              std::span<const ClipStackEntry> clipStack, bool followNested,
                              std::vector<std::uint64_t>& visited, std::uint64_t depth, const Aabb2& window) {
    if (depth >= kXrefSearchDepth || window.empty()) return false;
    ClipProgram storage;
    const ClipProgram* program = compiledOrNull(clipStack, storage);
    if (program && !clipProgramMayIntersectAabb(*program, window)) return false;
    const Aabb2 local = inverseProjectedBounds(toWorld, window);
    // An empty local box skips only this drawing's own content; nested placements are still tested
    // against the window in world coordinates.
    if (!local.empty()) {
        for (const std::uint64_t id : document.geometry.queryAabb(local))
            if (document.entitySelectable(id) && nativeEntityCrossesWindow(document, id, window, toWorld, program))
                return true;
        for (const BlockInstance& inst : document.blocks.instances) {
            if (inst.id == 0 || inst.parent != 0) continue;
            bool hit = false;
            document.blocks.visitResolvedLeavesInAabbLod(
                inst.id, local, 0.0, [&](const BlockManager::ResolvedLeaf& leaf) {
                    // The callback cannot stop the visit, so once a leaf has hit, the remaining
                    // ones return at once and cannot overwrite the result.
                    if (hit || !leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
                    const std::vector<ClipStackEntry> stack = appendProjectedClipStack(clipStack, leaf.clips, toWorld);
                    ClipProgram leafStorage;
                    const ClipProgram* leafProgram = compiledOrNull(stack, leafStorage);
                    hit = nativeEntityCrossesWindow(document, leaf.entityId, window, compose(toWorld, leaf.world),
                                                    leafProgram);
                });
            if (hit) return true;
        }
    }
    if (!followNested) return false;
    for (const XrefPlacementEdge* edge : registry_.graph.placementsFrom(asset)) {
        if (!edge || !edge->visible || edge->childAssetId == 0 || onPath(visited, edge->childAssetId)) continue;
        const std::shared_ptr<Document> child = registry_.document(edge->childAssetId);
        if (!child) continue;
        const PlacementCells cells{*edge, toWorld};
        const bool clipped = clipUsable(edge->clip);
        bool hit = false;
        visitCellsMeeting(
            cells, window, [&] { return firstCellBox(cells, clipped); },
            [&](std::uint32_t r, std::uint32_t c) {
                const AffineFunction2D world = cells.world(r, c);
                if (clipped) {
                    hit = xclipOutlineCrossesWindow(edge->clip, world, window);
                    // Returning false ends the visit of the cells, so hit keeps the value of the
                    // cell that crossed.
                    return !hit;
                }
                visited.push_back(edge->childAssetId);
                hit = subtreeCrosses(*child, edge->childAssetId, world, clipStack, !edge->overlay, visited, depth + 1,
                                     window);
                visited.pop_back();
                return !hit;
            });
        if (hit) return true;
    }
    return false;
}

// Each call makes a new walk, so extents learnt here are not there for the next call. Several
// queries on an unchanged registry can share them by using one XrefWalk directly, as long as the
// registry outlives it.
Aabb2 cleanXrefSubtreeBounds(const XrefRegistry& registry, const Document& document, std::uint64_t asset,
                             const AffineFunction2D& toWorld, std::span<const ClipStackEntry> clipStack,
                             bool followNested, std::vector<std::uint64_t>& ancestry, std::uint64_t depth) {
    return XrefWalk(registry).subtreeBounds(document, asset, toWorld, clipStack, followNested, ancestry, depth);
}

double cleanXrefSubtreePickDistance(const XrefRegistry& registry, const Document& document, std::uint64_t asset,
                                    const AffineFunction2D& toWorld, std::span<const ClipStackEntry> clipStack,
                                    bool followNested, std::vector<std::uint64_t>& chain, std::uint64_t depth, Vec2 p,
                                    double tol) {
    return XrefWalk(registry).subtreePickDistance(document, asset, toWorld, clipStack, followNested, chain, depth, p,
                                                  tol);
}

// The path list is changed during the walk but returns with the contents it came with, since each
// push is matched by a pop before the result is acted on.
bool cleanXrefSubtreeCrosses(const XrefRegistry& registry, const Document& document, std::uint64_t asset,
                             const AffineFunction2D& toWorld, std::span<const ClipStackEntry> clipStack,
                             bool followNested, std::vector<std::uint64_t>& visited, std::uint64_t depth,
                             const Aabb2& window) {
    return XrefWalk(registry).subtreeCrosses(document, asset, toWorld, clipStack, followNested, visited, depth, window);
}

}  // namespace ov::selection_query
