// What each source of geometry offers to object snapping: native entities, block leaves (transformed and
// clipped) and imported primitives, all point chains going through one polyline generator.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/document/document.h"
#include "core/geometry/polyline_sampling.h"
#include "object_snap_build.h"

namespace ov {

namespace {

// Kinds of decoded imported primitives.
constexpr std::uint8_t kPrimLine = 0, kPrimPoint = 1, kPrimPolyline = 2, kPrimArc = 3, kPrimFill = 5;

// Without a clip every point is kept, so callers pass null for unclipped geometry.
bool keeps(const ClipProgram* clip, Vec2 p) { return !clip || clipProgramKeepsWorldPoint(*clip, p); }

// Whether the store's bounds of the path are the box of its points alone: no spline's control points and no
// width widen them (the same test the store makes).
bool boundsArePointBox(const PathRec& rec) {
    if (rec.spline) return false;
    if (rec.kind != EntityType::Polyline) return true;
    double w = 0;
    for (const PolylineVertex& v : rec.vertices) w = std::max({w, v.startWidth, v.endWidth});
    // Twice the widest width decides. A doubled width that overflows to infinity counts as no
    // widening, just as zero does.
    const double grow = 2 * w;
    return !(std::isfinite(grow) && grow > 0);
}

void mapPoints(const AffineFunction2D& t, std::span<const Vec2> in, std::vector<Vec2>& out) {
    // The output is overwritten but keeps its capacity, so one scratch vector serves loop after
    // loop.
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [&](Vec2 p) { return t.apply(p); });
}

// Whether the points first..last (indices modulo n) all lie on one side of the box: then neither a segment
// between them nor a chord midpoint of them can meet it. A point that is no number never counts as outside.
bool runMissesBox(std::span<const Vec2> points, std::size_t first, std::size_t last, const Aabb2& box) {
    const std::size_t n = points.size();
    bool left = true, right = true, below = true, above = true;
    for (std::size_t j = first; j <= last; ++j) {
        // The index wraps once, so last may equal n on a closed chain. With 4 points and a run of
        // 0..4, the fifth look reads points[0], the end of the closing segment.
        const Vec2 p = points[j < n ? j : j - n];
        // The tests are strict, so a point exactly on the box's edge still counts as meeting it.
        left &= p.x < box.minX;
        right &= p.x > box.maxX;
        below &= p.y < box.minY;
        above &= p.y > box.maxY;
    }
    return left || right || below || above;
}

// Samples of an imported arc: at most 7.5 degrees apart, 8 to 96 segments.
std::size_t arcSegments(double sweep) {
    // One step is pi/24, or 7.5 degrees. A sweep of 100 degrees gives ceil(13.33) = 14 segments,
    // while 45 degrees would give about 6 and is raised to 8. The sign of the sweep does not
    // matter here.
    const double q = std::ceil(std::fabs(sweep) / (std::numbers::pi / 24));
    if (q >= 96.0) return 96;
    if (!(q > 8.0)) return 8;  // also NaN
    // Here q lies between 8 and 96, infinity and NaN having returned above, so the conversion
    // cannot overflow.
    return static_cast<std::size_t>(q);
}

}  // namespace

