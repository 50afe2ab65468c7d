#pragma once
// The object-snap engine behind the drafting pointer: a hot cache of ranked candidates around the pointer,
// rebuilt after 4 pixels of movement or a change of document, scale or kinds; motion sampling that narrows
// the kinds while the pointer is fast; a crossing search on a thread of its own while it is slow; and grid
// snapping whose spacing coarsens with the zoom.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "core/geometry/types.h"
#include "core/interaction/grid_snap.h"
#include "core/interaction/object_snap.h"

namespace ov {

struct Document;
class BlockRootIndex;
struct ObjectSnapBoxOffers;
struct ObjectSnapBoxUpdate;

// The largest grid and snap spacing, and the smallest snap spacing while the fine grid of block editing
// is on (the ordinary floor is 1).
inline constexpr double kMaxGridSpacing = 1e9;
inline constexpr double kExtraGridMinSpacing = 1e-4;

// What the GUI hands to snapping for one pointer update.
struct InteractionViewport {
    double scale = 1.0;  // pixels per drawing unit
    double widthPx = 0.0;
    double heightPx = 0.0;
    Aabb2 visible;  // world box
};

// An object-snap answer; one that is not found is all zero.
struct ObjectSnapHit {
    std::uint64_t entityId = 0;
    Vec2 point;                   // as stored in the candidate, not rounded
    std::uint32_t distanceQ = 0;  // squared quarter-pixel distance, saturating
    ObjectSnapKind kind = ObjectSnapKind::Endpoint;
    bool found = false;

    friend bool operator==(const ObjectSnapHit&, const ObjectSnapHit&) = default;
};

enum class SnapMotionClass : std::uint8_t { Fast = 0, Moderate = 1, Slow = 2 };

struct SnapCoordinatorStats {
    std::uint64_t rebuilds = 0;
    std::uint64_t cachedCandidates = 0;
    std::uint64_t cacheBytes = 0;
    double pointerSpeed = 0.0;
    std::uint64_t precisionJobs = 0;
    std::uint64_t intersectionHits = 0;
    std::uint64_t cappedBuilds = 0;
    std::uint64_t truncatedJobs = 0;
    std::uint64_t lastJobSegments = 0;
    bool lastBuildCapped = false;
    bool lastJobTruncated = false;
    bool jobPending = false;
};

// Belongs to one thread (the GUI thread); only the crossing search runs elsewhere, on copies of its input.
// Destruction waits for a running search.
class alignas(64) SnapCoordinator {
public:
    static constexpr std::uint32_t kCapacity = 384;
    static constexpr std::uint64_t kPrecisionLimit = 96;

    explicit SnapCoordinator(const Document* document);
    SnapCoordinator(const SnapCoordinator&) = delete;
    SnapCoordinator& operator=(const SnapCoordinator&) = delete;
    ~SnapCoordinator();

    ObjectSnapHit resolveObject(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport);
    GridTopologyPoint resolveGrid(Vec2 p, const InteractionViewport& viewport);
    // Forget everything derived from the document; a running search is rejected when harvested.
    void invalidate();
    // The same after an edit of the drawing (an undo step), keeping the working box's native offers: their
    // next use checks what they depend on and offers again only the entities changed since.
    void documentChanged();

    void rebuild(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport, std::uint32_t mask);
    bool needsRebuild(Vec2 p, std::optional<Vec2> base, const InteractionViewport& viewport, std::uint32_t mask) const;
    double sampleMotion(Vec2 p, double scale);
    // The same with the sample's steady-clock time in nanoseconds.
    double sampleMotion(Vec2 p, double scale, std::int64_t nowNs);
    std::uint32_t adaptiveMask(std::uint32_t mask) const;
    ObjectSnapHit nearestAt(Vec2 p, double radiusPx) const;
    ObjectSnapHit nearestPrecisionAt(Vec2 p, double radiusPx) const;
    // x in the low 16 bits, y in the high 16 bits; 0 while the cache is not valid.
    std::uint32_t mouseTorus(Vec2 p) const;
    void launchPrecision(ObjectSnapDeferredWork&& work, Vec2 p, double scale);
    void harvestPrecision(Vec2 p);
    void refreshDraftingMath();

    SnapCoordinatorStats stats() const;
    void resetStats();

    // Read-only views for the GUI's markers and for tests.
    SnapMotionClass motionClass() const { return motionClass_; }
    double aperture() const { return aperture_; }
    double stickyRadius() const { return stickyRadius_; }
    bool cacheValid() const { return cacheValid_; }
    std::uint32_t count() const { return hot_.count; }
    double cachedScale() const { return hot_.scale; }
    ObjectSnapCandidate cached(std::uint32_t i) const {
        return {hot_.ids[i], hot_.points[i], static_cast<ObjectSnapKind>(hot_.kinds[i])};
    }
    const std::vector<ObjectSnapCandidate>& precision() const { return precision_; }
    std::uint64_t generation() const { return generation_; }
    // Builds that brought kept native offers up to date from the changed entities alone.
    std::uint64_t keptUpdates() const { return keptUpdates_; }

