/*
 * Keeps entities in one list per record kind and finds them through refs, a map from id to kind
 * and list index. Paths and surfaces hold offsets instead of points: a path names a run in
 * pointArena, a surface a run in loopArena whose entries name runs in pointArena. Lookups check
 * kind and bounds, then hand out pointers into the lists, which last only until a list changes, or
 * copies. A finished edit calls bumpRevision, whose new stamp can later be given to
 * boxChangesSince. Lists written directly need rebuildRefs before lookups agree with them again.
 */
#include "core/geometry/geometry_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "util/workers/bulk_memory.h"

namespace ov {

namespace {
// Starts at 1 so that 0 can mean "no stamp", which boxChangesSince answers with nullopt.
std::atomic<std::uint64_t> gMutationClock{1};
// Never handed out by allocateId: nextId resting on this value means the ids are used up.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();
}  // namespace

// One clock serves all stores, so equal stamps in two stores mean that one was copied from the
// other and neither has changed since.
std::uint64_t nextMutationStamp() { return gMutationClock.fetch_add(1, std::memory_order_seq_cst); }

GeometryStore::GeometryStore() : mutationStamp(nextMutationStamp()) {}

GeometryStore::~GeometryStore() { releasePlainListPages(); }

// Runs before the vectors' own destructors and hands over the four lists that can grow largest
// without owning anything. The records must not be read afterwards.
void GeometryStore::releasePlainListPages() noexcept {
    // Only lists whose records own nothing: the pages of the others still hold what their destructors free.
    constexpr std::size_t kReleaseBeside = std::size_t{64} << 20;
    std::array<BulkRange, 4> ranges;
    std::size_t bytes = 0, n = 0;
    // Counts capacity rather than size, since reserved room can hold pages too. The assertion
    // stops the build if one of these record types gains a member that needs destroying.
    const auto add = [&](auto& list) {
        static_assert(std::is_trivially_destructible_v<std::remove_reference_t<decltype(*list.data())>>);
        ranges[n++] = BulkRange{list.data(), list.capacity() * sizeof(*list.data())};
        bytes += ranges[n - 1].bytes;
    };
    add(pointArena);
    add(lines);
    add(points);
    add(loopArena);
    // The limit is 64 MiB (67,108,864 bytes) over the four lists together; smaller stores are left
    // to the ordinary freeing.
    if (bytes < kReleaseBeside) return;
    try {
        releaseBulkMemory(ranges);
    } catch (...) {
        // Only a hint: the lists are freed all the same.
    }
}

// The test comes before the increment, so a failed call changes nothing. An id taken here is not
// given back if the add fails later, which leaves a gap in the numbering.
std::uint64_t GeometryStore::allocateId() {
    if (nextId == 0 || nextId == kMaxId) throw std::overflow_error("entity id space exhausted");
    return nextId++;
}

// Ends an edit, so it must come after the lists and the map are in their new state. Loader parts
// only count revisions: they take no stamps and log no steps.
void GeometryStore::bumpRevision() {
    ++revision;
    if (!stamped_) return;
    mutationStamp = nextMutationStamp();
    // A requested restart is carried out here: the log is emptied and the new stamp becomes its
    // base, so older stamps are no longer found and their holders must start over.
    if (boxRestart_) {
        boxChanges_.clear();
        boxSteps_.clear();
        boxBase_ = mutationStamp;
        boxRestart_ = false;
    } else {
        // Pairs the stamp with the log length at this moment. If stamp 9 is stored with length 3
        // and two more changes follow, boxChangesSince(9) returns entries 3 and 4.
        boxSteps_.emplace_back(mutationStamp, boxChanges_.size());
    }
}

// Only sets a flag; the log is emptied by the next bumpRevision of a stamped store, and until then
// boxChangesSince answers nullopt.
void GeometryStore::restartBoxChanges() { boxRestart_ = true; }

// Nullopt means the changes are unknown and the caller must look at everything; an empty span
// means nothing is logged since the stamp. The span points into boxChanges_, so it must be used
// before the next mutation.
std::optional<std::span<const GeometryStore::BoxChange>> GeometryStore::boxChangesSince(std::uint64_t stamp) const {
    // Lists written directly keep the stamp: nothing is known until the next mutation starts afresh.
    if (!stamped_ || boxRestart_ || stamp == 0) return std::nullopt;
    // One stamp is one state: this store or a copy of it, unchanged.
    if (stamp == mutationStamp) return std::span<const BoxChange>{};
    std::size_t from = 0;
    // The base stamp has no step of its own: it stands for the start of the log, so from stays 0.
    if (stamp != boxBase_) {
        // Steps are few since the last restart; the newest are asked for most.
        auto step = std::find_if(boxSteps_.rbegin(), boxSteps_.rend(), [&](const auto& s) { return s.first == stamp; });
        if (step == boxSteps_.rend()) return std::nullopt;
        from = step->second;
    }
    return std::span<const BoxChange>(boxChanges_).subspan(from);
}

// With mapIds false the part skips refs, so lookups by id find nothing and reassignId reaches only
// the newest record. Duplicate ids then come to light when appendStores enters them into the
// joined map.
GeometryStore GeometryStore::loaderPart(bool mapIds) {
    GeometryStore part;
    part.stamped_ = false;
    part.mapIds_ = mapIds;
    return part;
}

// The window is memory of the caller and must stay valid while paths and surfaces are added. The
// value at is the index of its first slot in the joined arena, so records made here already carry
// their final offsets.
void GeometryStore::usePointWindow(std::span<Vec2> window, std::size_t at) {
    window_ = window.data();
    windowAt_ = at;
    windowSize_ = window.size();
    windowUsed_ = 0;
    windowMissed_ = false;
}

// Single ids are pointless once the whole index is due for rebuilding, and markSpatialEntityDirty
// adds none while the flag is set.
void GeometryStore::markWholeSpatialIndexDirty() {
    spatialDirty = true;
    dirtyIds.clear();
}

// Swapping with empty vectors gives their memory back, which clear() would not do. Cell sizes
// return to 1.0 instead of 0, so they remain usable as divisors.
void GeometryStore::resetSpatialIndex() const {
    spatialDirty = true;
    decltype(spatialEntries)().swap(spatialEntries);
    spatialBackend.reset();
    spatialCellsPending = false;
    std::vector<std::uint64_t>().swap(oversizedEntries);
    std::vector<std::uint64_t>().swap(dirtyIds);
    spatialBounds = Aabb2{};
    cellsPerAxis = 0;
    cellWidth = 1.0;
    cellHeight = 1.0;
    shardCount = 0;
    indexedRows = 0;
}

// Keeps a short list of ids to patch into an existing index. Without a backend or pending cells
// there is nothing to patch, so the whole index is marked instead.
void GeometryStore::markSpatialEntityDirty(std::uint64_t id) {
    if (id == 0 || spatialDirty) return;
    if (!spatialBackend && !spatialCellsPending) {
        markWholeSpatialIndexDirty();
        return;
    }
    if (std::find(dirtyIds.begin(), dirtyIds.end(), id) == dirtyIds.end()) dirtyIds.push_back(id);
    // The 512th distinct id switches to a full rebuild, which also bounds the linear search above.
    if (dirtyIds.size() >= 512) markWholeSpatialIndexDirty();
}

// Gives an entity another id, as a loader does to keep the ids of its source. A zero id, an
// unknown one or a target already in the map answers false; the reserved largest id throws.
bool GeometryStore::reassignId(std::uint64_t from, std::uint64_t to) {
    if (from == 0 || to == 0) return false;
    if (!mapIds_) {
        // No id map: the record is the one just added, at the end of its list.
        if (to == kMaxId) throw std::overflow_error("entity id space exhausted");
        // Tries the last record of each list, so this must be called right after the add and
        // before another record of that kind. The target is not compared with other ids here.
        const auto rename = [&](auto& list) {
            if (list.empty() || list.back().id != from) return false;
            list.back().id = to;
            return true;
        };
        if (!(rename(lines) || rename(paths) || rename(points) || rename(dimensions) || rename(texts) ||
              rename(surfaces)))
            return false;
        // Keeps nextId above every id given by hand: with nextId 12, a target of 40 raises it to
        // 41, while a target of 5 leaves it alone.
        if (to >= nextId) nextId = to + 1;
        bumpRevision();
        return true;
    }
    const Ref* found = refs.find(from);
    if (!found) return false;
    // Renaming to the same id succeeds without a new revision, and must be tested before the check
    // for a taken target, which it would fail.
    if (from == to) return true;
    if (refs.contains(to)) return false;
    if (to == kMaxId) throw std::overflow_error("entity id space exhausted");
    // Both ids are noted before anything is written, while from still names the old record and to
    // is still absent.
    noteChange(from);
    noteChange(to);
    // Copied by value because the entry it comes from is erased below, before the copy is stored
    // under the new id.
    const Ref ref = *refs.find(from);
    switch (ref.kind) {
        case EntityType::Line: lines[ref.index].id = to; break;
        case EntityType::Polyline:
        case EntityType::Curve: paths[ref.index].id = to; break;
        case EntityType::Point: points[ref.index].id = to; break;
        case EntityType::Dimension: dimensions[ref.index].id = to; break;
        case EntityType::Text: texts[ref.index].id = to; break;
        case EntityType::Surface: surfaces[ref.index].id = to; break;
        case EntityType::None: return false;
    }
    refs.erase(from);
    refs.assign(to, ref);
    sortedIdsStale = true;
    markWholeSpatialIndexDirty();
    idsReassigned = true;
    if (to >= nextId) nextId = to + 1;
    bumpRevision();
    return true;
}

const GeometryStore::Ref* GeometryStore::find(std::uint64_t id) const { return refs.find(id); }

EntityType GeometryStore::typeOf(std::uint64_t id) const {
    const Ref* r = find(id);
    return r ? r->kind : EntityType::None;
}

// Null for an unknown id, another kind or an index past the list, which can happen when lists were
// shortened directly and refs not yet rebuilt.
template <class Rec>
const Rec* GeometryStore::recordOf(std::uint64_t id, EntityType kind, const std::vector<Rec>& list) const {
    const Ref* r = find(id);
    if (!r || r->kind != kind || r->index >= list.size()) return nullptr;
    return &list[r->index];
}

// Polylines and curves share one list, so both kinds are accepted here, where recordOf would
// compare with just one.
const PathRec* GeometryStore::pathRecord(std::uint64_t id) const {
    const Ref* r = find(id);
    if (!r || (r->kind != EntityType::Polyline && r->kind != EntityType::Curve) || r->index >= paths.size())
        return nullptr;
    return &paths[r->index];
}

const PathRec* GeometryStore::pathView(std::uint64_t id) const { return pathRecord(id); }

const TextRec* GeometryStore::textView(std::uint64_t id) const { return recordOf(id, EntityType::Text, texts); }

const LineRec* GeometryStore::lineView(std::uint64_t id) const { return recordOf(id, EntityType::Line, lines); }

const SurfaceAppearance* GeometryStore::surfaceAppearanceView(std::uint64_t id) const {
    const SurfaceRec* s = recordOf(id, EntityType::Surface, surfaces);
    return s ? &s->appearance : nullptr;
}

const EntityStyle* GeometryStore::styleView(std::uint64_t id) const {
    const Ref* r = find(id);
    return r ? styleAt(*r) : nullptr;
}

// Takes the ref itself so that view, which has already looked it up, need not search the map
// twice.
const EntityStyle* GeometryStore::styleAt(Ref at) const {
    const Ref* r = &at;
    switch (r->kind) {
        case EntityType::Line: return r->index < lines.size() ? &lines[r->index].style : nullptr;
        case EntityType::Polyline:
        case EntityType::Curve: return r->index < paths.size() ? &paths[r->index].style : nullptr;
        case EntityType::Point: return r->index < points.size() ? &points[r->index].style : nullptr;
        case EntityType::Dimension: return r->index < dimensions.size() ? &dimensions[r->index].style : nullptr;
        case EntityType::Text: return r->index < texts.size() ? &texts[r->index].style : nullptr;
        case EntityType::Surface: return r->index < surfaces.size() ? &surfaces[r->index].style : nullptr;
        case EntityType::None: break;
    }
    return nullptr;
}

// The sum is formed in 64 bits: in 32 bits, a first point of 4294967290 with 10 points would wrap
// to 4 and pass the test.
std::span<const Vec2> GeometryStore::pathPointSpan(std::uint64_t id) const {
    const PathRec* p = pathRecord(id);
    if (!p || std::uint64_t{p->firstPoint} + p->pointCount > pointArena.size()) return {};
    return {pointArena.data() + p->firstPoint, p->pointCount};
}

// Gathers with one map look-up what drawing code would otherwise ask for piece by piece. Points,
// dimensions and surfaces get only kind and style.
GeometryStore::EntityView GeometryStore::view(std::uint64_t id) const {
    EntityView v;
    const Ref* r = find(id);
    if (!r) return v;
    v.style = styleAt(*r);
    // A style also proves that the index lies within its list, so the accesses below need no
    // bounds test of their own.
    if (!v.style) return v;
    v.kind = r->kind;
    switch (r->kind) {
        case EntityType::Line: v.line = &lines[r->index]; break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec& p = paths[r->index];
            v.path = &p;
            if (std::uint64_t{p.firstPoint} + p.pointCount <= pointArena.size())
                v.points = {pointArena.data() + p.firstPoint, p.pointCount};
            break;
        }
        case EntityType::Text: v.text = &texts[r->index]; break;
        default: break;
    }
    return v;
}