// Writes one midpoint per segment, lying on the arc where the vertex has a bulge. With a box
// given, segments that cannot reach it are left out, so a position in the result is then no
// segment index, and an empty result does not mean a path without segments.
void polylineVertexMidpoints(std::span<const PolylineVertex> vertices, bool closed, std::vector<Vec2>& out,
                             const Aabb2* within) {
    out.clear();
    const std::size_t nv = vertices.size();
    // The empty case is tested apart because nv - 1 would wrap around to a huge count.
    const std::size_t segments = closed ? nv : (nv == 0 ? 0 : nv - 1);
    for (std::size_t k = 0; k < segments; ++k) {
        const Vec2 p = vertices[k].point, next = vertices[(k + 1) % nv].point;
        const double b = vertices[k].bulge;
        const Vec2 m = (p + next) * 0.5;
        if (within) {
            // Widened well past rounding; a number that is none never counts as missing.
            const Vec2 d = next - p;
            // An arc's middle stands |bulge| half chords away from the chord's middle, and |dx| +
            // |dy| is never less than the chord's length. For a chord from (0,0) to (10,0) with
            // bulge 2 the reach is 10, exactly the height of that arc.
            const double reach = std::max(1.0, std::fabs(b)) * 0.5 * (std::fabs(d.x) + std::fabs(d.y));
            const double r = reach * (1 + 1e-6) + 1e-9 * (1 + std::fabs(m.x) + std::fabs(m.y));
            if (m.x + r < within->minX || m.x - r > within->maxX || m.y + r < within->minY || m.y - r > within->maxY)
                continue;
        }
        // A bulge near zero would divide by almost nothing below, so it counts as straight. The
        // negated test sends NaN the same way.
        if (!(std::fabs(b) >= 1e-12)) {
            out.push_back(m);
            continue;
        }
        // The centre lies on the chord's perpendicular bisector, f chord lengths from its middle.
        // For (0,0) to (2,0) with bulge 0.5, f is 0.375, the centre (1, 0.75) and the radius 1.25.
        const double f = (1 - b * b) / (4 * b);
        const Vec2 c{m.x - (next.y - p.y) * f, m.y + (next.x - p.x) * f};
        // The bulge is the tangent of a quarter of the sweep, so 2 * atan(b) turns from the start
        // point to half the sweep, in the direction of the bulge's sign. For (0,0) to (2,0) with
        // bulge 1, the angle goes from pi to 3pi/2 and the midpoint is (1, -1).
        const double theta = std::atan2(p.y - c.y, p.x - c.x) + 2 * std::atan(b);
        const double rho = length(p - c);
        out.push_back(c + Vec2{std::cos(theta), std::sin(theta)} * rho);
    }
}

// Points and clip are both in world coordinates here, so callers map their geometry first. If
// vertexPoints is empty, the samples themselves serve as endpoints. If midpoints is empty and
// midpointsCulled_ is not set, the middles of the sample chords stand in for them. nearSpans_,
// when set, limits the segment walk to those ranges of samples, so both members must describe the
// chain passed in.
void ObjectSnapBuilder::offerPolyline(std::uint64_t entityId, std::uint64_t instanceId, std::span<const Vec2> points,
                                      bool closed, const ClipProgram* clip, std::span<const Vec2> vertexPoints,
                                      std::span<const Vec2> midpoints, const Aabb2* pointBox) {
    const std::size_t n = points.size();
    if (n == 0) return;
    // Fitted at once, while the points are at hand: a copy of every round loop in the box is what a build
    // over many of them spent its time on.
    if (closed && params_.basePoint && kindOn(ObjectSnapKind::Tangent) && n >= 8 && !editing_ && !clip)
        fitTangentLoop(entityId, points);
    // A long chain that passes the box's corner is walked in runs: most runs lie wholly beside the box.
    constexpr std::size_t kRun = 16;
    if (kindOn(ObjectSnapKind::Endpoint)) {
        const std::span<const Vec2> ends = vertexPoints.empty() ? points : vertexPoints;
        for (std::size_t k = 0; k < ends.size(); ++k) {
            // Whole runs alone are skipped; a tail of fewer than 16 points is tested point by
            // point.
            if (boxValid_ && k % kRun == 0 && ends.size() - k >= kRun && runMissesBox(ends, k, k + kRun - 1, box_)) {
                // The loop's own increment makes the sixteenth step, so k lands on the start of
                // the next run.
                k += kRun - 1;
                continue;
            }
            if (keeps(clip, ends[k])) offerPoint(ObjectSnapKind::Endpoint, entityId, ends[k], instanceId);
        }
    }
    if (kindOn(ObjectSnapKind::Midpoint))
        for (const Vec2 p : midpoints)
            if (keeps(clip, p)) offerPoint(ObjectSnapKind::Midpoint, entityId, p, instanceId);
    if (n >= 2) {
        // A closed chain has one segment more, from the last point back to the first.
        const std::size_t s = closed ? n : n - 1;
        // A culled list can be empty merely because its midpoints lie outside the box. Falling
        // back to chords then would offer middles of arc samples that are no midpoints of the
        // path.
        const bool chordMidpoints = midpoints.empty() && !midpointsCulled_ && kindOn(ObjectSnapKind::Midpoint);
        // While editing, segments come from instances under the edited one alone; the points above
        // are offered regardless.
        const bool segmentsAllowed = !editing_ || underEditedInstance(instanceId);
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(s, UINT32_MAX));
        // This decides whether walking the chain for segments is worthwhile. If the walk is needed
        // for chord midpoints anyway, allowed segments are still handed to offerSegment.
        const bool segmentsWanted =
            segmentsAllowed &&
            (recording_ ? intersectionsOn_ || kindOn(ObjectSnapKind::Perpendicular) : collectSegments_);
        const auto walk = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
                // Runs are counted from the start of the range, not from sample 0, because a near
                // span may begin at any index.
                if (boxValid_ && (k - from) % kRun == 0) {
                    // A run of segments k..end-1 touches the points k..end, hence the inclusive
                    // end in the test. On a closed chain end may equal n, which the test wraps to
                    // the first point.
                    const std::size_t end = std::min(k + kRun, to);
                    if (runMissesBox(points, k, end, box_)) {
                        k = end - 1;
                        continue;
                    }
                }
                const Vec2 a = points[k], b = points[(k + 1) % n];
                if (chordMidpoints) {
                    const Vec2 m = (a + b) * 0.5;
                    if (keeps(clip, m)) offerPoint(ObjectSnapKind::Midpoint, entityId, m, instanceId);
                }
                if (!segmentsAllowed) continue;
                // Index and count saturate at the largest 32-bit value instead of wrapping to
                // small, misleading ones.
                const auto index = static_cast<std::uint32_t>(std::min<std::size_t>(k, UINT32_MAX));
                if (!clip) {
                    offerSegment(entityId, instanceId, a, b, index, count, closed);
                    continue;
                }
                // All pieces cut from one segment carry that segment's index and count, so they
                // still tell which part of the outline they came from.
                clipSegmentToProgram(*clip, a, b, pieces_);
                for (const ClippedSegment& piece : pieces_)
                    offerSegment(entityId, instanceId, piece.start, piece.end, index, count, closed);
            }
        };
        if (chordMidpoints || segmentsWanted) {
            // Without near spans the whole chain is walked; otherwise just the ranges that
            // findNearSpans left, in the order of the samples.
            if (!nearSpans_)
                walk(0, s);
            else
                for (const auto& [from, to] : *nearSpans_) walk(from, std::min(to, s));
        }
    }
    // The centre offered for a closed outline is the middle of its bounding box, not its centroid.
    // An L-shaped outline spanning (0,0) to (10,4) offers (5,2), even if that lies outside the
    // shape.
    if (closed && kindOn(ObjectSnapKind::Center)) {
        // A known box spares the walk over every sample of a long outline.
        Aabb2 bounds;
        if (pointBox)
            bounds = *pointBox;
        else
            for (const Vec2 p : points) bounds.expand(p);
        // A box that is inverted or holds NaN has no middle, and these comparisons reject both.
        if (bounds.maxX >= bounds.minX && bounds.maxY >= bounds.minY) {
            const Vec2 c{(bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2};
            if (keeps(clip, c)) offerPoint(ObjectSnapKind::Center, entityId, c, instanceId);
        }
    }
}

