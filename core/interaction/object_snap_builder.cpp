// The object-snap candidate builder: the driver over native entities, block leaves and imported leaves,
// the point and segment offers, ranking, tangent points and the hand-off of crossing work.

#include <algorithm>
#include <cmath>
#include <limits>

#include "block_root_index.h"
#include "core/document/document.h"
#include "object_snap_build.h"

namespace ov {

namespace {

// Collects snap points and segments near a cursor and returns the points either ranked by distance
// or grouped by kind. The constructor settles the working box and the mode flags, then run walks
// the document and funnels what it finds through offerPoint and offerSegment. With an update at
// hand, native entities are first recorded into lists that outlive the builder and then replayed
// from there, so a later call can redo just the changed ids. Segments end up either crossed on the
// spot or handed over as deferred work. The flag nearestSettled says whether a box narrowed around
// the cursor was enough.
constexpr std::size_t kKindOrder[6] = {
    static_cast<std::size_t>(ObjectSnapKind::Endpoint),      static_cast<std::size_t>(ObjectSnapKind::Intersection),
    static_cast<std::size_t>(ObjectSnapKind::Midpoint),      static_cast<std::size_t>(ObjectSnapKind::Center),
    static_cast<std::size_t>(ObjectSnapKind::Perpendicular), static_cast<std::size_t>(ObjectSnapKind::Tangent),
};

double squaredDistance(Vec2 a, Vec2 b) {
    const Vec2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

// Edges that coincide still make a valid box, so a zero-width or zero-height window counts. A NaN
// edge fails the comparison and makes the box invalid.
bool validBox(const Aabb2& b) { return b.maxX >= b.minX && b.maxY >= b.minY; }

// The squared distance from the cursor to the segment's nearest point.
double segmentDistanceSq(Vec2 cursor, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len2 = d.x * d.x + d.y * d.y;
    // A segment shorter than about 1e-12 is measured as the point a, which keeps the division
    // below away from zero.
    if (len2 <= 1e-24) return squaredDistance(cursor, a);
    // Clamping keeps the foot on the segment. For a = (0,0), b = (10,0) and cursor (3,4), t is
    // 0.3, the foot is (3,0) and the result is 16; for cursor (-3,4), t is clamped to 0 and the
    // result is 25.
    const double t = std::clamp(dot(cursor - a, d) / len2, 0.0, 1.0);
    return squaredDistance(cursor, a + d * t);
}

double keptDistance(const ObjectSnapCandidate& c, Vec2 cursor) { return squaredDistance(c.point, cursor); }
double keptDistance(const ObjectSnapSegmentSnapshot& s, Vec2 cursor) { return segmentDistanceSq(cursor, s.a, s.b); }

// The rank order of the builder's own lists (exact order: distance, then the lists' tie keys).
bool keptBefore(const ObjectSnapCandidate& a, double da, const ObjectSnapCandidate& b, double db) {
    // Uses the comparator type of the ranked candidates themselves, so a front chosen here agrees
    // with the bounded ranking it feeds.
    return BetterSnapCandidate{}(RankedSnapCandidate{a, da}, RankedSnapCandidate{b, db});
}
bool keptBefore(const ObjectSnapSegmentSnapshot& a, double da, const ObjectSnapSegmentSnapshot& b, double db) {
    return snap_rank::ExactOrder<DeferredSegment, DeferredSegmentTie>{}(DeferredSegment{a, da}, DeferredSegment{b, db});
}

struct RankedIndex {
    double distanceSq = 0.0;
    std::uint32_t index = 0;
};

// Ranks the list's live offers for the cursor and keeps the first `keep` of them as its front.
template <class Offer>
void rankFront(const KeptOfferList<Offer>& list, KeptOfferFront& front, Vec2 cursor, std::size_t keep,
               std::vector<RankedIndex>& scratch) {
    scratch.clear();
    scratch.reserve(list.live());
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list.alive(i)) scratch.push_back({keptDistance(list.items[i], cursor), static_cast<std::uint32_t>(i)});
    // NaN distances sort last. When neither distance is less, the tie keys decide, so the result
    // does not hang on the order in which offers were added.
    const auto before = [&](const RankedIndex& a, const RankedIndex& b) {
        if (snap_rank::lessNaNLast(a.distanceSq, b.distanceSq)) return true;
        if (snap_rank::lessNaNLast(b.distanceSq, a.distanceSq)) return false;
        return keptBefore(list.items[a.index], a.distanceSq, list.items[b.index], b.distanceSq);
    };
    // Infinity stands for "nothing was left out"; frontServes relies on that reading.
    front.threshold = std::numeric_limits<double>::infinity();
    if (scratch.size() > keep) {
        // A partial selection is enough here: it puts the nearest offer left out at position keep,
        // and its distance becomes the threshold. Only the kept front is then sorted in full.
        std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(keep), scratch.end(), before);
        front.threshold = scratch[keep].distanceSq;
        scratch.resize(keep);
    }
    std::sort(scratch.begin(), scratch.end(), before);
    front.best.clear();
    front.best.reserve(scratch.size());
    for (const RankedIndex& r : scratch) front.best.push_back(r.index);
    // Offers appended after this moment have indices from covered upwards. They are not in best,
    // so offerRanked passes them on separately.
    front.covered = list.size();
    // The front stores indices, which mean nothing once the list is rearranged; the layout number
    // lets frontServes notice that.
    front.layout = list.layout;
    front.cursor = cursor;
    front.valid = true;
}

// Whether the front still holds every live offer that can reach the best `cap` of a ranking over it and
// anything else: the front's cap-th live offer lies clear of the tolerance from everything left out.
template <class Offer>
bool frontServes(const KeptOfferList<Offer>& list, const KeptOfferFront& front, Vec2 cursor, std::size_t cap) {
    // Appended and dropped offers leave a front usable, but a new layout or a moved cursor does
    // not: the indices or the distances would no longer hold.
    if (!front.valid || front.layout != list.layout || !(front.cursor == cursor) || front.covered > list.size())
        return false;
    if (front.threshold == std::numeric_limits<double>::infinity()) return true;
    std::size_t n = 0;
    for (const std::uint32_t i : front.best) {
        // Dead offers do not count towards cap, so drops eat into the spare part of the front
        // before forcing a new ranking.
        if (!list.alive(i) || ++n < cap) continue;
        // The cap-th live offer must beat the nearest omitted one by more than the tolerance;
        // otherwise an omitted offer could tie with it and win on the tie keys.
        return keptDistance(list.items[i], cursor) + kSnapDistanceTolerance < front.threshold;
    }
    // Fewer than cap live offers remain in the front, so an omitted one might now belong to the
    // result.
    return false;
}

// Hands `offer` the live offers a bounded ranking of `cap` can take from the list (every one when the front
// cannot tell) and returns how many it left out.
template <class Offer, class Visit>
std::size_t offerRanked(KeptOfferList<Offer>& list, KeptOfferFront& front, Vec2 cursor, std::size_t cap, Visit offer) {
    if (!frontServes(list, front, cursor, cap)) {
        std::vector<RankedIndex> scratch;
        // The surplus lets the front survive drops. With cap 10 it holds 84 offers, so up to 74 of
        // them can die before fewer than 10 are left.
        rankFront(list, front, cursor, 2 * cap + 64, scratch);
    }
    std::size_t offered = 0;
    // Asked again because a fresh front can fail too: when many offers lie at nearly the same
    // distance, the cap-th one is not clear of the threshold. The whole list is then offered.
    if (frontServes(list, front, cursor, cap)) {
        for (const std::uint32_t i : front.best)
            if (list.alive(i)) {
                offer(list.items[i]);
                ++offered;
            }
        for (std::size_t i = front.covered; i < list.size(); ++i)
            if (list.alive(i)) {
                offer(list.items[i]);
                ++offered;
            }
    } else {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list.alive(i)) {
                offer(list.items[i]);
                ++offered;
            }
    }
    // The caller adds this number to its statistics, so the counts match a run that offered the
    // full list.
    return list.live() - offered;
}