// Zero stands both for "no such surface" and for a loop range reaching past loopArena, so loops
// below this count can be indexed directly.
std::uint64_t GeometryStore::surfaceLoopCount(std::uint64_t id) const {
    const SurfaceRec* s = recordOf(id, EntityType::Surface, surfaces);
    if (!s || std::uint64_t{s->firstLoop} + s->loopCount > loopArena.size()) return 0;
    return s->loopCount;
}

// An unknown id has a loop count of 0 and leaves at the first test; past it, the map entry exists
// and names a surface.
std::span<const Vec2> GeometryStore::surfaceLoopSpan(std::uint64_t id, std::uint64_t loop) const {
    if (loop >= surfaceLoopCount(id)) return {};
    const SurfaceRec& s = surfaces[refs.find(id)->index];
    const LoopRef& l = loopArena[s.firstLoop + loop];
    if (std::uint64_t{l.firstPoint} + l.pointCount > pointArena.size()) return {};
    return {pointArena.data() + l.firstPoint, l.pointCount};
}

// This and the accessors below return copies, which outlast later edits, unlike the pointers of
// the view functions.
std::optional<LineRec> GeometryStore::line(std::uint64_t id) const {
    const LineRec* r = recordOf(id, EntityType::Line, lines);
    return r ? std::optional<LineRec>(*r) : std::nullopt;
}

