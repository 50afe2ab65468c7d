#pragma once
// Working state of one object-snap build: the point and segment offers every generator feeds, the
// generators of native entities, block leaves and imported primitives, ranking and the crossing hand-off.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/clip_core.h"
#include "core/interaction/object_snap.h"
#include "snap_ranking.h"

namespace ov {

class BlockRootIndex;

// Offers of one kind kept for a working box, each named by its entity: those before `sorted` are grouped by
// ascending entity id (as the box's spatial query lists them), later ones were added by updates. Dropped
// offers are only marked until the list is laid out anew, so a drop costs what it names.
template <class Offer>
struct KeptOfferList {
    std::vector<Offer> items;
    std::vector<std::uint8_t> dead;  // beside items
    std::size_t sorted = 0;
    std::size_t deadCount = 0;
    std::uint64_t layout = 0;  // raised whenever the items move

    std::size_t size() const { return items.size(); }
    std::size_t live() const { return items.size() - deadCount; }
    bool alive(std::size_t i) const { return dead[i] == 0; }
    void add(const Offer& o) {
        items.push_back(o);
        dead.push_back(0);
    }
    void clear();
    // Takes everything added so far as the grouped part.
    void seal();
    void drop(std::span<const std::uint64_t> ids);
};

// The best offers of a kept list by distance from the cursor they were ranked for: `best` holds the first
// entries in rank order, every other entry then present lay at `threshold` or farther; entries added since
// (from `covered` on) are not ranked yet.
struct KeptOfferFront {
    std::vector<std::uint32_t> best;
    double threshold = 0.0;
    std::size_t covered = 0;
    std::uint64_t layout = 0;
    Vec2 cursor;
    bool valid = false;
};

// The native offers of one working box, kept from build to build so that a build after an edit offers again
// only the entities that changed, and ranks anew only those and the best it kept. What depends on the base
// point (perpendicular feet, tangent points) is derived anew on each build from the kept segments and round
// loops (fitted only while a base point is set).
struct ObjectSnapBoxOffers {
    struct RoundLoop {
        std::uint64_t entityId = 0;
        Vec2 centre;
        double radius = 0.0;
    };
    KeptOfferList<ObjectSnapCandidate> points;
    KeptOfferList<ObjectSnapSegmentSnapshot> segments;
    KeptOfferList<RoundLoop> loops;
    KeptOfferFront pointFront, segmentFront;
    // The box's native entities by layer, as offered since the last clear (an entity may since have left its
    // layer): the few on a layer listed, a layer with more only marked. With `layersUntracked`, none is known.
    struct LayerMembers {
        std::vector<std::uint64_t> ids;
        bool many = false;
    };
    static constexpr std::size_t kMaxListedMembers = 256;
    static constexpr std::uint32_t kMaxTrackedLayer = 4096;
    std::vector<LayerMembers> layerMembers;  // by layer id
    bool layersUntracked = false;

    void clear();
    void noteLayer(std::uint32_t layer, std::uint64_t id);
    // Appends the entities a change of the layers' visibility can touch; false when some are not known.
    bool membersOf(std::span<const std::uint32_t> layers, std::vector<std::uint64_t>& out) const;
    // Forgets what the ids (ascending, unique) offered.
    void drop(std::span<const std::uint64_t> ids);
};

// How a build brings the kept offers up to date: from the whole box, or from the changed ids alone.
struct ObjectSnapBoxUpdate {
    ObjectSnapBoxOffers* offers = nullptr;  // not owned
    bool whole = true;
    std::span<const std::uint64_t> changed;  // ascending, unique; read when not whole
};

// The builder; with `blockRoots`, only the top-level instances that index lists near the working box are
// walked (the same leaves reach the offers).
std::vector<ObjectSnapCandidate> buildObjectSnapCandidates(const Document& document,
                                                           const ObjectSnapBuildParams& params,
                                                           BlockRootIndex* blockRoots);
// The same over kept native offers, which `update` brings up to date first (the query box must be valid).
std::vector<ObjectSnapCandidate> buildObjectSnapCandidates(const Document& document,
                                                           const ObjectSnapBuildParams& params,
                                                           BlockRootIndex* blockRoots, ObjectSnapBoxUpdate& update);

// Crossings of the segments' carriers where two segments share a cell of the tolerance grid. limit 0 gives
// every crossing in discovery order; limit N the N nearest the cursor, ranked, or the single crossing at
// the cursor as soon as one is found.
std::vector<ObjectSnapCandidate> intersectSegments(std::span<const ObjectSnapSegmentSnapshot> segments,
                                                   const Aabb2& box, double tolerance, Vec2 cursor,
                                                   std::uint64_t limit);

// Segments kept for the background search, with their squared distance to the cursor.
struct DeferredSegment {
    ObjectSnapSegmentSnapshot segment;
    double distanceSq = 0.0;
};

// Ties of deferred segments at one distance: smaller entity id, then smaller piece index; the remaining
// fields only make the order total.
struct DeferredSegmentTie {
    bool operator()(const DeferredSegment& a, const DeferredSegment& b) const;
};

inline constexpr std::size_t kMaxDeferredSegments = 512;

class ObjectSnapBuilder {
public:
    ObjectSnapBuilder(const Document& document, const ObjectSnapBuildParams& params);