// Takes world coordinates and also serves dimensions, whose two defining points act as the ends of
// a line.
void ObjectSnapBuilder::offerLineLike(std::uint64_t entityId, std::uint64_t owner, Vec2 a, Vec2 b,
                                      const ClipProgram* clip) {
    if (keeps(clip, a)) offerPoint(ObjectSnapKind::Endpoint, entityId, a, owner);
    if (keeps(clip, b)) offerPoint(ObjectSnapKind::Endpoint, entityId, b, owner);
    const Vec2 m = (a + b) * 0.5;
    if (keeps(clip, m)) offerPoint(ObjectSnapKind::Midpoint, entityId, m, owner);
    // Leaves after the points have been offered, so under editing a foreign line still gives its
    // ends and middle but no segment.
    if (editing_ && !underEditedInstance(owner)) return;
    if (!clip) {
        // A lone line is piece 0 of 1 in an open outline, which keeps it from having a closing
        // neighbour.
        offerSegment(entityId, owner, a, b, 0, 1, false);
        return;
    }
    clipSegmentToProgram(*clip, a, b, pieces_);
    for (const ClippedSegment& piece : pieces_) offerSegment(entityId, owner, piece.start, piece.end, 0, 1, false);
}

void ObjectSnapBuilder::offerTextCorners(std::uint64_t entityId, std::uint64_t owner, const Aabb2& bounds,
                                         const AffineFunction2D* map, const ClipProgram* clip) {
    // An empty box comes inverted and would give meaningless corners; NaN fails the test as well.
    if (!(bounds.maxX >= bounds.minX && bounds.maxY >= bounds.minY)) return;
    const Vec2 corners[4] = {
        {bounds.minX, bounds.minY}, {bounds.minX, bounds.maxY}, {bounds.maxX, bounds.maxY}, {bounds.maxX, bounds.minY}};
    for (const Vec2 corner : corners) {
        // Each corner is mapped on its own, so under a rotated block the points follow the turned
        // box and not an upright box around it.
        const Vec2 p = map ? map->apply(corner) : corner;
        if (keeps(clip, p)) offerPoint(ObjectSnapKind::Endpoint, entityId, p, owner);
    }
}