std::optional<PointRec> GeometryStore::point(std::uint64_t id) const {
    const PointRec* r = recordOf(id, EntityType::Point, points);
    return r ? std::optional<PointRec>(*r) : std::nullopt;
}

std::optional<DimensionRec> GeometryStore::dimension(std::uint64_t id) const {
    const DimensionRec* r = recordOf(id, EntityType::Dimension, dimensions);
    return r ? std::optional<DimensionRec>(*r) : std::nullopt;
}

std::optional<TextRec> GeometryStore::text(std::uint64_t id) const {
    const TextRec* r = textView(id);
    return r ? std::optional<TextRec>(*r) : std::nullopt;
}

std::optional<PathRec> GeometryStore::path(std::uint64_t id) const {
    const PathRec* r = pathRecord(id);
    return r ? std::optional<PathRec>(*r) : std::nullopt;
}

std::optional<SurfaceRec> GeometryStore::surface(std::uint64_t id) const {
    const SurfaceRec* r = recordOf(id, EntityType::Surface, surfaces);
    return r ? std::optional<SurfaceRec>(*r) : std::nullopt;
}

std::optional<SurfaceAppearance> GeometryStore::surfaceAppearance(std::uint64_t id) const {
    const SurfaceAppearance* a = surfaceAppearanceView(id);
    return a ? std::optional<SurfaceAppearance>(*a) : std::nullopt;
}