template <class Offer>
bool idLess(const Offer& a, const Offer& b) {
    return a.entityId < b.entityId;
}

}  // namespace

// The layout number goes up rather than back to zero, so a front ranked over the old contents
// cannot match the emptied list.
template <class Offer>
void KeptOfferList<Offer>::clear() {
    items.clear();
    dead.clear();
    sorted = 0;
    deadCount = 0;
    ++layout;
}

// Sets the sorted prefix to the whole list, ordered by entity id, which is what lets drop find an
// entity's offers by binary search. Raising layout makes existing fronts stale.
template <class Offer>
void KeptOfferList<Offer>::seal() {
    if (!std::is_sorted(items.begin(), items.end(), idLess<Offer>)) {
        std::vector<Offer> live;
        live.reserve(this->live());
        for (std::size_t i = 0; i < items.size(); ++i)
            if (alive(i)) live.push_back(items[i]);
        // A stable sort keeps the offers of one entity in the order they were added.
        std::stable_sort(live.begin(), live.end(), idLess<Offer>);
        items = std::move(live);
        dead.assign(items.size(), 0);
        deadCount = 0;
    }
    sorted = items.size();
    ++layout;
}

// Marks the offers of the given entities as dead without moving anything, so indices held by a
// front stay good. The ids must be in ascending order, since the unsorted tail is checked with a
// binary search over them. The tail limit grows with the list: 20000 sorted items allow 5000
// additions before seal is called, while 8000 allow the minimum of 4096.
template <class Offer>
void KeptOfferList<Offer>::drop(std::span<const std::uint64_t> ids) {
    const auto kill = [&](std::size_t i) {
        // An offer may be hit twice, through a repeated id or a later drop of the same entity;
        // counting it again would make live() too small.
        if (dead[i]) return;
        dead[i] = 1;
        ++deadCount;
    };
    for (const std::uint64_t id : ids) {
        // Not std::ranges::equal_range: clang 14 cannot instantiate its subrange over libstdc++ 12.
        const auto first = items.begin();
        const auto last = first + static_cast<std::ptrdiff_t>(sorted);
        auto it = std::lower_bound(first, last, id, [](const Offer& o, std::uint64_t v) { return o.entityId < v; });
        for (; it != last && it->entityId == id; ++it) kill(static_cast<std::size_t>(it - first));
    }
    for (std::size_t i = sorted; i < items.size(); ++i)
        if (std::binary_search(ids.begin(), ids.end(), items[i].entityId)) kill(i);
    // Laid out anew once the additions or the dropped outweigh what a drop can find by id.
    if (items.size() - sorted > std::max<std::size_t>(4096, sorted / 4) || 2 * deadCount > items.size()) seal();
}

