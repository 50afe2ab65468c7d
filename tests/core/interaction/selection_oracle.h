/*
 * Measures a drawing built by a test and answers how far a point is from an entity, whether a
 * window crosses it and which box of it stays visible. Drawing::leaves walks a placed block down
 * through its definitions, composing transforms and collecting clips, and passes each leaf to a
 * visitor with the world map and ClipSet that pickDistance, crosses and visibleBounds take. An
 * Entity must go through finish() once its fields are set, because those functions read its cached
 * centre line and box. Entities and blocks are the model's own copies, while layer state, styles
 * and isolation are read from the live Document.
 */
#pragma once
// An independent model of what picks, rectangles and selection bounds must answer. The test keeps its own
// copy of every entity, block and placement it puts into the documents and measures them without the
// geometry store's sampling or spatial index: arcs and splines from their closed forms (densely), transforms
// composed here, and Boost.Geometry's segment, box and polygon predicates (clips by polygon intersection and
// difference, fills by polygons with holes). Every answer comes with a tolerance: the flattening of curves and
// the rounding of transformed coordinates; decisions closer than that to a boundary are left out of the
// comparison.

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/text_layout.h"
#include "core/geometry/types.h"

namespace ov::oracle {

namespace bg = boost::geometry;
using BP = bg::model::d2::point_xy<double>;
using BLine = bg::model::linestring<BP>;
using BMulti = bg::model::multi_linestring<BLine>;
using BPoly = bg::model::polygon<BP>;
using BBox = bg::model::box<BP>;
using BSeg = bg::model::segment<BP>;

// The distance of something that cannot be hit, for instance because it is clipped away. It loses
// to a finite distance in std::min, so callers need no separate flag.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline BP bp(Vec2 p) { return {p.x, p.y}; }
// Needs a box that is not empty; segmentMeets checks this before it calls.
inline BBox bbox(const Aabb2& b) { return {{b.minX, b.minY}, {b.maxX, b.maxY}}; }

// The first ring is the outer border and the others are holes. Each ring must have a point,
// because front() is read to repeat the first one at the end: Boost's default polygon is closed.
// No rings give an empty polygon.
inline BPoly polygonOf(const std::vector<std::vector<Vec2>>& rings) {
    BPoly poly;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        auto& ring = i == 0 ? poly.outer() : poly.inners().emplace_back();
        for (const Vec2 p : rings[i]) ring.push_back(bp(p));
        ring.push_back(bp(rings[i].front()));
    }
    // Boost expects outer rings and holes to turn in opposite ways. The input may turn either way,
    // for example after a mirroring transform, so correct() reorders the points where needed.
    bg::correct(poly);
    return poly;
}

inline Aabb2 grow(const Aabb2& b, double d) { return {b.minX - d, b.minY - d, b.maxX + d, b.maxY + d}; }
// A box shrunk by d; a side that would turn over collapses to its centre line (still a valid window).
inline Aabb2 shrink(const Aabb2& b, double d) {
    // For a side from 0 to 1 and d = 0.75 the ends become 0.75 and 0.25, so both are set to the
    // middle, 0.5.
    Aabb2 r{b.minX + d, b.minY + d, b.maxX - d, b.maxY - d};
    if (r.minX > r.maxX) r.minX = r.maxX = 0.5 * (b.minX + b.maxX);
    if (r.minY > r.maxY) r.minY = r.maxY = 0.5 * (b.minY + b.maxY);
    return r;
}
// Boxes that share only an edge or a corner meet. An empty box meets nothing.
inline bool meets(const Aabb2& a, const Aabb2& b) {
    return !a.empty() && !b.empty() && a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}