std::optional<SplineData> GeometryStore::spline(std::uint64_t id) const {
    const PathRec* r = pathRecord(id);
    if (!r || r->kind != EntityType::Curve) return std::nullopt;
    return r->spline;
}

std::vector<Vec2> GeometryStore::pathPoints(std::uint64_t id) const {
    const auto s = pathPointSpan(id);
    return {s.begin(), s.end()};
}

// A loop whose points lie outside the arena becomes an empty vector instead of being skipped, so
// positions still match loop numbers.
std::vector<std::vector<Vec2>> GeometryStore::surfaceLoops(std::uint64_t id) const {
    std::vector<std::vector<Vec2>> out;
    const std::uint64_t n = surfaceLoopCount(id);
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto s = surfaceLoopSpan(id, i);
        out.emplace_back(s.begin(), s.end());
    }
    return out;
}

// An unknown id gets the default style; callers who must tell the difference use styleView.
EntityStyle GeometryStore::styleOf(std::uint64_t id) const {
    const EntityStyle* s = styleView(id);
    return s ? *s : EntityStyle{};
}

// The hints are totals, not additions to what is held: with 100 lines present, a hint of 80 makes
// no room for more.
void GeometryStore::reserve(const GeometryReserveHint& hint) {
    if (mapIds_) {
        refs.reserve(hint.entities);
        sortedIds.reserve(hint.entities);
    }
    lines.reserve(hint.lines);
    paths.reserve(hint.paths);
    pointArena.reserve(hint.arenaPoints);
    points.reserve(hint.points);
    dimensions.reserve(hint.dimensions);
    texts.reserve(hint.texts);
    surfaces.reserve(hint.surfaces);
    loopArena.reserve(hint.loops);
}

