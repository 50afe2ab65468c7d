// What a GeometryPaint walks: the top-level candidates of the view (the lease's) or of a region (the store's,
// those that reach the cull), the block roots, and the placements of the block being edited.

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

#include "core/geometry/affine_bounds.h"
#include "util/workers/parallel_for.h"

#include "geometry_paint_work.h"

namespace ov::app {
using namespace native_paint;
}  // namespace ov::app

ov::app::GeometryPaint::Work::Work(Canvas& owner, const ov::Document& painted, const ov::Aabb2& visible, Source source,
                                   const PaintCull* only, const Rect* clip, std::uint64_t idsBelow)
    : canvas(owner),
      cull(only),
      doc(painted),
      selectedSet(paintedState(owner).selectionCache.selected(painted)),
      pass(owner, painted, visible, paintedState(owner).zoom),
      editStackActive(!painted.blockEditStack.empty() && painted.blockEditStack.back() != 0),
      editView(ov::makeBlockEditIsolationView(painted)),
      scaleUsable(paintedState(owner).zoom > 0.0 && std::isfinite(paintedState(owner).zoom)),
      leafState(painted, painted.blockEditStack.empty() ? 0 : painted.blockEditStack.back()) {
    if (doc.clippingPlaneEnabled) {
        const ov::ClippingPlaneStackEntry entry{doc.clippingPlaneOrigin, doc.clippingPlaneNormal,
                                                ov::AffineFunction2D{}};
        pass.planes = ov::compileClippingPlaneProgram({&entry, 1});
    }
    pass.cull = cull;
    pass.dots.reset(owner.activeCanvas());
    const auto& lb = editView.localBounds;
    viewActive = editView.instanceId != 0 && editView.definitionId != 0 && lb[0] <= lb[2] && lb[1] <= lb[3] &&
                 !editView.worldBounds.empty();
    placeEditedBlock();
    const bool withRoots = !cull || cull->only.empty() || cull->withInstances;
    bool rootsCollected = false;
    // Top-level entities: the lease's list over the whole view, or the store's answer for a region.
    if (!viewActive) {
        if (source == Source::Leases) {
            // Many block roots are listed beside the top-level list: both only read the drawing, each lease
            // is kept apart, and the roots' list is a walk of every instance on one thread.
            constexpr std::size_t kListedBeside = 4096;
            ov::Beside listed;
            if (withRoots && doc.blocks.instances.size() >= kListedBeside) {
                try {
                    listed.start([this, source] { collectRoots(source); });
                    rootsCollected = true;
                } catch (const std::system_error&) {
                    // No thread to spare: listed below.
                }
            }
            topLevel = paintedState(owner).candidateLease.visibleCandidates(doc.geometry, pass.visible);
            if (listed.valid()) listed.get();
        } else {
            // Boxes only for the entities the painting keeps: a box of a path walks its points.
            std::vector<std::uint64_t> ids;
            if (cull && !cull->only.empty())
                ids = cull->only;
            else
                doc.geometry.queryAabbInto(pass.visible, ids);
            if (cull) {
                cullOnWorkers(ids);
            } else {
                queried.reserve(ids.size());
                for (const std::uint64_t id : ids) queried.push_back({id, ov::Aabb2{}});
                boxesLater = true;
            }
            topLevel = queried;
        }
        // Both lists are ascending.
        topLevel = topLevel.first(static_cast<std::size_t>(
            std::lower_bound(topLevel.begin(), topLevel.end(), idsBelow,
                             [](const ov::ViewportCandidate& c, std::uint64_t id) { return c.id < id; }) -
            topLevel.begin()));
    }
    if (withRoots && !rootsCollected) collectRoots(source);
    anyInstanceSelected = !doc.selectedBlockInstances.empty();
    if (clip && source == Source::Leases && !cull && pass.planes.planes.empty() && coverable()) {
        covering = true;
        textsPainted = canvas.painter.vectorChrome() != nullptr;
        cover.reset(*clip);
        coverNext = topLevel.size();
        coverSlot.assign(topLevel.size(), 0);
    }
}

// Whether thin lines painted into the target give the pixels the cover reads them by: plain copies over
// every plane, on a server whose thin lines keep to the nearest pixels (asked once).
bool ov::app::GeometryPaint::Work::coverable() const {
    XGCValues values;
    if (!XGetGCValues(pass.display, pass.gc, GCFunction | GCPlaneMask | GCFillStyle, &values) ||
        values.function != GXcopy || values.fill_style != FillSolid || values.plane_mask != AllPlanes)
        return false;
    std::optional<bool>& known = paintedState(canvas).thinLinesAsCovered;
    if (!known) known = ov::app::serverDrawsThinLinesSo(pass.display, pass.target);
    return *known;
}