// Shared edges still count as inside. An empty inner box is rejected, so an entity with nothing
// visible is not taken as enclosed.
inline bool inside(const Aabb2& inner, const Aabb2& outer) {
    return !inner.empty() && !outer.empty() && inner.minX >= outer.minX && inner.maxX <= outer.maxX &&
           inner.minY >= outer.minY && inner.maxY <= outer.maxY;
}
inline bool holds(const Aabb2& b, Vec2 p) { return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY; }
// An empty box is skipped, so its limits cannot leak into the result.
inline void unite(Aabb2& into, const Aabb2& b) {
    if (b.empty()) return;
    into.minX = std::min(into.minX, b.minX);
    into.minY = std::min(into.minY, b.minY);
    into.maxX = std::max(into.maxX, b.maxX);
    into.maxY = std::max(into.maxY, b.maxY);
}
// Maps the four corners, since after a turn the extreme points may come from any of them. The
// result encloses the turned box and can be larger than the box of its content: a unit square
// turned by 45 degrees gets sides of about 1.414.
inline Aabb2 mapBox(const AffineFunction2D& f, const Aabb2& b) {
    if (b.empty()) return {};
    Aabb2 r;
    for (const Vec2 c : {Vec2{b.minX, b.minY}, Vec2{b.maxX, b.minY}, Vec2{b.maxX, b.maxY}, Vec2{b.minX, b.maxY}})
        r.expand(f.apply(c));
    return r;
}
// The longer image of a unit axis, which is how far a local length along an axis can stretch in
// world. For a similarity both axes give the same value.
inline double scaleOf(const AffineFunction2D& f) { return std::max(length(f.xAxis), length(f.yAxis)); }
// Composition written out here rather than taken from the library.
inline AffineFunction2D then(const AffineFunction2D& outer, const AffineFunction2D& inner) {
    // The inner map is applied first. Its origin is a point and takes the full outer map; its axes
    // are directions and take only the linear part, or the outer shift would be added to them.
    return {outer.apply(inner.origin), outer.applyLinear(inner.xAxis), outer.applyLinear(inner.yAxis)};
}
inline std::optional<AffineFunction2D> inverse(const AffineFunction2D& f) {
    const double det = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
    // A collapsed or non-finite map has no usable inverse. Callers get nullopt instead of axes
    // divided by almost zero.
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18) return std::nullopt;
    const Vec2 ix{f.yAxis.y / det, -f.xAxis.y / det}, iy{-f.yAxis.x / det, f.xAxis.x / det};
    // The new origin sends f.origin back to zero. With a scale of 2 and origin (4, 0) the axis ix
    // is (0.5, 0) and the origin (-2, 0), so 4 maps to 0.5 * 4 - 2 = 0.
    return AffineFunction2D{-(ix * f.origin.x + iy * f.origin.y), ix, iy};
}

// Clip polygons in world coordinates; a point is kept when every one keeps it (boundaries: kept by a polygon
// that keeps its inside, cut by one that keeps its outside).
struct ClipSet {
    struct Region {
        BPoly poly;
        bool inverted = false;
        // Box of the mapped vertices. mayMeet uses it for a quick rejection and visibleBounds cuts
        // boxes with it.
        Aabb2 bounds;
    };
    std::vector<Region> regions;

    bool empty() const { return regions.empty(); }
    // Maps the polygon to world once, so later tests work in world coordinates only. The polygon
    // needs at least one point; Drawing checks usable() before it adds a clip.
    void add(const std::vector<Vec2>& localPolygon, bool inverted, const AffineFunction2D& toWorld) {
        std::vector<Vec2> world;
        Region r;
        for (const Vec2 p : localPolygon) {
            world.push_back(toWorld.apply(p));
            r.bounds.expand(world.back());
        }
        r.poly = polygonOf({world});
        r.inverted = inverted;
        regions.push_back(std::move(r));
    }
    bool keeps(Vec2 p) const {
        for (const Region& r : regions) {
            const bool in = bg::covered_by(bp(p), r.poly);
            // One region that refuses the point is enough. With no regions the loop does not run
            // and the point is kept.
            if (r.inverted ? in : !in) return false;
        }
        return true;
    }
    // False only when a region keeping its inside lies wholly off the box.
    bool mayMeet(const Aabb2& box) const {
        if (box.empty()) return true;
        // An inverted region cannot rule a box out by lying away from it, since it keeps what is
        // outside its polygon. True is only a maybe: boxes can overlap where the polygons do not.
        return std::none_of(regions.begin(), regions.end(),
                            [&](const Region& r) { return !r.inverted && !meets(r.bounds, box); });
    }
    // The parts of the segment from a to b that survive the clips, possibly none.
    BMulti pieces(Vec2 a, Vec2 b) const {
        BMulti out;
        // A segment without length has nothing to cut, so the point test decides. It comes back as
        // a line of two equal points, so code that steps over pairs of points still sees it.
        if (a == b) {
            if (keeps(a)) out.push_back(BLine{bp(a), bp(a)});
            return out;
        }
        out.push_back(BLine{bp(a), bp(b)});
        // Each region cuts what the previous ones left. A segment from x = 0 to 10, a region
        // keeping 2 to 8 and an inverted one over 4 to 5 give the pieces 2 to 4 and 5 to 8.
        for (const Region& r : regions) {
            BMulti next;
            for (const BLine& l : out) {
                BMulti part;
                if (r.inverted)
                    bg::difference(l, r.poly, part);
                else
                    bg::intersection(l, r.poly, part);
                for (BLine& piece : part)
                    if (piece.size() >= 2) next.push_back(std::move(piece));
            }
            out = std::move(next);
        }
        return out;
    }
};

// The kept pieces of a whole polyline (the same set as its segments' pieces together).
inline BMulti keptPieces(const std::vector<Vec2>& pts, const ClipSet& clip) {
    // Cuts the polyline as one line instead of segment by segment, which matters for centre lines
    // with well over a thousand points. Callers make sure there are at least two points. Without
    // regions the line comes back whole.
    BMulti out;
    BLine line;
    for (const Vec2 p : pts) line.push_back(bp(p));
    out.push_back(line);
    for (const ClipSet::Region& r : clip.regions) {
        BMulti next;
        for (const BLine& l : out) {
            BMulti part;
            if (r.inverted)
                bg::difference(l, r.poly, part);
            else
                bg::intersection(l, r.poly, part);
            for (BLine& piece : part)
                if (piece.size() >= 2) next.push_back(std::move(piece));
        }
        out = std::move(next);
    }
    return out;
}

