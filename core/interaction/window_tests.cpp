// Window and crossing tests of native entities, through a placement and a clip program.

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "core/geometry/line_cursor.h"
#include "core/geometry/text_layout.h"
#include "core/interaction/window_selection.h"
#include "selection_query.h"

namespace ov {
namespace selection_query {
namespace {

// All four edges count as inside, so a point exactly on the border is held.
bool holds(const Aabb2& w, Vec2 p) { return p.x >= w.minX && p.x <= w.maxX && p.y >= w.minY && p.y <= w.maxY; }

// The window's corners in the order the tests take them.
std::array<Vec2, 4> windowCorners(const Aabb2& w) {
    // The corners go row by row, not round the border, so they serve one at a time as test points
    // and must not be joined up as a loop.
    return {Vec2{w.minX, w.minY}, Vec2{w.maxX, w.minY}, Vec2{w.minX, w.maxY}, Vec2{w.maxX, w.maxY}};
}

// One segment through the placement and the clip: the mapped segment must cross the window, and with a clip
// one of its kept pieces must.
bool segmentThrough(Vec2 a, Vec2 b, const Aabb2& window, const AffineFunction2D& f, const ClipProgram* program,
                    std::vector<ClippedSegment>& pieces) {
    const Vec2 wa = f.apply(a), wb = f.apply(b);
    // The whole segment goes first because it is cheap: kept pieces lie on the segment, so if it
    // misses the window they do too.
    if (!segmentCrossesWindow(wa, wb, window)) return false;
    // Past this line the program is dereferenced, so clips() has to be false for a null program;
    // nativeRectangleHits passes nullptr.
    if (!clips(program)) return true;
    // The vector is the caller's scratch space, handed in again for segment after segment. The
    // test below reads all of it, so after this call it must hold this segment's pieces alone.
    clipSegmentToProgram(*program, wa, wb, pieces);
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const ClippedSegment& s) { return segmentCrossesWindow(s.start, s.end, window); });
}

// A world segment (already mapped) through the clip only.
bool worldSegmentThrough(Vec2 wa, Vec2 wb, const Aabb2& window, const ClipProgram* program,
                         std::vector<ClippedSegment>& pieces) {
    return segmentThrough(wa, wb, window, AffineFunction2D{}, program, pieces);
}

// The third corner is derived by moving p3 along p1 to p2, which completes a parallelogram: p1
// (0,0), p2 (10,0), p3 (0,5) give (10,5). The corners run round the shape, so neighbours in the
// array share an edge.
std::array<Vec2, 4> dimensionShape(const DimensionRec& d) { return {d.p1, d.p2, d.p3 + (d.p2 - d.p1), d.p3}; }

// Grows the box without resetting it, so calls accumulate. With a clip the kept pieces alone
// count, and a segment clipped away entirely leaves the box as it was.
void growBySegment(Aabb2& box, Vec2 a, Vec2 b, const AffineFunction2D& f, const ClipProgram* program,
                   std::vector<ClippedSegment>& pieces) {
    const Vec2 wa = f.apply(a), wb = f.apply(b);
    if (!clips(program)) {
        box.expand(wa);
        box.expand(wb);
        return;
    }
    clipSegmentToProgram(*program, wa, wb, pieces);
    for (const ClippedSegment& s : pieces) {
        box.expand(s.start);
        box.expand(s.end);
    }
}

}  // namespace

