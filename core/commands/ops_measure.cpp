/*
 * Measures area, section properties and length of stored entities without changing them. The
 * public functions switch on the entity type: closed paths go straight to the polygon integrators,
 * while surfaces are summed loop by loop with the sign from region::surfaceLoopMaterialSign. Both
 * section routes end in withPrincipal, which adds the principal moments. The two surface sums
 * differ in strictness: entityArea skips a loop it cannot use, whereas surfaceSection refuses the
 * whole surface.
 */
#include "core/commands/ops_measure.h"

#include <cmath>
#include <vector>

#include "core/commands/region.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/moments.h"

namespace ov::ops {

namespace {

// A closed path with more than two sample points: its points; empty otherwise.
std::span<const Vec2> closedRing(const GeometryStore& store, std::uint64_t id) {
    const PathRec* path = store.pathView(id);
    if (!path || !path->closed) return {};
    const std::span<const Vec2> pts = store.pathPointSpan(id);
    return pts.size() > 2 ? pts : std::span<const Vec2>{};
}

double chainLength(std::span<const Vec2> pts, bool closed) {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) total += length(pts[i + 1] - pts[i]);
    // The closing segment counts only from three points on; with two it would retrace the single
    // segment and double the length. A unit square has three segments in the loop above and one
    // here, 4 in total.
    if (closed && pts.size() > 2) total += length(pts.front() - pts.back());
    return total;
}

// The given moments pass through unchanged; only the principal values and their angle are computed
// here, and an invalid principal result discards the whole set.
std::optional<SectionProperties2D> withPrincipal(const math::BoundaryMoments2D& m) {
    const math::PrincipalMoments p = math::principalMoments(m);
    if (!p.valid) return std::nullopt;
    return SectionProperties2D{m.area, m.centroid, m.ix, m.iy, m.ixy, p.imax, p.imin, p.angle};
}

// Loops combined by the parallel-axis rule, holes with a negative sign; every loop must integrate.
std::optional<SectionProperties2D> surfaceSection(const GeometryStore& store, std::uint64_t id) {
    const std::uint64_t count = store.surfaceLoopCount(id);
    if (count == 0) return std::nullopt;
    // Loops are kept because the moments can be moved only once the common centroid is known,
    // which takes a full pass over all of them.
    struct Loop {
        long double sign;
        math::BoundaryMoments2D m;
    };
    std::vector<Loop> loops;
    loops.reserve(count);
    long double area = 0, sx = 0, sy = 0;
    for (std::uint64_t l = 0; l < count; ++l) {
        const std::span<const Vec2> pts = store.surfaceLoopSpan(id, l);
        if (pts.size() < 3) return std::nullopt;
        const math::BoundaryMoments2D m = math::integratePolygonMoments(pts);
        const std::optional<double> sign = region::surfaceLoopMaterialSign(store, id, l);
        if (!m.valid || !sign) return std::nullopt;
        // Signed areas weight the centroid. A 10 x 10 outer loop centred at (5, 5) with a 2 x 2
        // hole centred at (8, 5) gives area 100 - 4 = 96 and sx = 500 - 32 = 468, so cx = 4.875.
        const long double sa = static_cast<long double>(*sign) * m.area;
        area += sa;
        sx += sa * m.centroid.x;
        sy += sa * m.centroid.y;
        loops.push_back({*sign, m});
    }
    // The negated comparison refuses NaN as well as zero and negative areas, and protects the
    // division below. The cast checks that the extended-precision sum still fits a double.
    if (!(area > 0) || !std::isfinite(static_cast<double>(area))) return std::nullopt;
    const long double cx = sx / area, cy = sy / area;
    if (!std::isfinite(static_cast<double>(cx)) || !std::isfinite(static_cast<double>(cy))) return std::nullopt;
    long double ix = 0, iy = 0, ixy = 0;
    for (const Loop& loop : loops) {
        const long double s = loop.sign, a = loop.m.area;
        const long double dx = loop.m.centroid.x - cx, dy = loop.m.centroid.y - cy;
        // Each loop's own moments are shifted to the common centroid. In the 96-area example iy is
        // 833.33 + 100 * 0.125^2 for the outer loop, minus 1.33 + 4 * 3.125^2 for the hole, which
        // makes 794.5.
        ix += s * loop.m.ix + s * a * dy * dy;
        iy += s * loop.m.iy + s * a * dx * dx;
        ixy += s * loop.m.ixy + s * a * dx * dy;
    }
    math::BoundaryMoments2D total;
    total.valid = true;
    total.area = static_cast<double>(area);
    total.signedArea = total.area;
    total.centroid = {static_cast<double>(cx), static_cast<double>(cy)};
    total.ix = static_cast<double>(ix);
    total.iy = static_cast<double>(iy);
    total.ixy = static_cast<double>(ixy);
    if (!std::isfinite(total.ix) || !std::isfinite(total.iy) || !std::isfinite(total.ixy)) return std::nullopt;
    return withPrincipal(total);
}

}  // namespace

double polygonArea(std::span<const Vec2> points) { return math::polygonAreaAccurate(points); }

std::optional<double> entityArea(const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> ring = closedRing(store, id);
            if (ring.empty()) return std::nullopt;
            return polygonArea(ring);
        }
        case EntityType::Surface: {
            const std::uint64_t count = store.surfaceLoopCount(id);
            if (count == 0) return std::nullopt;
            long double sum = 0;
            for (std::uint64_t l = 0; l < count; ++l) {
                const std::span<const Vec2> pts = store.surfaceLoopSpan(id, l);
                const std::optional<double> sign = region::surfaceLoopMaterialSign(store, id, l);
                // An unusable loop is left out and the rest still count. If every loop is skipped
                // the result is 0, not an empty optional, which is reserved for a surface without
                // loops.
                if (pts.size() < 3 || !sign) continue;
                sum += static_cast<long double>(*sign) * polygonArea(pts);
            }
            // The absolute value makes the result independent of the overall sign of the sum.
            return static_cast<double>(std::fabs(sum));
        }
        default: return std::nullopt;
    }
}

std::optional<SectionProperties2D> entitySectionProperties(const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Polyline:
        case EntityType::Curve: {
            const std::span<const Vec2> ring = closedRing(store, id);
            if (ring.empty()) return std::nullopt;
            const math::BoundaryMoments2D m = math::integratePolygonMoments(ring);
            if (!m.valid) return std::nullopt;
            return withPrincipal(m);
        }
        case EntityType::Surface: return surfaceSection(store, id);
        default: return std::nullopt;
    }
}

// Paths and surface loops are measured as straight steps between their stored points, so an arc
// contributes the length of its sampled chords. Unlike the area functions, this one answers 0 for
// other kinds, so a caller cannot tell those from a zero length.
double entityLength(const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            return length(l->b - l->a);
        }
        case EntityType::Polyline:
        case EntityType::Curve: return chainLength(store.pathPointSpan(id), store.pathView(id)->closed);
        case EntityType::Surface: {
            double total = 0.0;
            for (std::uint64_t l = 0; l < store.surfaceLoopCount(id); ++l) {
                const std::span<const Vec2> pts = store.surfaceLoopSpan(id, l);
                // Surface loops are measured as closed whatever their points say. A two-point loop
                // contributes its one segment, since chainLength adds a closing step only beyond
                // two points.
                if (pts.size() >= 2) total += chainLength(pts, true);
            }
            return total;
        }
        default: return 0.0;
    }
}

}  // namespace ov::ops