inline double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    // Equal ends are measured as a point, so Boost is not given a segment without length.
    if (a == b) return length(p - a);
    return bg::distance(bp(p), BSeg{bp(a), bp(b)});
}
// Distance to what the clips leave of the segment; kInf when they leave nothing, so a hidden part
// cannot be picked.
inline double keptDistance(Vec2 p, Vec2 a, Vec2 b, const ClipSet& clip) {
    if (clip.empty()) return segmentDistance(p, a, b);
    double best = kInf;
    for (const BLine& piece : clip.pieces(a, b)) best = std::min(best, bg::distance(bp(p), piece));
    return best;
}
// A segment counts when it lies inside the window, crosses it or only touches its edge.
inline bool segmentMeets(Vec2 a, Vec2 b, const Aabb2& w) {
    if (w.empty()) return false;
    if (a == b) return holds(w, a);
    return bg::intersects(BSeg{bp(a), bp(b)}, bbox(w));
}
inline bool keptMeets(Vec2 a, Vec2 b, const Aabb2& w, const ClipSet& clip) {
    if (clip.empty()) return segmentMeets(a, b, w);
    // The kept pieces are part of the segment, so if the whole misses the window the costlier
    // clipping can be skipped.
    if (!segmentMeets(a, b, w)) return false;
    for (const BLine& piece : clip.pieces(a, b))
        for (std::size_t i = 1; i < piece.size(); ++i)
            if (segmentMeets({piece[i - 1].x(), piece[i - 1].y()}, {piece[i].x(), piece[i].y()}, w)) return true;
    return false;
}
// The ends of straight pieces are enough to bound them. If the clips remove the whole segment, the
// box stays as it was.
inline void growByKept(Aabb2& box, Vec2 a, Vec2 b, const ClipSet& clip) {
    if (clip.empty()) {
        box.expand(a);
        box.expand(b);
        return;
    }
    for (const BLine& piece : clip.pieces(a, b))
        for (const BP& q : piece) box.expand(Vec2{q.x(), q.y()});
}

inline std::array<Vec2, 4> windowCorners(const Aabb2& w) {
    // The corners come row by row, not around the edge, so they suit point tests but would make a
    // self-crossing ring.
    return {Vec2{w.minX, w.minY}, Vec2{w.maxX, w.minY}, Vec2{w.minX, w.maxY}, Vec2{w.maxX, w.maxY}};
}

// --- Entities ---

struct Entity {
    // The kind decides which of the fields below the measuring functions read; the rest can keep
    // their defaults.
    std::uint64_t id = 0;
    EntityType kind = EntityType::None;
    Vec2 a, b;                             // line
    std::vector<PolylineVertex> vertices;  // polyline
    bool closed = false;
    std::optional<SplineData> spline;
    Vec2 position;  // point, text
    // For a dimension, p1 and p2 are one side and p3 starts the parallel side, whose far end is p3
    // + (p2 - p1).
    Vec2 p1, p2, p3;
    DimensionStyle dimStyle;  // the drawing's, which lays out what a dimension draws
    std::string text;
    double height = 1, rotation = 0, lineSpacing = 1.2;
    bool multiline = false;
    std::vector<std::vector<Vec2>> loops;
    std::vector<Vec2> dense;  // the true centre line of a path (see centreLine), filled by finish()
    Aabb2 bounds;             // the store's box as the model computes it, filled by finish()
    double flattening = 0;    // how far the store's sampled curve may lie from the true one
    bool exact = false;       // coordinates that every computation reproduces bit for bit

    bool wide() const {
        return std::any_of(vertices.begin(), vertices.end(),
                           [](const PolylineVertex& v) { return v.startWidth > 0 || v.endWidth > 0; });
    }
};

