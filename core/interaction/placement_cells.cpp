#include "placement_cells.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "selection_query.h"

namespace ov::selection_query {
namespace {

// Nested references deeper than this are not bounded: far beyond the depth that any walk searches.
constexpr std::size_t kMaxExtentDepth = 256;

double magnitude(const Aabb2& b) {
    double m = 0.0;
    for (const double v : {b.minX, b.minY, b.maxX, b.maxY})
        if (std::isfinite(v)) m = std::max(m, std::fabs(v));
    return m;
}

// Cells are formed from their own transforms, which round differently from a box moved by an offset.
Aabb2 widened(Aabb2 box, double scale) {
    const double margin = 1e-9 * (1.0 + scale);
    box.minX -= margin;
    box.minY -= margin;
    box.maxX += margin;
    box.maxY += margin;
    return box;
}

void unite(Aabb2& into, const Aabb2& b) {
    if (b.empty()) return;
    into.minX = std::min(into.minX, b.minX);
    into.minY = std::min(into.minY, b.minY);
    into.maxX = std::max(into.maxX, b.maxX);
    into.maxY = std::max(into.maxY, b.maxY);
}

bool finiteBox(const Aabb2& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

}  // namespace

AffineFunction2D PlacementCells::local(std::uint32_t row, std::uint32_t column) const {
    AffineFunction2D cell = edge.transform;
    cell.origin = cell.origin + edge.columnStep * static_cast<double>(column) + edge.rowStep * static_cast<double>(row);
    return cell;
}

Aabb2 offsetsMeeting(const Aabb2& b, const Aabb2& q) {
    if (b.empty() || q.empty()) return {};
    return widened({q.minX - b.maxX, q.minY - b.maxY, q.maxX - b.minX, q.maxY - b.minY},
                   std::max(magnitude(b), magnitude(q)));
}

Aabb2 offsetsInside(const Aabb2& b, const Aabb2& w) {
    if (b.empty() || w.empty()) return {};
    return widened({w.minX - b.minX, w.minY - b.minY, w.maxX - b.maxX, w.maxY - b.maxY},
                   std::max(magnitude(b), magnitude(w)));
}

namespace detail {

bool stepRange(double a, double b, double s, std::uint32_t n, std::int64_t& lo, std::int64_t& hi) {
    const double last = static_cast<double>(n) - 1.0;
    double t0 = 0.0, t1 = last;
    if (s == 0.0) {
        if (!(a <= 0.0 && 0.0 <= b)) return false;
    } else {
        t0 = (s > 0 ? a : b) / s;
        t1 = (s > 0 ? b : a) / s;
        if (std::isnan(t0) || std::isnan(t1)) return false;
        t0 = std::max(std::ceil(t0), 0.0);
        t1 = std::min(std::floor(t1), last);
    }
    if (t0 > t1) return false;
    lo = static_cast<std::int64_t>(t0);
    hi = static_cast<std::int64_t>(t1);
    return true;
}

}  // namespace detail

std::optional<Aabb2> SubtreeExtents::of(std::uint64_t asset) {
    path_.clear();
    const Result r = compute(asset);
    if (!r.bounded) return std::nullopt;
    return r.box;
}

SubtreeExtents::Result SubtreeExtents::compute(std::uint64_t asset) {
    Result result;
    if (const auto it = memo_.find(asset); it != memo_.end()) {
        result.box = it->second;
        return result;
    }
    if (unboundedMemo_.contains(asset) || path_.size() >= kMaxExtentDepth) {
        result.bounded = false;
        return result;
    }
    const std::shared_ptr<Document> held = registry_.document(asset);
    if (!held) return result;
    const Document& document = *held;
    const GeometryStore& store = document.geometry;

    for (const std::uint64_t id : store.entityIds())
        if (document.entitySelectable(id)) unite(result.box, entitySelectionExtent(store, id));
    for (const BlockInstance& inst : document.blocks.instances) {
        if (inst.id == 0 || inst.parent != 0) continue;
        document.blocks.visitResolvedLeaves(inst.id, [&](const BlockManager::ResolvedLeaf& leaf) {
            if (!leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
            unite(result.box, transformedBounds(leaf.world, entitySelectionExtent(store, leaf.entityId)));
        });
    }

    path_.push_back(asset);
    for (const XrefPlacementEdge* edge : registry_.graph.placementsFrom(asset)) {
        if (!edge || !edge->visible || edge->childAssetId == 0) continue;
        Aabb2 local;
        if (clipUsable(edge->clip)) unite(local, boxOfPoints(edge->clip.points));
        if (std::find(path_.begin(), path_.end(), edge->childAssetId) != path_.end()) {
            result.cut = true;
        } else if (registry_.document(edge->childAssetId)) {
            const Result child = compute(edge->childAssetId);
            result.cut = result.cut || child.cut;
            if (!child.bounded) {
                result.bounded = false;
                break;
            }
            unite(local, child.box);
        }
        unite(result.box, xrefArrayPlacementBounds(*edge, local));
    }
    path_.pop_back();

    if (result.bounded && !result.box.empty() && !finiteBox(result.box)) result.bounded = false;
    if (!result.bounded)
        unboundedMemo_.emplace(asset, true);
    else if (!result.cut)
        memo_.emplace(asset, result.box);
    return result;
}

}  // namespace ov::selection_query
