#include "dimension_target.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"

namespace ov {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::uint8_t kAngular = 2, kDiameter = 3, kRadius = 4;
// A circle or arc is sampled at most this many radians a step; coarser paths are polygons.
constexpr double kMaxStep = 0.3;

Vec2 onAngle(double a) { return {std::cos(a), std::sin(a)}; }

// The centre of the circle through three points; none when they are (nearly) in line.
std::optional<Vec2> circumcentre(Vec2 a, Vec2 b, Vec2 c) {
    const Vec2 ab = b - a, ac = c - a;
    const double d = 2.0 * cross(ab, ac);
    const double scale = std::max({dot(ab, ab), dot(ac, ac), 1e-300});
    if (!(std::fabs(d) > 1e-12 * scale)) return std::nullopt;
    const Vec2 centre =
        a + Vec2{ac.y * dot(ab, ab) - ab.y * dot(ac, ac), ab.x * dot(ac, ac) - ac.x * dot(ab, ab)} * (1.0 / d);
    return isFinite(centre) ? std::optional<Vec2>(centre) : std::nullopt;
}

// A line's ends; none when it is shorter than 1e-15.
std::optional<std::array<Vec2, 2>> lineOf(const GeometryStore& store, std::uint64_t id) {
    const auto line = store.line(id);
    if (!line || !isFinite(line->a) || !isFinite(line->b)) return std::nullopt;
    const Vec2 d = line->b - line->a;
    const double l = length(d);
    if (!(l > 1e-15) || !std::isfinite(l)) return std::nullopt;
    return std::array<Vec2, 2>{line->a, line->b};
}

// The point of a line's segment nearest to where the arc of radius r about v crosses its ray u: on the arc
// when the segment reaches it, else the segment's end nearest the arc (an extension line joins them). A
// segment wholly behind the corner gives the arc's own point.
Vec2 rayFoot(Vec2 v, Vec2 u, const std::array<Vec2, 2>& line, double r) {
    const double t0 = dot(line[0] - v, u), t1 = dot(line[1] - v, u);
    const double hi = std::max(t0, t1);
    if (!(hi > 0.0)) return v + u * r;
    return v + u * std::clamp(r, std::max(0.0, std::min(t0, t1)), hi);
}

}  // namespace

std::optional<std::array<Vec2, 2>> dimensionMeasuredPoints(const GeometryStore& store, std::uint64_t id) {
    if (store.typeOf(id) == EntityType::Line) {
        const auto line = store.line(id);
        if (!line) return std::nullopt;
        return std::array<Vec2, 2>{line->a, line->b};
    }
    const auto span = store.pathPointSpan(id);
    if (span.size() < 2) return std::nullopt;
    return std::array<Vec2, 2>{span.front(), span.back()};
}

std::optional<PathCircle> pathCircle(const GeometryStore& store, std::uint64_t id) {
    const EntityType type = store.typeOf(id);
    if (type != EntityType::Curve && type != EntityType::Polyline) return std::nullopt;
    const PathRec* rec = store.pathView(id);
    const std::span<const Vec2> pts = store.pathPointSpan(id);
    if (!rec) return std::nullopt;
    std::size_t n = pts.size();
    bool closed = rec->closed;
    // A closed outline may repeat its first point at its end.
    if (n > 2 && pts.front() == pts.back()) {
        closed = true;
        --n;
    }
    if (n < (closed ? 8u : 5u)) return std::nullopt;
    const auto centre =
        closed ? circumcentre(pts[0], pts[n / 3], pts[2 * n / 3]) : circumcentre(pts[0], pts[n / 2], pts[n - 1]);
    if (!centre) return std::nullopt;
    const double r = length(pts[0] - *centre);
    if (!(r > 1e-9) || !std::isfinite(r)) return std::nullopt;
    // Stored points sit on a 1e-6 lattice.
    const double tolerance = 1e-6 * r + 2e-6;
    double sweep = 0.0, sign = 0.0;
    double previous = std::atan2(pts[0].y - centre->y, pts[0].x - centre->x);
    const double start = previous;
    for (std::size_t i = 1; i <= n; ++i) {
        const Vec2 p = i == n ? pts[0] : pts[i];
        if (i == n && !closed) break;
        if (std::fabs(length(p - *centre) - r) > tolerance) return std::nullopt;
        const double a = std::atan2(p.y - centre->y, p.x - centre->x);
        double step = a - previous;
        if (step > kPi) step -= 2 * kPi;
        if (step < -kPi) step += 2 * kPi;
        if (std::fabs(step) > kMaxStep || step == 0.0) return std::nullopt;
        if (sign == 0.0) sign = step > 0 ? 1.0 : -1.0;
        if (step * sign < 0) return std::nullopt;
        sweep += step;
        previous = a;
    }
    if (closed && std::fabs(std::fabs(sweep) - 2 * kPi) > 1e-6) return std::nullopt;
    if (!closed && !(std::fabs(sweep) < 2 * kPi)) return std::nullopt;
    return PathCircle{*centre, r, closed, start, sweep};
}