// The bodies of clear, seal and drop are in this source file, so a list over a further offer type
// needs its own instantiation line here.
template struct KeptOfferList<ObjectSnapCandidate>;
template struct KeptOfferList<ObjectSnapSegmentSnapshot>;
template struct KeptOfferList<ObjectSnapBoxOffers::RoundLoop>;

// Orders segments at equal distance by identity first, then by geometry, then by piece data. This
// makes the choice of which segments stay in a full list independent of the order in which they
// arrive.
bool DeferredSegmentTie::operator()(const DeferredSegment& a, const DeferredSegment& b) const {
    const ObjectSnapSegmentSnapshot& x = a.segment;
    const ObjectSnapSegmentSnapshot& y = b.segment;
    if (x.entityId != y.entityId) return x.entityId < y.entityId;
    if (x.pieceIndex != y.pieceIndex) return x.pieceIndex < y.pieceIndex;
    if (x.instanceId != y.instanceId) return x.instanceId < y.instanceId;
    // Each pair of end points is compared both ways, because falling through to the next key is
    // right only when neither point precedes the other.
    if (snap_rank::pointLess(x.a, y.a)) return true;
    if (snap_rank::pointLess(y.a, x.a)) return false;
    if (snap_rank::pointLess(x.b, y.b)) return true;
    if (snap_rank::pointLess(y.b, x.b)) return false;
    if (x.pieceCount != y.pieceCount) return x.pieceCount < y.pieceCount;
    return x.closed < y.closed;
}

