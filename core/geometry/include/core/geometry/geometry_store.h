#pragma once
// The entity store of one document: typed record lists, shared point and loop arenas, an id map and the
// spatial-index state. One thread at a time uses a store (const calls included: they fill caches).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/entity_images.h"
#include "core/geometry/id_map.h"
#include "core/geometry/types.h"
#include "util/workers/bulk_memory.h"

namespace ov {

// The process-wide mutation clock: returns the current value (from 1) and advances it by one.
std::uint64_t nextMutationStamp();

struct SpatialIndexStats {
    bool active = false;
    std::uint8_t shardCount = 0;
    std::uint64_t indexedRows = 0;
    std::uint64_t queries = 0;
    std::uint64_t entityCount = 0;
    std::uint64_t oversizedCount = 0;
};

struct GeometryReserveHint {
    std::uint64_t entities = 0;
    std::uint64_t lines = 0;
    std::uint64_t paths = 0;
    std::uint64_t arenaPoints = 0;
    std::uint64_t points = 0;
    std::uint64_t dimensions = 0;
    std::uint64_t texts = 0;
    std::uint64_t surfaces = 0;
    std::uint64_t loops = 0;
};

inline GeometryReserveHint& operator+=(GeometryReserveHint& a, const GeometryReserveHint& b) {
    a.entities += b.entities;
    a.lines += b.lines;
    a.paths += b.paths;
    a.arenaPoints += b.arenaPoints;
    a.points += b.points;
    a.dimensions += b.dimensions;
    a.texts += b.texts;
    a.surfaces += b.surfaces;
    a.loops += b.loops;
    return a;
}

class GeometryStore;

namespace store_detail {

// A store's change recording: the image of each entity as it was before the store first changed, added or
// removed it since recording began. A copy of a store does not record; a store moved elsewhere takes its
// recording along; a recording store that is given another store's content (assigned over, not continued
// by a store moved out of it under the same recording) records that as the replacement of everything.
class Recording {
public:
    Recording() = default;
    Recording(const Recording&) noexcept {}
    Recording(Recording&& other) noexcept { take(other); }
    Recording& operator=(const Recording& other);
    Recording& operator=(Recording&& other) noexcept;
    ~Recording() = default;

protected:
    void take(Recording& other) noexcept;
    void reset() noexcept;
    void begin(std::uint64_t token);
    // Moves the store's whole content into the images as what it held before, unless they hold a whole
    // store already (then they describe everything before already).
    void noteReplacement() noexcept;

    std::uint64_t token_ = 0;  // 0: not recording
    bool lost_ = false;
    EntityImages before_;
    IdMap<std::uint8_t> seen_;
    // Where a replaced content goes, allocated when recording begins: a store is assigned over without
    // allocating.
    std::shared_ptr<GeometryStore> spare_;
};

}  // namespace store_detail

class GeometryStore : private store_detail::Recording {
public:
    struct Ref {
        EntityType kind = EntityType::None;
        std::uint32_t index = 0;
    };
    struct SpatialEntry {
        std::uint64_t id = 0;
        Aabb2 box;
    };
    // Shard files of the last spatial-index rebuild; shared by store copies.
    struct SpatialOrvaDbBackend;

    GeometryStore();
    GeometryStore(const GeometryStore&) = default;
    GeometryStore(GeometryStore&&) = default;
    GeometryStore& operator=(const GeometryStore&) = default;
    GeometryStore& operator=(GeometryStore&&) = default;
    // A large store gives the pages of its plain lists back on several threads before they are freed.
    ~GeometryStore();
    // The same give-back now, for a store that is kept to the end of the process instead of destroyed: its
    // plain lists read as zeros afterwards, so the store is not to be used again.
    void releasePlainListPages() noexcept;
    // A store for building one part of a drawing on a thread of its own, to be joined with appendStores. Its
    // mutations count in `revision` but take no stamp from the process-wide clock, which threads adding in
    // parallel would fight over; the store the parts are appended to is stamped as usual. Without the id map
    // (`mapIds` false) it only collects records, for a loader that looks nothing up in it: appendStores maps
    // the ids when it joins the parts (and finds an id used twice there), and reassignId renames a record just
    // added.
    static GeometryStore loaderPart(bool mapIds = true);
    // For a loader part: the points of the paths and loops it adds from here go straight into `window`, the
    // room the store it joins holds in its arena from index `at` on (its size covering the room already), and
    // its records name them there; appendStores leaves them in place. A point list that does not fit is not
    // written and misses the window: the part is then to be built again without one.
    void usePointWindow(std::span<Vec2> window, std::size_t at);
    std::size_t pointWindowUsed() const { return windowUsed_; }
    bool pointWindowMissed() const { return windowMissed_; }

