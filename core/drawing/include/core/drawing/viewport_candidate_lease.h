#pragma once
// Viewport candidate leases: which entities of a geometry store, or which root block instances of a block
// manager, can be visible in a view. Candidates are taken for a padded box around the view and kept while
// the source is unchanged and the view stays inside that box, so repaints and small pans do not query the
// source again; the visible list is refiltered only when the view moves. A lease belongs to one thread;
// the spans it returns stay valid until the next call on the same lease.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/types.h"
#include "util/workers/bulk_memory.h"

namespace ov {

class BlockManager;
class GeometryStore;

struct ViewportCandidate {
    std::uint64_t id = 0;
    Aabb2 bounds;
};

struct BlockViewportCandidate {
    std::uint64_t instanceId = 0;
    Aabb2 bounds;            // world box; empty when unbounded
    bool unbounded = false;  // no usable box: visible in every view
};

struct ViewportCandidateLease {
    Aabb2 lastView;
    bool lastViewValid = false;
    const GeometryStore* store = nullptr;
    std::uint64_t storeRevision = 0;
    std::uint64_t storeStamp = 0;  // the store's mutation stamp: tells stores at one address apart
    double margin = 0.2;
    Aabb2 paddedView;
    std::vector<std::uint64_t> ids;
    std::vector<ViewportCandidate, UninitializedAllocator<ViewportCandidate>>
        candidates;  // written in full on the workers once resized
    std::vector<ViewportCandidate> visible;
    bool allVisible = false;  // every candidate meets the view: they stand for the visible list
    std::uint64_t refills = 0;
    std::uint64_t reuses = 0;
    std::uint64_t visibleRebuilds = 0;

    // Entities whose stored bounds meet the view (touching counts); an invalid view empties the lease.
    std::span<const ViewportCandidate> visibleCandidates(const GeometryStore& source, const Aabb2& view);
};

struct BlockViewportCandidateLease {
    Aabb2 lastView;
    bool lastViewValid = false;
    const BlockManager* manager = nullptr;
    std::uint64_t managerRevision = 0;
    std::uint64_t managerStamp = 0;
    double margin = 0.2;
    Aabb2 paddedView;
    std::vector<BlockViewportCandidate> candidates;
    std::vector<BlockViewportCandidate> visible;

    // Root instances whose world box meets the view, and every unbounded root instance.
    std::span<const BlockViewportCandidate> visibleRoots(const BlockManager& source, const Aabb2& view);
};

}  // namespace ov
