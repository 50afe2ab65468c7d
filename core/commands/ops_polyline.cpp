/*
 * Reads entities as point chains and does the shared arithmetic on straight and bulge segments.
 * Chain sampling works by accumulated length, while the segment functions turn a bulge into a
 * SegmentArc with segmentArc and place points on it with arcAngularPosition. Because segmentArc
 * divides by the bulge, its callers here test isStraight first. The two line-arc functions solve
 * the same quadratic but differ in what they accept: one wants a single clean interior crossing,
 * the other collects hits on the full circle.
 */
#include "ops_polyline.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/geometry_store.h"

namespace ov::ops {

std::vector<Vec2> entityPolyline(const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            return l ? std::vector<Vec2>{l->a, l->b} : std::vector<Vec2>{};
        }
        case EntityType::Polyline:
        case EntityType::Curve: return store.pathPoints(id);
        default: return {};
    }
}

Vec2 samplePolyline(std::span<const Vec2> points, double fraction) {
    return samplePolylineAt(points, std::span<const double>(&fraction, 1)).front();
}

std::vector<Vec2> samplePolylineAt(std::span<const Vec2> points, std::span<const double> fractions) {
    // Short chains still give one result per fraction, which samplePolyline relies on when it
    // takes the front element.
    if (points.size() < 2) return std::vector<Vec2>(fractions.size(), points.empty() ? Vec2{0, 0} : points[0]);
    // Entry i holds the length from the start to point i. For (0, 0), (3, 0), (3, 4) that is 0, 3,
    // 7; fraction 0.5 asks for 3.5, which falls in the second segment at u = 0.5 / 4 and gives (3,
    // 0.5).
    std::vector<double> cumulative(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i)
        cumulative[i] = cumulative[i - 1] + length(points[i] - points[i - 1]);
    const double total = cumulative.back();
    std::vector<Vec2> out;
    out.reserve(fractions.size());
    for (const double fraction : fractions) {
        // A chain of coincident points has no length to divide, so every fraction maps to its
        // first point; a NaN total takes the same way.
        if (!(total > 1e-15)) {
            out.push_back(points[0]);
            continue;
        }
        // A NaN fraction reads as the start rather than falling through every comparison.
        const double t = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        const double x = t * total;
        // Finds the first point at or beyond the wanted length, so the target lies on the segment
        // ending there. Index 0 has no preceding point and is handled apart below.
        const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), x);
        if (it == cumulative.end()) {
            out.push_back(points.back());
            continue;
        }
        const std::size_t k = static_cast<std::size_t>(it - cumulative.begin());
        if (k == 0) {
            out.push_back(points[0]);
            continue;
        }
        const double span = cumulative[k] - cumulative[k - 1];
        const double u = span > 0 ? (x - cumulative[k - 1]) / span : 0.0;
        out.push_back(points[k - 1] + (points[k] - points[k - 1]) * u);
    }
    return out;
}

SegmentArc segmentArc(Vec2 p0, Vec2 p1, double bulge) {
    const Vec2 d = p1 - p0;
    const Vec2 mid = (p0 + p1) * 0.5;
    // A bulge of 1 gives k = 0: from (0, 0) to (2, 0) the centre is the midpoint (1, 0), the
    // radius 1 and the sweep pi. A zero bulge would divide by zero.
    const double k = (1.0 - bulge * bulge) / (4.0 * bulge);
    SegmentArc arc;
    arc.centre = mid + Vec2{-d.y, d.x} * k;
    arc.radius = length(p0 - arc.centre);
    arc.startAngle = std::atan2(p0.y - arc.centre.y, p0.x - arc.centre.x);
    arc.sweep = 4.0 * std::atan(bulge);
    return arc;
}

double arcAngularPosition(const SegmentArc& arc, Vec2 q) {
    const double sigma = arc.sweep > 0 ? 1.0 : -1.0;
    // The sign factor measures clockwise arcs forwards too: from a start angle of pi/2, a point at
    // angle 0 lies pi/2 along. fmod keeps the sign of its argument, so a negative remainder is
    // lifted by a full turn.
    double f = std::fmod(sigma * (std::atan2(q.y - arc.centre.y, q.x - arc.centre.x) - arc.startAngle), kTwoPi);
    if (f < 0) f += kTwoPi;
    return f;
}

bool endsMeet(Vec2 a, Vec2 b, double tolerance) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    const double d2 = dx * dx + dy * dy, t2 = tolerance * tolerance;
    if (std::isfinite(d2) && std::isfinite(t2)) return d2 <= t2;
    return std::hypot(dx, dy) <= tolerance;
}

Vec2 segmentPointAt(const PolylineVertex& v, Vec2 next, double t) {
    if (isStraight(v.bulge)) return v.point + (next - v.point) * t;
    const SegmentArc arc = segmentArc(v.point, next, v.bulge);
    const double a = arc.startAngle + arc.sweep * t;
    return arc.centre + Vec2{std::cos(a), std::sin(a)} * arc.radius;
}

std::optional<double> segmentPickFraction(const PolylineVertex& v, Vec2 next, Vec2 q) {
    const Vec2 d = next - v.point;
    const double chord2 = dot(d, d);
    if (!(chord2 > 1e-18)) return std::nullopt;
    if (isStraight(v.bulge)) return std::clamp(dot(q - v.point, d) / chord2, 0.0, 1.0);
    const SegmentArc arc = segmentArc(v.point, next, v.bulge);
    const double f = arcAngularPosition(arc, q);
    const double sweep = std::fabs(arc.sweep);
    // Outside the sweep the angle says nothing useful about the segment, so the pick snaps to
    // whichever end is closer.
    if (f > sweep) return length(q - v.point) <= length(q - next) ? 0.0 : 1.0;
    return std::clamp(f / sweep, 0.0, 1.0);
}

