// The top-level candidates of a GeometryPaint painted in order, a batch at a time: each batch looked up and
// its plain paths mapped to pixels on the workers, the next one prepared beside the painting.

#include <algorithm>
#include <cstddef>
#include <span>
#include <system_error>

#include "path_thinning.h"
#include "util/workers/parallel_for.h"

#include "geometry_paint_work.h"

namespace ov::app {
using namespace native_paint;
}  // namespace ov::app

// The batch of top-level candidates that starts at `begin`, looked up: taken from the look-ahead when that
// prepared it. The one after is then prepared on a thread of its own while this one is painted. In a whole
// painting the batches grow, so a whole view of a large drawing wakes the workers a few dozen times, not
// hundreds; a painting between events prepares small batches, so it gives way to input at once.
void ov::app::GeometryPaint::Work::prepareBatch(std::size_t begin) {
    constexpr std::size_t kLargestBatch = 32768;
    const auto take = [&](std::size_t from) {
        const std::size_t count = std::min(whole ? batchSize : kFirstBatch, topLevel.size() - from);
        if (whole) batchSize = std::min(batchSize * 2, kLargestBatch);
        return count;
    };
    const bool mapPaths = pass.planes.planes.empty();
    if (ahead.valid()) ahead.get();
    if (aheadBegin == begin) {
        std::swap(prepared, next);
    } else {
        fillBatch(prepared, begin, take(begin), mapPaths);
    }
    preparedBegin = begin;
    aheadBegin = kNoBatch;
    const std::size_t after = begin + prepared.size();
    if (after >= topLevel.size()) return;
    const std::size_t count = take(after);
    try {
        ahead.start([this, after, count, mapPaths] { fillBatch(next, after, count, mapPaths); });
        aheadBegin = after;
    } catch (const std::system_error&) {
        // No thread to spare: the next batch is prepared when it is reached.
    }
}

// The candidates from `begin` on (`count` of them) looked up and their plain paths mapped to pixels into
// `out`, on the workers: the store and the view are only read. Painting after weighing, what the cover
// kept of a candidate stands in for its mapping.
void ov::app::GeometryPaint::Work::fillBatch(std::vector<PreparedEntity>& out, std::size_t begin, std::size_t count,
                                             bool mapPaths) const {
    constexpr std::size_t kTask = 128;
    out.resize(count);
    parallelFor((count + kTask - 1) / kTask, ov::bulkWorkers(), [&](std::size_t task) {
        std::vector<PaintCull::Run> runs;
        std::vector<std::pair<int, int>> pixels;
        const std::size_t first = task * kTask, last = std::min(count, first + kTask);
        lookUpRun(begin + first, last - first, out.data() + first);
        for (std::size_t k = first; k < last; ++k) {
            PreparedEntity& e = out[k];
            e.layer = paintedLayer(topLevel[begin + k], e.style);
            e.layerKnown = true;
            if (e.style) e.styleCopy = *e.style;
            if (const KeptRun* run =
                    covering && coverSlot[begin + k] != 0 ? &kept[coverSlot[begin + k] - 1] : nullptr) {
                const auto from = keptSegments.begin() + static_cast<std::ptrdiff_t>(run->first);
                e.segments.assign(from, from + static_cast<std::ptrdiff_t>(run->count));
                e.minX = run->minX;
                e.minY = run->minY;
                e.maxX = run->maxX;
                e.maxY = run->maxY;
                e.kept = true;
                continue;
            }
            if (mapPaths) mapPath(topLevel[begin + k], e, runs, pixels);
        }
    });
}