// The candidates that reach the cull, with their boxes, into `queried` in the order given: tested on the
// workers, since most candidates of a region crossed by long entities are left out and each test waits on
// the memory of its record; the store is only read, and the window's thread waits for them.
void ov::app::GeometryPaint::Work::cullOnWorkers(const std::vector<std::uint64_t>& ids) {
    constexpr std::size_t kTask = 512;
    std::vector<ov::Aabb2> boxes(ids.size());
    std::vector<unsigned char> keep(ids.size(), 0);
    parallelFor((ids.size() + kTask - 1) / kTask, ov::bulkWorkers(), [&](std::size_t task) {
        std::vector<PaintCull::Run> runs;
        for (std::size_t k = task * kTask, last = std::min(ids.size(), k + kTask); k < last; ++k) {
            if (!reachesCull(ids[k], runs)) continue;
            keep[k] = 1;
            boxes[k] = doc.geometry.bounds(ids[k]);
        }
    });
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (keep[k]) queried.push_back({ids[k], boxes[k]});
    culled = true;
}

// Placement boxes of the block being edited.
void ov::app::GeometryPaint::Work::placeEditedBlock() {
    if (viewActive || !editStackActive) return;
    const ov::BlockInstance* edited = doc.blocks.instance(doc.blockEditStack.back());
    const ov::BlockDefinition* def = edited ? doc.blocks.definition(edited->definitionId) : nullptr;
    if (!def || !def->boundsValid) return;
    for (const ov::BlockInstance& instance : doc.blocks.instances) {
        if (instance.definitionId != edited->definitionId) continue;
        if (doc.isolationActive && !ownerChainInList(doc.blocks, instance.id, doc.isolatedBlockInstances)) continue;
        ov::Aabb2 box = ov::transformedBounds(doc.blocks.worldTransform(instance.id), definitionBox(*def));
        if (box.empty()) continue;
        placements.push_back(box);
        placementUnion.expand(box);
    }
}

void ov::app::GeometryPaint::Work::collectRoots(Source source) {
    if (viewActive) {
        const ov::BlockInstance* instance = doc.blocks.instance(editView.instanceId);
        const ov::BlockDefinition* def = instance ? doc.blocks.definition(instance->definitionId) : nullptr;
        if (!instance || !def) return;
        ov::BlockViewportCandidate root;
        root.instanceId = instance->id;
        if (def->boundsValid)
            root.bounds = ov::transformedBounds(doc.blocks.worldTransform(instance->id), definitionBox(*def));
        else
            root.unbounded = true;
        roots.push_back(root);
        return;
    }
    if (source == Source::Leases) {
        const auto visibleRoots = paintedState(canvas).blockCandidateLease.visibleRoots(doc.blocks, pass.visible);
        roots.assign(visibleRoots.begin(), visibleRoots.end());
        return;
    }
    // A region: the roots of the whole view (the lease keeps them while the blocks stay) that meet it.
    for (const ov::BlockViewportCandidate& root :
         paintedState(canvas).blockCandidateLease.visibleRoots(doc.blocks, canvas.interactionViewport().visible))
        if (root.unbounded || root.bounds.intersects(pass.visible)) roots.push_back(root);
}

// Whether any of a polyline's segments, arcs and all, comes near the cull's shapes: its points lie on them,
// so most long polylines are left out without a look at their points.
bool ov::app::GeometryPaint::Work::arcsNearCull(const ov::PathRec& rec) const {
    const std::vector<ov::PolylineVertex>& v = rec.vertices;
    if (v.size() < 2) return true;
    const std::size_t segments = rec.closed ? v.size() : v.size() - 1;
    for (std::size_t i = 0; i < segments; ++i)
        if (cull->nearArc(v[i].point, v[(i + 1) % v.size()].point, v[i].bulge)) return true;
    return false;
}

// Whether the entity's geometry comes near the cull's shapes.
bool ov::app::GeometryPaint::Work::reachesCull(std::uint64_t id, std::vector<PaintCull::Run>& runs) const {
    const ov::GeometryStore& g = doc.geometry;
    switch (g.typeOf(id)) {
        case ov::EntityType::Line: {
            const ov::LineRec* rec = g.lineView(id);
            return rec && cull->nearSegment(rec->a, rec->b);
        }
        case ov::EntityType::Polyline:
        case ov::EntityType::Curve: {
            const ov::PathRec* rec = g.pathView(id);
            if (!rec) return false;
            const bool wide = std::any_of(rec->vertices.begin(), rec->vertices.end(),
                                          [](const auto& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; });
            const std::span<const ov::Vec2> pts = g.pathPointSpan(id);
            if (wide || pts.size() < 2) return cull->nearBox(g.bounds(id));
            const bool polyline = rec->kind == ov::EntityType::Polyline && !rec->spline;
            // Only the points of the segments that come near are read.
            if (polyline && cull->nearSegmentRuns(rec->vertices, rec->closed, pts.size(), runs))
                return cull->forNearPieces(pts, runs, [&](std::size_t i) {
                    return cull->nearSegment(pts[i], pts[i + 1 == pts.size() ? 0 : i + 1]);
                });
            if (polyline && !arcsNearCull(*rec)) return false;
            const bool near = cull->forNearRuns(pts, [&](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i)
                    if (cull->nearSegment(pts[i], pts[i + 1])) return true;
                return false;
            });
            if (near) return true;
            return rec->closed && pts.size() > 2 && cull->nearSegment(pts.back(), pts.front());
        }
        case ov::EntityType::Text: {
            const ov::TextRec* rec = g.textView(id);
            return rec && cull->nearText(*rec);
        }
        default: return cull->nearBox(g.bounds(id));
    }
}