// The indexed box may be null. It merely spares recomputing the box of a path's points for the
// centre and plays no part in the filters. Native entities are offered with instance id 0 and
// without a clip.
void ObjectSnapBuilder::offerNative(std::uint64_t id, const Aabb2* indexed) {
    const GeometryStore& store = doc_.geometry;
    // One look-up of the id for what most entities need.
    const GeometryStore::EntityView view = store.view(id);
    const EntityStyle* style = view.style;
    // Entities on hidden layers too: they offer once their layer is shown.
    if (recording_ && style) recording_->noteLayer(style->layer, id);
    if (!style || !doc_.entitySelectable(id) || (style->flags & style_flags::kNoObjectSnap)) return;
    // When snapping is limited to a region, an entity whose bounds miss it offers nothing, though
    // its layer has already been noted.
    if (doc_.objectSnapBoundsEnabled && !doc_.objectSnapBounds.intersects(store.bounds(id))) return;
    switch (view.kind) {
        case EntityType::Line:
            if (const LineRec* line = view.line) offerLineLike(id, 0, line->a, line->b, nullptr);
            return;
        case EntityType::Dimension:
            if (const auto dim = store.dimension(id)) offerLineLike(id, 0, dim->p1, dim->p2, nullptr);
            return;
        case EntityType::Point:
            if (const auto point = store.point(id)) offerPoint(ObjectSnapKind::Endpoint, id, point->position, 0);
            return;
        case EntityType::Text:
            if (const TextRec* text = store.textView(id)) offerPoint(ObjectSnapKind::Endpoint, id, text->position, 0);
            offerTextCorners(id, 0, store.bounds(id), nullptr, nullptr);
            return;
        // Each loop of a surface is a closed chain without vertices of its own, so its samples act
        // as endpoints and their chords give the midpoints.
        case EntityType::Surface:
            for (std::uint64_t loop = 0, n = store.surfaceLoopCount(id); loop < n; ++loop)
                offerPolyline(id, 0, store.surfaceLoopSpan(id, loop), true, nullptr, {}, {});
            return;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> points = view.points;
            const PathRec* rec = view.path;
            // A path without a record has no vertices or closed flag to consult, so its samples
            // are taken as an open chain.
            if (!rec) {
                offerPolyline(id, 0, points, false, nullptr, {}, {});
                return;
            }
            mappedVertices_.resize(rec->vertices.size());
            std::transform(rec->vertices.begin(), rec->vertices.end(), mappedVertices_.begin(),
                           [](const PolylineVertex& v) { return v.point; });
            // Those outside the box would be dropped on offer; most of a long polyline's lie there.
            polylineVertexMidpoints(rec->vertices, rec->closed, midpoints_, boxValid_ ? &box_ : nullptr);
            // The flag is set only if the path has a segment at all: one vertex when closed, two
            // when open. With fewer, an empty list really means that no midpoints exist, and the
            // chord middles apply.
            midpointsCulled_ = boxValid_ && rec->vertices.size() >= (rec->closed ? 1u : 2u);
            // A box widened by line width or control points would shift the centre, so it is
            // passed on just when it equals the box of the points.
            const Aabb2* pointBox = indexed && boundsArePointBox(*rec) ? indexed : nullptr;
            if (boxValid_ && findNearSpans(*rec, points.size())) nearSpans_ = &spanRanges_;
            offerPolyline(id, 0, points, rec->closed, nullptr, mappedVertices_, midpoints_, pointBox);
            // Both members are read by every offerPolyline call, so they are cleared before the
            // next entity; a stale range would skip segments of another chain.
            midpointsCulled_ = false;
            nearSpans_ = nullptr;
            return;
        }
        default: return;
    }
}