    const Document* document = nullptr;
    // While set, a rebuild asks it now and then and, told true, gives up with the cache left invalid (for a
    // hover that input waiting behind it makes stale); gaveUp() then says so until the next rebuild.
    std::function<bool()> giveUp;
    bool gaveUp() const { return gaveUp_; }

private:
    struct CacheKey {
        std::uint64_t revision = 0;
        std::uint64_t blockSerial = 0;
        const void* semanticStore = nullptr;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    // The block read on every pointer motion: key, view, and the candidates in rank order.
    struct HotBlock {
        CacheKey key;
        std::uint32_t objectSnapMask = 0;
        std::uint32_t requestedMask = 0;
        std::uint32_t count = 0;
        double scale = 0.0;
        Vec2 buildPointer;
        std::array<std::uint64_t, kCapacity> ids{};
        std::array<Vec2, kCapacity> points{};
        std::array<std::uint16_t, kCapacity> torusX{};
        std::array<std::uint16_t, kCapacity> torusY{};
        std::array<std::uint8_t, kCapacity> kinds{};
    };

    // What the kept native offers were made for besides the geometry.
    struct KeptKey {
        Aabb2 box;
        double within = 0.0;  // the builder's nearestWithin
        double radius = 0.0;
        std::uint32_t mask = 0;
        bool base = false;  // round loops are fitted only for a base point
        std::uint64_t xrefEditInstance = 0;
        bool boundsEnabled = false;
        Aabb2 bounds;
        bool isolationActive = false;
        std::vector<std::uint64_t> isolated;
        std::vector<std::uint32_t> shownLayers;
        const void* store = nullptr;
        friend bool operator==(const KeptKey&, const KeptKey&) = default;
    };

    // The keys agree in all but the shown layers.
    static bool sameBesideLayers(const KeptKey& a, const KeptKey& b);
    CacheKey currentKey() const;
    KeptKey keptKeyFor(const Aabb2& box, double radius, std::uint32_t mask, bool base, double within) const;
    ObjectSnapBoxUpdate keptUpdate(const KeptKey& key, const Aabb2& box, double radius,
                                   std::vector<std::uint64_t>& changed) const;
    std::uint32_t torusOf(Vec2 q) const;

    HotBlock hot_;
    double aperture_ = 0.0;
    double stickyRadius_ = 0.0;
    std::optional<Vec2> buildBase_;
    // Drafting cache.
    Vec2 origin_;
    Vec2 axisU_{1, 0};
    Vec2 axisV_{0, 1};
    double rotation_ = 0.0;
    double spacing_ = 0.0;
    double polarIncrement_ = 0.0;
    bool cacheValid_ = false;
    bool draftingValid_ = false;
    bool lastBuildCapped_ = false;
    bool gaveUp_ = false;
    // The shrunk box of the last settled rebuild, in radii: the next one starts there.
    // A sixteenth of the radius settles at once over the densest drawings measured (a million entities in
    // view), and costs a sparse view one small build before the whole one.
    static constexpr double kFirstWithin = 1.0 / 16;
    double settledWithin_ = kFirstWithin;
    ObjectSnapHit stickyHit_;
    std::uint64_t rebuilds_ = 0;
    // Motion.
    std::int64_t lastSampleTime_ = 0;  // steady clock, nanoseconds
    Vec2 lastSamplePoint_;
    Vec2 motionDirection_;
    double pointerSpeed_ = 0.0;
    bool motionValid_ = false;
    SnapMotionClass motionClass_ = SnapMotionClass::Slow;
    // Precision search.
    std::future<std::vector<ObjectSnapCandidate>> job_;
    bool jobPending_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t jobGeneration_ = 0;
    CacheKey jobKey_;
    Vec2 jobPointer_;
    double jobScale_ = 1.0;
    std::vector<ObjectSnapCandidate> precision_;
    // Top-level block instances by placed bounds, kept across rebuilds.
    std::unique_ptr<BlockRootIndex> blockRoots_;
    // Native offers of the last working box, valid for keptKey_ at the geometry's keptStamp_.
    std::unique_ptr<ObjectSnapBoxOffers> kept_;
    KeptKey keptKey_;
    std::uint64_t keptStamp_ = 0;
    std::uint64_t keptRevision_ = 0;
    bool keptValid_ = false;
    std::uint64_t keptUpdates_ = 0;
    // Counters.
    std::uint64_t precisionJobs_ = 0;
    std::uint64_t intersectionHits_ = 0;
    std::uint64_t cappedBuilds_ = 0;
    std::uint64_t truncatedJobs_ = 0;
    std::uint64_t lastJobSegments_ = 0;
    bool lastJobTruncated_ = false;
};

}  // namespace ov
