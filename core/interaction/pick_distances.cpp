// Pick distances of native entities (plain, seen through a block transform, or inside a referenced drawing
// through a placement and a clip) and of imported primitives.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/document/document.h"
#include "core/drawing/polyline_width_mesh.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/text_layout.h"
#include "selection_query.h"

namespace ov::selection_query {
namespace {

// Stands for "not picked" and is also the neutral start for every minimum below.
constexpr double kInf = std::numeric_limits<double>::infinity();

// How a measure sees an entity: through a map, and optionally through a clip program.
struct View {
    const AffineFunction2D* map = nullptr;  // null: the identity
    const ClipProgram* program = nullptr;   // clips only when it holds regions
    Vec2 apply(Vec2 p) const { return map ? map->apply(p) : p; }
};

// Rule 2: the distance to the kept pieces of a world segment.
double clippedSegmentDistance(Vec2 p, Vec2 a, Vec2 b, const ClipProgram* program, std::vector<ClippedSegment>& pieces) {
    // Without an active clip the whole segment counts. The pieces vector is scratch space of the
    // caller, reused from segment to segment.
    if (!clips(program)) return pointSegmentDistance(p, a, b);
    clipSegmentToProgram(*program, a, b, pieces);
    // Stays infinite when the clip leaves nothing of the segment, so a cut-away part cannot be
    // picked.
    double best = kInf;
    for (const ClippedSegment& s : pieces) best = std::min(best, pointSegmentDistance(p, s.start, s.end));
    return best;
}

bool withinGrown(const Aabb2& b, Vec2 p, double tol) {
    // Growing an inverted box by a large enough tolerance could turn it into a real one, so
    // emptiness is tested first.
    if (b.empty()) return false;
    return b.minX - tol <= p.x && p.x <= b.maxX + tol && b.minY - tol <= p.y && p.y <= b.maxY + tol;
}

bool pathIsWide(const PathRec* rec) {
    // A single vertex with a width is enough to have the whole path measured through its width
    // mesh. A null record is never wide.
    return rec && std::any_of(rec->vertices.begin(), rec->vertices.end(),
                              [](const PolylineVertex& v) { return v.startWidth > 0 || v.endWidth > 0; });
}

// Rules 3 and 4: 0 inside a filled cell of the width mesh, else the nearest cell edge or plain piece.
double wideDistance(const PathRec& rec, Vec2 p, const View& view) {
    // The mesh is built in the entity's own coordinates and mapped cell by cell, so the drawn
    // width scales with the map. The view's clip program is not consulted here; the caller that
    // has one settles it beforehand.
    const PolylineWidthMesh mesh = makePolylineWidthMesh(rec.vertices, rec.closed);
    double best = kInf;
    for (const std::array<Vec2, 4>& cell : mesh.polygons) {
        const std::array<Vec2, 4> c = {view.apply(cell[0]), view.apply(cell[1]), view.apply(cell[2]),
                                       view.apply(cell[3])};
        bool positive = false, negative = false;
        for (std::size_t k = 0; k < 4; ++k) {
            // The sign tells on which side of the edge p lies. In the unit square, (0.5, 0.5)
            // gives 0.5 on all four edges, whereas (2, 0.5) gives +0.5 on the bottom edge and -1
            // on the right one.
            const double x = cross(c[(k + 1) % 4] - c[k], p - c[k]);
            positive = positive || x > 1e-10;
            negative = negative || x < -1e-10;
        }
        // Only mixed signs mean outside. Either turn of the corners is accepted, so a mirroring
        // map needs no special case.
        if (!(positive && negative)) return 0.0;
        for (std::size_t k = 0; k < 4; ++k) best = std::min(best, pointSegmentDistance(p, c[k], c[(k + 1) % 4]));
    }
    // Parts of the path without width come from the mesh as plain lines and are measured like any
    // segment.
    for (const std::array<Vec2, 2>& line : mesh.lines)
        best = std::min(best, pointSegmentDistance(p, view.apply(line[0]), view.apply(line[1])));
    return best;
}

// Rule 5 over the store's sampled path; each segment through the clip when one applies.
double thinDistance(const GeometryStore& store, std::uint64_t id, Vec2 p, const View& view) {
    const std::span<const Vec2> pts = store.pathPointSpan(id);
    // Fewer than two samples make no segment, and reading pts[0] below needs at least one.
    if (pts.size() < 2) return kInf;
    std::vector<ClippedSegment> pieces;
    if (clips(view.program)) pieces.reserve(8);
    double best = kInf;
    // Each sample is mapped once and carried over as the start of the next segment.
    Vec2 prev = view.apply(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const Vec2 cur = view.apply(pts[i]);
        best = std::min(best, clippedSegmentDistance(p, prev, cur, view.program, pieces));
        prev = cur;
    }
    const PathRec* rec = store.pathView(id);
    // The closing segment is not among the samples. With just two of them it would retrace the one
    // segment already measured.
    if (rec && rec->closed && pts.size() > 2)
        best = std::min(best, clippedSegmentDistance(p, prev, view.apply(pts[0]), view.program, pieces));
    return best;
}

// The ends are given in the entity's coordinates and mapped here; clipping follows in world
// coordinates.
double segmentsDistance(Vec2 p, std::initializer_list<std::pair<Vec2, Vec2>> segments, const View& view) {
    std::vector<ClippedSegment> pieces;
    double best = kInf;
    for (const auto& [a, b] : segments)
        best = std::min(best, clippedSegmentDistance(p, view.apply(a), view.apply(b), view.program, pieces));
    return best;
}

// 0 inside a convex polygon (its corners in order, either turn), else +infinity.
template <std::size_t N>
double insideConvex(Vec2 p, const std::array<Vec2, N>& c) {
    bool positive = false, negative = false;
    for (std::size_t k = 0; k < N; ++k) {
        // The small margin around zero lets a point on an edge count as inside despite rounding.
        const double x = cross(c[(k + 1) % N] - c[k], p - c[k]);
        positive = positive || x > 1e-10;
        negative = negative || x < -1e-10;
    }
    return positive && negative ? kInf : 0.0;
}

// A dimension is picked by what it draws: its lines, arrowheads and measured text. Its defining points are
// no outline of it: the first two lie on the object it measures, which a click there must pick. Only within
// its box grown by the tolerance, where the spatial queries look for it.
double dimensionDistance(const Document& document, std::uint64_t id, Vec2 p, double tol, const View& view) {
    const std::optional<DimensionRec> d = document.geometry.dimension(id);
    if (!d) return kInf;
    const Aabb2 box = document.geometry.bounds(id);
    // This test comes before the graphics are built, so a far dimension costs no layout of lines,
    // arrowheads and text. Under a map, the grown box is the world box around the mapped one.
    if (!withinGrown(view.map ? transformedBounds(*view.map, box) : box, p, tol)) return kInf;
    const DimensionGraphics g = dimensionGraphics(*d, document.dimensionStyleOf(*d));
    std::vector<ClippedSegment> pieces;
    double best = kInf;
    for (const auto& line : g.lines)
        best =
            std::min(best, clippedSegmentDistance(p, view.apply(line[0]), view.apply(line[1]), view.program, pieces));
    // A filled area counts at p itself, so for arrowheads and texts being inside means something
    // only if the clip keeps p.
    const bool filled = !clips(view.program) || clipProgramKeepsWorldPoint(*view.program, p);
    for (const auto& tri : g.arrowheads) {
        const std::array<Vec2, 3> c{view.apply(tri[0]), view.apply(tri[1]), view.apply(tri[2])};
        // The inside test gives 0 or infinity; the edges below supply the finite distance for a
        // point just beside the arrowhead.
        if (filled) best = std::min(best, insideConvex(p, c));
        for (std::size_t k = 0; k < 3; ++k) best = std::min(best, pointSegmentDistance(p, c[k], c[(k + 1) % 3]));
    }
    // Texts count by their lettering's box, inside and along its edges.
    const auto textDistance = [&](const TextRec& t) {
        const std::array<Vec2, 4> box = textSelectionBox(t);
        // The four corners are mapped one by one, so the box turns and skews together with the
        // lettering.
        const std::array<Vec2, 4> c{view.apply(box[0]), view.apply(box[1]), view.apply(box[2]), view.apply(box[3])};
        double d = filled ? insideConvex(p, c) : kInf;
        for (std::size_t k = 0; k < 4; ++k) d = std::min(d, pointSegmentDistance(p, c[k], c[(k + 1) % 4]));
        return d;
    };
    if (g.hasText) best = std::min(best, textDistance(dimensionTextRecord(g.text, d->style, {})));
    for (const TextRec& t : g.blockTexts) best = std::min(best, textDistance(t));
    return best;
}

}  // namespace

// Requires state 1 and at least three points, since fewer enclose no area.
bool clipUsable(const ClipRegion& region) { return region.state == 1 && region.points.size() > 2; }

Aabb2 pickBox(Vec2 p, double tol) { return {p.x - tol, p.y - tol, p.x + tol, p.y + tol}; }

Aabb2 boxOfPoints(std::span<const Vec2> points) {
    // Without points the box stays as constructed, empty, and withinGrown turns it down.
    Aabb2 b;
    for (const Vec2 q : points) b.expand(q);
    return b;
}

double pointSegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len = dot(d, d);
    // A segment shorter than about 1e-12 is treated as a point, which also keeps the division
    // below away from zero.
    if (len <= 1e-24) return length(p - a);
    // The projection is clamped to the segment. For p = (5,4) and a segment from (0,0) to (2,0), t
    // is 10/4 = 2.5 and becomes 1, so the distance is measured to (2,0) and is 5.
    const double t = std::clamp(dot(p - a, d) / len, 0.0, 1.0);
    return length(p - (a + d * t));
}