ObjectSnapBuilder::ObjectSnapBuilder(const Document& document, const ObjectSnapBuildParams& params)
    : doc_(document),
      params_(params),
      stats_(params.stats ? *params.stats : localStats_),
      top_(static_cast<std::size_t>(std::min<std::uint64_t>(params.maxCandidates, SIZE_MAX)), kSnapDistanceTolerance),
      deferred_(kMaxDeferredSegments, kSnapDistanceTolerance) {
    // Written so that NaN counts as too small.
    radius_ = params.radius >= 1e-9 ? params.radius : 1e-9;
    // Three boxes come out of the next lines: the caller's, the same grown by a quarter radius on
    // each side (radius 8 adds 2), and possibly one narrowed around the cursor. An invalid box is
    // left as it is and switches the box tests off.
    box_ = params.queryBox;
    boxValid_ = validBox(box_);
    if (boxValid_) {
        const double grow = radius_ / 4;
        box_ = {box_.minX - grow, box_.minY - grow, box_.maxX + grow, box_.maxY + grow};
    }
    // Keeps the box as it was before narrowing; nearestSettled compares against it and the
    // deferred work is given this one.
    wholeBox_ = box_;
    editing_ = doc_.xrefEditInstance != 0;
    bounded_ = params.maxCandidates != 0;
    const double w = params.nearestWithin;
    // Narrowing suits a bounded ranking alone, since an unbounded result must hold everything in
    // the box. It also needs a finite cursor and a positive, finite distance.
    if (boxValid_ && bounded_ && w > 0 && std::isfinite(w) && isFinite(params.cursor)) {
        const Vec2 c = params.cursor;
        const Aabb2 near{std::max(box_.minX, c.x - w), std::max(box_.minY, c.y - w), std::min(box_.maxX, c.x + w),
                         std::min(box_.maxY, c.y + w)};
        // If the square around the cursor misses the box altogether, the overlap is invalid and
        // the full box stays in use.
        if (validBox(near)) box_ = near;
    }
    intersectionsOn_ = kindOn(ObjectSnapKind::Intersection);
    // Without a place to put the deferred work, crossings are computed within the run even if
    // deferral was requested.
    deferring_ = intersectionsOn_ && params.deferIntersections && params.deferredWork != nullptr;
    perpendicularFromBase_ = params.basePoint.has_value() && kindOn(ObjectSnapKind::Perpendicular);
    collectSegments_ = intersectionsOn_ || perpendicularFromBase_;
}

void ObjectSnapBoxOffers::clear() {
    points.clear();
    segments.clear();
    loops.clear();
    pointFront.valid = false;
    segmentFront.valid = false;
    layerMembers.clear();
    layersUntracked = false;
}

// Remembers which entities sat on a layer, so a change to that layer can be turned into a list of
// ids. Very high layer numbers are not listed, because the table is indexed by layer number and
// would grow to match; they mark the whole record as untracked instead.
void ObjectSnapBoxOffers::noteLayer(std::uint32_t layer, std::uint64_t id) {
    if (layer >= kMaxTrackedLayer) {
        layersUntracked = true;
        return;
    }
    if (layer >= layerMembers.size()) layerMembers.resize(layer + 1);
    LayerMembers& m = layerMembers[layer];
    // Once a layer has overflowed its list it stays marked until clear, so a shortened list is
    // never taken for a full one.
    if (m.many) return;
    if (m.ids.size() < kMaxListedMembers) {
        m.ids.push_back(id);
        return;
    }
    m.ids = {};
    m.many = true;
}

// Appends the listed ids of the given layers. False means the members cannot be named, and out may
// then already hold some ids. The result is neither sorted nor free of duplicates, while drop
// needs ascending ids.
bool ObjectSnapBoxOffers::membersOf(std::span<const std::uint32_t> layers, std::vector<std::uint64_t>& out) const {
    if (layersUntracked) return false;
    for (const std::uint32_t layer : layers) {
        if (layer >= layerMembers.size()) continue;  // no entity of the box was on it
        const LayerMembers& m = layerMembers[layer];
        if (m.many) return false;
        out.insert(out.end(), m.ids.begin(), m.ids.end());
    }
    return true;
}

// The layer lists are left alone, so they can still name entities that have since changed or gone.
void ObjectSnapBoxOffers::drop(std::span<const std::uint64_t> ids) {
    if (ids.empty()) return;
    points.drop(ids);
    segments.drop(ids);
    loops.drop(ids);
}

// Brings the kept offers up to date with the document. While recording_ is set, offerPoint,
// offerSegment and fitTangentLoop store what they receive instead of ranking it. A whole update
// starts over and seals the lists; a partial one drops the changed entities and records them again
// at the unsorted end.
void ObjectSnapBuilder::refreshKept(ObjectSnapBoxUpdate& update) {
    ObjectSnapBoxOffers& kept = *update.offers;
    if (update.whole)
        kept.clear();
    else
        kept.drop(update.changed);
    // Native entities give nothing while an instance is edited in place.
    if (editing_) {
        // Nothing was recorded, so the layer lists are incomplete; this makes membersOf refuse to
        // answer from them.
        kept.layersUntracked = true;
        return;
    }
    recording_ = &kept;
    if (update.whole) {
        offerQueried(doc_.geometry.queryAabb(box_));
        kept.points.seal();
        kept.segments.seal();
        kept.loops.seal();
    } else {
        // The spatial query's own test: a live entity whose finite bounds meet the box, touching counting.
        for (const std::uint64_t id : update.changed) {
            if (!doc_.geometry.exists(id)) continue;
            const Aabb2 b = doc_.geometry.bounds(id);
            if (std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY) &&
                b.intersects(box_))
                offerNative(id);
        }
    }
    recording_ = nullptr;
}