// Narrows the segment's parameter range 0..1 to the part inside the window's x range, then checks
// that it overlaps the part inside the y range. Touching counts: for (-10,0) to (10,20) and a
// window 0..10 both ways, x leaves 0.5..1 and y gives 0..0.5, which meet at 0.5, the corner
// (0,10).
bool segmentCrossesWindow(Vec2 a, Vec2 b, const Aabb2& window) {
    if (window.empty()) return false;
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x;
    // A nearly vertical segment would divide by almost zero, so its x is simply compared with the
    // window and the full range 0..1 stays open for the y step.
    if (std::fabs(dx) < 1e-20) {
        if (a.x < window.minX || a.x > window.maxX) return false;
    } else {
        const double u1 = (window.minX - a.x) / dx, u2 = (window.maxX - a.x) / dx;
        // The inner min and max sort the two crossings, since a segment running right to left
        // reaches maxX first.
        t0 = std::max(std::min(u1, u2), 0.0);
        t1 = std::min(std::max(u1, u2), 1.0);
        if (t1 < t0) return false;
    }
    const double dy = b.y - a.y;
    // A flat segment has already passed the x test, so its y alone decides. A zero-length segment
    // takes both shortcuts and is tested as a point.
    if (std::fabs(dy) < 1e-20) return window.minY <= a.y && a.y <= window.maxY;
    const double s1 = (window.minY - a.y) / dy, s2 = (window.maxY - a.y) / dy;
    return std::min(std::max(s1, s2), t1) >= std::max(std::min(s1, s2), t0);
}