    // Ids.
    std::uint64_t allocateId();
    bool reassignId(std::uint64_t from, std::uint64_t to);
    bool exists(std::uint64_t id) const { return refs.contains(id); }
    EntityType typeOf(std::uint64_t id) const;
    std::uint64_t liveCount() const { return refs.size(); }

    // Views: valid until the next mutation; null or empty when the id is not live or of another kind.
    const LineRec* lineView(std::uint64_t id) const;
    const PathRec* pathView(std::uint64_t id) const;
    const TextRec* textView(std::uint64_t id) const;
    const SurfaceAppearance* surfaceAppearanceView(std::uint64_t id) const;
    const EntityStyle* styleView(std::uint64_t id) const;
    std::span<const Vec2> pathPointSpan(std::uint64_t id) const;
    // What a painter reads of one entity, found with one look-up of its id: its kind and style and the record
    // of its kind (null for the others; a path's points with it). Kind None when the id is not live.
    struct EntityView {
        EntityType kind = EntityType::None;
        const EntityStyle* style = nullptr;
        const LineRec* line = nullptr;
        const PathRec* path = nullptr;
        const TextRec* text = nullptr;
        std::span<const Vec2> points;
    };
    EntityView view(std::uint64_t id) const;
    // Asks the memory for the id's entry ahead of a view of it.
    void prefetchView(std::uint64_t id) const { refs.prefetch(id); }
    std::uint64_t surfaceLoopCount(std::uint64_t id) const;
    std::span<const Vec2> surfaceLoopSpan(std::uint64_t id, std::uint64_t loop) const;

    // Copies.
    std::optional<LineRec> line(std::uint64_t id) const;
    std::optional<PointRec> point(std::uint64_t id) const;
    std::optional<DimensionRec> dimension(std::uint64_t id) const;
    std::optional<TextRec> text(std::uint64_t id) const;
    std::optional<PathRec> path(std::uint64_t id) const;
    std::optional<SurfaceRec> surface(std::uint64_t id) const;
    std::optional<SurfaceAppearance> surfaceAppearance(std::uint64_t id) const;
    std::optional<SplineData> spline(std::uint64_t id) const;
    std::vector<Vec2> pathPoints(std::uint64_t id) const;
    std::vector<std::vector<Vec2>> surfaceLoops(std::uint64_t id) const;
    EntityStyle styleOf(std::uint64_t id) const;

    // Capacity and maintenance.
    void reserve(const GeometryReserveHint& hint);
    void clear();
    void rebuildRefs();

    // Adding entities; each returns the new id and throws on invalid input, a value that is not finite
    // included (std::invalid_argument "entity values must be finite").
    std::uint64_t addLine(Vec2 a, Vec2 b, const EntityStyle& style);
    // The record addLine would store for the id, for a loader that writes lines in place (see extendLines);
    // throws as addLine does.
    static LineRec lineRecord(std::uint64_t id, Vec2 a, Vec2 b, const EntityStyle& style);
    std::uint64_t addPath(std::span<const Vec2> points, bool closed, EntityType kind, const EntityStyle& style);
    std::uint64_t addPolyline(std::span<const PolylineVertex> vertices, bool closed, const EntityStyle& style);
    std::uint64_t addSpline(const SplineData& spline, const EntityStyle& style);
    std::uint64_t addPoint(Vec2 position, const EntityStyle& style);
    std::uint64_t addDimension(Vec2 p1, Vec2 p2, Vec2 p3, const EntityStyle& style);
    std::uint64_t addText(Vec2 position, const std::string& text, double height, double rotation,
                          const EntityStyle& style, const std::string& fontName = {}, bool multiline = false,
                          double referenceWidth = 0.0, double lineSpacing = 1.2, const TextAlignment& alignment = {});
    std::uint64_t addSurface(const std::vector<std::vector<Vec2>>& loops, const EntityStyle& style,
                             SurfaceAppearance appearance);