void ObjectSnapBuilder::offerKept(ObjectSnapBoxOffers& kept) {
    // Kept offers passed the box's tests when recorded; a bounded ranking needs only its front of them.
    const auto point = [&](const ObjectSnapCandidate& c) { offerPoint(c.kind, c.entityId, c.point, 0); };
    if (bounded_) {
        const std::size_t skipped = offerRanked(kept.points, kept.pointFront, params_.cursor,
                                                static_cast<std::size_t>(params_.maxCandidates), point);
        // Skipped offers still count as offered, and leaving some out means the answer is capped,
        // just as if the ranking itself had turned them away.
        stats_.pointsOffered += skipped;
        if (skipped != 0) stats_.capped = true;
    } else {
        for (std::size_t i = 0; i < kept.points.size(); ++i)
            if (kept.points.alive(i)) point(kept.points.items[i]);
    }
    const auto segment = [&](const ObjectSnapSegmentSnapshot& s) { offerBoxSegment(s); };
    // Perpendicular feet and crossings found at once can come from a segment at any distance from
    // the cursor, so no front can stand in for the full list here.
    if (perpendicularFromBase_ || (intersectionsOn_ && !deferring_)) {
        if (intersectionsOn_ && !deferring_) immediate_.reserve(kept.segments.live());
        for (std::size_t i = 0; i < kept.segments.size(); ++i) {
            if (i % 16384 == 16383) askGiveUp();
            if (kept.segments.alive(i)) segment(kept.segments.items[i]);
        }
    } else if (deferring_) {
        // The deferred list keeps a fixed number of nearest segments, so a front of that size
        // gives the same outcome as offering them all.
        const std::size_t skipped =
            offerRanked(kept.segments, kept.segmentFront, params_.cursor, kMaxDeferredSegments, segment);
        stats_.segmentsOffered += skipped;
        if (skipped != 0) segmentsTruncated_ = true;
    }
    if (params_.basePoint && kindOn(ObjectSnapKind::Tangent))
        for (std::size_t i = 0; i < kept.loops.size(); ++i)
            if (kept.loops.alive(i)) {
                const ObjectSnapBoxOffers::RoundLoop& l = kept.loops.items[i];
                offerTangents(l.entityId, l.centre, l.radius);
            }
}

std::vector<ObjectSnapCandidate> ObjectSnapBuilder::run(BlockRootIndex* blockRoots, ObjectSnapBoxUpdate* update) {
    if (update && update->offers && boxValid_) {
        refreshKept(*update);
        offerKept(*update->offers);
    } else {
        // Without a valid box the run covers every entity in the document.
        const std::vector<std::uint64_t> ids =
            boxValid_ ? doc_.geometry.queryAabb(box_)
                      : std::vector<std::uint64_t>(doc_.geometry.entityIds().begin(), doc_.geometry.entityIds().end());
        if (intersectionsOn_ && !deferring_) immediate_.reserve(2 * ids.size());
        if (!editing_) {
            if (boxValid_)
                offerQueried(ids);
            else
                for (const std::uint64_t id : ids) offerNative(id);
        }
    }

    // Definitions whose cached bounds miss the window contribute nothing that survives it.
    const auto leafVisitor = [&](const BlockManager::ResolvedLeaf& leaf) { offerBlockLeaf(leaf); };
    if (!boxValid_) {
        doc_.blocks.visitResolvedLeaves(0, leafVisitor);
    } else if (!blockRoots) {
        doc_.blocks.visitResolvedLeavesInAabbLod(0, box_, 0.0, leafVisitor);
    } else {
        for (const std::uint64_t root : blockRoots->candidates(doc_, box_))
            doc_.blocks.visitResolvedLeavesInAabbLod(root, box_, 0.0, leafVisitor);
    }

    if (doc_.semanticStore && boxValid_ && !editing_) {
        const DwgSemanticLeafVisitor visit = [&](const DwgSemanticLeafView& leaf) { offerImportedLeaf(leaf); };
        if (params_.useSnapQuery)
            doc_.semanticStore->visitVisibleForSnap(box_, params_.cursor, params_.motionDirection,
                                                    params_.importQueryHint, visit);
        else
            doc_.semanticStore->visitVisible(box_, visit, 0.0);
    }

    // A crossing takes two segments. The points found go back through offerPoint, so they meet the
    // same box test and ranking as the others.
    if (intersectionsOn_ && !deferring_ && immediate_.size() >= 2) {
        for (const ObjectSnapCandidate& c : intersectSegments(immediate_, box_, radius_, Vec2{0, 0}, 0))
            offerPoint(ObjectSnapKind::Intersection, c.entityId, c.point, 0);
    }

    // Must come before the take calls below and in output, because it reads how full the ranked
    // lists are and their worst distances.
    stats_.nearestSettled = nearestSettled();
    if (deferring_) {
        ObjectSnapDeferredWork& work = *params_.deferredWork;
        std::vector<DeferredSegment> nearest = deferred_.take();
        work.segments.clear();
        work.segments.reserve(nearest.size());
        // Farthest first.
        for (auto it = nearest.rbegin(); it != nearest.rend(); ++it) work.segments.push_back(it->segment);
        // The receiver gets the full box, even if the segments were gathered from a narrowed one.
        work.box = wholeBox_;
        work.tolerance = radius_;
        work.truncated = segmentsTruncated_;
        stats_.segmentsTruncated = segmentsTruncated_;
        stats_.segmentsKept = work.segments.size();
    } else {
        stats_.segmentsKept = immediate_.size();
    }

    std::vector<ObjectSnapCandidate> out = output();
    stats_.candidatesReturned = out.size();
    return out;
}

