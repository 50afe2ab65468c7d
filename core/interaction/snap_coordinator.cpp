/*
 * Answers where the pointer should snap, on objects or on the grid. For objects it keeps a small
 * cache of candidates around the pointer, coded as 16-bit offsets in quarter pixels, and rebuilds
 * it when the pointer, view, base point, mask or document has moved on. resolveObject drives this:
 * it samples motion, collects a finished background search, rebuilds if needed, then looks up the
 * nearest candidate unless an earlier hit still holds. When the pointer is slow, crossings are
 * searched on a worker, and a generation number tells whether their result still fits. The grid
 * path shares only the cached drafting axes.
 */
#include "core/interaction/snap_coordinator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

#include "block_root_index.h"
#include "core/document/document.h"
#include "core/interaction/cursor_nearest.h"
#include "object_snap_build.h"
#include "snap_ranking.h"
#include "util/workers/answer.h"

namespace ov {

namespace {

// The layers shown in one list and not the other.
std::vector<std::uint32_t> shownDifference(std::vector<std::uint32_t> a, std::vector<std::uint32_t> b) {
    // The lists are taken by value because the set operation needs them sorted. {1, 2, 5} against
    // {1, 5, 7} gives {2, 7}, itself sorted, as the binary search in entitiesOnLayers requires.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::uint32_t> out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Appends the entities on the layers whose bounds come near the working box (the builder's own test picks
// those that meet it).
void entitiesOnLayers(const Document& document, const Aabb2& box, double radius,
                      const std::vector<std::uint32_t>& layers, std::vector<std::uint64_t>& out) {
    const double grow = std::max(radius, 1e-9) / 2;
    const GeometryStore& store = document.geometry;
    for (const std::uint64_t id :
         store.queryAabb({box.minX - grow, box.minY - grow, box.maxX + grow, box.maxY + grow})) {
        const EntityStyle* style = store.styleView(id);
        if (style && std::binary_search(layers.begin(), layers.end(), style->layer)) out.push_back(id);
    }
}

constexpr double kPixelTolerance = 1e-12;  // squared pixels within which distances tie

// Scale is pixels per drawing unit: offsets of 0.3 and 0.4 at scale 10 give 3 and 4 pixels, hence
// 25.
double squaredPixels(Vec2 a, Vec2 b, double scale) {
    const double dx = (a.x - b.x) * scale, dy = (a.y - b.y) * scale;
    return dx * dx + dy * dy;
}

// Low 16 bits of w rounded half away from zero, exact for every finite double (no conversion that could
// overflow); 0 for a value that is not finite.
std::uint16_t torusAxis(double w) {
    if (!std::isfinite(w)) return 0;
    const double r = std::trunc(w + (w >= 0 ? 0.5 : -0.5));
    // fmod keeps the sign of its first argument, so negative offsets are shifted up: -3 becomes
    // 65533.
    double m = std::fmod(r, 65536.0);
    if (m < 0) m += 65536.0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(m));
}

// Ties of the precision search's crossings: the smaller id; kinds take no part.
struct PrecisionTie {
    // The id decides first, then the point, and the kind only last, so candidates at one distance
    // still get a fixed order.
    bool operator()(const RankedSnapCandidate& a, const RankedSnapCandidate& b) const {
        if (a.candidate.entityId != b.candidate.entityId) return a.candidate.entityId < b.candidate.entityId;
        if (snap_rank::pointLess(a.candidate.point, b.candidate.point)) return true;
        if (snap_rank::pointLess(b.candidate.point, a.candidate.point)) return false;
        return a.candidate.kind < b.candidate.kind;
    }
};

// Runs on the worker and uses only its arguments, not the coordinator's fields, which the calling
// thread goes on changing. Ranking comes before the cut, so the crossings nearest to the pointer
// survive.
std::vector<ObjectSnapCandidate> runPrecisionJob(const ObjectSnapDeferredWork& work, Vec2 p, double scale) {
    std::vector<RankedSnapCandidate> ranked;
    for (const ObjectSnapCandidate& c : buildObjectSnapIntersections(work))
        ranked.push_back({c, squaredPixels(c.point, p, scale)});
    snap_rank::rank(ranked, kPixelTolerance, PrecisionTie{});
    if (ranked.size() > SnapCoordinator::kPrecisionLimit) ranked.resize(SnapCoordinator::kPrecisionLimit);
    std::vector<ObjectSnapCandidate> out;
    out.reserve(ranked.size());
    for (const RankedSnapCandidate& r : ranked) out.push_back(r.candidate);
    return out;
}

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SnapCoordinator::SnapCoordinator(const Document* doc)
    : document(doc), blockRoots_(std::make_unique<BlockRootIndex>()), kept_(std::make_unique<ObjectSnapBoxOffers>()) {}

SnapCoordinator::~SnapCoordinator() {
    // Blocks until a running search has ended, so none outlives the coordinator.
    if (job_.valid()) job_.wait();
}

// Identifies the content a cache was built from. The semantic store counts by its address, so
// replacing it with another object makes a new key.
SnapCoordinator::CacheKey SnapCoordinator::currentKey() const {
    if (!document) return {};
    return {document->geometry.revision, document->blocks.serial, document->semanticStore.get()};
}

// Captures what the kept native offers depend on. It dereferences document, so callers check for
// null first.
SnapCoordinator::KeptKey SnapCoordinator::keptKeyFor(const Aabb2& box, double radius, std::uint32_t mask, bool base,
                                                     double within) const {
    KeptKey k;
    k.box = box;
    k.within = within;
    k.radius = radius;
    k.mask = mask;
    k.base = base;
    k.xrefEditInstance = document->xrefEditInstance;
    k.boundsEnabled = document->objectSnapBoundsEnabled;
    // Bounds and isolated entities are copied only while their switch is on; otherwise a change to
    // unused values would discard offers that still serve.
    if (k.boundsEnabled) k.bounds = document->objectSnapBounds;
    k.isolationActive = document->isolationActive;
    if (k.isolationActive) k.isolated = document->isolatedEntities;
    for (const LayerRecord& r : document->layers.records())
        if (r.on && !r.frozen) k.shownLayers.push_back(r.id);
    k.store = &document->geometry;
    return k;
}

// Shown layers are left out on purpose: keptUpdate can repair a layer change, whereas a difference
// in any field compared here calls for a whole build.
bool SnapCoordinator::sameBesideLayers(const KeptKey& a, const KeptKey& b) {
    return a.box == b.box && a.within == b.within && a.radius == b.radius && a.mask == b.mask && a.base == b.base &&
           a.xrefEditInstance == b.xrefEditInstance && a.boundsEnabled == b.boundsEnabled && a.bounds == b.bounds &&
           a.isolationActive == b.isolationActive && a.isolated == b.isolated && a.store == b.store;
}

// Packs the offset from the build pointer in quarter pixels, x in the low half and y in the high
// half. A point 2 units to the right at scale 10 is 20 pixels away and gets x = 80. Each axis
// wraps every 16384 pixels. Codes hold only for the build pointer and scale they were made with.
std::uint32_t SnapCoordinator::torusOf(Vec2 q) const {
    const std::uint16_t x = torusAxis(4 * (q.x - hot_.buildPointer.x) * hot_.scale);
    const std::uint16_t y = torusAxis(4 * (q.y - hot_.buildPointer.y) * hot_.scale);
    return x | (std::uint32_t{y} << 16);
}

std::uint32_t SnapCoordinator::mouseTorus(Vec2 p) const { return cacheValid_ ? torusOf(p) : 0; }

double SnapCoordinator::sampleMotion(Vec2 p, double scale) { return sampleMotion(p, scale, steadyNowNs()); }

// Returns a smoothed speed in pixels per second and sets the motion class that adaptiveMask and
// rebuild read. The first sample, or an unusable scale, only records the position and restarts at
// zero.
double SnapCoordinator::sampleMotion(Vec2 p, double scale, std::int64_t nowNs) {
    // A pointer that is no number would poison the speed filter for good.
    if (!isFinite(p)) return pointerSpeed_;
    if (!motionValid_ || !std::isfinite(scale) || !(scale > 0)) {
        motionValid_ = true;
        lastSampleTime_ = nowNs;
        lastSamplePoint_ = p;
        motionClass_ = SnapMotionClass::Slow;
        pointerSpeed_ = 0.0;
        return 0.0;
    }
    // The lower limit avoids division by zero when two samples share a time; the upper one keeps a
    // long pause from making the next move look slow.
    const double dt = std::clamp(static_cast<double>(nowNs - lastSampleTime_) / 1e9, 0.001, 0.25);
    const Vec2 delta = p - lastSamplePoint_;
    const double dist = length(delta);
    const double px = dist * scale;
    // Without movement the previous direction is kept, because a zero delta has none.
    if (dist > 1e-15) motionDirection_ = delta * (1.0 / dist);
    lastSampleTime_ = nowNs;
    lastSamplePoint_ = p;
    // A pointer at rest becomes slow at once instead of waiting for the average to decay.
    if (dt >= 0.035 && px <= 0.15) {
        motionClass_ = SnapMotionClass::Slow;
        pointerSpeed_ = 0.0;
        return 0.0;
    }
    // Capped so that one overflowing jump still decays.
    pointerSpeed_ = std::min(0.58 * pointerSpeed_ + 0.42 * px / dt, DBL_MAX);
    if (pointerSpeed_ >= 1200.0)
        motionClass_ = SnapMotionClass::Fast;
    else if (pointerSpeed_ < 180.0)
        motionClass_ = SnapMotionClass::Slow;
    else
        motionClass_ = SnapMotionClass::Moderate;
    return pointerSpeed_;
}

// Faster motion drops bits from the mask: of 0xF, fast motion keeps 0x9 and moderate motion 0xB.
// The reduced mask is what rebuild stores, so a change of motion class that alters it makes
// needsRebuild answer true.
std::uint32_t SnapCoordinator::adaptiveMask(std::uint32_t mask) const {
    switch (motionClass_) {
        case SnapMotionClass::Fast: return mask & 0x9u;
        case SnapMotionClass::Moderate: return mask & 0xBu;
        case SnapMotionClass::Slow: return mask;
    }
    return mask;
}

// Decides whether the cached candidates still serve this query. The comparisons are written so
// that NaN leads to a rebuild.
bool SnapCoordinator::needsRebuild(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport,
                                   std::uint32_t mask) const {
    if (!document || !cacheValid_) return true;
    if (!(currentKey() == hot_.key) || document->objectSnapMask != hot_.objectSnapMask || mask != hot_.requestedMask)
        return true;
    if (base.has_value() != buildBase_.has_value()) return true;
    if (base) {
        // The limit is squared: the base point may differ by 1e-12 units.
        const Vec2 d = *base - *buildBase_;
        // An overflowing or non-number difference counts as a move.
        if (!(d.x * d.x + d.y * d.y <= 1e-24)) return true;
    }
    if (!std::isfinite(viewport.scale) || !(viewport.scale > 0)) return true;
    if (std::fabs(hot_.scale - viewport.scale) > std::max(std::fabs(hot_.scale) * 1e-9, 1e-12)) return true;
    // 16 is 4 pixels squared. rebuild adds the same 4 pixels to its search radius, so the two
    // belong together.
    return !(squaredPixels(p, hot_.buildPointer, viewport.scale) < 16.0);
}

// Recomputes the grid axes only when the working plane, the spacing or the polar increment has
// changed. A NaN spacing is kept, never compares equal and so is recomputed on each call;
// resolveGrid replaces it.
void SnapCoordinator::refreshDraftingMath() {
    if (!document) return;
    const double s = document->snapSpacing;
    const double spacing = std::isnan(s) ? s : std::max(s, 1e-12);
    const Vec2 origin = document->workingPlane.origin;
    const double rotation = document->workingPlane.rotation;
    const double increment = document->polarIncrement;
    if (draftingValid_) {
        const Vec2 d = origin - origin_;
        const double d2 = d.x * d.x + d.y * d.y;
        // When the squares overflow or are NaN, the length is compared instead, with the limit
        // unsquared.
        const bool originKept = std::isfinite(d2) ? d2 <= 1e-30 : length(d) <= 1e-15;
        if (originKept && std::fabs(rotation - rotation_) <= 1e-15 && std::fabs(spacing - spacing_) <= 1e-15 &&
            std::fabs(increment - polarIncrement_) <= 1e-15)
            return;
    }
    origin_ = origin;
    rotation_ = rotation;
    axisU_ = {std::cos(rotation), std::sin(rotation)};
    axisV_ = {-std::sin(rotation), std::cos(rotation)};
    spacing_ = spacing;
    polarIncrement_ = increment;
    draftingValid_ = true;
}

// How the kept native offers come up to date for the key: from the entities changed since (listed in
// `changed`) when they serve, the geometry alone having changed and the store saying what; else whole.
ObjectSnapBoxUpdate SnapCoordinator::keptUpdate(const KeptKey& key, const Aabb2& box, double radius,
                                                std::vector<std::uint64_t>& changed) const {
    ObjectSnapBoxUpdate update;
    update.offers = kept_.get();
    changed.clear();
    if (!keptValid_ || !sameBesideLayers(key, keptKey_)) return update;
    const GeometryStore& store = document->geometry;
    const auto changes = store.boxChangesSince(keptStamp_);
    // No change list, or an empty one although the revision moved, means the store cannot name
    // what changed, so only a whole build will do.
    if (!changes || (changes->empty() && store.revision != keptRevision_)) return update;
    changed.reserve(changes->size());
    for (const GeometryStore::BoxChange& c : *changes) changed.push_back(c.id);
    // A layer shown or hidden since (an undo that takes back a layer made with the line) changes what the
    // box's entities on it offer, and nothing else.
    if (key.shownLayers != keptKey_.shownLayers) {
        const std::vector<std::uint32_t> layers = shownDifference(key.shownLayers, keptKey_.shownLayers);
        const std::size_t known = changed.size();
        if (!kept_->membersOf(layers, changed)) {
            // Cuts off whatever membersOf appended before it failed, then gathers the layers'
            // entities with a spatial query instead.
            changed.resize(known);
            entitiesOnLayers(*document, box, radius, layers, changed);
        }
    }
    // An entity may be listed both as changed and as lying on a switched layer: 7, 3 and then 3, 9
    // become 3, 7, 9.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    update.whole = false;
    update.changed = changed;
    return update;
}

// Collects, ranks and stores the candidates around p. Every early return leaves the cache invalid,
// which resolveObject takes as no snap.
void SnapCoordinator::rebuild(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport,
                              std::uint32_t mask) {
    if (!document) return;
    cacheValid_ = false;
    gaveUp_ = false;
    hot_.count = 0;
    lastBuildCapped_ = false;
    precision_.clear();
    // From here on a search still running belongs to an older generation, and harvestPrecision
    // will reject its result.
    ++generation_;
    if (!std::isfinite(viewport.scale) || !(viewport.scale > 0) || !isFinite(p)) return;

    hot_.key = currentKey();
    hot_.objectSnapMask = document->objectSnapMask;
    hot_.requestedMask = mask;
    hot_.scale = viewport.scale;
    const double m = std::min(std::fabs(viewport.widthPx), std::fabs(viewport.heightPx));
    // The aperture is 1.6 percent of the shorter viewport side, held between 12 and 24 pixels:
    // 1000 gives 16, 600 gives 12. The sticky radius, half as large again, would be 24 for the
    // first.
    aperture_ = m <= 1 ? 12.0 : std::min(24.0, std::max(12.0, 0.016 * m));
    stickyRadius_ = 1.5 * aperture_;
    hot_.buildPointer = p;
    buildBase_ = base;
    refreshDraftingMath();

    // Covers the sticky radius plus the 4 pixels the pointer may move before a rebuild. An
    // aperture of 16 at scale 2 gives 28 pixels, or 14 units.
    const double radius = std::max((1.5 * aperture_ + 4) / hot_.scale, 1e-9);
    Aabb2 box{p.x - radius, p.y - radius, p.x + radius, p.y + radius};
    if (motionClass_ != SnapMotionClass::Slow && dot(motionDirection_, motionDirection_) > 1e-18) {
        // Stretches the box ahead of a moving pointer, to 1.25 times the radius when it moves
        // along an axis, so candidates it is about to reach are already cached.
        const Vec2 c = p + motionDirection_ * radius;
        box.expand(Aabb2{c.x - radius / 4, c.y - radius / 4, c.x + radius / 4, c.y + radius / 4});
    }

    // Only slow motion hands the crossings to the worker; the builder fills work with the segments
    // for it.
    const bool defer =
        motionClass_ == SnapMotionClass::Slow && (mask & (1u << static_cast<unsigned>(ObjectSnapKind::Intersection)));
    ObjectSnapDeferredWork work;
    ObjectSnapBuildStats buildStats;
    ObjectSnapBuildParams params;
    params.kindMask = mask;
    params.basePoint = base;
    params.queryBox = box;
    params.radius = radius;
    params.useSnapQuery = true;
    params.cursor = p;
    params.motionDirection = motionDirection_;
    params.importQueryHint = motionClass_ == SnapMotionClass::Fast       ? 0xE0
                             : motionClass_ == SnapMotionClass::Moderate ? 0xA0
                                                                         : 0x40;
    params.deferIntersections = defer;
    params.deferredWork = defer ? &work : nullptr;
    params.maxCandidates = kCapacity;
    params.stats = &buildStats;
    params.giveUp = giveUp ? &giveUp : nullptr;

    // A dense drawing puts far more offers in the aperture than the ranking keeps: the nearest of them come
    // from a box shrunk around the pointer, grown until what it keeps lies nearer than what it leaves out.
    // Imported content answers through its own snap query, which is left whole. Beyond `whole` from the
    // pointer the shrunk box is the whole one (the builder grows the box by radius / 4).
    const double whole = std::max({p.x - box.minX, box.maxX - p.x, p.y - box.minY, box.maxY - p.y}) + radius / 4;
    // Zero stands for no restriction to the nearest. Otherwise the search starts at the fraction
    // of the radius where the last one settled.
    double within = document->semanticStore ? 0.0 : radius * settledWithin_;
    // Where the kept offers settled last time, when they are still for this box.
    if (keptValid_ && sameBesideLayers(keptKeyFor(box, radius, mask, base.has_value(), keptKey_.within), keptKey_))
        within = keptKey_.within;
    std::vector<RankedSnapCandidate> ranked;
    std::vector<std::uint64_t> changed;  // read by the update
    for (;;) {
        params.nearestWithin = within;
        buildStats = {};
        const GeometryStore& store = document->geometry;
        KeptKey key = keptKeyFor(box, radius, mask, base.has_value(), within);
        ObjectSnapBoxUpdate update = keptUpdate(key, box, radius, changed);
        // The builder works on the kept offers themselves, so they count as invalid until it
        // returns; an exception could leave them half updated. keptUpdate reads the flag and must
        // run before this.
        keptValid_ = false;

        try {
            const std::vector<ObjectSnapCandidate> candidates =
                buildObjectSnapCandidates(*document, params, blockRoots_.get(), update);
            keptKey_ = std::move(key);
            keptStamp_ = store.mutationStamp;
            keptRevision_ = store.revision;
            keptValid_ = true;
            if (!update.whole) ++keptUpdates_;
            if (within != 0 && !buildStats.nearestSettled) {
                // At least four times wider, and wide enough for twice the ranking's room at the density found.
                const double found = static_cast<double>(std::max<std::uint64_t>(buildStats.pointsOffered, 1));
                const double next = within * std::max(4.0, std::sqrt(2.0 * kCapacity / found));
                within = next < whole ? next : 0;
                continue;
            }
            // The next rebuild starts where this one settled: a wider box gives the same answer, only slower.
            settledWithin_ = within == 0 ? kFirstWithin : std::max(within / radius, 1.0 / 64);
            ranked.reserve(candidates.size());
            for (const ObjectSnapCandidate& c : candidates)
                ranked.push_back({c, squaredPixels(c.point, p, hot_.scale)});
        } catch (const ObjectSnapBuildGaveUp&) {
            // Records that the caller's callback stopped the build, as distinct from a failure.
            gaveUp_ = true;
            return;
        } catch (const std::exception&) {
            // Out of memory or an unreadable spatial index: no snap this time, the cache stays invalid.
            return;
        }
        break;
    }
    lastBuildCapped_ = buildStats.capped;
    if (lastBuildCapped_) ++cappedBuilds_;
    rankSnapCandidates(ranked, kPixelTolerance);

    const std::size_t n = std::min<std::size_t>(ranked.size(), kCapacity);
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectSnapCandidate& c = ranked[i].candidate;
        hot_.ids[i] = c.entityId;
        hot_.points[i] = c.point;
        // torusOf reads the build pointer and scale set above, so both must be in place before the
        // points are coded.
        const std::uint32_t t = torusOf(c.point);
        hot_.torusX[i] = static_cast<std::uint16_t>(t & 0xFFFFu);
        hot_.torusY[i] = static_cast<std::uint16_t>(t >> 16);
        hot_.kinds[i] = static_cast<std::uint8_t>(c.kind);
    }
    ++rebuilds_;
    hot_.count = static_cast<std::uint32_t>(n);
    // Set only once the arrays and the count are complete, because the lookups rely on this flag.
    cacheValid_ = true;
    if (defer && work.segments.size() >= 2) launchPrecision(std::move(work), p, hot_.scale);
}

// Starts the crossing search unless one is pending, so at most one runs at a time. A search turned
// away here gets its chance when the pending one is harvested as outdated and forces a rebuild.
void SnapCoordinator::launchPrecision(ObjectSnapDeferredWork&& work, Vec2 p, double scale) {
    if (work.segments.size() < 2 || jobPending_ || !(scale > 0)) return;
    work.cursor = p;
    work.limit = kPrecisionLimit;
    // Read before work is moved into the lambda, which leaves it in an unspecified state.
    const std::uint64_t segments = work.segments.size();
    const bool truncated = work.truncated;
    try {
        job_ = answerBeside([work = std::move(work), p, scale] { return runPrecisionJob(work, p, scale); });
    } catch (...) {
        // No thread for the search: the crossings wait for the next slow rebuild.
        return;
    }
    lastJobSegments_ = segments;
    lastJobTruncated_ = truncated;
    if (truncated) ++truncatedJobs_;
    precision_.clear();
    jobPending_ = true;
    // Generation, key, pointer and scale describe the moment of launch; harvestPrecision compares
    // them with the present state.
    jobGeneration_ = generation_;
    jobKey_ = currentKey();
    ++precisionJobs_;
    jobPointer_ = p;
    jobScale_ = scale;
}

// Takes over a finished search without ever waiting for a running one.
void SnapCoordinator::harvestPrecision(Vec2 p) {
    if (!jobPending_ || !job_.valid()) return;
    // A zero timeout only polls, so the pointer's thread is not held up.
    if (job_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::vector<ObjectSnapCandidate> result;
    try {
        result = job_.get();
    } catch (...) {
        // An exception from the worker is rethrown by get and treated as a search that found no
        // crossings.
        result.clear();
    }
    jobPending_ = false;
    if (!document) {
        precision_.clear();
        return;
    }
    // The pointer may have moved 6 pixels more than the sticky radius since launch, for example 30
    // with a radius of 24. Without a valid cache the allowance is zero.
    const double t = cacheValid_ ? 6 + stickyRadius_ : 0.0;
    const bool accepted =
        jobGeneration_ == generation_ && jobKey_ == currentKey() && squaredPixels(p, jobPointer_, jobScale_) <= t * t;
    if (accepted) {
        precision_ = std::move(result);
        return;
    }
    precision_.clear();
    // An outdated result invalidates the cache as well. The next check then rebuilds, and with no
    // job pending that rebuild can launch a fresh search if the pointer is slow.
    cacheValid_ = false;
}

// Searches the cached codes. Distances are in squared quarter pixels, so a radius of 12 becomes 48
// squared, or 2304, capped at the 32-bit maximum before the conversion.
ObjectSnapHit SnapCoordinator::nearestAt(Vec2 p, double radiusPx) const {
    if (!cacheValid_ || hot_.count == 0 || !(radiusPx > 0)) return {};
    const std::uint32_t q = torusOf(p);
    const double limit = std::min(4294967295.0, (4 * radiusPx) * (4 * radiusPx));
    const CursorNearestResult r = cursorNearestTorus(
        std::span<const std::uint16_t>(hot_.torusX.data(), hot_.count),
        std::span<const std::uint16_t>(hot_.torusY.data(), hot_.count), static_cast<std::uint16_t>(q & 0xFFFFu),
        static_cast<std::uint16_t>(q >> 16), static_cast<std::uint32_t>(limit));
    if (!r.found || r.index >= hot_.count) return {};
    const std::size_t i = static_cast<std::size_t>(r.index);
    return {hot_.ids[i], hot_.points[i], r.distanceSquared, static_cast<ObjectSnapKind>(hot_.kinds[i]), true};
}

// Searches the few background crossings by their real positions rather than by codes.
ObjectSnapHit SnapCoordinator::nearestPrecisionAt(Vec2 p, double radiusPx) const {
    if (precision_.empty() || !(radiusPx > 0) || !cacheValid_) return {};
    double bound = radiusPx * radiusPx;
    const ObjectSnapCandidate* best = nullptr;
    double bestD2 = 0.0;
    for (const ObjectSnapCandidate& c : precision_) {
        const double d2 = squaredPixels(c.point, p, hot_.scale);
        if (!(d2 <= bound)) continue;
        if (!best || d2 < bestD2 - kPixelTolerance ||
            (std::fabs(d2 - bestD2) <= kPixelTolerance && c.entityId < best->entityId)) {
            best = &c;
            bestD2 = d2;
            // The bound shrinks to the best distance so far, so anything farther out is skipped by
            // the test above. A tie goes to the smaller id.
            bound = d2;
        }
    }
    if (!best) return {};
    // Times 16 turns squared pixels into squared quarter pixels, the unit nearestAt returns, so
    // resolveObject can compare both: 3 pixels give 144.
    const double q = std::min(4294967295.0, bestD2 * 16);
    return {best->entityId, best->point, static_cast<std::uint32_t>(q), best->kind, true};
}

ObjectSnapHit SnapCoordinator::resolveObject(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport) {
    if (!document || !document->snapMaster || !document->objectSnap) {
        stickyHit_ = {};
        return {};
    }
    if (!isFinite(p)) return {};
    // Motion comes first because the mask depends on its class. Harvesting before the check lets a
    // rejected search trigger the rebuild in this same call; harvesting again afterwards picks up
    // a search that finished meanwhile, and may also invalidate the cache.
    sampleMotion(p, viewport.scale);
    harvestPrecision(p);
    const std::uint32_t mask = adaptiveMask(document->objectSnapMask);
    if (needsRebuild(p, base, viewport, mask)) rebuild(p, base, viewport, mask);
    harvestPrecision(p);
    if (!cacheValid_) return {};
    // A hit is found within the aperture but held out to the larger sticky radius, so the snap
    // does not flicker between neighbouring points. While it holds, closer candidates are not
    // considered.
    if (stickyHit_.found && squaredPixels(stickyHit_.point, p, hot_.scale) <= stickyRadius_ * stickyRadius_)
        return stickyHit_;
    const ObjectSnapHit c = nearestAt(p, aperture_);
    const ObjectSnapHit q = nearestPrecisionAt(p, aperture_);
    ObjectSnapHit chosen = c;
    // The crossing wins if it is nearer, or equally near with a lower priority number; a full tie
    // stays with the cached candidate.
    if (q.found && (!c.found || q.distanceQ < c.distanceQ ||
                    (q.distanceQ == c.distanceQ && objectSnapKindPriority(q.kind) < objectSnapKindPriority(c.kind))))
        chosen = q;
    if (chosen.found && chosen.kind == ObjectSnapKind::Intersection) ++intersectionHits_;
    // A miss is stored too, which releases the earlier hit.
    stickyHit_ = chosen;
    return chosen;
}

// Snaps to the grid independently of the candidate cache, so it refreshes the drafting values
// itself.
GridTopologyPoint SnapCoordinator::resolveGrid(Vec2 p, const InteractionViewport& viewport) {
    if (!document || !document->snapMaster || !document->gridSnap) return {};
    refreshDraftingMath();
    double t = spacing_;
    if (!std::isfinite(t) || !(t > 0)) t = 100.0;
    double s = std::max(t, document->extraGridPrecisionActive ? kExtraGridMinSpacing : 1.0);
    s = std::min(s, kMaxGridSpacing);
    const double scale = viewport.scale;
    if (std::isfinite(scale) && scale > 0) {
        // Coarsens the grid until its lines are at least 12 pixels apart or the maximum is
        // reached. A spacing of 10 at scale 0.1 goes through 20, 50 and 100 to 200, which is 20
        // pixels.
        for (int step = 0; step < 32 && s * scale < 12.0 && s < kMaxGridSpacing; ++step) {
            if (s < t) {
                s = t;
                continue;
            }
            const double r = std::max(s / t, 1.0);
            const double b = std::pow(10.0, std::floor(std::log10(r)));
            const double m = r / b;
            // The limits lie just under 2 and 5 so that a ratio rounded slightly low still moves
            // on to the next step.
            const double f = m < 1.999999999999 ? 2.0 : m < 4.999999999999 ? 5.0 : 10.0;
            double c = b * t * f;
            if (!std::isfinite(c)) {
                s = kMaxGridSpacing;
                break;
            }
            if (c < t) {
                c = t;
            } else if (c > kMaxGridSpacing) {
                s = kMaxGridSpacing;
                break;
            }
            if (c <= s) break;
            s = c;
        }
    }
    if (!document->polar) return nearestGridTopologyPoint(p, GridTopologyBasis{origin_, axisU_, axisV_, s});

    double step = 15.0;
    const double increment = polarIncrement_;
    if (std::isfinite(increment) && increment > 0) {
        const double base = std::min(180.0, std::max(0.1, increment));
        step = base;
        // Widens the angle until at most 72 directions remain, that is, until the step is 5
        // degrees or more. An increment of 1 goes to 2 and then to 5.
        for (int i = 0; i < 16 && 360.0 / step > 72.0; ++i) {
            const double ratio = step / base;
            double d = ratio < 1.999999999999   ? 2 * base
                       : ratio < 4.999999999999 ? 5 * base
                                                : std::pow(10.0, std::floor(std::log10(ratio / 5 + 1e-12))) * 10 * base;
            // Doubling guarantees progress where the formula gives no larger angle.
            if (!(d > step) || !std::isfinite(d)) d = 2 * step;
            step = std::min(d, 180.0);
        }
    }
    return nearestPolarGridTopologyPoint(p, origin_, rotation_, s, step);
}

// Discards the kept offers as well, so the next rebuild starts whole. documentChanged alone leaves
// them for an update from the store's list of changes.
void SnapCoordinator::invalidate() {
    keptValid_ = false;
    documentChanged();
}

void SnapCoordinator::documentChanged() {
    hot_.count = 0;
    cacheValid_ = false;
    draftingValid_ = false;
    lastBuildCapped_ = false;
    stickyHit_ = {};
    precision_.clear();
    // Makes a search still running outdated, so its result is not taken for the changed document.
    ++generation_;
}

SnapCoordinatorStats SnapCoordinator::stats() const {
    SnapCoordinatorStats s;
    s.rebuilds = rebuilds_;
    s.cachedCandidates = hot_.count;
    s.cacheBytes = sizeof(HotBlock);
    s.pointerSpeed = pointerSpeed_;
    s.precisionJobs = precisionJobs_;
    s.intersectionHits = intersectionHits_;
    s.cappedBuilds = cappedBuilds_;
    s.truncatedJobs = truncatedJobs_;
    s.lastJobSegments = lastJobSegments_;
    s.lastBuildCapped = lastBuildCapped_;
    s.lastJobTruncated = lastJobTruncated_;
    s.jobPending = jobPending_;
    return s;
}

// Clears counters and the facts about the last job. The cache, the motion state, a pending search
// and the capped flag of the last build stay as they are.
void SnapCoordinator::resetStats() {
    rebuilds_ = 0;
    precisionJobs_ = 0;
    intersectionHits_ = 0;
    cappedBuilds_ = 0;
    truncatedJobs_ = 0;
    lastJobSegments_ = 0;
    lastJobTruncated_ = false;
}

}  // namespace ov
