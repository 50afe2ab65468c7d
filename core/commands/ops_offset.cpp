/*
 * Builds parallel copies of entities and decides on which side of an entity a point lies.
 * offsetEntity sends lines through a plain shift, sampled paths through offsetPath, and polylines
 * with native vertices to either the straight or the concentric-arc routine. Each route computes
 * and checks its full result before its single add, so a refusal leaves the store untouched.
 * offsetSideTowardPoint runs segmentSide over the segments and keeps the side of the nearest; its
 * sign matches that of the offset distance.
 */
#include "ops_offset.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/finite_points.h"
#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

// Compared with squared lengths: 1e-18 is the square of 1e-9, the same limit kMinSegment sets for
// plain lengths.
constexpr double kDegenerate2 = 1e-18;
constexpr double kMinSegment = 1e-9;

// Unit left normal of the segment p -> q; zero for a segment not longer than 1e-15.
Vec2 leftNormal(Vec2 p, Vec2 q) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double len = std::hypot(dx, dy);
    // Written as a negated comparison so that a NaN length also yields the zero vector instead of
    // dividing by it.
    if (!(len > 1e-15)) return {0, 0};
    return {-dy / len, dx / len};
}

// The offset of vertex v between its neighbours pv and nx.
Vec2 offsetCorner(Vec2 pv, Vec2 v, Vec2 nx, double d) {
    const Vec2 nIn = leftNormal(pv, v), nOut = leftNormal(v, nx);
    const Vec2 dirIn = v - pv, dirOut = nx - v;
    const double h = cross(dirIn, dirOut);
    // Nearly parallel neighbours have no usable crossing, and dividing by h would throw the corner
    // far away. Straight on, the mean equals the common offset; on a full reversal the two normals
    // cancel and the corner stays at v.
    if (std::fabs(h) < 1e-12) return v + (nIn * d + nOut * d) * 0.5;
    const Vec2 a = v + nIn * d, b = v + nOut * d;
    // Solves for the point on the incoming offset line that also lies on the outgoing one. For (0,
    // 0), (10, 0), (10, 10) and d = 1, a is (10, 1), b is (9, 0) and the factor is -10 / 100,
    // which gives the corner (9, 1).
    return a + dirIn * (cross(b - a, dirOut) / h);
}

// Consecutive points (and the closing pair of a closed list) farther apart than the store's minimum.
bool segmentsLongEnough(std::span<const PolylineVertex> v, bool closed) {
    const std::size_t n = v.size();
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t k = 0; k < segments; ++k)
        if (!(length(v[(k + 1) % n].point - v[k].point) > kMinSegment)) return false;
    return true;
}

std::optional<std::uint64_t> offsetStraightVertices(GeometryStore& store, const PathRec& path, double d) {
    std::vector<Vec2> pts;
    pts.reserve(path.vertices.size());
    for (const PolylineVertex& v : path.vertices) pts.push_back(v.point);
    const std::vector<Vec2> moved = offsetPath(pts, path.closed, d);
    // The size test catches a single vertex, for which offsetPath returns nothing.
    if (moved.size() != pts.size() || !allFinite(moved)) return std::nullopt;
    // Starting from a copy of the vertices carries bulges and widths over; only the points are
    // replaced.
    std::vector<PolylineVertex> vertices = path.vertices;
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i].point = moved[i];
    if (!segmentsLongEnough(vertices, path.closed)) return std::nullopt;
    return store.addPolyline(vertices, path.closed, path.style);
}