// The true centre line of a path, densely: bulge arcs and the spline from their closed forms.
inline std::vector<Vec2> centreLine(const Entity& e) {
    std::vector<Vec2> pts;
    if (e.spline) {
        const SplineData& s = *e.spline;
        const int p = s.degree;
        const std::size_t n = s.controlPoints.size();
        // A spline is defined between the knot at its degree and the knot at its number of control
        // points, so there must be more control points than the degree and more knots than control
        // points.
        const double t0 = s.knots[p], t1 = s.knots[n];
        const int samples = 1500;
        for (int i = 0; i <= samples; ++i) {
            // The last sample takes t1 itself, so rounding cannot leave the curve short of its
            // end.
            const double t = i == samples ? t1 : t0 + (t1 - t0) * i / samples;
            // Finds the knot span that holds t. Stopping at n - 1 puts t1 into the last span
            // instead of one past it.
            std::size_t k = p;
            while (k + 1 < n && s.knots[k + 1] <= t) ++k;
            // De Boor's algorithm: only the p + 1 control points around span k shape the curve at
            // t. They are blended in p rounds and the point ends up in d[p]. The index j runs
            // downwards because d[j - 1] must still hold the previous round's value.
            std::vector<Vec2> d(s.controlPoints.begin() + (k - p), s.controlPoints.begin() + k + 1);
            for (int r = 1; r <= p; ++r)
                for (int j = p; j >= r; --j) {
                    const std::size_t idx = k - p + j;
                    const double den = s.knots[idx + p - r + 1] - s.knots[idx];
                    // Repeated knots make the span zero wide; alpha is then 0 instead of a
                    // division by zero.
                    const double alpha = den > 0 ? (t - s.knots[idx]) / den : 0.0;
                    d[j] = d[j - 1] * (1 - alpha) + d[j] * alpha;
                }
            pts.push_back(d[p]);
        }
        return pts;
    }
    const std::size_t n = e.vertices.size();
    if (n == 0) return pts;
    pts.push_back(e.vertices[0].point);
    // A closed path has as many segments as vertices, and j % n leads the last one back to the
    // first vertex.
    const std::size_t segments = e.closed ? n : n - 1;
    for (std::size_t j = 1; j <= segments; ++j) {
        const PolylineVertex& from = e.vertices[j - 1];
        const Vec2 to = e.vertices[j % n].point;
        // The bulge belongs to the vertex where the segment starts. One this close to zero is
        // drawn straight, since k below divides by it.
        if (std::fabs(from.bulge) > 1e-12) {
            const Vec2 chord = to - from.point;
            // The bulge is the tangent of a quarter of the swept angle, and its sign gives the
            // direction. A bulge of 1 sweeps pi, a half circle.
            const double included = 4 * std::atan(from.bulge);
            // How far the centre lies from the chord's middle, as a multiple of the chord, along
            // its left normal. Bulge 1 gives 0, with the centre on the chord; a quarter circle,
            // bulge about 0.414, gives 0.5.
            const double k = (1 - from.bulge * from.bulge) / (4 * from.bulge);
            const Vec2 centre = (from.point + to) * 0.5 + Vec2{-chord.y, chord.x} * k;
            const double r = length(from.point - centre);
            const double start = std::atan2(from.point.y - centre.y, from.point.x - centre.x);
            // Steps of at most 0.002 radians, so a half circle takes 1571. Only inner points are
            // computed; both ends come from the vertices themselves, so neighbouring segments join
            // exactly.
            const int steps = static_cast<int>(std::ceil(std::fabs(included) / 0.002));
            for (int i = 1; i < steps; ++i) {
                const double ang = start + included * i / steps;
                pts.push_back(centre + Vec2{std::cos(ang), std::sin(ang)} * r);
            }
        }
        pts.push_back(to);
    }
    return pts;
}

// The store's rule: a closed path gets its closing segment only with more than two sampled points; a bulged
// segment always samples inner points here.
inline bool closingSegment(const Entity& e) {
    if (!e.closed) return false;
    if (e.vertices.size() > 2) return true;
    return std::any_of(e.vertices.begin(), e.vertices.end(), [](const PolylineVertex& v) { return v.bulge != 0; });
}

// The box of a text's laid-out lettering (its bounds and its selection box are the same box), turned by its
// rotation: the model shares the text layout, which is the text's shape, and checks everything around it.
inline std::array<Vec2, 4> textQuad(const Entity& e) {
    TextLayoutInput in;
    in.text = e.text;
    in.height = e.height;
    in.multiline = e.multiline;
    // Limits the spacing to 0.5 to 4, so 10 counts as 4. Because fmax returns the other operand
    // for a NaN, a NaN becomes 0.5.
    in.lineSpacing = std::fmin(std::fmax(e.lineSpacing, 0.5), 4.0);
    return textPickCorners(in, e.position, e.rotation);
}

// The upright box around the turned lettering, so a rotated text gets a box larger than its quad.
inline Aabb2 textStoreBox(const Entity& e) {
    Aabb2 b;
    for (const Vec2 c : textQuad(e)) b.expand(c);
    return b;
}

inline Aabb2 storeBounds(const Entity& e) {
    Aabb2 b;
    switch (e.kind) {
        case EntityType::Line:
            b.expand(e.a);
            b.expand(e.b);
            break;
        case EntityType::Point: b.expand(e.position); break;
        case EntityType::Dimension:
            // Only the three defining points count. The fourth corner, p3 + (p2 - p1), is not
            // added and can lie outside this box.
            b.expand(e.p1);
            b.expand(e.p2);
            b.expand(e.p3);
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            for (const Vec2 p : e.dense) b.expand(p);
            // The control points count as well as the curve, so the box of a spline can be larger
            // than the curve itself.
            if (e.spline)
                for (const Vec2 c : e.spline->controlPoints) b.expand(c);
            double w = 0;
            for (const PolylineVertex& v : e.vertices) w = std::max({w, v.startWidth, v.endWidth});
            // Grows by twice the largest width found at either end of a segment: a width of 0.5
            // adds 1 on each side, although the band itself reaches only 0.25 from its centre
            // line.
            b = grow(b, 2 * w);
            break;
        }
        case EntityType::Surface:
            for (const auto& loop : e.loops)
                for (const Vec2 p : loop) b.expand(p);
            break;
        case EntityType::Text: b = textStoreBox(e); break;
        default: break;
    }
    return b;
}