// Collects in spanRanges_ the half-open ranges of sample segments whose vertex segments may reach
// box_, which the caller must know to be valid. False means the samples cannot be matched to the
// vertices, and the caller then walks the whole chain.
bool ObjectSnapBuilder::findNearSpans(const PathRec& rec, std::size_t pointCount) {
    const std::span<const PolylineVertex> v = rec.vertices;
    const std::size_t nv = v.size();
    // A spline's samples do not fall into groups per vertex segment, and a single vertex has no
    // segment worth culling.
    if (rec.spline || nv < 2) return false;
    spanRanges_.clear();
    const std::size_t spans = rec.closed ? nv : nv - 1;
    std::size_t first = 0;
    for (std::size_t k = 0; k < spans; ++k) {
        const std::size_t pieces = static_cast<std::size_t>(polylineSegmentPieces(v[k].bulge));
        const Vec2 p = v[k].point, next = v[(k + 1) % nv].point, m = (p + next) * 0.5, d = next - p;
        // The arc lies within max(1, |bulge|) half chords of the chord's middle; the samples also moved by
        // snapping and by the maps the polyline went through, which the wide margin covers.
        const double reach = std::max(1.0, std::fabs(v[k].bulge)) * 0.5 * (std::fabs(d.x) + std::fabs(d.y));
        const double r = reach * 1.01 + 1e-3 + 1e-9 * (std::fabs(m.x) + std::fabs(m.y));
        // Written so that a number that is none keeps the span.
        const bool misses = m.x + r < box_.minX || m.x - r > box_.maxX || m.y + r < box_.minY || m.y - r > box_.maxY;
        if (!misses) {
            // A span that starts where the last kept one ended extends it. With 1, 8 and 1 pieces
            // all near, the ranges [0,1), [1,9) and [9,10) merge into [0,10).
            if (!spanRanges_.empty() && spanRanges_.back().second == first)
                spanRanges_.back().second = first + pieces;
            else
                spanRanges_.emplace_back(first, first + pieces);
        }
        // Advances for missed spans too, since first is the sample index at which the next vertex
        // segment begins.
        first += pieces;
    }
    // The samples must be those of the vertices (as samplePolylineCount counts them).
    return (rec.closed ? first : first + 1) == pointCount;
}

// The entity is stored once in its block's coordinates; the leaf brings the map to the world, the
// clips and the instance that becomes the owner. Geometry is mapped first and clipped afterwards,
// because the clip tests take world points.
void ObjectSnapBuilder::offerBlockLeaf(const BlockManager::ResolvedLeaf& leaf) {
    const std::uint64_t e = leaf.entityId, owner = leaf.instanceId;
    if (doc_.isolationActive && !doc_.blockInstanceVisible(owner)) return;
    // Here a leaf outside the edited instance is dropped altogether, points included.
    if (editing_ && !underEditedInstance(owner)) return;
    const GeometryStore& store = doc_.geometry;
    const EntityStyle* style = store.styleView(e);
    if (!style || (style->flags & style_flags::kNoObjectSnap)) return;
    // On layer 0, the leaf is shown on its reference's layer.
    if (!layerShows(leaf.drawnLayer(style->layer, doc_.layers))) return;
    const ClipProgram program = compileExactClipProgram(leaf.clips);
    // A program without regions clips nothing, and passing null lets segments go through uncut.
    const ClipProgram* clip = program.regions.empty() ? nullptr : &program;
    const AffineFunction2D& t = leaf.world;
    switch (store.typeOf(e)) {
        case EntityType::Line:
            if (const auto line = store.line(e)) offerLineLike(e, owner, t.apply(line->a), t.apply(line->b), clip);
            return;
        case EntityType::Dimension:
            if (const auto dim = store.dimension(e)) offerLineLike(e, owner, t.apply(dim->p1), t.apply(dim->p2), clip);
            return;
        case EntityType::Point:
            if (const auto point = store.point(e)) {
                const Vec2 p = t.apply(point->position);
                if (keeps(clip, p)) offerPoint(ObjectSnapKind::Endpoint, e, p, owner);
            }
            return;
        case EntityType::Text:
            if (const TextRec* text = store.textView(e)) {
                const Vec2 p = t.apply(text->position);
                if (keeps(clip, p)) offerPoint(ObjectSnapKind::Endpoint, e, p, owner);
            }
            offerTextCorners(e, owner, store.bounds(e), &t, clip);
            return;
        case EntityType::Surface:
            for (std::uint64_t loop = 0, n = store.surfaceLoopCount(e); loop < n; ++loop) {
                mapPoints(t, store.surfaceLoopSpan(e, loop), mapped_);
                offerPolyline(e, owner, mapped_, true, clip, {}, {});
            }
            return;
        case EntityType::Polyline:
        case EntityType::Curve: {
            mapPoints(t, store.pathPointSpan(e), mapped_);
            const PathRec* rec = store.pathView(e);
            if (!rec) {
                offerPolyline(e, owner, mapped_, false, clip, {}, {});
                return;
            }
            mappedVertices_.resize(rec->vertices.size());
            std::transform(rec->vertices.begin(), rec->vertices.end(), mappedVertices_.begin(),
                           [&](const PolylineVertex& v) { return t.apply(v.point); });
            // The image of the local arc midpoint, also under a skewed map.
            polylineVertexMidpoints(rec->vertices, rec->closed, midpoints_);
            // The midpoints were computed in block coordinates, which is why no box was passed to
            // cull them: box_ is compared with world points.
            for (Vec2& m : midpoints_) m = t.apply(m);
            offerPolyline(e, owner, mapped_, rec->closed, clip, mappedVertices_, midpoints_);
            return;
        }
        default: return;
    }
}