// Lines, paths and points return their plain distance, which may exceed tol, so the caller still
// has to compare. The tolerance matters here just for the measures that rest on a box. A line or
// point whose record is not found falls through to the box measure at the end.
double entityPickDistance(const Document& document, std::uint64_t id, Vec2 p, double tol) {
    const GeometryStore& store = document.geometry;
    const View identity;
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const LineRec* l = store.lineView(id)) return pointSegmentDistance(p, l->a, l->b);
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* rec = store.pathView(id);
            return pathIsWide(rec) ? wideDistance(*rec, p, identity) : thinDistance(store, id, p, identity);
        }
        case EntityType::Point:
            if (const auto pt = store.point(id)) return length(p - pt->position);
            break;
        case EntityType::Dimension: return dimensionDistance(document, id, p, tol, identity);
        case EntityType::Text:
        // Text and surfaces are picked anywhere in their grown box, at distance 0.
        case EntityType::Surface: return withinGrown(store.bounds(id), p, tol) ? 0.0 : kInf;
        default: break;
    }
    const Aabb2 b = store.bounds(id);
    if (!withinGrown(b, p, tol)) return kInf;
    // For remaining kinds the distance runs to the box's centre, so among overlapping ones the
    // better centred is nearer. Halving before adding avoids an overflow of the sum with huge
    // coordinates.
    return length(p - Vec2{0.5 * b.minX + 0.5 * b.maxX, 0.5 * b.minY + 0.5 * b.maxY});
}