    std::vector<ObjectSnapCandidate> run(BlockRootIndex* blockRoots, ObjectSnapBoxUpdate* update = nullptr);

    // Generators.
    // indexed: the entity's box as the spatial index answered it (it equals the store's bounds), or null.
    void offerNative(std::uint64_t id, const Aabb2* indexed = nullptr);
    void offerBlockLeaf(const BlockManager::ResolvedLeaf& leaf);
    void offerImportedLeaf(const DwgSemanticLeafView& leaf);
    // clip may be null (no clip); vertexPoints and midpoints may be empty; pointBox, when known, is the box of
    // the points.
    void offerPolyline(std::uint64_t entityId, std::uint64_t instanceId, std::span<const Vec2> points, bool closed,
                       const ClipProgram* clip, std::span<const Vec2> vertexPoints, std::span<const Vec2> midpoints,
                       const Aabb2* pointBox = nullptr);

    // Offers.
    void offerPoint(ObjectSnapKind kind, std::uint64_t entityId, Vec2 point, std::uint64_t ownerInstance);
    void offerSegment(std::uint64_t entityId, std::uint64_t instanceId, Vec2 a, Vec2 b, std::uint32_t pieceIndex,
                      std::uint32_t pieceCount, bool closed);

private:
    bool kindOn(ObjectSnapKind kind) const { return (params_.kindMask >> static_cast<unsigned>(kind)) & 1u; }
    bool insideBox(Vec2 p) const;
    // The owner or one of its first 255 ancestors is the instance edited in place.
    bool underEditedInstance(std::uint64_t owner) const;
    bool layerShows(std::uint32_t layer) const;
    void offerLineLike(std::uint64_t entityId, std::uint64_t owner, Vec2 a, Vec2 b, const ClipProgram* clip);
    void offerTextCorners(std::uint64_t entityId, std::uint64_t owner, const Aabb2& bounds, const AffineFunction2D* map,
                          const ClipProgram* clip);
    void fitTangentLoop(std::uint64_t entityId, std::span<const Vec2> points);
    void offerTangents(std::uint64_t entityId, Vec2 centre, double radius);
    // Records the native offers of the box's changed entities, then offers everything kept.
    void refreshKept(ObjectSnapBoxUpdate& update);
    void offerKept(ObjectSnapBoxOffers& kept);
    // A segment that passed the box's tests.
    void offerBoxSegment(const ObjectSnapSegmentSnapshot& s);
    std::vector<ObjectSnapCandidate> output();
    bool nearestSettled() const;
    void askGiveUp() const;

    const Document& doc_;
    const ObjectSnapBuildParams& params_;
    ObjectSnapBuildStats localStats_;
    ObjectSnapBuildStats& stats_;
    double radius_ = 1e-9;
    Aabb2 box_;
    Aabb2 wholeBox_;  // box_ before it was shrunk to the cursor's surroundings
    bool boxValid_ = false;
    bool editing_ = false;
    bool bounded_ = false;
    bool intersectionsOn_ = false;
    bool deferring_ = false;
    bool perpendicularFromBase_ = false;
    bool collectSegments_ = false;
    bool segmentsTruncated_ = false;
    // The midpoints handed to offerPolyline were culled to the box: an empty list still stands for them.
    bool midpointsCulled_ = false;
    // While set, offerPolyline walks only these segment index ranges [first, last) for segments: those of
    // the vertex spans that come near the box (the others give nothing inside it).
    const std::vector<std::pair<std::size_t, std::size_t>>* nearSpans_ = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> spanRanges_;
    // Fills spanRanges_ for a native polyline; false when its samples are not those of its vertices.
    bool findNearSpans(const PathRec& rec, std::size_t pointCount);
    // While set, native offers are recorded here (base-point offers left out) instead of ranked.
    ObjectSnapBoxOffers* recording_ = nullptr;

    std::array<std::vector<ObjectSnapCandidate>, 6> byKind_;  // unbounded, indexed by kind value
    TopSnapCandidates top_;                                   // bounded
    std::vector<ObjectSnapSegmentSnapshot> immediate_;
    snap_rank::TopRanked<DeferredSegment, DeferredSegmentTie> deferred_;

    // Scratch buffers of the transforming generators.
    std::vector<Vec2> mapped_, mappedVertices_, midpoints_;
    std::vector<ClippedSegment> pieces_;
    std::vector<Aabb2> indexedBounds_;
    // Offers the natives the box's spatial query lists, with their indexed boxes where a centre needs them.
    void offerQueried(const std::vector<std::uint64_t>& ids);
};

// Midpoints of the vertex segments of a bulged polyline, arc midpoints where the bulge is not zero. With
// `within`, the midpoints that cannot lie in that box are left out (a midpoint lies at most
// max(1, |bulge|) half chords from its chord's middle).
void polylineVertexMidpoints(std::span<const PolylineVertex> vertices, bool closed, std::vector<Vec2>& out,
                             const Aabb2* within = nullptr);

}  // namespace ov
