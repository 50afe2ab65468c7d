// The render entry points: model space, and model space through each layout viewport on paper.

#include "core/render/scene_renderer.h"

#include <string>

#include "core/document/document.h"
#include "core/drawing/layout_viewport.h"

namespace ov::render {
namespace {

// The chain starts with the document's own xref asset; an id of 0 means there is none and leaves
// the chain empty.
RenderAncestry rootAncestry(const Document& document) {
    RenderAncestry ancestry;
    if (document.xrefAssetId != 0) ancestry.xrefAssets.push_back(document.xrefAssetId);
    return ancestry;
}

}  // namespace

// This base version draws only the outline, one line per edge. The modulo closes the ring: with 4
// points, i = 3 joins point 3 back to point 0. An empty span draws nothing.
void IRenderBackend::fillPolygon(std::span<const Vec2> polygon, const PrimitiveStyle& style) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) line(polygon[i], polygon[(i + 1) % n], style);
}

// Draws nothing and reports that with false.
bool IRenderBackend::dashedLine(Vec2, Vec2, std::span<const double>, double, double, const PrimitiveStyle&) {
    return false;
}

SceneRenderStats CoreSceneRenderer::render(const Document& document, const FrameInfo& frame, IRenderBackend& backend,
                                           SceneRenderOptions options) {
    SceneRenderStats stats;
    backend.beginFrame(frame);
    // An empty view still ends the frame it began, and returns the stats with their initial
    // values.
    if (frame.visibleWorld.empty()) {
        backend.endFrame();
        return stats;
    }
    RenderAncestry ancestry = rootAncestry(document);
    std::vector<ClippingPlaneStackEntry> planes;
    // Model space is drawn untransformed, so the plane is paired with the identity.
    if (document.clippingPlaneEnabled)
        planes.push_back({document.clippingPlaneOrigin, document.clippingPlaneNormal, AffineFunction2D{}});
    renderProjected(document, frame, backend, options, AffineFunction2D{}, {}, planes, false, true,
                    document.xrefAssetId, ancestry, 0, stats);
    // Read after the drawing, so the counters include what this pass did.
    stats.leaseRefills = entityLease.refills;
    stats.leaseReuses = entityLease.reuses;
    backend.endFrame();
    return stats;
}

SceneRenderStats CoreSceneRenderer::renderLayoutViewports(const Document& document, const FrameInfo& frame,
                                                          IRenderBackend& backend, SceneRenderOptions options) {
    SceneRenderStats stats;
    backend.beginFrame(frame);
    if (frame.visibleWorld.empty()) {
        backend.endFrame();
        return stats;
    }
    // The options came by value, so the caller's copy keeps its own setting.
    options.hidePaperLayer = true;
    for (const LayoutViewport& viewport : document.layoutViewports) {
        if (viewport.status == 0 || (viewport.flags & layout_viewport_flags::kOff) != 0) continue;
        if (!validateLayoutViewport(viewport, nullptr)) continue;
        const Aabb2 paper = layoutViewportPaperBounds(viewport);
        if (!paper.intersects(frame.visibleWorld)) continue;
        std::vector<Vec2> boundary = viewport.clipPolygon;
        // Fewer than three points enclose no area, so the viewport's paper rectangle becomes the
        // boundary.
        if (boundary.size() < 3)
            boundary = {
                {paper.minX, paper.minY}, {paper.maxX, paper.minY}, {paper.maxX, paper.maxY}, {paper.minX, paper.maxY}};
        const ClipRegion region = normalizeClipRegion(true, false, boundary, viewport.id);
        if (region.state != 1 || region.points.size() < 3) continue;
        const AffineFunction2D modelToPaper = layoutViewportModelToPaper(viewport);
        // The entry points at the local region, which must therefore outlive the renderProjected
        // call. The boundary is already in paper coordinates, hence the identity.
        const ClipStackEntry clip{&region, AffineFunction2D{}, viewport.id};
        std::vector<ClippingPlaneStackEntry> planes;
        // The plane is given in model coordinates, so here it carries the viewport's modelToPaper
        // mapping.
        if (document.clippingPlaneEnabled)
            planes.push_back({document.clippingPlaneOrigin, document.clippingPlaneNormal, modelToPaper});
        // Built anew for each viewport, like the planes, so no pass starts with entries left by
        // the one before.
        RenderAncestry ancestry = rootAncestry(document);
        renderProjected(document, frame, backend, options, modelToPaper, {&clip, 1}, planes, false, true,
                        document.xrefAssetId, ancestry, 0, stats);
        // Counts the viewports that passed every test above, even if no entity fell inside.
        ++stats.layoutViewportsDrawn;
    }
    stats.leaseRefills = entityLease.refills;
    stats.leaseReuses = entityLease.reuses;
    backend.endFrame();
    return stats;
}

}  // namespace ov::render