    // A long edit its host may give up: while a flag is watched and turns true, the next erase, transform or
    // clone, or the finiteness test that comes before a transform, throws Interrupted before it changes
    // anything, and the store stops watching it, so that taking back what the edit did before can go on. The
    // host takes back what was done (it recorded it). Null stops watching.
    struct Interrupted : std::runtime_error {
        Interrupted() : std::runtime_error("interrupted") {}
    };
    void watchInterrupt(const std::atomic<bool>* flag) { interrupt_ = flag; }

    // Editing; false means nothing changed. No edit leaves a value that is not finite: one that would is
    // refused whole.
    bool erase(std::uint64_t id);
    // True when transform(id, m) would keep every value of the entity finite and every kept polyline segment
    // longer than addPolyline's minimum (false for an id not live).
    bool transformKeepsFinite(std::uint64_t id, const Mat3& m) const;
    bool transform(std::uint64_t id, const Mat3& m);
    bool stretchVertices(std::uint64_t id, const Aabb2& window, Vec2 displacement);
    bool setStyle(std::uint64_t id, EntityStyle style);
    // An imported dimension's kind and what its drawing draws for it (null: drawn from its points).
    bool setDimensionDrawing(std::uint64_t id, std::uint8_t kind, std::shared_ptr<const DimensionGraphics> drawn);
    // A dimension's style name, override text and angular line starts (null: none).
    bool setDimensionNotes(std::uint64_t id, std::shared_ptr<const DimensionNotes> notes);
    bool setTextContent(std::uint64_t id, std::string text);
    bool copyTextProperties(std::uint64_t sourceId, std::uint64_t targetId);
    bool setSurfaceAppearance(std::uint64_t id, const SurfaceAppearance& appearance);
    void markSpatialEntityDirty(std::uint64_t id);

    // Appends every live record of the parts, in order, as if each had been added here in turn and moved to
    // its id; the parts are left empty. False, with nothing changed, when an id would be live twice. nextId
    // becomes one past the largest id unless it is already higher; loaders that track the ids an add would
    // have handed out set it themselves. By default each part's memory goes back to the system as soon as it
    // is in; with `keepPartMemory` the parts keep it, their records moved out, for a loader that builds more
    // parts in it next. The points of a part with a point window stay where it wrote them.
    bool appendStores(std::span<GeometryStore> parts, bool keepPartMemory = false);
    // A loader's lines written in place, on several threads, rather than gathered in parts first: extendLines
    // makes room for n more (their pages backed on a few threads) and returns the first new index; once all
    // are written, mapLines enters the ids of the lines from that index on as appendStores enters a part's.
    // False, with those lines taken off again, when an id would be live twice. Only for a store that does not
    // record its changes.
    std::size_t extendLines(std::size_t n);
    bool mapLines(std::size_t first);

    // Change recording (see store_detail::Recording). The token names the state the recording starts from;
    // a recording is lost when the store changed in a way it cannot follow (refs rebuilt from lists written
    // directly). takeRecording hands the images over and records on from here under the next token (0: stop).
    void startRecording(std::uint64_t token);
    std::uint64_t recordingToken() const { return token_; }
    bool recordingLost() const { return lost_; }
    EntityImages takeRecording(std::uint64_t nextToken);
    // Records on under the token as if the images had been recorded here.
    void resumeRecording(std::uint64_t token, EntityImages before);

    // Images of the ids as they are now (an id that holds nothing is recorded so).
    EntityImages images(std::span<const std::uint64_t> ids) const;
    // About what images(ids) would hold (heldBytes), for distinct ids, without making them.
    std::uint64_t imageBytes(std::span<const std::uint64_t> ids) const;
    // Gives each id of the images exactly the entity of its image (or none) and returns what those ids held
    // before, so that exchanging the result again restores the store's content.
    EntityImages exchange(EntityImages images);
    // Removes the images that equal what their ids hold now.
    void dropUnchanged(EntityImages& images) const;
    // Memory the store holds (an estimate close to what it allocated).
    std::uint64_t heldBytes() const;