// Takes p and tol in world units and maps the entity to them, never p back, so distances stay
// comparable under any scale. Kinds without a measure of their own, text and surfaces among them,
// give 0 in their grown world box.
double componentPickDistance(const Document& document, std::uint64_t id, Vec2 p, double tol,
                             const AffineFunction2D& toWorld) {
    const GeometryStore& store = document.geometry;
    const View view{&toWorld, nullptr};
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const LineRec* l = store.lineView(id)) return segmentsDistance(p, {{l->a, l->b}}, view);
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* rec = store.pathView(id);
            return pathIsWide(rec) ? wideDistance(*rec, p, view) : thinDistance(store, id, p, view);
        }
        case EntityType::Point:
            if (const auto pt = store.point(id)) return length(p - toWorld.apply(pt->position));
            break;
        case EntityType::Dimension: return dimensionDistance(document, id, p, tol, view);
        default: break;
    }
    return withinGrown(transformedBounds(toWorld, store.bounds(id)), p, tol) ? 0.0 : kInf;
}

double projectedEntityPickDistance(const Document& document, std::uint64_t id, Vec2 p, double tol,
                                   const AffineFunction2D& toWorld, const ClipProgram* program) {
    const GeometryStore& store = document.geometry;
    // A program without regions is turned into null here, so the tests below need to look at one
    // pointer only.
    const ClipProgram* active = clips(program) ? program : nullptr;
    const View view{&toWorld, active};
    switch (store.typeOf(id)) {
        case EntityType::Line:
            if (const LineRec* l = store.lineView(id)) return segmentsDistance(p, {{l->a, l->b}}, view);
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* rec = store.pathView(id);
            // The filled width counts when the clip keeps p. Otherwise the path is measured by its
            // sampled line, cut by the clip, so a kept part near p can still be picked.
            if (pathIsWide(rec) && (!active || clipProgramKeepsWorldPoint(*active, p)))
                return wideDistance(*rec, p, View{&toWorld, nullptr});
            return thinDistance(store, id, p, view);
        }
        case EntityType::Point:
            if (const auto pt = store.point(id)) {
                const Vec2 w = toWorld.apply(pt->position);
                // A point has no extent to cut, so its own position decides, not that of the pick.
                if (active && !clipProgramKeepsWorldPoint(*active, w)) return kInf;
                return length(p - w);
            }
            break;
        case EntityType::Dimension: return dimensionDistance(document, id, p, tol, view);
        default: break;
    }
    const Aabb2 world = transformedBounds(toWorld, store.bounds(id));
    if (!withinGrown(world, p, tol)) return kInf;
    // The box test settles an entity wholly outside the clip; the second requires that p itself be
    // in the kept area.
    if (active && (!clipProgramMayIntersectAabb(*active, world) || !clipProgramKeepsWorldPoint(*active, p)))
        return kInf;
    return 0.0;
}