// Throwing leaves run straight away: no candidates are returned, and the deferred work, which is
// filled at the end of run, is not touched.
void ObjectSnapBuilder::askGiveUp() const {
    if (params_.giveUp && *params_.giveUp && (*params_.giveUp)()) throw ObjectSnapBuildGaveUp{};
}

// Tells whether the narrowed box gave the same nearest results as the full one would. With the
// cursor at (5,5), a full box of 0 to 100 and a narrowed one of 2 to 8 on both axes, reach is 3,
// so the worst kept squared distance plus the tolerance must stay below 9.
bool ObjectSnapBuilder::nearestSettled() const {
    if (box_ == wholeBox_) return true;
    // Crossings found at once need every segment of the whole box.
    if (!bounded_ || (intersectionsOn_ && !deferring_)) return false;
    // Everything left out lies beyond the nearest narrowed side of the box (or its distance is no number).
    const Vec2 c = params_.cursor;
    double reach = std::numeric_limits<double>::infinity();
    // A side that was not moved has nothing left out behind it, so it does not limit the reach.
    if (box_.minX != wholeBox_.minX) reach = std::min(reach, c.x - box_.minX);
    if (box_.maxX != wholeBox_.maxX) reach = std::min(reach, box_.maxX - c.x);
    if (box_.minY != wholeBox_.minY) reach = std::min(reach, c.y - box_.minY);
    if (box_.maxY != wholeBox_.maxY) reach = std::min(reach, box_.maxY - c.y);
    const double reachSq = reach * reach;
    const auto clear = [&](double worst) { return worst + kSnapDistanceTolerance < reachSq; };
    // A list with room to spare would also have taken farther offers, so it settles nothing.
    if (!top_.full() || !clear(top_.worstDistance())) return false;
    // The hand-off reports whether segments were left out. A narrowed run can vouch for that only
    // if it already had to leave some out itself.
    if (deferring_ && (!segmentsTruncated_ || !deferred_.full() || !clear(deferred_.worstDistance()))) return false;
    return true;
}

void ObjectSnapBuilder::offerQueried(const std::vector<std::uint64_t>& ids) {
    const bool centres = kindOn(ObjectSnapKind::Center);
    // Bounds are fetched in one batch, and only when centres are wanted; otherwise offerNative
    // gets a null pointer.
    if (centres) {
        indexedBounds_.resize(ids.size());
        doc_.geometry.queriedBounds(ids, indexedBounds_);
    }
    // The ids are spread over the store: their entries are asked for a few ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i % 1024 == 1023) askGiveUp();
        if (i + kAhead < ids.size()) doc_.geometry.prefetchView(ids[i + kAhead]);
        offerNative(ids[i], centres ? &indexedBounds_[i] : nullptr);
    }
}

// A bounded run returns one ranking across kinds. An unbounded run returns the kinds one after
// another in kKindOrder, with the points of a kind in the order they were offered.
std::vector<ObjectSnapCandidate> ObjectSnapBuilder::output() {
    std::vector<ObjectSnapCandidate> out;
    if (bounded_) {
        const std::vector<RankedSnapCandidate> ranked = top_.take();
        out.reserve(ranked.size());
        for (const RankedSnapCandidate& r : ranked) out.push_back(r.candidate);
        return out;
    }
    std::size_t total = 0;
    for (const auto& list : byKind_) total += list.size();
    out.reserve(total);
    for (const std::size_t k : kKindOrder) out.insert(out.end(), byKind_[k].begin(), byKind_[k].end());
    return out;
}