void ObjectSnapBuilder::offerImportedLeaf(const DwgSemanticLeafView& leaf) {
    const DwgCachedPrimitive* prim = leaf.primitive;
    if (!prim || !layerShows(prim->style.layer) || (prim->style.flags & style_flags::kNoObjectSnap)) return;
    const std::uint64_t id = leaf.semanticId, owner = leaf.selectionKey;
    // A null clip array counts as zero entries, whatever clipCount says.
    const ClipProgram program =
        compileExactClipProgram(std::span<const ClipStackEntry>(leaf.clips, leaf.clips ? leaf.clipCount : 0));
    const ClipProgram* clip = program.regions.empty() ? nullptr : &program;
    const AffineFunction2D& t = leaf.transform;
    switch (prim->kind) {
        case kPrimLine: offerLineLike(id, owner, t.apply(prim->p0), t.apply(prim->p1), clip); return;
        case kPrimPoint: {
            const Vec2 p = t.apply(prim->p0);
            if (keeps(clip, p)) offerPoint(ObjectSnapKind::Endpoint, id, p, owner);
            return;
        }
        case kPrimPolyline:
            mapPoints(t, prim->points, mapped_);
            offerPolyline(id, owner, mapped_, prim->closed, clip, {}, {});
            return;
        case kPrimArc: {
            const Vec2 c = prim->p0;
            const double rho = prim->radius, a0 = prim->startAngle, a1 = prim->endAngle;
            // The arc is evaluated in its own coordinates and each point mapped, so an uneven
            // scale gives true points of the resulting ellipse.
            const Vec2 start = t.apply(c + Vec2{std::cos(a0), std::sin(a0)} * rho);
            if (keeps(clip, start)) offerPoint(ObjectSnapKind::Endpoint, id, start, owner);
            // A closed arc ends where it starts, so its second end is not offered.
            if (!prim->closed) {
                const Vec2 end = t.apply(c + Vec2{std::cos(a1), std::sin(a1)} * rho);
                if (keeps(clip, end)) offerPoint(ObjectSnapKind::Endpoint, id, end, owner);
            }
            const Vec2 centre = t.apply(c);
            if (keeps(clip, centre)) offerPoint(ObjectSnapKind::Center, id, centre, owner);
            const double sweep = a1 - a0;
            const std::size_t n = arcSegments(sweep);
            // n segments need n + 1 samples, both ends included. A sweep of 100 degrees gives 15
            // samples about 7.14 degrees apart.
            mapped_.resize(n + 1);
            for (std::size_t j = 0; j <= n; ++j) {
                const double alpha = a0 + static_cast<double>(j) * sweep / static_cast<double>(n);
                mapped_[j] = t.apply(c + Vec2{std::cos(alpha), std::sin(alpha)} * rho);
            }
            offerPolyline(id, owner, mapped_, prim->closed, clip, {}, {});
            return;
        }
        case kPrimFill:
            for (const std::vector<Vec2>& loop : prim->loops) {
                mapPoints(t, loop, mapped_);
                offerPolyline(id, owner, mapped_, true, clip, {}, {});
            }
            return;
        default: return;
    }
}

}  // namespace ov
