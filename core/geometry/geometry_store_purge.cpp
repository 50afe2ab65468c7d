// Compaction of erased records and transformed copies of entities.
#include <stdexcept>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/hatch_pattern_transform.h"

namespace ov {

namespace {

// Keeps the surviving records in their relative order but shifts their indexes, so anything that
// refers to a record by index is stale until the refs are rebuilt.
template <class Rec>
void dropErased(std::vector<Rec>& list) {
    std::erase_if(list, [](const Rec& r) { return !r.alive; });
}

// Arena offsets are stored as 32-bit values. Keeping each new arena below 2^32 elements means the
// casts of newPoints.size() and loopMark cannot lose bits.
constexpr std::uint64_t kArenaLimit = std::uint64_t{1} << 32;

}  // namespace

// Returns how many records left the six lists. Besides erased records, that includes live paths
// and surfaces whose ranges run past their arena.
std::uint64_t GeometryStore::purge() {
    const std::uint64_t before =
        lines.size() + paths.size() + points.size() + dimensions.size() + texts.size() + surfaces.size();
    // Build the new arenas and lists first, so an arena overflow leaves the store as it was.
    std::vector<Vec2> newPoints;
    // Reserving the old capacity, not just the old size, carries the spare room over when the new
    // arena is moved into place.
    newPoints.reserve(pointArena.capacity());
    std::vector<PathRec> newPaths;
    newPaths.reserve(paths.size());
    for (const PathRec& p : paths) {
        // The sum is widened to 64 bits because in 32 bits a start of 4294967290 plus 10 points
        // would wrap to 4 and pass the range check.
        if (!p.alive || std::uint64_t{p.firstPoint} + p.pointCount > pointArena.size()) continue;
        if (newPoints.size() + p.pointCount >= kArenaLimit) throw std::length_error("purge point arena overflow");
        PathRec copy = p;
        // The new start is the arena size before the append. With live paths of 4 and 5 points
        // around an erased one of 3, starts 0 and 7 become 0 and 4.
        copy.firstPoint = static_cast<std::uint32_t>(newPoints.size());
        newPoints.insert(newPoints.end(), pointArena.begin() + p.firstPoint,
                         pointArena.begin() + p.firstPoint + p.pointCount);
        newPaths.push_back(std::move(copy));
    }
    std::vector<LoopRef> newLoops;
    newLoops.reserve(loopArena.capacity());
    std::vector<SurfaceRec> newSurfaces;
    newSurfaces.reserve(surfaces.size());
    for (const SurfaceRec& s : surfaces) {
        if (!s.alive || std::uint64_t{s.firstLoop} + s.loopCount > loopArena.size()) continue;
        if (newLoops.size() + s.loopCount >= kArenaLimit) throw std::length_error("purge surface loop arena overflow");
        // These marks record where this surface begins in both new arenas, so a bad loop found
        // midway can be undone.
        const std::size_t pointMark = newPoints.size(), loopMark = newLoops.size();
        bool intact = true;
        for (std::uint32_t l = 0; l < s.loopCount && intact; ++l) {
            const LoopRef& loop = loopArena[s.firstLoop + l];
            if (std::uint64_t{loop.firstPoint} + loop.pointCount > pointArena.size()) {
                intact = false;
                break;
            }
            if (newPoints.size() + loop.pointCount >= kArenaLimit)
                throw std::length_error("purge point arena overflow");
            newLoops.push_back(LoopRef{static_cast<std::uint32_t>(newPoints.size()), loop.pointCount});
            newPoints.insert(newPoints.end(), pointArena.begin() + loop.firstPoint,
                             pointArena.begin() + loop.firstPoint + loop.pointCount);
        }
        if (!intact) {  // a surface whose loops point outside the arena is dropped whole
            newPoints.resize(pointMark);
            newLoops.resize(loopMark);
            continue;
        }
        SurfaceRec copy = s;
        copy.firstLoop = static_cast<std::uint32_t>(loopMark);
        newSurfaces.push_back(std::move(copy));
    }

    // All the overflow checks are behind this point; from here on the store itself changes.
    dropErased(lines);
    dropErased(points);
    dropErased(dimensions);
    dropErased(texts);
    paths = std::move(newPaths);
    surfaces = std::move(newSurfaces);
    pointArena = std::move(newPoints);
    loopArena = std::move(newLoops);

    // Ids of erased entities stay retired: selections, block definitions and scripts may still name them.
    const std::uint64_t keepNext = nextId;
    rebuildRefsFromLists();  // the same entities in new places: nothing for a recording
    // If the rebuild left nextId at 5 where it had been 9, it goes back to 9, so ids 5 to 8 are
    // not handed out again.
    if (nextId < keepNext) nextId = keepNext;
    bumpRevision();
    const std::uint64_t after =
        lines.size() + paths.size() + points.size() + dimensions.size() + texts.size() + surfaces.size();
    return before - after;
}

// Adds a copy of the entity mapped by m, in the same style, and returns the new id. An unknown id
// or a failed transformKeepsFinite check gives 0 before anything is added.
std::uint64_t GeometryStore::clone(std::uint64_t id, const Mat3& m) {
    checkInterrupt();
    const Ref* r = find(id);
    if (!r || !transformKeepsFinite(id, m)) return 0;
    const EntityStyle style = styleOf(id);
    switch (r->kind) {
        case EntityType::Line: {
            const LineRec l = lines[r->index];
            return addLine(m.apply(l.a), m.apply(l.b), style);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = pathRecord(id);
            if (!p) return 0;
            // The spline form is tested first, then bare points, and last a path with its own
            // vertices.
            if (p->spline) {
                SplineData s = *p->spline;
                // Mapping the control points affinely maps the whole curve, so the other spline
                // data is passed on unchanged.
                for (Vec2& c : s.controlPoints) c = m.apply(c);
                return addSpline(s, style);
            }
            if (p->vertices.empty()) {
                std::vector<Vec2> pts = pathPoints(id);
                for (Vec2& q : pts) q = m.apply(q);
                return addPath(pts, p->closed, p->kind, style);
            }
            const std::vector<PolylineVertex> vertices = p->vertices;
            const std::uint64_t copy = addPolyline(vertices, p->closed, style);
            // The vertices go in unmapped and the new entity is then transformed in place, so the
            // store's own transform handles everything a vertex holds.
            transform(copy, m);
            return copy;
        }
        case EntityType::Surface: {
            std::vector<std::vector<Vec2>> loops = surfaceLoops(id);
            for (auto& loop : loops)
                for (Vec2& q : loop) q = m.apply(q);
            SurfaceAppearance look = surfaces[r->index].appearance;
            // The columns of m go in as translation, x axis, y axis: a plain shift by (5, 2) gives
            // {5, 2}, {1, 0}, {0, 1}.
            const AffineFunction2D f{{m.m[0][2], m.m[1][2]}, {m.m[0][0], m.m[1][0]}, {m.m[0][1], m.m[1][1]}};
            look.patternLines = transformHatchPatternDefinitions(look.patternLines, f);
            for (SurfaceHatchSegment& seg : look.hatchSegments) {
                seg.a = m.apply(seg.a);
                seg.b = m.apply(seg.b);
            }
            return addSurface(loops, style, std::move(look));
        }
        case EntityType::Point: return addPoint(m.apply(points[r->index].position), style);
        case EntityType::Dimension: {
            // Copied by value because d is still read after addDimension, which may grow the list
            // and move its records.
            const DimensionRec d = dimensions[r->index];
            // This id hides the parameter: below it names the copy, not the source.
            const std::uint64_t id = addDimension(m.apply(d.p1), m.apply(d.p2), m.apply(d.p3), style);
            // A nonzero kind is carried over even when there is no drawing; with kind 0 and no
            // drawing the call is skipped.
            if (d.drawn || d.kind != 0) setDimensionDrawing(id, d.kind, mappedDimensionDrawing(d.drawn, m));
            if (d.notes) setDimensionNotes(id, mappedDimensionNotes(d.notes, m));
            return id;
        }
        case EntityType::Text: {
            // Working on a copy lets applyTextAffine change the record without touching the source
            // text.
            TextRec t = texts[r->index];
            applyTextAffine(t, m);
            return addText(t.position, t.text, t.height, t.rotation, style, t.fontName, t.multiline, t.referenceWidth,
                           t.lineSpacing, t.alignment);
        }
        case EntityType::None: break;
    }
    return 0;
}

}  // namespace ov