double xclipOutlineDistance(const ClipRegion& region, const AffineFunction2D& toWorld, Vec2 p) {
    if (!clipUsable(region)) return kInf;
    const std::size_t n = region.points.size();
    double best = kInf;
    // The index wraps, so the last point is joined to the first and the outline is measured as a
    // closed loop.
    for (std::size_t i = 0; i < n; ++i)
        best = std::min(
            best, pointSegmentDistance(p, toWorld.apply(region.points[i]), toWorld.apply(region.points[(i + 1) % n])));
    return best;
}

// --- Imported primitives ---

namespace {

// Rule 11: 0 inside the text's oriented box grown by the tolerance, else +infinity.
double semanticTextDistance(const DwgSemanticLeafView& leaf, Vec2 p, double tol, const ClipProgram* program) {
    const DwgCachedPrimitive& prim = *leaf.primitive;
    const bool hasOverride = leaf.attributeValue != nullptr;
    // An empty primitive text is still pickable when a non-empty attribute value replaces it; with
    // neither there is nothing to hit.
    if (prim.text.empty() && !(hasOverride && !leaf.attributeValue->empty())) return kInf;
    const AffineFunction2D& m = leaf.transform;
    const double det = m.xAxis.x * m.yAxis.y - m.yAxis.x * m.xAxis.y;
    // A map that flattens the plane has no inverse, and p could not be taken back to the text's
    // coordinates.
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18) return kInf;
    const Vec2 d = p - m.origin;
    // Solves the map for p by Cramer's rule. With axes (2,0) and (0,2), origin (10,0) and p =
    // (14,6), d is (4,6), det is 4 and the local point is (2,3).
    const Vec2 local{(d.x * m.yAxis.y - d.y * m.yAxis.x) / det, (d.y * m.xAxis.x - d.x * m.xAxis.y) / det};
    const Vec2 q = local - prim.p0;
    const double r = prim.textRotation, cr = std::cos(r), sr = std::sin(r);
    // Turns the offset back by the text's rotation, so u runs along the line of text, v across it,
    // and the box can be tested upright.
    const double u = q.x * cr + q.y * sr;
    const double v = -q.x * sr + q.y * cr;
    // The smaller of the two scales gives the larger local margin. With scales 2 and 4 and tol 1,
    // b is 0.5, which is 1 world unit in one direction and 2 in the other, so the margin is
    // nowhere less than the tolerance.
    const double s = std::min(length(m.applyLinear({cr, sr})), length(m.applyLinear({-sr, cr})));
    const double b = tol / std::max(s, 1e-12);
    const ShownText shown(semanticText(prim, leaf.attributeValue), prim.mtext);
    const Aabb2 box = textPickBox(semanticTextLayout(prim, shown));
    // Written as a negated inclusion so that a NaN counts as a miss.
    if (!(box.minX - b <= u && u <= box.maxX + b && box.minY - b <= v && v <= box.maxY + b)) return kInf;
    if (clips(program) && !clipProgramKeepsWorldPoint(*program, p)) return kInf;
    return 0.0;
}