std::vector<PolylineVertex> reversedNative(std::span<const PolylineVertex> vertices) {
    const std::size_t n = vertices.size();
    std::vector<PolylineVertex> out;
    if (n == 0) return out;
    out.reserve(n);
    // Bulge and widths belong to the vertex that starts a segment, so they come from one vertex
    // earlier than the point. A(b1), B(b2), C becomes C(-b2), B(-b1), A(0); the sign flips because
    // the turn is walked the other way, and the widths swap ends.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const PolylineVertex& seg = vertices[n - 2 - i];
        out.push_back({vertices[n - 1 - i].point, -seg.bulge, seg.endWidth, seg.startWidth});
    }
    out.push_back({vertices[0].point, 0.0, 0.0, 0.0});
    return out;
}

std::optional<LineArcCrossing> uniqueLineNativeArcCrossing(const LineRec& line, const PathRec& path) {
    if (path.closed || path.vertices.size() != 2) return std::nullopt;
    const PolylineVertex& v = path.vertices[0];
    const Vec2 next = path.vertices[1].point;
    if (!std::isfinite(v.bulge) || isStraight(v.bulge)) return std::nullopt;
    const Vec2 e = line.b - line.a;
    const double e2 = dot(e, e);
    const Vec2 chord = next - v.point;
    if (!(e2 > 1e-18) || !(dot(chord, chord) > 1e-18)) return std::nullopt;
    const SegmentArc arc = segmentArc(v.point, next, v.bulge);
    if (!std::isfinite(arc.radius) || !(arc.radius > 1e-9)) return std::nullopt;
    const Vec2 w = line.a - arc.centre;
    // Putting line.a + e * x into the circle equation gives e2 * x^2 + f * x + (w.w - r^2) = 0,
    // with w running from the centre to line.a.
    const double f = 2.0 * dot(e, w);
    const double disc = f * f - 4.0 * e2 * (dot(w, w) - arc.radius * arc.radius);
    // The relative margin refuses misses and near-tangent lines, whose two roots are too close
    // together to count as a distinct crossing.
    if (!std::isfinite(disc) || !(disc > std::fmax(f * f, 1.0) * 1e-12)) return std::nullopt;
    const double root = std::sqrt(disc);
    const double sweep = std::fabs(arc.sweep);
    std::optional<LineArcCrossing> found;
    int count = 0;
    for (const double x : {(-f - root) / (2.0 * e2), (root - f) / (2.0 * e2)}) {
        const Vec2 p = line.a + e * x;
        const double pos = arcAngularPosition(arc, p);
        // Crossings within 1e-9 radians of either end are not interior and do not count.
        if (pos > 1e-9 && pos < sweep - 1e-9) {
            ++count;
            found = LineArcCrossing{p, x};
        }
    }
    // The loop overwrites found, so with two interior crossings it would hold the later one; this
    // test turns that ambiguity into an empty result.
    if (count != 1) return std::nullopt;
    return found;
}

std::vector<ArcBoundaryHit> arcBoundaryHits(const PolylineVertex& v, Vec2 next, const LineRec& line) {
    std::vector<ArcBoundaryHit> hits;
    const Vec2 chord = next - v.point;
    const Vec2 e = line.b - line.a;
    const double s = dot(e, e);
    if (isStraight(v.bulge) || !(dot(chord, chord) > 1e-18) || !(s > 1e-18)) return hits;
    const SegmentArc arc = segmentArc(v.point, next, v.bulge);
    const Vec2 w = line.a - arc.centre;
    const double vv = 2.0 * dot(e, w);
    const double q = vv * vv - 4.0 * s * (dot(w, w) - arc.radius * arc.radius);
    // A zero discriminant passes here, so an exact tangent is reported; its two equal roots are
    // merged by the duplicate test below.
    if (!std::isfinite(q) || q < 0) return hits;
    const double root = std::sqrt(q);
    for (const double x : {(-vv - root) / (2.0 * s), (root - vv) / (2.0 * s)}) {
        if (!(x >= -1e-9 && x <= 1.000000001)) continue;
        const Vec2 p = line.a + e * x;
        const double proj = dot(p - line.a, e) / s;
        if (!std::isfinite(proj) || proj < -1e-9 || proj > 1.000000001) continue;
        // Rejects a computed point that has drifted off the line. The cross product grows with the
        // line's length, hence the limit scaled by its squared length, with a floor of 1.
        if (!(std::fabs(cross(e, p - line.a)) <= std::fmax(s, 1.0) * 1e-8)) continue;
        double angle = arcAngularPosition(arc, p);
        // Rounding can place a hit at the arc's start just short of a full turn. Snapping it to 0
        // keeps callers from reading it as far beyond the sweep.
        if (angle >= kTwoPi - 1e-10) angle = 0.0;
        const bool duplicate =
            std::any_of(hits.begin(), hits.end(), [&](const ArcBoundaryHit& h) { return length(h.point - p) < 1e-8; });
        if (!duplicate) hits.push_back({p, angle});
    }
    return hits;
}

}  // namespace ov::ops