// The candidates [from, from + count) of topLevel looked up into `out`: the id map's entry of each asked for
// a few candidates ahead, a path's vertices and points as soon as it is found, since what comes after the
// look-ups reads them (the entries and those lists lie apart in a large drawing, a cache miss apiece).
void ov::app::GeometryPaint::Work::lookUpRun(std::size_t from, std::size_t count, PreparedEntity* out) const {
    constexpr std::size_t kLookAhead = 8;
    for (std::size_t k = 0; k < count; ++k) {
        if (k + kLookAhead < count) doc.geometry.prefetchView(topLevel[from + k + kLookAhead].id);
        PreparedEntity& e = out[k];
        lookUp(topLevel[from + k], e);
        __builtin_prefetch(e.style);
        if (!e.path) continue;
        __builtin_prefetch(e.path->vertices.data());
        __builtin_prefetch(e.points.data());
    }
}

// What the workers look up of a candidate: its style, kind and line, path or text record.
void ov::app::GeometryPaint::Work::lookUp(const ov::ViewportCandidate& candidate, PreparedEntity& e) const {
    const ov::GeometryStore::EntityView v = doc.geometry.view(candidate.id);
    e.style = v.style;
    e.kind = v.kind;
    e.line = v.line;
    e.text = v.text;
    e.path = v.path;
    e.points = v.points;
    e.pathReady = false;
    e.culled = cull != nullptr;
    e.weight = Weight::AsEver;
    e.kept = false;
    e.whole = false;
    e.layerKnown = false;
    e.plainTold = false;
    e.reach = -1;
}

// plainPath's rule itself.
const ov::PathRec* ov::app::GeometryPaint::Work::plainRecord(const ov::ViewportCandidate& candidate,
                                                             const PreparedEntity& e) const {
    if (e.kind != ov::EntityType::Polyline && e.kind != ov::EntityType::Curve) return nullptr;
    if (!candidate.bounds.empty() && scaleUsable && pixelSpan(candidate.bounds, paintedState(canvas).zoom) <= 2.0)
        return nullptr;
    const ov::PathRec* rec = e.path;
    if (!rec || e.points.size() <= 2 ||
        std::any_of(rec->vertices.begin(), rec->vertices.end(),
                    [](const ov::PolylineVertex& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; }))
        return nullptr;
    return rec;
}

void ov::app::GeometryPaint::Work::mapPath(const ov::ViewportCandidate& candidate, PreparedEntity& e,
                                           std::vector<PaintCull::Run>& runs,
                                           std::vector<std::pair<int, int>>& pixels) const {
    const ov::PathRec* rec = plainPath(candidate, e);
    if (!rec) return;
    const std::span<const ov::Vec2> pts = e.points;
    if (cull) {
        mapCulledPath(*rec, pts, runs, e);
        return;
    }
    ov::app::pixelPath(pts, rec->closed, pass.map, pixels);
    e.segments.clear();
    e.segments.reserve(pixels.size());
    int px = pixels.front().first, py = pixels.front().second;
    e.minX = e.maxX = px;
    e.minY = e.maxY = py;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const auto [x, y] = pixels[i];
        e.segments.push_back(
            XSegment{static_cast<short>(px), static_cast<short>(py), static_cast<short>(x), static_cast<short>(y)});
        e.minX = std::min(e.minX, x);
        e.maxX = std::max(e.maxX, x);
        e.minY = std::min(e.minY, y);
        e.maxY = std::max(e.maxY, y);
        px = x;
        py = y;
    }
    // A path on one pixel stands as that pixel.
    if (e.segments.empty())
        e.segments.push_back(
            XSegment{static_cast<short>(px), static_cast<short>(py), static_cast<short>(px), static_cast<short>(py)});
    e.pathReady = true;
}

// The segments of a plain path that the cull keeps, mapped as the painter's culled path strokes them:
// the pieces near its shapes, a polyline's only in the segments whose arcs come near.
void ov::app::GeometryPaint::Work::mapCulledPath(const ov::PathRec& rec, std::span<const ov::Vec2> pts,
                                                 std::vector<PaintCull::Run>& runs, PreparedEntity& e) const {
    e.segments.clear();
    const auto piece = [&](ov::Vec2 a, ov::Vec2 b) {
        if (!cull->nearSegment(a, b)) return;
        const auto [x0, y0] = pass.map(a);
        const auto [x1, y1] = pass.map(b);
        e.put(x0, y0, x1, y1);
    };
    cull->forPathPiecesNear(rec, pts, runs, piece);
    e.pathReady = true;
}