// The centre line must come first, because storeBounds reads it. After a change to the geometry
// both are stale until this runs again.
inline void finish(Entity& e) {
    if (e.kind == EntityType::Polyline || e.kind == EntityType::Curve) e.dense = centreLine(e);
    e.bounds = storeBounds(e);
}

// The dense centre line mapped into world, closed when the store closes it.
inline std::vector<Vec2> mappedPath(const Entity& e, const AffineFunction2D& f) {
    std::vector<Vec2> pts;
    pts.reserve(e.dense.size() + 1);
    for (const Vec2 q : e.dense) pts.push_back(f.apply(q));
    if (closingSegment(e) && !pts.empty()) pts.push_back(pts.front());
    return pts;
}

// Distance to the filled band of a two-vertex wide polyline (0 inside).
inline double bandDistance(const Entity& e, const AffineFunction2D& f, Vec2 p) {
    const PolylineVertex& v0 = e.vertices[0];
    const PolylineVertex& v1 = e.vertices[1];
    // One axis stands for the scale, so the arc case below holds only for maps that scale evenly.
    const double s = length(f.xAxis);
    if (v0.bulge == 0) {
        const Vec2 d = v1.point - v0.point;
        // The unit normal of the segment. The two vertices must differ, or this divides by zero.
        const Vec2 n = Vec2{-d.y, d.x} * (1.0 / length(d));
        // Half widths at the two ends; they may differ, which makes the band a trapezium. Mapping
        // its corners keeps it exact under f.
        const double h0 = v0.startWidth / 2, h1 = v0.endWidth / 2;
        const BPoly quad = polygonOf({{f.apply(v0.point + n * h0), f.apply(v1.point + n * h1),
                                       f.apply(v1.point - n * h1), f.apply(v0.point - n * h0)}});
        return bg::distance(bp(p), quad);
    }
    // Constant width along an arc: an annular sector (in local coordinates, then scaled back).
    const auto inv = inverse(f);
    // Measuring in local coordinates keeps the arc a circle around centre. The map must be
    // invertible, as the optional is read without a check.
    const Vec2 q = inv->apply(p);
    const Vec2 chord = v1.point - v0.point;
    const double included = 4 * std::atan(v0.bulge);
    const double k = (1 - v0.bulge * v0.bulge) / (4 * v0.bulge);
    const Vec2 centre = (v0.point + v1.point) * 0.5 + Vec2{-chord.y, chord.x} * k;
    const double r = length(v0.point - centre), h = v0.startWidth / 2;
    const double start = std::atan2(v0.point.y - centre.y, v0.point.x - centre.x);
    double a = std::atan2(q.y - centre.y, q.x - centre.x) - start;
    // Angle along the sweep direction, in [0, 2pi).
    if (included < 0) a = -a;
    // The first fmod gives a value between -2pi and 2pi; adding a turn and reducing again makes it
    // non-negative. So -pi/2 becomes 3pi/2.
    a = std::fmod(std::fmod(a, 2 * std::numbers::pi) + 2 * std::numbers::pi, 2 * std::numbers::pi);
    const double rho = length(q - centre);
    double local;
    // Within the sweep the nearest point lies on the same ray, so only the distance from the ring
    // counts, 0 inside it. Beyond the sweep the nearest point is on one of the two straight ends,
    // which run from r - h to r + h.
    if (a <= std::fabs(included)) {
        local = std::max(0.0, std::fabs(rho - r) - h);
    } else {
        auto cap = [&](double ang) {
            const Vec2 u{std::cos(ang), std::sin(ang)};
            return segmentDistance(q, centre + u * (r - h), centre + u * (r + h));
        };
        local = std::min(cap(start), cap(start + included));
    }
    return local * s;
}

// Which rule measures an entity: as a native entity, as a block leaf (component), or inside a referenced
// drawing (projected, with the clips above it).
enum class View { Native, Component, Projected };