// Points on the edge count as inside; a NaN coordinate fails the test.
bool ObjectSnapBuilder::insideBox(Vec2 p) const {
    return p.x >= box_.minX && p.x <= box_.maxX && p.y >= box_.minY && p.y <= box_.maxY;
}

// Climbs from the owner through its parents until it meets the edited instance. With 7 being
// edited, owner 12 under 9 under 7 is accepted at the third step. Owner 0 means no instance, so
// native points are refused during editing. The step limit ends the walk if the parents form a
// loop.
bool ObjectSnapBuilder::underEditedInstance(std::uint64_t owner) const {
    if (owner == 0) return false;
    std::uint64_t current = owner;
    for (int step = 0; step < 256; ++step) {
        if (current == doc_.xrefEditInstance) return true;
        const BlockInstance* inst = doc_.blocks.instance(current);
        if (!inst || inst->parent == 0) return false;
        current = inst->parent;
    }
    return false;
}

// A layer without a record counts as hidden.
bool ObjectSnapBuilder::layerShows(std::uint32_t layer) const {
    const LayerRecord* rec = doc_.layers.view(layer);
    return rec && rec->on && !rec->frozen;
}

void ObjectSnapBuilder::offerPoint(ObjectSnapKind kind, std::uint64_t entityId, Vec2 point,
                                   std::uint64_t ownerInstance) {
    if (!kindOn(kind)) return;
    if (editing_ && !underEditedInstance(ownerInstance)) return;
    if (boxValid_ && !insideBox(point)) return;
    // Recorded points are not counted here; the statistics pick them up when offerKept replays
    // them.
    if (recording_) {
        recording_->points.add({entityId, point, kind});
        return;
    }
    ++stats_.pointsOffered;
    const ObjectSnapCandidate c{entityId, point, kind};
    if (!bounded_) {
        byKind_[static_cast<std::size_t>(kind)].push_back(c);
        return;
    }
    if (top_.push(RankedSnapCandidate{c, squaredDistance(point, params_.cursor)})) stats_.capped = true;
}

void ObjectSnapBuilder::offerSegment(std::uint64_t entityId, std::uint64_t instanceId, Vec2 a, Vec2 b,
                                     std::uint32_t pieceIndex, std::uint32_t pieceCount, bool closed) {
    // Kept segments serve every later base point.
    if (recording_ ? !(intersectionsOn_ || kindOn(ObjectSnapKind::Perpendicular)) : !collectSegments_) return;
    if (boxValid_) {
        // Non-finite ends are refused before the comparisons below, which a NaN would slip
        // through.
        if (!isFinite(a) || !isFinite(b)) return;
        // The segment's box, not the segment: one that passes beside the working box still counts (and fills the
        // deferred list after those through it, being farther); what it gives outside the box is dropped there.
        if (std::max(a.x, b.x) < box_.minX || std::min(a.x, b.x) > box_.maxX || std::max(a.y, b.y) < box_.minY ||
            std::min(a.y, b.y) > box_.maxY)
            return;
    }
    const ObjectSnapSegmentSnapshot snapshot{entityId, instanceId, a, b, pieceIndex, pieceCount, closed};
    if (recording_) {
        recording_->segments.add(snapshot);
        return;
    }
    offerBoxSegment(snapshot);
}

void ObjectSnapBuilder::offerBoxSegment(const ObjectSnapSegmentSnapshot& s) {
    const Vec2 d = s.b - s.a;
    const double len2 = d.x * d.x + d.y * d.y;
    if (perpendicularFromBase_ && len2 >= 1e-18) {
        // Projects the base point onto the segment's line. A base point of (3,4) over (0,0) to
        // (10,0) gives t = 0.3 and the foot (3,0); a foot beyond either end is not offered.
        const double t = dot(*params_.basePoint - s.a, d) / len2;
        if (t >= 0.0 && t <= 1.0) offerPoint(ObjectSnapKind::Perpendicular, s.entityId, s.a + d * t, s.instanceId);
    }
    if (!intersectionsOn_) return;
    ++stats_.segmentsOffered;
    if (!deferring_) {
        immediate_.push_back(s);
        return;
    }
    if (deferred_.push(DeferredSegment{s, segmentDistanceSq(params_.cursor, s.a, s.b)})) segmentsTruncated_ = true;
}