std::optional<DimensionPlacement> measuredDimension(const Document& document, std::uint64_t entity, Vec2 place) {
    if (!isFinite(place)) return std::nullopt;
    const DimensionStyle style = document.dimensionStyle();
    if (const std::optional<PathCircle> c = pathCircle(document.geometry, entity)) {
        const Vec2 towards = place - c->centre;
        double angle = length(towards) > 1e-12 * c->radius ? std::atan2(towards.y, towards.x) : c->start;
        if (!c->full) {
            // The radius is drawn to a point of the arc: a direction beyond its ends takes the nearer end.
            const double lo = std::min(c->start, c->start + c->sweep), width = std::fabs(c->sweep);
            double offset = std::fmod(angle - lo, 2 * kPi);
            if (offset < 0) offset += 2 * kPi;
            if (offset > width) angle = offset - width < 2 * kPi - offset ? lo + width : lo;
        }
        const Vec2 u = onAngle(angle);
        DimensionPlacement d;
        d.p3 = place;
        if (c->full) {
            d.p1 = c->centre + u * c->radius;
            d.p2 = c->centre - u * c->radius;
            d.kind = kDiameter;
            d.value = 2 * c->radius;
            d.drawn = std::make_shared<DimensionGraphics>(diameterDimensionGraphics(d.p1, d.p2, style));
        } else {
            d.p1 = c->centre;
            d.p2 = c->centre + u * c->radius;
            d.kind = kRadius;
            d.value = c->radius;
            d.drawn = std::make_shared<DimensionGraphics>(radialDimensionGraphics(d.p1, d.p2, style));
        }
        return d;
    }
    const auto points = dimensionMeasuredPoints(document.geometry, entity);
    if (!points) return std::nullopt;
    DimensionPlacement d;
    d.p1 = (*points)[0];
    d.p2 = (*points)[1];
    d.p3 = place;
    d.value = length(d.p2 - d.p1);
    return d;
}

std::optional<DimensionPlacement> angularDimension(const Document& document, std::uint64_t first, std::uint64_t second,
                                                   Vec2 place) {
    const auto l1 = lineOf(document.geometry, first), l2 = lineOf(document.geometry, second);
    if (!l1 || !l2 || !isFinite(place)) return std::nullopt;
    const Vec2 d1 = (*l1)[1] - (*l1)[0], d2 = (*l2)[1] - (*l2)[0];
    const Vec2 u1 = d1 * (1.0 / length(d1)), u2 = d2 * (1.0 / length(d2));
    const double c = cross(u1, u2);
    if (!(std::fabs(c) > 1e-9)) return std::nullopt;  // parallel: no corner to measure at
    // Where the lines, extended, meet; then the sector of `place`, bounded by one ray of each line.
    const Vec2 v = (*l1)[0] + u1 * (cross((*l2)[0] - (*l1)[0], u2) / c);
    const Vec2 q = place - v;
    const double radius = length(q);
    if (!isFinite(v) || !(radius > 1e-9)) return std::nullopt;
    const double x = cross(q, u2) / c, y = cross(u1, q) / c;  // q = x u1 + y u2
    Vec2 r1 = x < 0 ? -u1 : u1, r2 = y < 0 ? -u2 : u2;
    std::array<Vec2, 2> s1 = *l1, s2 = *l2;
    // Counter-clockwise from the first ray to the second is the sector measured.
    if (cross(r1, r2) < 0) {
        std::swap(r1, r2);
        std::swap(s1, s2);
    }
    DimensionPlacement d;
    d.p1 = rayFoot(v, r1, s1, radius);
    d.p2 = rayFoot(v, r2, s2, radius);
    d.p3 = place;
    d.kind = kAngular;
    d.value = std::acos(std::clamp(dot(r1, r2), -1.0, 1.0)) * 180.0 / kPi;
    d.drawn =
        std::make_shared<DimensionGraphics>(angularDimensionGraphics(v, d.p1, d.p2, place, document.dimensionStyle()));
    // Both lines run from the corner: a reader takes the angle from the lines, not from the picture.
    DimensionNotes notes;
    notes.hasLineStarts = true;
    notes.firstLineStart = notes.secondLineStart = v;
    d.notes = std::make_shared<const DimensionNotes>(notes);
    return d;
}

std::uint64_t addDimensionPlacement(Document& document, const DimensionPlacement& placement, const EntityStyle& style) {
    const std::uint64_t id = document.geometry.addDimension(placement.p1, placement.p2, placement.p3, style);
    if (placement.kind != 0 || placement.drawn)
        document.geometry.setDimensionDrawing(id, placement.kind, placement.drawn);
    if (placement.notes) document.geometry.setDimensionNotes(id, placement.notes);
    return id;
}

DimensionGraphics placementGraphics(const Document& document, const DimensionPlacement& placement) {
    if (placement.drawn) return *placement.drawn;
    DimensionRec rec;
    rec.p1 = placement.p1;
    rec.p2 = placement.p2;
    rec.p3 = placement.p3;
    return dimensionGraphics(rec, document.dimensionStyle());
}

}  // namespace ov
