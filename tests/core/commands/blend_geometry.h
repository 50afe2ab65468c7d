#pragma once
// The test's own closed forms for checking blends: the circle and end tangents of a bulge segment, the
// pieces of a store as two-point chains, and the continuity and carrier checks of a fillet.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"

namespace ov::test {

// A stored line end is on the 1e-6 lattice, so it may sit up to half a lattice diagonal off the exact
// point; polyline vertices are stored as computed.
constexpr double kLatticeSlack = 0.7072e-6 + 1e-9;

inline Vec2 unitOf(Vec2 v) { return v * (1.0 / std::hypot(v.x, v.y)); }
inline Vec2 rotated(Vec2 v, double a) {
    return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
}

struct BulgeCircle {
    Vec2 centre;
    double radius = 0.0;
    double sweep = 0.0;  // signed
};

// From the chord p0 -> p1 and the bulge b = tan(sweep / 4): the sagitta rule gives the centre on the
// chord's perpendicular bisector at (1 - b^2) / (4b) chord lengths to the left, the radius from the
// half chord and half sweep.
inline BulgeCircle circleOfBulge(Vec2 p0, Vec2 p1, double b) {
    const Vec2 d = p1 - p0;
    const double sweep = 4.0 * std::atan(b);
    const double radius = std::hypot(d.x, d.y) / (2.0 * std::fabs(std::sin(sweep / 2.0)));
    const Vec2 mid = (p0 + p1) * 0.5;
    return {mid + Vec2{-d.y, d.x} * ((1.0 - b * b) / (4.0 * b)), radius, sweep};
}

// One piece of geometry as a chain of its vertices (a line as its two ends with no bulge).
struct Piece {
    std::vector<PolylineVertex> v;
    bool isLine = false;

    Vec2 front() const { return v.front().point; }
    Vec2 back() const { return v.back().point; }
    // Unit direction of travel leaving the first vertex, and arriving at the last.
    Vec2 startTangent() const { return tangentAt(0, false); }
    Vec2 endTangent() const { return tangentAt(v.size() - 2, true); }

    Vec2 tangentAt(std::size_t k, bool atEnd) const {
        const Vec2 chord = unitOf(v[k + 1].point - v[k].point);
        const double sweep = 4.0 * std::atan(v[k].bulge);
        return rotated(chord, atEnd ? sweep / 2.0 : -sweep / 2.0);
    }
};

inline std::optional<Piece> pieceOf(const GeometryStore& store, std::uint64_t id) {
    if (const auto line = store.line(id)) return Piece{{{line->a, 0, 0, 0}, {line->b, 0, 0, 0}}, true};
    if (const auto path = store.path(id); path && !path->vertices.empty()) return Piece{path->vertices, false};
    return std::nullopt;
}

// The direction of travel from the piece into its end at `joint` (the end nearer it).
inline Vec2 travelInto(const Piece& p, Vec2 joint) {
    const bool atBack = std::hypot((p.back() - joint).x, (p.back() - joint).y) <=
                        std::hypot((p.front() - joint).x, (p.front() - joint).y);
    return atBack ? p.endTangent() : p.startTangent() * -1.0;
}

inline double gap(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from q to the infinite line through a and b.
inline double offLine(Vec2 a, Vec2 b, Vec2 q) { return std::fabs(cross(b - a, q - a)) / gap(a, b); }

// Every vertex and the middle of every arc of the piece lie on the circle.
inline double offCircle(const Piece& p, Vec2 c, double r) {
    double worst = 0.0;
    for (std::size_t k = 0; k < p.v.size(); ++k) {
        worst = std::max(worst, std::fabs(gap(p.v[k].point, c) - r));
        if (k + 1 < p.v.size() && std::fabs(p.v[k].bulge) > 1e-12) {
            const BulgeCircle own = circleOfBulge(p.v[k].point, p.v[k + 1].point, p.v[k].bulge);
            worst = std::max({worst, gap(own.centre, c), std::fabs(own.radius - r)});
        }
    }
    return worst;
}

}  // namespace ov::test