// A chain of arcs about one centre becomes the same arcs on the offset radius.
std::optional<std::uint64_t> offsetConcentricArcs(GeometryStore& store, const PathRec& path, double d) {
    const std::vector<PolylineVertex>& v = path.vertices;
    const std::size_t n = v.size();
    const std::size_t segments = path.closed ? n : n - 1;
    const double b0 = v[0].bulge;
    // An open path with one vertex has no segment and stops here. The caller guarantees at least
    // one vertex, which reading v[0] and computing n - 1 both need.
    if (segments == 0 || !std::isfinite(b0) || isStraight(b0)) return std::nullopt;
    const Vec2 firstChord = v[1 % n].point - v[0].point;
    if (!(dot(firstChord, firstChord) > kDegenerate2)) return std::nullopt;
    const Vec2 c = segmentArc(v[0].point, v[1 % n].point, b0).centre;
    const double r = length(c - v[0].point);
    if (!std::isfinite(r) || !(r > kMinSegment)) return std::nullopt;
    // The tolerance grows with the radius but not below 1e-7: a radius of 500 allows 5e-5, a
    // radius of 0.2 allows 1e-7.
    const double t = std::max(r, 1.0) * 1e-7;
    for (std::size_t k = 0; k < segments; ++k) {
        const double bk = v[k].bulge;
        const Vec2 s = v[k].point, e = v[(k + 1) % n].point;
        const Vec2 chord = e - s;
        // A positive product of bulges means the arc turns the same way as the first. Mixed
        // directions would need the radius to grow on one arc and shrink on the next.
        if (!std::isfinite(bk) || isStraight(bk) || !(b0 * bk > 0) || !(dot(chord, chord) > kDegenerate2))
            return std::nullopt;
        if (!(length(s - c) >= kMinSegment)) return std::nullopt;
        if (!(length(segmentArc(s, e, bk).centre - c) <= t)) return std::nullopt;
        if (!(std::fabs(length(e - c) - r) <= t)) return std::nullopt;
    }
    // A counter-clockwise arc has its centre on the left, so a positive distance moves towards it:
    // radius 5 and d = 2 give 3, or 7 for a clockwise arc. A radius at or below the minimum means
    // the copy has collapsed or passed through the centre.
    const double r2 = b0 > 0 ? r - d : r + d;
    if (!std::isfinite(r2) || !(r2 > kMinSegment)) return std::nullopt;
    std::vector<PolylineVertex> out = v;
    for (PolylineVertex& x : out) {
        // Scaling about the centre keeps every point's angle, so the sweeps and therefore the
        // copied bulges remain valid.
        x.point = c + (x.point - c) * (r2 / r);
        if (!isFinite(x.point)) return std::nullopt;
    }
    if (!segmentsLongEnough(out, path.closed)) return std::nullopt;
    return store.addPolyline(out, path.closed, path.style);
}

// The side of p relative to one segment, and the distance from p to the segment; none for a degenerate
// segment.
struct SegmentSide {
    int side = 0;
    double distance = 0.0;
};

// The distance is to the clamped segment, but the zero-side band surrounds its infinite carrier.
// For the segment (0, 0) to (10, 0), t = 1 and p = (14, 0.5), the nearest point is (10, 0) and cr
// is 5; 25 <= 100 gives side 0, although p is about 4 away.
std::optional<SegmentSide> segmentSide(Vec2 s, Vec2 e, Vec2 p, double t) {
    const Vec2 dir = e - s;
    const double d2 = dot(dir, dir);
    if (!(d2 > kDegenerate2)) return std::nullopt;
    const double u = std::clamp(dot(p - s, dir) / d2, 0.0, 1.0);
    const Vec2 c = s + dir * u;
    const double cr = dir.x * (p.y - c.y) - dir.y * (p.x - c.x);
    const double lhs = cr * cr, rhs = t * t * d2;
    // Squares avoid a root in the common case; if either is not finite, the unsquared values are
    // compared. With a NaN t both comparisons are false, so the point is outside the band.
    const bool inBand = std::isfinite(lhs) && std::isfinite(rhs) ? lhs <= rhs : std::fabs(cr) <= t * std::sqrt(d2);
    return SegmentSide{inBand ? 0 : (cr > 0 ? 1 : -1), length(p - c)};
}

}  // namespace