inline double pickDistance(const Entity& e, View view, const AffineFunction2D& f, const ClipSet& clip, Vec2 p,
                           double tol) {
    // Clips take effect only in the projected view; the other views measure against an empty set,
    // whatever was passed.
    const ClipSet none;
    const ClipSet& c = view == View::Projected ? clip : none;
    auto segs = [&](std::initializer_list<std::pair<Vec2, Vec2>> list) {
        double best = kInf;
        for (const auto& [a, b] : list) best = std::min(best, keptDistance(p, f.apply(a), f.apply(b), c));
        return best;
    };
    switch (e.kind) {
        case EntityType::Line: return segs({{e.a, e.b}});
        case EntityType::Point: {
            const Vec2 w = f.apply(e.position);
            if (!c.empty() && !c.keeps(w)) return kInf;
            return length(p - w);
        }
        case EntityType::Dimension: {
            // What it draws: its lines, its arrowheads and its text's box, edges and (where kept) inside; only
            // within its box grown by the tolerance.
            if (!meets(mapBox(f, e.bounds), Aabb2{p.x - tol, p.y - tol, p.x + tol, p.y + tol})) return kInf;
            // Rebuilds the lines, arrowheads and text from the three points and the drawing's
            // style, because these are what the user sees and can pick.
            DimensionRec rec;
            rec.p1 = e.p1;
            rec.p2 = e.p2;
            rec.p3 = e.p3;
            const DimensionGraphics g = dimensionGraphics(rec, e.dimStyle);
            double best = kInf;
            for (const auto& l : g.lines) best = std::min(best, keptDistance(p, f.apply(l[0]), f.apply(l[1]), c));
            auto shape = [&](const auto& corners) {
                std::vector<Vec2> w;
                for (const Vec2 q : corners) w.push_back(f.apply(q));
                BPoly poly;
                for (const Vec2 q : w) poly.outer().push_back(bp(q));
                poly.outer().push_back(bp(w.front()));
                bg::correct(poly);
                // Inside a filled shape the distance is 0, provided the clips keep the picked
                // point itself. The edges are measured too, cut by the clips, so a near miss still
                // gets its real distance.
                if ((c.empty() || c.keeps(p)) && bg::covered_by(bp(p), poly)) best = 0;
                for (std::size_t k = 0; k < w.size(); ++k)
                    best = std::min(best, keptDistance(p, w[k], w[(k + 1) % w.size()], c));
            };
            for (const auto& tri : g.arrowheads) shape(tri);
            if (g.hasText) {
                const TextRec t = dimensionTextRecord(g.text, EntityStyle{}, {});
                const ShownText shown(t.text, t.multiline);
                shape(textPickCorners(layoutInput(t, shown), t.position, t.rotation));
            }
            return best;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            // A wide path is measured by its filled band, which reads the first two vertices only.
            // If the clips cut the picked point away, the kept parts of the centre line below
            // decide instead.
            if (e.wide() && (c.empty() || c.keeps(p))) return bandDistance(e, f, p);
            const std::vector<Vec2> pts = mappedPath(e, f);
            // Fewer than two points make no line to hit.
            if (pts.size() < 2) return kInf;
            BMulti pieces;
            if (c.empty()) {
                BLine line;
                for (const Vec2 q : pts) line.push_back(bp(q));
                return bg::distance(bp(p), line);
            }
            double best = kInf;
            for (const BLine& piece : keptPieces(pts, c)) best = std::min(best, bg::distance(bp(p), piece));
            return best;
        }
        default: break;
    }
    // Texts and surfaces by their box.
    const Aabb2 world = mapBox(f, e.bounds);
    // Here tol decides between hit and miss: a point within it of the box gives 0, anything
    // farther kInf. There is no distance in between.
    if (!holds(grow(world, tol), p)) return kInf;
    if (!c.empty() && (!c.mayMeet(world) || !c.keeps(p))) return kInf;
    return 0;
}

inline bool crosses(const Entity& e, const AffineFunction2D& f, const ClipSet& c, const Aabb2& w) {
    if (w.empty()) return false;
    // If a clip that keeps its inside lies wholly away from the window, nothing visible can be in
    // the window.
    if (!c.mayMeet(w)) return false;
    auto seg = [&](Vec2 a, Vec2 b) { return keptMeets(f.apply(a), f.apply(b), w, c); };
    // A window lying wholly inside a fill touches no edge, so its corners are tested as well. Each
    // is tried because the clips may cut some away. A corner in a hole or exactly on the border
    // does not count.
    auto cornerIn = [&](const BPoly& region) {
        for (const Vec2 corner : windowCorners(w))
            if ((c.empty() || c.keeps(corner)) && bg::within(bp(corner), region)) return true;
        return false;
    };
    switch (e.kind) {
        case EntityType::Line: return seg(e.a, e.b);
        case EntityType::Point: {
            const Vec2 q = f.apply(e.position);
            return holds(w, q) && (c.empty() || c.keeps(q));
        }
        case EntityType::Dimension: {
            // The dimension is tested as a parallelogram: p1 = (0, 0), p2 = (4, 0) and p3 = (0, 2)
            // give q = (4, 2).
            const Vec2 q = e.p3 + (e.p2 - e.p1);
            return seg(e.p1, e.p2) || seg(e.p3, q) || seg(e.p1, e.p3) || seg(e.p2, q);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::vector<Vec2> pts = mappedPath(e, f);
            if (pts.size() < 2) return false;
            if (!c.empty()) {
                for (const BLine& piece : keptPieces(pts, c))
                    for (std::size_t i = 1; i < piece.size(); ++i)
                        if (segmentMeets({piece[i - 1].x(), piece[i - 1].y()}, {piece[i].x(), piece[i].y()}, w))
                            return true;
                return false;
            }
            for (std::size_t i = 1; i < pts.size(); ++i)
                if (segmentMeets(pts[i - 1], pts[i], w)) return true;
            return false;
        }
        case EntityType::Surface: {
            // Edges are tested loop by loop, each after its points are mapped, since the last edge
            // returns to the first point. Only when no edge meets the window do the loops form one
            // polygon with holes for the corner test.
            std::vector<std::vector<Vec2>> mapped;
            for (const auto& loop : e.loops) {
                auto& m = mapped.emplace_back();
                for (const Vec2 p : loop) m.push_back(f.apply(p));
                for (std::size_t k = 0; k < m.size(); ++k)
                    if (keptMeets(m[k], m[(k + 1) % m.size()], w, c)) return true;
            }
            return cornerIn(polygonOf(mapped));
        }
        case EntityType::Text: {
            const std::array<Vec2, 4> quad = textQuad(e);
            for (std::size_t k = 0; k < 4; ++k)
                if (seg(quad[k], quad[(k + 1) % 4])) return true;
            return cornerIn(polygonOf({{f.apply(quad[0]), f.apply(quad[1]), f.apply(quad[2]), f.apply(quad[3])}}));
        }
        default: return false;
    }
}