// Even-odd test: counts the edges that a ray from p towards +x crosses. Starting j at the last
// point includes the closing edge, so the loop need not repeat its first point.
bool pointInLoop(Vec2 p, std::span<const Vec2> loop) {
    if (loop.size() < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 a = loop[i], b = loop[j];
        // The strict comparison on both ends counts a shared vertex once: at p.y = 5, an edge from
        // y 0 to 5 is skipped and the next from 5 to 10 is counted. Horizontal edges are skipped
        // too, which keeps the divisor below from being zero.
        if ((p.y < a.y) != (p.y < b.y)) {
            const double x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

// Covers the case that edge tests miss: a window lying wholly within the fill, with no edge
// touching it. The loops must already be in the window's coordinates.
bool windowCornerInFilledLoops(const Aabb2& window, const std::vector<std::vector<Vec2>>& loops,
                               const ClipProgram* program) {
    if (loops.empty() || window.empty()) return false;
    for (const Vec2 corner : windowCorners(window)) {
        // A corner that the clip removes shows no fill, so it cannot prove a hit.
        if (clips(program) && !clipProgramKeepsWorldPoint(*program, corner)) continue;
        bool odd = false;
        // Each loop containing the corner flips the parity, so holes work whatever the loop order
        // or direction: inside the outer loop alone is odd and filled, inside the outer loop and a
        // hole is even and not.
        for (const std::vector<Vec2>& loop : loops) odd = odd != pointInLoop(corner, loop);
        if (odd) return true;
    }
    return false;
}

// Maps a box back through the placement and bounds the result. With axes (2,0) and (0,4) and
// origin (10,0), det is 8, and the box corner (14,8) gives q = (4,8) and returns to (2,2).
Aabb2 inverseProjectedBounds(const AffineFunction2D& f, const Aabb2& box) {
    const double det = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
    // A placement that flattens the plane has no inverse; the result is then an empty box, as it
    // is for an empty input.
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18 || box.empty()) return {};
    Aabb2 r;
    for (const Vec2 c :
         {Vec2{box.minX, box.minY}, Vec2{box.maxX, box.minY}, Vec2{box.maxX, box.maxY}, Vec2{box.minX, box.maxY}}) {
        // All four corners are needed, because under rotation or shear any of them can become an
        // extreme.
        const Vec2 q = c - f.origin;
        r.expand(Vec2{(q.x * f.yAxis.y - q.y * f.yAxis.x) / det, (q.y * f.xAxis.x - q.x * f.xAxis.y) / det});
    }
    return r;
}

// Shared edges count as inside. Empty boxes are refused first, so an entity without bounds is not
// reported as contained.
bool boundsFullyInsideImpl(const Aabb2& inner, const Aabb2& outer) {
    if (inner.empty() || outer.empty()) return false;
    return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY && inner.maxY <= outer.maxY;
}

bool xclipOutlineInsideWindow(const ClipRegion& region, const AffineFunction2D& f, const Aabb2& window) {
    if (region.state != 1 || region.points.size() < 3 || window.empty()) return false;
    // Testing the vertices is enough: the window is convex, so edges between points inside it stay
    // inside.
    return std::all_of(region.points.begin(), region.points.end(), [&](Vec2 p) { return holds(window, f.apply(p)); });
}

bool xclipOutlineCrossesWindow(const ClipRegion& region, const AffineFunction2D& f, const Aabb2& window) {
    if (region.state != 1 || region.points.size() < 3 || window.empty()) return false;
    // The modulo in the loop joins the last point back to the first. Edges alone are tested, so a
    // window lying wholly inside the outline does not count as crossing.
    const std::size_t n = region.points.size();
    for (std::size_t k = 0; k < n; ++k)
        if (segmentCrossesWindow(f.apply(region.points[k]), f.apply(region.points[(k + 1) % n]), window)) return true;
    return false;
}

std::array<Vec2, 4> textSelectionBox(const TextRec& t) {
    const ShownText shown(t.text, t.multiline);
    // The corners must run round the box, since nativeEntityCrossesWindow joins neighbours as
    // edges and uses them as a polygon.
    return textPickCorners(layoutInput(t, shown), t.position, t.rotation);
}

std::string_view semanticText(const DwgCachedPrimitive& p, const std::string* value) {
    // A non-null value wins even when it is an empty string. The view borrows from whichever
    // string was chosen and must not outlive it.
    return value ? std::string_view(*value) : std::string_view(p.text);
}

TextLayoutInput semanticTextLayout(const DwgCachedPrimitive& p, const ShownText& shown) {
    // Text and strokes come from the shown text while the measures come from the primitive, so
    // p.text is not read here. The values are matched by position to the members of
    // TextLayoutInput.
    return {shown.text(),      p.textHeight,    p.mtext,        p.textReferenceWidth,
            p.textLineSpacing, p.textAlignment, shown.strokes()};
}

// Widens the stored bounds, in the entity's own coordinates, by the corners that selection draws
// on beyond them. An entity without stored bounds stays empty and is not widened.
Aabb2 entitySelectionExtent(const GeometryStore& store, std::uint64_t id) {
    Aabb2 box = store.bounds(id);
    if (box.empty()) return box;
    switch (store.typeOf(id)) {
        case EntityType::Dimension:
            if (const auto d = store.dimension(id)) box.expand(d->p3 + (d->p2 - d->p1));
            break;
        case EntityType::Text:
            if (const TextRec* t = store.textView(id))
                for (const Vec2 c : textSelectionBox(*t)) box.expand(c);
            break;
        default: break;
    }
    return box;
}

// Lines, paths, points and dimensions are measured from their mapped and clipped geometry. Other
// types fall through to their stored bounds, mapped and then cut by the clip regions, which can be
// larger than what is visible.
Aabb2 projectedEntityVisibleBounds(const Document& document, std::uint64_t id, const AffineFunction2D& f,
                                   const ClipProgram* program) {
    const GeometryStore& store = document.geometry;
    Aabb2 box;
    std::vector<ClippedSegment> pieces;
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const LineRec* l = store.lineView(id)) growBySegment(box, l->a, l->b, f, program, pieces);
            return box;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> pts = store.pathPointSpan(id);
            if (pts.size() < 2) return box;
            for (std::size_t i = 1; i < pts.size(); ++i) growBySegment(box, pts[i - 1], pts[i], f, program, pieces);
            const PathRec* rec = store.pathView(id);
            // The closing edge needs more than two points; with two it would only retrace the
            // single segment.
            if (rec && rec->closed && pts.size() > 2) growBySegment(box, pts.back(), pts.front(), f, program, pieces);
            return box;
        }
        case EntityType::Point: {
            const auto pt = store.point(id);
            if (!pt) return box;
            const Vec2 w = f.apply(pt->position);
            if (clips(program) && !clipProgramKeepsWorldPoint(*program, w)) return {};
            box.expand(w);
            return box;
        }
        case EntityType::Dimension: {
            const auto d = store.dimension(id);
            if (!d) return box;
            const std::array<Vec2, 4> s = dimensionShape(*d);
            growBySegment(box, s[0], s[1], f, program, pieces);
            growBySegment(box, s[3], s[2], f, program, pieces);
            growBySegment(box, s[0], s[3], f, program, pieces);
            growBySegment(box, s[1], s[2], f, program, pieces);
            return box;
        }
        default: break;
    }
    box = transformedBounds(f, store.bounds(id));
    if (box.empty() || !clips(program)) return box;
    if (!clipProgramMayIntersectAabb(*program, box)) return {};
    // An incomplete program may still reject the box above, but it does not narrow it.
    if (!program->complete) return box;
    for (const ClipProgramRegion& r : program->regions) {
        // Skipping a region can leave the box too large, but not too small.
        if (r.inverted || r.bounds.empty()) continue;
        // Intersects the box with one region after another, so what remains is common to all those
        // applied: x 0..10 cut by 4..20 leaves 4..10. Disjoint ranges come out reversed, as 0..3
        // and 5..9 give 5..3, and end in the empty result below.
        box = {std::max(box.minX, r.bounds.minX), std::max(box.minY, r.bounds.minY), std::min(box.maxX, r.bounds.maxX),
               std::min(box.maxY, r.bounds.maxY)};
        if (box.empty()) return {};
    }
    return box;
}

