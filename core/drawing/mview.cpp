/*
 * Stores placed views by id and moves a store-wide revision when they change. Views enter singly
 * through add or as a whole list through restore, and both raise zero row and column counts to 1.
 * Source binding and clipping then edit a stored view in place, while the bounds function works on
 * a view without touching the store.
 */
#include "core/drawing/mview.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "placement_array_bounds.h"
#include "record_ids.h"

namespace ov {

// Returns the id under which the view is stored, or 0 with nothing added when no id could be
// assigned.
std::uint64_t MViewStore::add(MViewInstance v) {
    // Two views under one id could never be restored from the revision state that records them.
    if (!detail::assignRecordId(v.id, nextId, [this](std::uint64_t id) { return view(id) != nullptr; })) return 0;
    if (v.columns == 0) v.columns = 1;
    if (v.rows == 0) v.rows = 1;
    views.push_back(std::move(v));
    detail::advanceSerial(revision);
    return views.back().id;
}

bool MViewStore::erase(std::uint64_t id) { return detail::eraseFirstWithId(views, id, revision); }

void MViewStore::clear() { detail::clearRecords(views, revision, nextId); }

const MViewInstance* MViewStore::view(std::uint64_t id) const { return detail::firstWithId(views, id); }

MViewInstance* MViewStore::view(std::uint64_t id) { return detail::firstWithId(views, id); }

// Binding the same asset and serial again succeeds without moving the revision.
bool MViewStore::bindSource(std::uint64_t viewId, std::uint64_t assetId, std::uint64_t serial) {
    MViewInstance* v = view(viewId);
    if (!v) return false;
    if (v->sourceAsset != assetId || v->sourceSerial != serial) {
        v->sourceAsset = assetId;
        v->sourceSerial = serial;
        detail::advanceSerial(revision);
    }
    return true;
}

// Advances the revision even when the region is unchanged, and gives the clip a number one above
// its previous one.
bool MViewStore::setClip(std::uint64_t viewId, bool enabled, bool inverted, std::span<const Vec2> polygon) {
    MViewInstance* v = view(viewId);
    if (!v) return false;
    v->clip = normalizeClipRegion(enabled, inverted, polygon, v->clip.revision + 1);
    detail::advanceSerial(revision);
    return true;
}

// All ids are checked before the store is touched, so a zero or repeated id returns false and
// leaves the old views in place. Ids 3 and 7 make the next id 8.
bool MViewStore::restore(std::vector<MViewInstance> list) {
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(list.size());
    std::uint64_t largest = 0;
    for (const MViewInstance& v : list) {
        if (v.id == 0 || !seen.insert(v.id).second) return false;
        largest = std::max(largest, v.id);
    }
    for (MViewInstance& v : list) {
        if (v.columns == 0) v.columns = 1;
        if (v.rows == 0) v.rows = 1;
    }
    views = std::move(list);
    detail::advanceSerial(revision);
    // Past the largest possible id the count starts again at 1; add skips the ids in use.
    nextId = largest + 1 == 0 ? 1 : largest + 1;
    return true;
}

Aabb2 mviewArrayPlacementBounds(const MViewInstance& view, const Aabb2& sourceBox) {
    return detail::arrayPlacementBounds(view.transform, view.columnStep, view.rowStep, view.columns, view.rows,
                                        sourceBox);
}

}  // namespace ov