std::vector<Vec2> offsetPath(std::span<const Vec2> points, bool closed, double d) {
    const std::size_t n = points.size();
    if (n < 2) return {};
    std::vector<Vec2> out(n);
    if (closed) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = offsetCorner(points[(i + n - 1) % n], points[i], points[(i + 1) % n], d);
        return out;
    }
    // The ends of an open path have one neighbouring segment, so they move squarely along its
    // normal.
    out[0] = points[0] + leftNormal(points[0], points[1]) * d;
    out[n - 1] = points[n - 1] + leftNormal(points[n - 2], points[n - 1]) * d;
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = offsetCorner(points[i - 1], points[i], points[i + 1], d);
    return out;
}

std::optional<std::uint64_t> offsetEntity(GeometryStore& store, std::uint64_t id, double d) {
    if (!std::isfinite(d)) return std::nullopt;
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            const Vec2 dir = l->b - l->a;
            if (!(dot(dir, dir) > kDegenerate2)) return std::nullopt;
            const Vec2 shift = leftNormal(l->a, l->b) * d;
            const Vec2 a = l->a + shift, b = l->b + shift;
            if (!isFinite(a) || !isFinite(b)) return std::nullopt;
            return store.addLine(a, b, l->style);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* path = store.pathView(id);
            // Curves, and polylines without native vertices, are offset through their stored
            // points.
            if (path->kind == EntityType::Curve || path->vertices.empty()) {
                const std::vector<Vec2> moved = offsetPath(store.pathPointSpan(id), path->closed, d);
                if (moved.empty() || !allFinite(moved)) return std::nullopt;
                return store.addPath(moved, path->closed, path->kind, path->style);
            }
            // Copied: the views do not survive the add.
            const PathRec rec = *path;
            const std::size_t n = rec.vertices.size();
            const std::size_t segments = rec.closed ? n : n - 1;
            bool straight = true;
            // Only bulges that start a segment count, so the last vertex of an open polyline is
            // ignored. A single arc sends the whole path to the concentric routine, which refuses
            // a mix of arcs and straight segments.
            for (std::size_t k = 0; k < segments; ++k)
                straight = straight && !(std::fabs(rec.vertices[k].bulge) > 1e-12);
            return straight ? offsetStraightVertices(store, rec, d) : offsetConcentricArcs(store, rec, d);
        }
        default: return std::nullopt;
    }
}

std::optional<int> offsetSideTowardPoint(const GeometryStore& store, std::uint64_t id, Vec2 p, double tolerance) {
    if (!isFinite(p)) return std::nullopt;
    // Zero and negative tolerances rise to 1e-12. NaN fails the comparison and passes through
    // unchanged.
    const double t = tolerance < 1e-12 ? 1e-12 : tolerance;
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            const auto s = segmentSide(l->a, l->b, p, t);
            if (!s || s->side == 0) return std::nullopt;
            return s->side;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> pts = store.pathPointSpan(id);
            const std::size_t n = pts.size();
            if (n < 2) return std::nullopt;
            double best = std::numeric_limits<double>::infinity();
            int side = 0;
            const auto compete = [&](Vec2 s, Vec2 e) {
                const auto seg = segmentSide(s, e, p, t);
                if (!seg) return;
                // A clearly nearer segment wins even when its side is 0, so a point on the nearest
                // segment's line does not inherit the side of a farther one.
                if (seg->distance < best - 1e-12) {
                    best = seg->distance;
                    side = seg->side;
                } else if (seg->distance <= best + 1e-12 && side == 0) {
                    // A tie replaces only a choice that has no side yet.
                    side = seg->side;
                    if (seg->side != 0) best = seg->distance;
                }
            };
            for (std::size_t i = 0; i + 1 < n; ++i) compete(pts[i], pts[i + 1]);
            // The closing segment is implied by the closed flag, so it is tried separately; with
            // two points it would only repeat the first segment backwards.
            if (store.pathView(id)->closed && n > 2) compete(pts[n - 1], pts[0]);
            if (side == 0) return std::nullopt;
            return side;
        }
        default: return std::nullopt;
    }
}

}  // namespace ov::ops
