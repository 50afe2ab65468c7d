/*
 * Builds surfaces from closed paths or from a ring of edges, turns surface loops back into closed
 * polylines, and tells material loops from holes. The builders copy points out of the store into
 * plain loops and hand them to addSurface. The region functions only read: surfaceLoopMaterialSign
 * counts the loops around a given one with the even-odd point test, so the answer follows from the
 * geometry as it stands at the call.
 */
#include "ops_surface.h"

#include <cmath>
#include <limits>

#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"

namespace ov {

namespace ops {

std::optional<std::uint64_t> planarSurface(GeometryStore& store, std::span<const std::uint64_t> ids) {
    std::vector<std::vector<Vec2>> loops;
    EntityStyle style;
    for (const std::uint64_t id : ids) {
        const EntityType kind = store.typeOf(id);
        if (kind != EntityType::Polyline && kind != EntityType::Curve) continue;
        if (!store.pathView(id)->closed) continue;
        const std::span<const Vec2> pts = store.pathPointSpan(id);
        if (pts.size() <= 2) continue;
        // Read while loops is still empty, so the style comes from the first path that passed the
        // tests and not from a skipped id.
        if (loops.empty()) style = store.styleOf(id);
        loops.emplace_back(pts.begin(), pts.end());
    }
    if (loops.empty()) return std::nullopt;
    return store.addSurface(loops, style, SurfaceAppearance{});
}

std::optional<std::uint64_t> edgeSurface(GeometryStore& store, std::span<const std::uint64_t> ids, double tolerance) {
    if (ids.size() < 2 || ids.size() > 8) return std::nullopt;
    if (std::isnan(tolerance) || tolerance < 0) return std::nullopt;
    // True for positive infinity alone, as no finite double exceeds the maximum.
    const bool unlimited = tolerance > std::numeric_limits<double>::max();
    std::vector<std::vector<Vec2>> edges;
    for (const std::uint64_t id : ids) {
        edges.push_back(entityPolyline(store, id));
        if (edges.back().size() < 2) return std::nullopt;
    }
    // The first edge fixes the direction of travel; the others are turned to follow it.
    std::vector<Vec2> chain = edges[0];
    std::vector<bool> taken(edges.size(), false);
    taken[0] = true;
    for (std::size_t step = 1; step < edges.size(); ++step) {
        bool found = false;
        for (std::size_t i = 1; i < edges.size() && !found; ++i) {
            if (taken[i]) continue;
            const std::vector<Vec2>& e = edges[i];
            // The first untaken edge that fits is used. With an infinite tolerance that is simply
            // the next one in input order, taken forwards. The edge's joining point is skipped
            // because the chain already ends there.
            if (unlimited || endsMeet(chain.back(), e.front(), tolerance)) {
                chain.insert(chain.end(), e.begin() + 1, e.end());
            } else if (endsMeet(chain.back(), e.back(), tolerance)) {
                chain.insert(chain.end(), e.rbegin() + 1, e.rend());
            } else {
                continue;
            }
            taken[i] = found = true;
        }
        if (!found) return std::nullopt;
    }
    if (!unlimited && !endsMeet(chain.back(), chain.front(), tolerance)) return std::nullopt;
    // Under a finite tolerance the last point has just been found to repeat the first, and a loop
    // closes by itself. Four sides of a square give 2 + 1 + 1 + 1 = 5 points, of which 4 remain.
    chain.pop_back();
    // A surface needs a loop of three points (two edges that only double back on each other have two).
    if (chain.size() < 3) return std::nullopt;
    return store.addSurface({chain}, store.styleOf(ids[0]), SurfaceAppearance{});
}

std::vector<std::uint64_t> surfaceBoundaries(GeometryStore& store, std::uint64_t surfaceId) {
    std::vector<std::uint64_t> out;
    if (store.typeOf(surfaceId) != EntityType::Surface) return out;
    const EntityStyle style = store.styleOf(surfaceId);
    for (const std::vector<Vec2>& loop : store.surfaceLoops(surfaceId))
        if (loop.size() >= 3) out.push_back(store.addPath(loop, true, EntityType::Polyline, style));
    return out;
}

}  // namespace ops

namespace region {

bool pointInPolygonEvenOdd(std::span<const Vec2> polygon, Vec2 p) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    bool inside = false;
    // Index j trails i by one and starts at the last vertex, so the closing edge is tested as
    // well.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 a = polygon[i], b = polygon[j];
        // Counting an end as above only when it is strictly above lets a vertex at the height of p
        // count for one of its two edges, and skips horizontal edges before the division.
        if ((a.y > p.y) == (b.y > p.y) || !(std::fabs(b.y - a.y) > 1e-18)) continue;
        const double x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
        // Each crossing to the right of p flips the result. In the square from (0,0) to (4,4), the
        // point (1,2) has one such crossing, at x = 4, and is inside; (5,2) has none.
        if (p.x < x) inside = !inside;
    }
    return inside;
}

std::optional<double> surfaceLoopMaterialSign(const GeometryStore& store, std::uint64_t surfaceId,
                                              std::uint64_t loopIndex) {
    if (store.typeOf(surfaceId) != EntityType::Surface) return std::nullopt;
    const std::uint64_t count = store.surfaceLoopCount(surfaceId);
    if (loopIndex >= count) return std::nullopt;
    const std::span<const Vec2> loop = store.surfaceLoopSpan(surfaceId, loopIndex);
    if (loop.size() < 3) return std::nullopt;
    std::uint64_t containing = 0;
    for (std::uint64_t other = 0; other < count; ++other) {
        if (other == loopIndex) continue;
        const std::span<const Vec2> ring = store.surfaceLoopSpan(surfaceId, other);
        // One vertex stands for the whole loop, which holds as long as the loops do not cross. A
        // hole lies in one other loop and gets -1; an island in that hole lies in two and gets 1.
        if (ring.size() >= 3 && pointInPolygonEvenOdd(ring, loop[0])) ++containing;
    }
    return containing % 2 == 1 ? -1.0 : 1.0;
}

}  // namespace region
}  // namespace ov