// The visible box of an entity inside a referenced drawing.
inline Aabb2 visibleBounds(const Entity& e, const AffineFunction2D& f, const ClipSet& c) {
    // Starts empty, so an entity the clips hide completely yields an empty box.
    Aabb2 box;
    auto seg = [&](Vec2 a, Vec2 b) { growByKept(box, f.apply(a), f.apply(b), c); };
    switch (e.kind) {
        case EntityType::Line: seg(e.a, e.b); return box;
        case EntityType::Point: {
            const Vec2 q = f.apply(e.position);
            if (!c.empty() && !c.keeps(q)) return {};
            box.expand(q);
            return box;
        }
        case EntityType::Dimension: {
            const Vec2 q = e.p3 + (e.p2 - e.p1);
            seg(e.p1, e.p2);
            seg(e.p3, q);
            seg(e.p1, e.p3);
            seg(e.p2, q);
            return box;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::vector<Vec2> pts = mappedPath(e, f);
            if (pts.size() < 2) return box;
            if (c.empty()) {
                for (const Vec2 q : pts) box.expand(q);
                return box;
            }
            for (const BLine& piece : keptPieces(pts, c))
                for (const BP& q : piece) box.expand(Vec2{q.x(), q.y()});
            return box;
        }
        default: break;
    }
    // Texts and surfaces are bounded by their box and not by their outline.
    box = mapBox(f, e.bounds);
    if (box.empty() || c.empty()) return box;
    if (!c.mayMeet(box)) return {};
    for (const ClipSet::Region& r : c.regions) {
        // A clip that removes its inside is passed over, since what is left can still reach the
        // box's edges. The others cut with their own boxes, so under a slanted polygon the result
        // can be larger than the visible part.
        if (r.inverted) continue;
        box = {std::max(box.minX, r.bounds.minX), std::max(box.minY, r.bounds.minY), std::min(box.maxX, r.bounds.maxX),
               std::min(box.maxY, r.bounds.maxY)};
        if (box.empty()) return {};
    }
    return box;
}

// --- Blocks ---

struct Clip {
    std::vector<Vec2> polygon;
    bool inverted = false;
    bool enabled = true;
    // A disabled clip, or one with fewer than three points, neither cuts anything nor has an
    // outline to pick.
    bool usable() const { return enabled && polygon.size() > 2; }
};

// block chooses what is placed: a child definition, with its transform and clip, or an entity. An
// entity is drawn directly in the definition's coordinates, and the walk does not read transform
// or clip for it.
struct Component {
    bool block = false;
    std::uint64_t entity = 0;
    std::uint32_t child = 0;
    AffineFunction2D transform;
    Clip clip;
};

struct Definition {
    std::vector<Component> components;
    bool externalReference = false;
};

// world maps the definition's coordinates into the drawing; the clip polygon is in those same
// coordinates and goes through the same map.
struct Instance {
    std::uint64_t id = 0;
    std::uint32_t definition = 0;
    AffineFunction2D world;
    Clip clip;
    std::string handle;
};

// One entity as seen through one chain of blocks. The pointers lead into the drawing's maps and
// instances, so a leaf must not outlive them or a change to them. clipRegions and clipMaps run in
// step: the same index gives a clip and its map.
struct Leaf {
    const Entity* entity = nullptr;
    AffineFunction2D world;
    ClipSet clips;                         // the clips above the leaf, in world coordinates
    std::vector<const Clip*> clipRegions;  // with their world maps, for outlines
    std::vector<AffineFunction2D> clipMaps;
    bool exact = true;
};

// One drawing as the test built it.
struct Drawing {
    std::shared_ptr<Document> doc;
    std::map<std::uint64_t, Entity> entities;
    std::map<std::uint32_t, Definition> definitions;
    std::vector<Instance> instances;  // top-level, in the manager's order