    // What changed since an earlier state, for observers that refresh only that (the window's scene): each
    // change names an entity with its box before it (empty when it did not exist; a line with its ends), oldest
    // first; states are
    // told apart by their mutation stamps. Nothing when this store does not lead from that state through the
    // changes it keeps: another store, a copy of an older state, a change of the whole store (cleared,
    // assigned, appended to, lists written directly) or more than kBoxChangeLimit changes since.
    struct BoxChange {
        std::uint64_t id = 0;
        Aabb2 before;
        EntityType kind = EntityType::None;  // before the change
        // A line keeps its ends too: a long one's box says little of where it was.
        Vec2 from, to;
    };
    static constexpr std::size_t kBoxChangeLimit = 4096;
    std::optional<std::span<const BoxChange>> boxChangesSince(std::uint64_t stamp) const;

    // Whole-entity operations: compaction of erased records, and a transformed copy under a new id
    // (0 when the id is not live).
    std::uint64_t purge();
    std::uint64_t clone(std::uint64_t id, const Mat3& m);

    // Spatial index: ids of live entities whose bounds meet the box (touching counts), ascending. A query
    // after a large change rebuilds the index first.
    void queryAabbInto(const Aabb2& box, std::vector<std::uint64_t>& out) const;
    std::vector<std::uint64_t> queryAabb(const Aabb2& box) const;
    SpatialIndexStats spatialIndexStats() const;
    void rebuildSpatialIndex() const;
    // What the last rebuild met drawn: the live entities of a non-empty box that are not block components
    // only, counted, and the union of their boxes. None once the store changed since that rebuild.
    struct DrawnExtent {
        std::uint64_t count = 0;
        Aabb2 bounds;
    };
    std::optional<DrawnExtent> indexedDrawnExtent() const;
    // The bounds of ids a query just answered (ascending) into out: an entity unchanged since the rebuild
    // keeps the box it was indexed with, so a whole view's candidates need no second walk of the store.
    void queriedBounds(std::span<const std::uint64_t> ids, std::span<Aabb2> out) const;
    // Builds the index's cells when a rebuild left them to the first narrow query; true when it did.
    bool prepareSpatialQueries() const;

    // Bounds and id listings (ascending ids).
    Aabb2 bounds(std::uint64_t id) const;
    // The same for the record at a place in its list (a live one), without looking its id up.
    Aabb2 bounds(Ref at) const;
    std::span<const std::uint64_t> entityIds() const;
    std::vector<std::uint64_t> allIds() const;
    std::vector<std::uint64_t> idsByType(EntityType kind) const;
    std::vector<std::uint64_t> idsByColor(std::uint32_t color) const;

    // Members, public as plain data: loaders and the undo journal read and raise them directly.
    std::uint64_t nextId = 1;
    std::vector<LineRec> lines;
    std::vector<PathRec> paths;
    std::vector<Vec2> pointArena;
    std::vector<PointRec> points;
    std::vector<DimensionRec> dimensions;
    std::vector<TextRec> texts;
    std::vector<SurfaceRec> surfaces;
    std::vector<LoopRef> loopArena;

private:
    // The id map and the caches derived from it: only the store's own operations keep them in step.
    IdMap<Ref> refs;
    // The live ids, ascending: kept in step with each addition and erasure once listed, listed anew from the
    // record lists when stale.
    mutable std::vector<std::uint64_t> sortedIds;
    mutable bool sortedIdsStale = true;
    mutable int sortedIdsMidEdits = 0;
    bool listIdsOnWorkers() const;
    DimensionRec* editableDimension(std::uint64_t id);
    void noteIdAdded(std::uint64_t id);
    void noteIdRemoved(std::uint64_t id);

