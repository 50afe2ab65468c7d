/*
 * Turns existing entities into new ones by reading them as local point chains, computing
 * positions, and adding the results to the store. The division, curve-array and tween operations
 * share one path: evenFractions picks the parameters, samplePolylineAt turns them into points by
 * arc length, and the points become new entities or displacements. Both array operations hand each
 * displacement to cloneAllBy, which keeps the copies and their source ids in step. Chains are read
 * into local vectors before the first add, so sampling does not depend on the store once entities
 * are being added.
 */
#include "ops_derive.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/finite_points.h"
#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"
#include "ops_transform.h"

namespace ov::ops {

namespace {

// Fractions k/denominator for k = first..last.
std::vector<double> evenFractions(int first, int last, int denominator) {
    std::vector<double> out;
    // An empty range such as first = 1, last = 0 reserves nothing; a negative count cast to size_t
    // would request an enormous buffer.
    out.reserve(static_cast<std::size_t>(std::max(0, last - first + 1)));
    for (int k = first; k <= last; ++k) out.push_back(static_cast<double>(k) / denominator);
    return out;
}

// A zero id from cloneEntity counts as a refused copy. Both lists are appended in the same branch,
// so out[i] and sources[i] stay paired even when some clones are skipped.
void cloneAllBy(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 d, std::vector<std::uint64_t>& out,
                std::vector<std::uint64_t>* sources) {
    const Mat3 m = translationBy(d);
    for (const std::uint64_t id : ids)
        if (const std::uint64_t copy = cloneEntity(store, id, m)) {
            out.push_back(copy);
            if (sources) sources->push_back(id);
        }
}

}  // namespace

std::vector<std::uint64_t> divideEntity(GeometryStore& store, std::uint64_t id, int count) {
    const std::vector<Vec2> chain = entityPolyline(store, id);
    // This guard must precede the count - 1 arithmetic below: it keeps the reserve size positive.
    // With count = 4 the fractions are 0.25, 0.5 and 0.75.
    if (count <= 1 || chain.size() < 2) return {};
    const EntityStyle style = store.styleOf(id);
    std::vector<std::uint64_t> out;
    out.reserve(static_cast<std::size_t>(count - 1));
    for (const Vec2 p : samplePolylineAt(chain, evenFractions(1, count - 1, count)))
        out.push_back(store.addPoint(p, style));
    return out;
}

std::vector<std::uint64_t> rectangularArray(GeometryStore& store, std::span<const std::uint64_t> ids, int rows,
                                            int columns, Vec2 spacing, std::vector<std::uint64_t>* sources) {
    std::vector<std::uint64_t> out;
    if (sources) sources->clear();
    if (rows <= 0 || columns <= 0) return out;
    // Cell (0, 0) is the source itself, so it gets no copy. Two rows and three columns with
    // spacing (10, 5) give the moves (10, 0), (20, 0), (0, 5), (10, 5) and (20, 5).
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (r != 0 || c != 0) cloneAllBy(store, ids, {c * spacing.x, r * spacing.y}, out, sources);
    return out;
}

std::vector<std::uint64_t> arrayAlongCurve(GeometryStore& store, std::span<const std::uint64_t> ids,
                                           std::uint64_t curveId, int count, std::vector<std::uint64_t>* sources) {
    const std::vector<Vec2> chain = entityPolyline(store, curveId);
    std::vector<std::uint64_t> out;
    // Cleared before the refusal below, so a refused call does not leave ids from an earlier one.
    if (sources) sources->clear();
    if (chain.size() < 2 || count < 2) return out;
    const Vec2 base = chain.front();
    // The originals stand for the station at the start. With count = 4 the stations are 1/3, 2/3
    // and 1, three copies of each id; count >= 2 keeps the denominator above zero.
    for (const Vec2 station : samplePolylineAt(chain, evenFractions(1, count - 1, count - 1)))
        cloneAllBy(store, ids, station - base, out, sources);
    return out;
}

std::vector<std::uint64_t> tweenCurves(GeometryStore& store, std::uint64_t first, std::uint64_t second, int count) {
    const std::vector<Vec2> a = entityPolyline(store, first), b = entityPolyline(store, second);
    if (count <= 0 || a.size() < 2 || b.size() < 2) return {};
    // Chains of 3 and 20 points are resampled to 20, chains of 2 and 5 to 8. The lower bound also
    // keeps the divisor n - 1 nonzero.
    const int n = static_cast<int>(std::clamp<std::size_t>(std::max(a.size(), b.size()), 8, 256));
    const std::vector<double> s = evenFractions(0, n - 1, n - 1);
    const std::vector<Vec2> as = samplePolylineAt(a, s), bs = samplePolylineAt(b, s);
    // Dividing by count + 1 leaves out both source curves: count = 3 gives the factors 0.25, 0.5
    // and 0.75. Points pair up by index, which works because both chains were sampled at the same
    // fractions.
    const auto blend = [&](int k, std::vector<Vec2>& pts) {
        const double f = static_cast<double>(k) / (count + 1);
        pts.clear();
        for (int i = 0; i < n; ++i) pts.push_back(as[i] * (1 - f) + bs[i] * f);
    };
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n));
    // This first pass tests every blend before anything is added, so a non-finite curve cannot
    // leave a partial set behind. The second pass recomputes the blends, reusing one buffer
    // instead of holding all the curves.
    for (int k = 1; k <= count; ++k) {
        blend(k, pts);
        if (!allFinite(pts)) return {};
    }
    const EntityStyle style = store.styleOf(first);
    std::vector<std::uint64_t> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        blend(k, pts);
        out.push_back(store.addPath(pts, false, EntityType::Curve, style));
    }
    return out;
}

std::optional<std::uint64_t> boundingBoxEntity(GeometryStore& store, std::span<const std::uint64_t> ids,
                                               const EntityStyle& style) {
    Aabb2 box;
    for (const std::uint64_t id : ids) box.expand(store.bounds(id));
    if (box.empty()) return std::nullopt;
    const Vec2 corners[] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
    return store.addPath(corners, true, EntityType::Polyline, style);
}

}  // namespace ov::ops