    // Reads the layer from the live document, so changes made by a test count at once. An unknown
    // entity or a missing layer hides it, as do off and frozen; a locked layer still shows.
    bool layerShows(std::uint64_t id) const {
        const EntityStyle* s = doc->geometry.styleView(id);
        if (!s) return false;
        const LayerRecord* l = doc->layers.view(s->layer);
        return l && l->on && !l->frozen;
    }
    // Component-only entities belong to blocks and cannot be selected alone. While isolation is
    // active, the entity must also be on the isolated list.
    bool selectable(std::uint64_t id) const {
        const EntityStyle* s = doc->geometry.styleView(id);
        if (!s || (s->flags & style_flags::kComponentOnly) || !layerShows(id)) return false;
        if (!doc->isolationActive) return true;
        return std::find(doc->isolatedEntities.begin(), doc->isolatedEntities.end(), id) != doc->isolatedEntities.end();
    }
    // True for a pure shift: the axes must be exactly the unit axes, so no turning or scaling adds
    // rounding. The origin is not looked at.
    bool exactMap(const AffineFunction2D& f) const { return f.xAxis == Vec2{1, 0} && f.yAxis == Vec2{0, 1}; }

    template <class F>
    void walk(std::uint32_t def, const AffineFunction2D& t, Leaf& state, int depth, std::vector<std::uint32_t>& path,
              F&& visit) const {
        // path holds only the definitions above this one, so a block that contains itself stops
        // here, while the same block placed twice side by side is walked both times.
        if (depth > 64 || std::find(path.begin(), path.end(), def) != path.end()) return;
        const auto it = definitions.find(def);
        if (it == definitions.end()) return;
        path.push_back(def);
        for (const Component& c : it->second.components) {
            if (!c.block) {
                const Entity& e = entities.at(c.entity);
                // Each leaf gets its own copy of the clips gathered so far, so the visitor may
                // keep or change it.
                Leaf leaf = state;
                leaf.entity = &e;
                leaf.world = t;
                leaf.exact = state.exact && exactMap(t);
                visit(leaf);
                continue;
            }
            // The component's transform applies first, then the map of the block around it.
            const AffineFunction2D placed = then(t, c.transform);
            // The copy confines this component's clip to its own subtree; siblings go on with the
            // parent's state.
            Leaf inner = state;
            if (c.clip.usable()) {
                // The clip is in the placed block's coordinates, so it takes the combined map and
                // not the parent's.
                inner.clips.add(c.clip.polygon, c.clip.inverted, placed);
                inner.clipRegions.push_back(&c.clip);
                inner.clipMaps.push_back(placed);
            }
            walk(c.child, placed, inner, depth + 1, path, visit);
        }
        path.pop_back();
    }
    // Every leaf of a top-level instance, with the clips above it (the instance's own first).
    template <class F>
    void leaves(const Instance& inst, F&& visit) const {
        Leaf state;
        state.exact = exactMap(inst.world);
        // The instance's own clip is put in before the walk, so it applies to each leaf below and
        // stands first in clipRegions.
        if (inst.clip.usable()) {
            state.clips.add(inst.clip.polygon, inst.clip.inverted, inst.world);
            state.clipRegions.push_back(&inst.clip);
            state.clipMaps.push_back(inst.world);
        }
        std::vector<std::uint32_t> path;
        walk(inst.definition, inst.world, state, 0, path, visit);
    }
};

// Measures the clip's border itself, including the edge back to the first point. The border is not
// cut by other clips.
inline double outlineDistance(const Clip& clip, const AffineFunction2D& f, Vec2 p) {
    if (!clip.usable()) return kInf;
    double best = kInf;
    const std::size_t n = clip.polygon.size();
    for (std::size_t i = 0; i < n; ++i)
        best = std::min(best, segmentDistance(p, f.apply(clip.polygon[i]), f.apply(clip.polygon[(i + 1) % n])));
    return best;
}
// Only the border counts: a window lying wholly inside the polygon touches no edge and gives
// false.
inline bool outlineCrosses(const Clip& clip, const AffineFunction2D& f, const Aabb2& w) {
    if (!clip.usable() || w.empty()) return false;
    const std::size_t n = clip.polygon.size();
    for (std::size_t i = 0; i < n; ++i)
        if (segmentMeets(f.apply(clip.polygon[i]), f.apply(clip.polygon[(i + 1) % n]), w)) return true;
    return false;
}
inline bool outlineInside(const Clip& clip, const AffineFunction2D& f, const Aabb2& w) {
    if (!clip.usable() || w.empty()) return false;
    // Checking the vertices is enough, because a window is convex and so holds the edges between
    // them.
    return std::all_of(clip.polygon.begin(), clip.polygon.end(), [&](Vec2 p) { return holds(w, f.apply(p)); });
}
// Does not ask usable(), so a disabled clip still has a box here; a polygon without points gives
// the default box.
inline Aabb2 outlineBox(const Clip& clip, const AffineFunction2D& f) {
    Aabb2 b;
    for (const Vec2 p : clip.polygon) b.expand(f.apply(p));
    return b;
}

}  // namespace ov::oracle