    // Spatial index state.
    mutable bool spatialDirty = true;
    mutable std::vector<SpatialEntry, UninitializedAllocator<SpatialEntry>>
        spatialEntries;  // written in full on the workers once resized
    mutable std::shared_ptr<const SpatialOrvaDbBackend> spatialBackend;
    mutable std::vector<std::uint64_t> oversizedEntries;
    mutable Aabb2 spatialBounds;
    mutable DrawnExtent spatialDrawn;
    mutable std::uint64_t spatialDrawnRevision = 0;  // the revision it was counted at; 0: never
    mutable std::uint32_t cellsPerAxis = 0;
    mutable double cellWidth = 1.0;
    mutable double cellHeight = 1.0;
    mutable std::uint8_t shardCount = 0;
    mutable std::uint64_t indexedRows = 0;
    mutable std::vector<std::uint64_t> dirtyIds;
    // The entries are rebuilt and their cells and shards not yet (buildSpatialCells).
    mutable bool spatialCellsPending = false;
    // Scratch of the grid queries: a bit per entry and a bit per word of those; all zero between queries.
    mutable std::vector<std::uint64_t> spatialMarks;
    mutable std::vector<std::uint64_t> spatialMarkSummary;

public:
    bool idsReassigned = false;
    std::uint64_t revision = 1;
    std::uint64_t mutationStamp = 0;

private:
    mutable const std::atomic<bool>* interrupt_ = nullptr;
    void checkInterrupt() const {
        if (interrupt_ && interrupt_->load(std::memory_order_relaxed)) {
            interrupt_ = nullptr;
            throw Interrupted();
        }
    }

    bool stamped_ = true;  // mutations take stamps from the process-wide clock (false for loader parts)
    bool mapIds_ = true;   // the id map is kept (false for loader parts that only collect records)
    // A loader part's point window (usePointWindow): null when its points go into its own arena.
    Vec2* window_ = nullptr;
    std::size_t windowAt_ = 0, windowSize_ = 0, windowUsed_ = 0;
    bool windowMissed_ = false;
    // The changes boxChangesSince hands out: from the state stamped boxBase_ (0: none kept yet), each step
    // the stamp a mutation left and how many changes came before it.
    std::vector<BoxChange> boxChanges_;
    std::vector<std::pair<std::uint64_t, std::size_t>> boxSteps_;
    std::uint64_t boxBase_ = 0;
    bool boxRestart_ = true;  // the next stamp starts the kept changes afresh
    void restartBoxChanges();

    // Lets the spatial-index tests read the index state; defined by those tests only.
    friend struct GeometryStoreIndexProbe;
    friend class store_detail::Recording;

    const Ref* find(std::uint64_t id) const;
    // The style of the record a ref names, null when the ref points past its list.
    const EntityStyle* styleAt(Ref at) const;
    template <class Rec>
    const Rec* recordOf(std::uint64_t id, EntityType kind, const std::vector<Rec>& list) const;
    const PathRec* pathRecord(std::uint64_t id) const;
    PathRec* pathRecord(std::uint64_t id) {
        return const_cast<PathRec*>(static_cast<const GeometryStore*>(this)->pathRecord(id));
    }
    void bumpRevision();
    // Records the id's entity (or its absence) before a change, once per recording.
    void noteChange(std::uint64_t id);
    void appendImage(EntityImages& out, std::uint64_t id) const;
    bool sameAsImage(const EntityImages& images, const EntityImages::Entry& entry) const;
    void putImage(const EntityImages& images, const EntityImages::Entry& entry);
    void eraseForImage(std::uint64_t id);
    void rebuildRefsFromLists();
    void resetSpatialIndex() const;
    // Adds to out, ascending, the ids of the entries not changed since the rebuild whose boxes meet box.
    void collectFromCells(const Aabb2& box, std::vector<std::uint64_t>& out) const;
    void buildSpatialCells() const;
    void markWholeSpatialIndexDirty();
    std::uint64_t registerRecord(std::uint64_t id, EntityType kind, std::size_t index);
    std::uint32_t appendToPointArena(std::span<const Vec2> pts);
    // The index the next point added goes to.
    std::size_t pointArenaEnd() const { return window_ ? windowAt_ + windowUsed_ : pointArena.size(); }
};

// Applies a text record's placement transform (position, rotation, height, reference width).
void applyTextAffine(TextRec& rec, const Mat3& m);

// The bulge of the arc from start through `through` to end; none when collinear or out of range.
std::optional<double> polylineBulge(Vec2 start, Vec2 through, Vec2 end);

// Maps polyline vertices by a similarity (bulges follow mirroring, widths the scale); false and unchanged
// for any other map.
bool transformPolylineVertices(std::vector<PolylineVertex>& vertices, const Mat3& m);

}  // namespace ov