void ov::app::GeometryPaint::Work::paintTopLevel(std::size_t index) {
    ov::ViewportCandidate candidate = topLevel[index];
    const std::uint64_t id = candidate.id;
    if (cull && !culled && !reachesCull(id, pass.runs)) return;
    if (boxesLater) candidate.bounds = doc.geometry.bounds(id);
    const PreparedEntity* ready = nullptr;
    if (!boxesLater) {
        if (index < preparedBegin || index >= preparedBegin + prepared.size()) prepareBatch(index);
        ready = &prepared[index - preparedBegin];
    }
    const ov::EntityStyle* stored =
        ready ? (ready->style && ready->layerKnown ? &ready->styleCopy : ready->style) : doc.geometry.styleView(id);
    const ov::LayerRecord* layer = ready && ready->layerKnown ? ready->layer : paintedLayer(candidate, stored);
    if (!layer) return;
    const ov::ResolvedLineStyle& resolved = pass.resolve(*stored);
    pass.selected = selectedSet.contains(id);
    const bool locked = (stored->flags & ov::style_flags::kLocked) || layer->locked;
    std::uint32_t colour = pass.selected ? kSelectedRgb
                           : locked      ? kLockedRgb
                                         : GeometryPass::baseColor(resolved, *stored, *layer);
    if (!placements.empty()) {
        const bool inZone = candidate.bounds.intersects(placementUnion) &&
                            std::any_of(placements.begin(), placements.end(),
                                        [&](const ov::Aabb2& p) { return candidate.bounds.intersects(p); });
        if (!inZone) colour = percentOf(colour, 30);
    }
    if (doc.xrefEditInstance != 0) colour = percentOf(colour, 30);
    pass.style = &resolved;
    pass.setPaint(colour, resolved.lineweightMm);
    const ov::EntityType kind = ready ? ready->kind : doc.geometry.typeOf(id);
    if (paintsAsDot(candidate, kind, pass.selected)) {
        pass.dot(candidate.bounds);
        pass.endInk(candidate.bounds);
        return;
    }
    if (ready && ready->kept) {
        // Some of its segments lie under later lines: the rest, with the ink of all of them.
        pass.ink(ready->minX, ready->minY);
        pass.ink(ready->maxX, ready->maxY);
        pass.segments.add(ready->segments);
        pass.endInk(candidate.bounds);
        return;
    }
    pass.prepared = ready;
    pass.paintKind(id, *layer);
    pass.prepared = nullptr;
    // A top-level text's reach is its own (textInkBox): it does not widen every region.
    if (kind == ov::EntityType::Text)
        pass.inked = false;
    else
        pass.endInk(candidate.bounds);
}

// The layer a top-level candidate is painted on, null where nothing of it is painted.
const ov::LayerRecord* ov::app::GeometryPaint::Work::paintedLayer(const ov::ViewportCandidate& candidate,
                                                                  const ov::EntityStyle* stored) const {
    if (!stored || (stored->flags & ov::style_flags::kComponentOnly)) return nullptr;
    const ov::LayerRecord* layer = doc.layers.view(stored->layer);
    if (!layer || !layer->on) return nullptr;
    if (doc.isolationActive &&
        std::find(doc.isolatedEntities.begin(), doc.isolatedEntities.end(), candidate.id) == doc.isolatedEntities.end())
        return nullptr;
    if (!pass.planes.planes.empty() && !ov::clippingPlaneProgramMayIntersectAabb(pass.planes, candidate.bounds))
        return nullptr;
    return layer;
}