// Rule 12: 0 inside the fill (even-odd over all loops), else the nearest boundary edge.
double semanticFillDistance(const DwgSemanticLeafView& leaf, Vec2 p, const ClipProgram* program) {
    // The clip is decided at p for the whole fill, edges included.
    if (clips(program) && !clipProgramKeepsWorldPoint(*program, p)) return kInf;
    const DwgCachedPrimitive& prim = *leaf.primitive;
    if (prim.loops.empty()) return kInf;
    bool odd = false;
    double best = kInf;
    std::vector<Vec2> mapped;
    for (const std::vector<Vec2>& loop : prim.loops) {
        if (loop.empty()) continue;
        mapped.clear();
        for (const Vec2 q : loop) mapped.push_back(leaf.transform.apply(q));
        // Each loop around p flips the parity. Inside an outer loop alone it is odd and the result
        // 0; inside a hole as well it is even again, and the distance to the nearest edge counts.
        // Loops of one or two points enclose nothing but still give edges.
        if (mapped.size() > 2) odd = odd != pointInLoop(p, mapped);
        for (std::size_t i = 0; i < mapped.size(); ++i)
            best = std::min(best, pointSegmentDistance(p, mapped[i], mapped[(i + 1) % mapped.size()]));
    }
    return odd ? 0.0 : best;
}

}  // namespace

// Expects p and tol in world units and compiles the leaf's clips anew for each call. Except for
// text, the tolerance serves just the early rejection, so the caller must compare the result with
// it.
double semanticLeafPickDistance(const Document& host, const DwgSemanticLeafView& leaf, Vec2 p, double tol) {
    if (!leaf.primitive) return kInf;
    const DwgCachedPrimitive& prim = *leaf.primitive;
    const LayerRecord* layer = host.layers.view(prim.style.layer);
    // A primitive on a layer that is unknown, off or frozen cannot be picked.
    if (!layer || !layer->on || layer->frozen) return kInf;
    ClipProgram program;
    if (leaf.clipCount > 0 && leaf.clips)
        program = compileExactClipProgram(std::span<const ClipStackEntry>(leaf.clips, leaf.clipCount));
    const ClipProgram* active = program.regions.empty() ? nullptr : &program;
    // Rejects the leaf before any geometry is mapped when the clip cannot reach the square around
    // p.
    if (active && !clipProgramMayIntersectAabb(*active, pickBox(p, tol))) return kInf;
    const AffineFunction2D& m = leaf.transform;
    std::vector<ClippedSegment> pieces;
    switch (prim.kind) {
        case 0: return clippedSegmentDistance(p, m.apply(prim.p0), m.apply(prim.p1), active, pieces);
        case 1: {
            const Vec2 w = m.apply(prim.p0);
            if (active && !clipProgramKeepsWorldPoint(*active, w)) return kInf;
            return length(p - w);
        }
        case 2: {
            const std::vector<Vec2>& pts = prim.points;
            double best = kInf;
            for (std::size_t i = 1; i < pts.size(); ++i)
                best = std::min(best, clippedSegmentDistance(p, m.apply(pts[i - 1]), m.apply(pts[i]), active, pieces));
            // As with native paths, two points get no closing segment, since it would repeat the
            // first.
            if (prim.closed && pts.size() > 2)
                best = std::min(best,
                                clippedSegmentDistance(p, m.apply(pts.back()), m.apply(pts.front()), active, pieces));
            return best;
        }
        case 3: {
            double best = kInf;
            const double sweep = prim.endAngle - prim.startAngle;
            auto at = [&](int i) {
                // The sweep is always cut into 64 chords. For a full circle they span 5.625
                // degrees, so with radius 100 a chord's middle lies about 0.12 inside the true
                // curve, and the distance can be off by that much.
                const double a = prim.startAngle + static_cast<double>(i) * sweep / 64.0;
                return m.apply(prim.p0 + Vec2{std::cos(a), std::sin(a)} * prim.radius);
            };
            Vec2 prev = at(0);
            for (int i = 1; i <= 64; ++i) {
                const Vec2 cur = at(i);
                best = std::min(best, clippedSegmentDistance(p, prev, cur, active, pieces));
                prev = cur;
            }
            return best;
        }
        case 4: return semanticTextDistance(leaf, p, tol, active);
        case 5: return semanticFillDistance(leaf, p, active);
        default: return kInf;
    }
}

}  // namespace ov::selection_query