// The window and the clip are in world coordinates and f maps stored points there. Outlines are
// tested edge by edge; filled surfaces and text also count when the window lies inside them.
bool nativeEntityCrossesWindow(const Document& document, std::uint64_t id, const Aabb2& window,
                               const AffineFunction2D& f, const ClipProgram* program) {
    const GeometryStore& store = document.geometry;
    const EntityType kind = store.typeOf(id);  // None when the id is not live
    if (kind == EntityType::None || window.empty()) return false;
    // One cheap test spares the per-segment clipping when the clip cannot show anything within the
    // window.
    if (clips(program) && !clipProgramMayIntersectAabb(*program, window)) return false;
    std::vector<ClippedSegment> pieces;
    switch (kind) {
        case EntityType::Line: {
            const LineRec* l = store.lineView(id);
            return l && segmentThrough(l->a, l->b, window, f, program, pieces);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> pts = store.pathPointSpan(id);
            if (pts.size() < 2) return false;
            for (std::size_t i = 1; i < pts.size(); ++i)
                if (segmentThrough(pts[i - 1], pts[i], window, f, program, pieces)) return true;
            const PathRec* rec = store.pathView(id);
            return rec && rec->closed && pts.size() > 2 &&
                   segmentThrough(pts.back(), pts.front(), window, f, program, pieces);
        }
        case EntityType::Surface: {
            std::vector<std::vector<Vec2>> loops;
            const std::uint64_t count = store.surfaceLoopCount(id);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::span<const Vec2> loop = store.surfaceLoopSpan(id, i);
                // Degenerate loops are left out of both the edge test and the fill test.
                if (loop.size() <= 2) continue;
                // The reference holds until the next emplace_back may move the outer vector, so it
                // is used within this pass only. The mapped points are kept because the fill test
                // needs all loops together.
                std::vector<Vec2>& mapped = loops.emplace_back();
                mapped.reserve(loop.size());
                for (const Vec2 p : loop) mapped.push_back(f.apply(p));
                for (std::size_t k = 0; k < mapped.size(); ++k)
                    if (worldSegmentThrough(mapped[k], mapped[(k + 1) % mapped.size()], window, program, pieces))
                        return true;
            }
            // Reached when no visible edge meets the window, so a hit now depends on a corner
            // lying in visible fill.
            return windowCornerInFilledLoops(window, loops, program);
        }
        case EntityType::Point: {
            const auto pt = store.point(id);
            if (!pt) return false;
            const Vec2 w = f.apply(pt->position);
            return holds(window, w) && (!clips(program) || clipProgramKeepsWorldPoint(*program, w));
        }
        case EntityType::Dimension: {
            const auto d = store.dimension(id);
            if (!d) return false;
            const std::array<Vec2, 4> s = dimensionShape(*d);
            return segmentThrough(s[0], s[1], window, f, program, pieces) ||
                   segmentThrough(s[3], s[2], window, f, program, pieces) ||
                   segmentThrough(s[0], s[3], window, f, program, pieces) ||
                   segmentThrough(s[1], s[2], window, f, program, pieces);
        }
        case EntityType::Text: {
            const TextRec* t = store.textView(id);
            if (!t) return false;
            const std::array<Vec2, 4> box = textSelectionBox(*t);
            for (std::size_t k = 0; k < 4; ++k)
                if (segmentThrough(box[k], box[(k + 1) % 4], window, f, program, pieces)) return true;
            // The corners tested below are world points, so the box has to be mapped before it can
            // serve as the polygon.
            const std::array<Vec2, 4> quad = {f.apply(box[0]), f.apply(box[1]), f.apply(box[2]), f.apply(box[3])};
            for (const Vec2 corner : windowCorners(window))
                if (pointInLoop(corner, quad) && (!clips(program) || clipProgramKeepsWorldPoint(*program, corner)))
                    return true;
            return false;
        }
        default: return false;
    }
}