// A recording is told first, while the old contents are still there. The record lists keep their
// capacity, which appendStores uses to refill parts, and ids start again at 1.
void GeometryStore::clear() {
    if (token_ != 0) noteReplacement();
    restartBoxChanges();
    nextId = 1;
    lines.clear();
    paths.clear();
    pointArena.clear();
    points.clear();
    dimensions.clear();
    texts.clear();
    surfaces.clear();
    loopArena.clear();
    refs.clear();
    sortedIds.clear();
    idsReassigned = false;
    sortedIdsStale = true;
    resetSpatialIndex();
    bumpRevision();
}

// Takes no new stamp, so the restart flag is what keeps boxChangesSince from reporting the old
// state as unchanged.
void GeometryStore::rebuildRefs() {
    // Lists written directly: a recording cannot tell what they held before.
    if (token_ != 0 && !before_.whole) lost_ = true;
    restartBoxChanges();
    rebuildRefsFromLists();
}

void GeometryStore::rebuildRefsFromLists() {
    const std::size_t total =
        lines.size() + paths.size() + points.size() + dimensions.size() + texts.size() + surfaces.size();
    refs.clear();
    refs.reserve(total);
    sortedIds.reserve(total);
    sortedIdsStale = true;
    markWholeSpatialIndexDirty();

    // Only live records are entered and counted, so a dead record's id has no influence on nextId.
    std::uint64_t largest = 0;
    bool any = false;
    auto enter = [&](std::uint64_t id, EntityType kind, std::size_t index) {
        refs.assign(id, Ref{kind, static_cast<std::uint32_t>(index)});
        largest = std::max(largest, id);
        any = true;
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].alive) enter(lines[i].id, EntityType::Line, i);
    // A path brings its own kind, since its list alone does not tell a polyline from a curve.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i].alive) enter(paths[i].id, paths[i].kind, i);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].alive) enter(points[i].id, EntityType::Point, i);
    for (std::size_t i = 0; i < dimensions.size(); ++i)
        if (dimensions[i].alive) enter(dimensions[i].id, EntityType::Dimension, i);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i].alive) enter(texts[i].id, EntityType::Text, i);
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i].alive) enter(surfaces[i].id, EntityType::Surface, i);
    // An empty store starts at 1 and a largest id of 57 gives 58. The maximum stays where it is,
    // since adding 1 would wrap to 0; allocateId then throws.
    nextId = !any ? 1 : (largest == kMaxId ? kMaxId : largest + 1);
}

}  // namespace ov
