#pragma once
// Geometry checks and random inputs for the property tests of the editing operations: the distance from a
// point to a bulge polyline's carrier (its straight pieces and arcs), and seeded random polylines.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"

namespace ov::test {

// A style with an own colour (not ByLayer) on the given layer.
inline EntityStyle colouredStyle(std::uint32_t color, std::uint32_t layer = 0) {
    EntityStyle s;
    s.color = color;
    s.layer = layer;
    s.flags = 0;
    return s;
}

// Distance from q to the segment that starts at v.
inline double distanceToSegment(const PolylineVertex& v, Vec2 next, Vec2 q) {
    if (ops::isStraight(v.bulge)) {
        const Vec2 d = next - v.point;
        const double d2 = dot(d, d);
        const double t = d2 > 0 ? std::clamp(dot(q - v.point, d) / d2, 0.0, 1.0) : 0.0;
        return length(q - (v.point + d * t));
    }
    const ops::SegmentArc arc = ops::segmentArc(v.point, next, v.bulge);
    const double f = ops::arcAngularPosition(arc, q);
    const double sweep = std::fabs(arc.sweep);
    // Angular positions just past 2pi or just below 0 are the start point.
    if (f <= sweep + 1e-12 || f >= ops::kTwoPi - 1e-12) return std::fabs(length(q - arc.centre) - arc.radius);
    return std::min(length(q - v.point), length(q - next));
}

// Distance from q to the polyline (all its segments, the closing one included when closed).
inline double distanceToCarrier(const std::vector<PolylineVertex>& v, bool closed, Vec2 q) {
    double best = INFINITY;
    const std::size_t n = closed ? v.size() : v.size() - 1;
    for (std::size_t k = 0; k < n; ++k) best = std::min(best, distanceToSegment(v[k], v[(k + 1) % v.size()].point, q));
    return best;
}

// Every vertex of the piece and three inner points of each of its segments lie on the original carrier.
inline double worstOffCarrier(const std::vector<PolylineVertex>& piece, const std::vector<PolylineVertex>& original,
                              bool originalClosed) {
    double worst = 0.0;
    for (std::size_t k = 0; k < piece.size(); ++k) {
        worst = std::max(worst, distanceToCarrier(original, originalClosed, piece[k].point));
        if (k + 1 == piece.size()) break;
        for (const double t : {0.25, 0.5, 0.75}) {
            const Vec2 q = ops::segmentPointAt(piece[k], piece[k + 1].point, t);
            worst = std::max(worst, distanceToCarrier(original, originalClosed, q));
        }
    }
    return worst;
}

// A random open polyline: n vertices on a wandering path within about +-50, a mix of straight and arc
// segments (|sweep| up to about 226 degrees) and tapered widths.
inline std::vector<PolylineVertex> randomPolyline(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> step(-20.0, 20.0), bulge(-1.5, 1.5), width(0.0, 2.0), coin(0.0, 1.0);
    std::vector<PolylineVertex> v;
    Vec2 p{step(rng), step(rng)};
    for (std::size_t i = 0; i < n; ++i) {
        PolylineVertex x;
        x.point = p;
        x.bulge = coin(rng) < 0.4 ? 0.0 : bulge(rng);
        if (ops::isStraight(x.bulge)) x.bulge = 0.0;
        x.startWidth = width(rng);
        x.endWidth = width(rng);
        v.push_back(x);
        Vec2 d;
        do d = {step(rng), step(rng)};
        while (length(d) < 2.0);
        p = p + d;
    }
    return v;
}

// A random closed polyline around the origin: n vertices at increasing angles, small bulges (so the
// outline does not cross itself).
inline std::vector<PolylineVertex> randomRing(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> radius(20.0, 40.0), bulge(-0.3, 0.3), jitter(-0.3, 0.3), coin(0.0, 1.0);
    std::vector<PolylineVertex> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = (static_cast<double>(i) + 0.5 + jitter(rng)) * ops::kTwoPi / static_cast<double>(n);
        const double r = radius(rng);
        v.push_back({{r * std::cos(a), r * std::sin(a)}, coin(rng) < 0.5 ? 0.0 : bulge(rng), 1.0, 1.0});
    }
    return v;
}

// One round of a property test on a random open polyline: a fresh store holding it, and the generator for
// the rest of the round's input.
struct PolylineRound {
    std::mt19937_64& rng;
    int index = 0;
    GeometryStore store;
    std::vector<PolylineVertex> vertices;
    std::uint64_t id = 0;

    Vec2 randomPoint(double extent) {
        std::uniform_real_distribution<double> coord(-extent, extent);
        const double x = coord(rng);
        return {x, coord(rng)};
    }
};

// Runs the body on `rounds` random open polylines of 2 to maxVertices vertices (style colouredStyle(0x00FF00,
// 2)); the body tells whether the operation applied. Returns how many rounds it applied in.
template <class Body>
int countAppliedRounds(std::uint64_t seed, int rounds, std::size_t maxVertices, Body body) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::size_t> count(2, maxVertices);
    int applied = 0;
    for (int i = 0; i < rounds; ++i) {
        PolylineRound round{rng, i, {}, randomPolyline(rng, count(rng)), 0};
        round.id = round.store.addPolyline(round.vertices, false, colouredStyle(0x00FF00, 2));
        if (body(round)) ++applied;
    }
    return applied;
}

}  // namespace ov::test
