/*
 * Tests and cuts world-space points, boxes, segments and convex polygons against a stack of
 * half-planes, each given in its own local space. compileClippingPlaneProgram runs first: it drops
 * unusable entries, brings the normals to unit length and stores the inverse of each transform for
 * the later queries. These share distance() and keeps(), so they agree on the side a point is on.
 * The segment and polygon clippers hand the result of one plane on to the next.
 */
#include "core/geometry/clipping_plane_core.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// Slightly below zero, so that a point on the plane, or one that a cut left a rounding error
// outside it, still counts as kept.
constexpr double kKeepTolerance = -1e-12;
constexpr double kDoubleEpsilon = 2.220446049250313e-16;

double distance(const ClippingPlane& plane, Vec2 w) {
    return dot(plane.worldToLocal.apply(w) - plane.point, plane.normal);
}

bool keeps(double s) { return s >= kKeepTolerance; }  // NaN is not kept

// Where the segment from p to q crosses the plane; p itself when the distances cannot be told apart.
Vec2 cut(Vec2 p, Vec2 q, double sp, double sq) {
    const double diff = sp - sq;
    if (!(std::isfinite(diff) && std::fabs(diff) > kDoubleEpsilon)) return p;
    // Distances 3 and -1 give 3 / 4, so the cut lies three quarters of the way to q. The clamp
    // matters when a kept distance is slightly negative, which would put the cut just outside the
    // segment.
    return p + (q - p) * std::clamp(sp / diff, 0.0, 1.0);
}

}  // namespace

ClippingPlaneProgram compileClippingPlaneProgram(std::span<const ClippingPlaneStackEntry> entries) {
    ClippingPlaneProgram program;
    for (const ClippingPlaneStackEntry& e : entries) {
        if (!isFinite(e.point) || !isFinite(e.normal)) continue;
        const double lengthSquared = dot(e.normal, e.normal);
        // A skipped entry clips nothing; it does not reject everything.
        if (!std::isfinite(lengthSquared) || lengthSquared <= 1e-24) continue;
        const AffineFunction2D& f = e.localToWorld;
        const double det = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
        if (!std::isfinite(det) || std::fabs(det) <= 1e-18) continue;
        AffineFunction2D inverse;
        inverse.xAxis = {f.yAxis.y / det, -f.xAxis.y / det};
        inverse.yAxis = {-f.yAxis.x / det, f.xAxis.x / det};
        // Uses the two inverse axes, so they have to be set first.
        inverse.origin = -inverse.applyLinear(f.origin);
        program.planes.push_back({e.point, e.normal * (1.0 / std::sqrt(lengthSquared)), inverse});
    }
    return program;
}

bool clippingPlaneProgramKeepsWorldPoint(const ClippingPlaneProgram& program, Vec2 w) {
    return std::all_of(program.planes.begin(), program.planes.end(),
                       [w](const ClippingPlane& plane) { return keeps(distance(plane, w)); });
}

bool clippingPlaneProgramMayIntersectAabb(const ClippingPlaneProgram& program, const Aabb2& box) {
    if (program.planes.empty() || box.empty()) return true;
    const Vec2 corners[4] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
    // The distance is affine, so its largest value over the box is at a corner: four rejected
    // corners rule out the whole box. True only means "maybe", as the planes are tested one by
    // one.
    for (const ClippingPlane& plane : program.planes)
        if (std::none_of(std::begin(corners), std::end(corners), [&](Vec2 c) { return keeps(distance(plane, c)); }))
            return false;
    return true;
}

bool clipSegmentToClippingPlaneProgram(const ClippingPlaneProgram& program, Vec2 a, Vec2 b, ClippedSegment& out) {
    // Cut in place plane by plane, so after a false return it may hold a partly cut segment.
    out = {a, b};
    for (const ClippingPlane& plane : program.planes) {
        const double sa = distance(plane, out.start), sb = distance(plane, out.end);
        const bool keepA = keeps(sa), keepB = keeps(sb);
        if (keepA && keepB) continue;
        if (!keepA && !keepB) return false;
        const Vec2 c = cut(out.start, out.end, sa, sb);
        if (keepA)
            out.end = c;
        else
            out.start = c;
    }
    return true;
}

std::vector<Vec2> clipConvexPolygonToClippingPlaneProgram(const ClippingPlaneProgram& program,
                                                          std::span<const Vec2> polygon) {
    std::vector<Vec2> current(polygon.begin(), polygon.end());
    std::vector<Vec2> next;
    for (const ClippingPlane& plane : program.planes) {
        if (current.empty()) break;
        next.clear();
        // Starting from the last vertex covers the closing edge. A crossing is pushed before the
        // current vertex, which keeps the outline in order.
        Vec2 prev = current.back();
        double sPrev = distance(plane, prev);
        for (const Vec2 cur : current) {
            const double sCur = distance(plane, cur);
            if (keeps(sPrev) != keeps(sCur)) next.push_back(cut(prev, cur, sPrev, sCur));
            if (keeps(sCur)) next.push_back(cur);
            prev = cur;
            sPrev = sCur;
        }
        current.swap(next);
    }
    return current;
}

}  // namespace ov