// Appends hits to out without clearing it, in the order of the spatial query. Crossing takes
// whatever touches the window; otherwise the bounds must lie wholly inside it.
void nativeRectangleHits(const Document& document, const Aabb2& window, bool crossing,
                         std::vector<std::uint64_t>& out) {
    if (window.empty()) return;
    const GeometryStore& store = document.geometry;
    // Lines, the bulk of most drawings, are read from their records in id order, with the visibility of the
    // last layer remembered; everything else goes through the store's look-ups.
    LineCursor lines(store);
    std::uint32_t lastLayer = 0;
    bool lastKnown = false, lastVisible = false;
    auto layerVisible = [&](std::uint32_t id) {
        // lastKnown is needed because layer id 0 equals the initial lastLayer and would otherwise
        // read a visibility that was never looked up. A missing layer counts as hidden.
        if (!lastKnown || id != lastLayer) {
            const LayerRecord* layer = document.layers.view(id);
            lastVisible = layer && layer->on && !layer->frozen;
            lastLayer = id;
            lastKnown = true;
        }
        return lastVisible;
    };
    // The query supplies candidates by box; the tests in the loop decide.
    const std::vector<std::uint64_t> ids = store.queryAabb(window);
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::uint64_t id = ids[k];
        if (k + kAhead < ids.size()) lines.prefetch(ids[k + kAhead]);
        // Under isolation the short path for lines is skipped, so entitySelectable decides for
        // them as well.
        if (!document.isolationActive) {
            if (const LineRec* l = lines.find(id)) {
                // Lines taken here do not reach entitySelectable, so these checks stand in for it;
                // a rule added there must be added here too.
                if ((l->style.flags & style_flags::kComponentOnly) || !layerVisible(l->style.layer)) continue;
                Aabb2 b;
                b.expand(l->a);
                b.expand(l->b);
                if (b.empty()) continue;
                if (crossing ? segmentCrossesWindow(l->a, l->b, window) : boundsFullyInsideImpl(b, window))
                    out.push_back(id);
                continue;
            }
        }
        if (!document.entitySelectable(id)) continue;
        const Aabb2 b = store.bounds(id);
        if (b.empty()) continue;
        // Stored coordinates are tested directly, with a default placement and no clip.
        if (crossing ? nativeEntityCrossesWindow(document, id, window, {}, nullptr) : boundsFullyInsideImpl(b, window))
            out.push_back(id);
    }
}

}  // namespace selection_query

bool boundsFullyInside(const Aabb2& inner, const Aabb2& outer) {
    return selection_query::boundsFullyInsideImpl(inner, outer);
}

std::vector<std::uint64_t> selectByBounds(const Document& document, const Aabb2& window, bool crossing) {
    // The spatial query lists each id once.
    std::vector<std::uint64_t> result;
    // An empty window adds nothing, so the selection comes back empty.
    selection_query::nativeRectangleHits(document, window, crossing, result);
    return result;
}

}  // namespace ov
