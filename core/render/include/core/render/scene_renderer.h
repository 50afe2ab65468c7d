#pragma once
// The scene renderer: a document reduced to backend primitives, model space or through its layout
// viewports, with block instances level-of-detail culled, imported DWG leaves, external references and
// placed views of linked documents drawn dimmed under their placements and clips. A renderer keeps its
// caches (baked hatches, block lease, selection set) from call to call; one thread uses it at a time, and
// the document must not change while a call runs. It starts no thread and takes no lock.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/document/viewport_selection.h"
#include "core/drawing/viewport_candidate_lease.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/clipping_plane_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "core/render/render_backend.h"

namespace ov {

struct Document;

// Hatch lines of surfaces baked for a region a quarter of the view larger on each side, so repaints and
// small pans reuse them; at most `capacity` surfaces, the least recently drawn evicted first.
struct HatchViewportCache {
    struct Entry {
        std::uint64_t geometryRevision = 0;
        std::uint64_t segmentBudget = 0;
        Aabb2 coverage;  // entity coordinates
        std::vector<SurfaceHatchSegment> segments;
        std::uint64_t lastUse = 0;
        std::uint64_t storeStamp = 0;  // the store's mutation stamp: entries of two documents never mix
    };

    std::unordered_map<std::uint64_t, Entry> entries;
    std::uint64_t capacity = 128;
    std::uint64_t clock = 0;
};

// Cache key of a surface drawn natively (instance 0) or as a leaf reached through a block instance.
std::uint64_t hatchCacheKey(std::uint64_t entityId, std::uint64_t instanceId);

}  // namespace ov

namespace ov::render {

// The documents on the current nesting path, kept apart by kind: reference assets and linked documents
// number from 1 in registries of their own.
struct RenderAncestry {
    std::vector<std::uint64_t> xrefAssets;
    std::vector<std::uint64_t> linkedDocuments;
};

class CoreSceneRenderer {
public:
    // Model space: the document under the identity map.
    SceneRenderStats render(const Document& document, const FrameInfo& frame, IRenderBackend& backend,
                            SceneRenderOptions options);
    // The model content once through each usable layout viewport, clipped to it and placed on paper; the
    // layer "PAPER" is never drawn inside a viewport.
    SceneRenderStats renderLayoutViewports(const Document& document, const FrameInfo& frame, IRenderBackend& backend,
                                           SceneRenderOptions options);

    // The recursive body: one document under localToWorld, with the clips and clipping planes in force,
    // then its references and placed views.
    void renderProjected(const Document& document, const FrameInfo& frame, IRenderBackend& backend,
                         const SceneRenderOptions& options, const AffineFunction2D& localToWorld,
                         std::span<const ClipStackEntry> clipStack,
                         std::span<const ClippingPlaneStackEntry> clippingPlanes, bool dimmed, bool expandReferences,
                         std::uint64_t assetId, RenderAncestry& ancestry, std::uint64_t depth, SceneRenderStats& stats);

    ViewportCandidateLease entityLease;
    BlockViewportCandidateLease blockLease;
    ViewportSelectionCache selectionCache;
    HatchViewportCache hatchCache;

private:
    std::vector<std::uint64_t> ids_;  // native box query; used before any nested document is drawn
};

}  // namespace ov::render