// Decides whether a loop's points lie close enough to a circle to offer tangents. The centre is
// the middle of the bounding box and the radius is the mean distance to it; distances from 9.8 to
// 10.2 around a mean of 10 deviate by 2 % and pass.
void ObjectSnapBuilder::fitTangentLoop(std::uint64_t entityId, std::span<const Vec2> points) {
    Aabb2 bounds;
    for (const Vec2 p : points) bounds.expand(p);
    if (!validBox(bounds)) return;
    const Vec2 c{(bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2};
    // A loop within 3 % of its mean distance has no two distances apart by more than 1.03 / 0.97: most loops
    // a box meets (long closed outlines passing it) fail that at once, before a root is taken.
    constexpr double kSpread = (1.03 / 0.97) * (1.03 / 0.97) * (1 + 1e-9);
    double nearSq = std::numeric_limits<double>::infinity(), farSq = 0.0;
    for (const Vec2 p : points) {
        const Vec2 d = p - c;
        const double q = d.x * d.x + d.y * d.y;
        nearSq = std::min(nearSq, q);
        farSq = std::max(farSq, q);
        // Stopping early is final, since the nearest can only shrink and the farthest only grow.
        // Distances of 10 and 10.7 have a squared ratio of 1.145, above the limit of about 1.128.
        if (farSq > kSpread * nearSq) return;
    }
    double sum = 0.0;
    for (const Vec2 p : points) sum += length(p - c);
    const double m = sum / static_cast<double>(points.size());
    // Written negated so that a NaN mean is refused along with a vanishing one.
    if (!(m >= 1e-12)) return;
    double deviation = 0.0;
    for (const Vec2 p : points) deviation = std::max(deviation, std::fabs(length(p - c) - m));
    // Not round enough to stand for a circle.
    if (!(deviation / m <= 0.03)) return;
    if (recording_) {
        // The circle is kept rather than its tangent points, because those depend on the base
        // point and offerKept works them out on each replay.
        recording_->loops.add({entityId, c, m});
        return;
    }
    offerTangents(entityId, c, m);
}

// Offers the two points where lines from the base point touch the circle. The base point is read
// unchecked, so it must be set. For centre (0,0), radius 3 and base (5,0): s is 25, h is 4, q is
// (1.8,0) and o is (0,2.4), giving (1.8,2.4) and (1.8,-2.4), both 3 from the centre.
void ObjectSnapBuilder::offerTangents(std::uint64_t entityId, Vec2 c, double m) {
    const Vec2 d = *params_.basePoint - c;
    const double s = d.x * d.x + d.y * d.y;
    // The base point lies inside or on the circle (or is no number).
    if (!(1.000000000001 * m * m < s)) return;
    const double h = std::sqrt(std::max(s - m * m, 0.0));
    const Vec2 q = c + d * (m * m / s);
    // The turned vector has the length of d, so dividing by s rather than by its root yields the
    // half chord m * h / |d|.
    const Vec2 o = Vec2{-d.y, d.x} * (m * h / s);
    offerPoint(ObjectSnapKind::Tangent, entityId, q + o, 0);
    offerPoint(ObjectSnapKind::Tangent, entityId, q - o, 0);
}

// A builder gathers its results in its own members, so each call makes a new one. With blockRoots
// null, block leaves are visited from root 0 instead of from the index's candidates.
std::vector<ObjectSnapCandidate> buildObjectSnapCandidates(const Document& document,
                                                           const ObjectSnapBuildParams& params,
                                                           BlockRootIndex* blockRoots) {
    ObjectSnapBuilder builder(document, params);
    return builder.run(blockRoots);
}

// What carries over between calls lives in update.offers, not in the builder. If the query box is
// invalid, the update is ignored and its offers stay as they were.
std::vector<ObjectSnapCandidate> buildObjectSnapCandidates(const Document& document,
                                                           const ObjectSnapBuildParams& params,
                                                           BlockRootIndex* blockRoots, ObjectSnapBoxUpdate& update) {
    ObjectSnapBuilder builder(document, params);
    return builder.run(blockRoots, &update);
}

std::vector<ObjectSnapCandidate> buildObjectSnapCandidates(const Document& document,
                                                           const ObjectSnapBuildParams& params) {
    return buildObjectSnapCandidates(document, params, nullptr);
}

}  // namespace ov
