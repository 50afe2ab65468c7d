#pragma once
// A random drawing for the object-snap tests, with every snap point the tests expect computed here from
// the entities' own definitions: ends, bulge apexes in closed form, centres, crossings by Cramer's rule,
// perpendicular feet and tangent points of the round loops, block leaves transformed and clipped by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/orvaround.h"
#include "core/interaction/object_snap.h"

namespace ov::snap_test {

using Kind = ObjectSnapKind;

inline EntityStyle styleOn(std::uint32_t layer, std::uint16_t extra = 0) {
    EntityStyle s;
    s.layer = layer;
    s.flags = static_cast<std::uint16_t>(s.flags | extra);
    return s;
}

inline Vec2 grid(Vec2 p) { return orvaround::point(p); }

struct ExpectedSegment {
    ObjectSnapSegmentSnapshot s;
};

struct RoundLoop {
    std::uint64_t id = 0;
    Vec2 centre;
    double radius = 0.0;
};

// The drawing's snap geometry as the tests expect it, in world coordinates.
struct SnapModel {
    std::vector<ObjectSnapCandidate> points;  // END, MID and CEN
    std::vector<ObjectSnapSegmentSnapshot> segments;
    std::vector<RoundLoop> loops;  // closed chains of at least 8 points on a circle, not clipped
};

// Axis-aligned clip rectangle in world coordinates (edges count as inside).
struct ClipRect {
    double minX, minY, maxX, maxY;
    bool keeps(Vec2 p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
    // Liang-Barsky: the piece of a->b inside the rectangle.
    std::optional<std::pair<Vec2, Vec2>> cut(Vec2 a, Vec2 b) const {
        double t0 = 0, t1 = 1;
        const Vec2 d = b - a;
        const double p[4] = {-d.x, d.x, -d.y, d.y};
        const double q[4] = {a.x - minX, maxX - a.x, a.y - minY, maxY - a.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) return std::nullopt;
                continue;
            }
            const double r = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
        }
        if (t0 > t1) return std::nullopt;
        return std::make_pair(a + d * t0, a + d * t1);
    }
};

// Apex of the arc of bulge b from p to q: the chord midpoint moved off the chord by the sagitta b * c / 2,
// to the right of p->q for a positive (counter-clockwise) bulge.
inline Vec2 bulgeApex(Vec2 p, Vec2 q, double b) {
    const Vec2 d = q - p;
    return (p + q) * 0.5 + Vec2{d.y, -d.x} * (b / 2);
}

inline Aabb2 boxOf(const std::vector<Vec2>& pts) {
    Aabb2 b;
    for (const Vec2 p : pts) b.expand(p);
    return b;
}

inline Vec2 centreOf(const Aabb2& b) { return {(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}; }

// A chain offered as a polyline: its ends (or listed vertices), chord midpoints unless listed, its
// segments, its centre when closed; all through an optional clip.
inline void addChain(SnapModel& m, std::uint64_t id, std::uint64_t instance, const std::vector<Vec2>& pts, bool closed,
                     const std::vector<Vec2>& vertices, const std::vector<Vec2>& midpoints, const ClipRect* clip) {
    const auto kept = [&](Vec2 p) { return !clip || clip->keeps(p); };
    for (const Vec2 p : vertices.empty() ? pts : vertices)
        if (kept(p)) m.points.push_back({id, p, Kind::Endpoint});
    for (const Vec2 p : midpoints)
        if (kept(p)) m.points.push_back({id, p, Kind::Midpoint});
    const std::size_t n = pts.size();
    if (n >= 2) {
        const std::size_t s = closed ? n : n - 1;
        for (std::size_t k = 0; k < s; ++k) {
            const Vec2 a = pts[k], b = pts[(k + 1) % n];
            if (midpoints.empty() && kept((a + b) * 0.5)) m.points.push_back({id, (a + b) * 0.5, Kind::Midpoint});
            if (!clip) {
                m.segments.push_back(
                    {id, instance, a, b, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(s), closed});
            } else if (const auto piece = clip->cut(a, b)) {
                m.segments.push_back({id, instance, piece->first, piece->second, static_cast<std::uint32_t>(k),
                                      static_cast<std::uint32_t>(s), closed});
            }
        }
    }
    if (closed && n > 0 && kept(centreOf(boxOf(pts)))) m.points.push_back({id, centreOf(boxOf(pts)), Kind::Center});
}

inline void addLineLike(SnapModel& m, std::uint64_t id, std::uint64_t instance, Vec2 a, Vec2 b, const ClipRect* clip) {
    const auto kept = [&](Vec2 p) { return !clip || clip->keeps(p); };
    if (kept(a)) m.points.push_back({id, a, Kind::Endpoint});
    if (kept(b)) m.points.push_back({id, b, Kind::Endpoint});
    if (kept((a + b) * 0.5)) m.points.push_back({id, (a + b) * 0.5, Kind::Midpoint});
    if (!clip)
        m.segments.push_back({id, instance, a, b, 0, 1, false});
    else if (const auto piece = clip->cut(a, b))
        m.segments.push_back({id, instance, piece->first, piece->second, 0, 1, false});
}

struct RandomDrawing {
    Document doc;
    SnapModel model;
    std::vector<Vec2> interesting;  // points worth putting the cursor near
};

inline std::vector<Vec2> circlePoints(Vec2 c, double r, int n) {
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        const double phi = i * 2 * std::numbers::pi / n;
        out.push_back(grid(c + Vec2{std::cos(phi), std::sin(phi)} * r));
    }
    return out;
}

// Lines, bulged polylines, circles, arcs, a spline, texts, points, a dimension, a holed surface and
// clipped instances of a nested block, on visible, locked, frozen and switched-off layers.
inline void makeRandomDrawing(RandomDrawing& out, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> pos(-30, 30), off(-8, 8), bulge(-1.4, 1.4), radius(2, 9);
    const auto P = [&] { return grid({pos(rng), pos(rng)}); };
    Document& doc = out.doc;
    SnapModel& m = out.model;
    const std::uint32_t locked = *doc.layers.create("LOCKED");
    const std::uint32_t frozen = *doc.layers.create("FROZEN");
    const std::uint32_t hidden = *doc.layers.create("OFF");
    doc.layers.setLocked(locked, true);
    doc.layers.setFrozen(frozen, true);
    doc.layers.setOn(hidden, false);
    GeometryStore& g = doc.geometry;

    for (int i = 0; i < 10; ++i) {
        const Vec2 a = P(), b = grid(a + Vec2{off(rng), off(rng)});
        const std::uint32_t layer = i < 6 ? 0 : i < 8 ? locked : i == 8 ? frozen : hidden;
        const std::uint64_t id = g.addLine(a, b, styleOn(layer));
        if (layer == 0 || layer == locked) addLineLike(m, id, 0, a, b, nullptr);
        out.interesting.push_back(a);
    }
    // Bulged polylines, open and closed, and single arcs (two vertices).
    for (int i = 0; i < 4; ++i) {
        std::vector<PolylineVertex> v;
        const int n = i == 3 ? 2 : 3 + i % 2;
        Vec2 p = P();
        for (int k = 0; k < n; ++k) {
            double b = bulge(rng);
            if (std::fabs(b) < 0.05) b = 0.0;
            v.push_back({p, b, 0, 0});
            p = grid(p + Vec2{off(rng) + 9, off(rng)});
        }
        const bool closed = i == 1;
        const std::uint64_t id = g.addPolyline(v, closed, styleOn(0));
        std::vector<Vec2> verts, mids;
        for (std::size_t k = 0; k < v.size(); ++k) {
            verts.push_back(v[k].point);
            if (k + 1 < v.size() || closed) {
                const Vec2 q = v[(k + 1) % v.size()].point;
                mids.push_back(v[k].bulge == 0.0 ? (v[k].point + q) * 0.5 : bulgeApex(v[k].point, q, v[k].bulge));
            }
        }
        addChain(m, id, 0, g.pathPoints(id), closed, verts, mids, nullptr);
        out.interesting.insert(out.interesting.end(), mids.begin(), mids.end());
    }
    // Circles as CIRCLE stores them.
    for (int i = 0; i < 2; ++i) {
        const Vec2 c = P();
        const double r = radius(rng);
        const std::uint64_t id = g.addPath(circlePoints(c, r, 128), true, EntityType::Curve, styleOn(0));
        addChain(m, id, 0, g.pathPoints(id), true, {}, {}, nullptr);
        m.loops.push_back({id, c, r});
        out.interesting.push_back(c);
        out.interesting.push_back(c + Vec2{r * 1.7, 0.3});
    }
    // A spline: its flattened points are its ends.
    {
        SplineData s;
        s.degree = 3;
        const Vec2 start = P();
        for (int k = 0; k < 5; ++k) s.controlPoints.push_back(start + Vec2{k * 3.0, off(rng)});
        s.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
        s.weights.assign(5, 1.0);
        const std::uint64_t id = g.addSpline(s, styleOn(0));
        addChain(m, id, 0, g.pathPoints(id), false, {}, {}, nullptr);
    }
    // Texts, points and a dimension.
    for (int i = 0; i < 2; ++i) {
        const std::uint64_t id = g.addText(P(), "Snap", 2.5, 0.3 * i, styleOn(0));
        m.points.push_back({id, g.textView(id)->position, Kind::Endpoint});
        const Aabb2 b = g.bounds(id);
        for (const Vec2 c : {Vec2{b.minX, b.minY}, Vec2{b.minX, b.maxY}, Vec2{b.maxX, b.maxY}, Vec2{b.maxX, b.minY}})
            m.points.push_back({id, c, Kind::Endpoint});
        out.interesting.push_back(g.textView(id)->position);
    }
    for (int i = 0; i < 2; ++i) {
        const Vec2 p = P();
        m.points.push_back({g.addPoint(p, styleOn(0)), p, Kind::Endpoint});
    }
    {
        const Vec2 a = P(), b = grid(a + Vec2{off(rng), off(rng)});
        addLineLike(m, g.addDimension(a, b, grid(a + Vec2{0, 3}), styleOn(0)), 0, a, b, nullptr);
    }
    // A square with a round hole.
    {
        const Vec2 c = P();
        const double r = radius(rng);
        const double h = r + 3;
        const std::vector<Vec2> outer = {grid(c + Vec2{-h, -h}), grid(c + Vec2{h, -h}), grid(c + Vec2{h, h}),
                                         grid(c + Vec2{-h, h})};
        const std::vector<Vec2> hole = circlePoints(c, r, 16);
        const std::uint64_t id = g.addSurface({outer, hole}, styleOn(0), {});
        const std::vector<std::vector<Vec2>> loops = g.surfaceLoops(id);
        for (const auto& loop : loops) addChain(m, id, 0, loop, true, {}, {}, nullptr);
        m.loops.push_back({id, c, r});
        out.interesting.push_back(c + Vec2{0, r});
    }
    // LEAF: a line and a closed quadrilateral; MID: LEAF turned by 30 degrees; instances of MID, each with a
    // clip rectangle in its own (translated) space.
    {
        const EntityStyle proto = styleOn(0, style_flags::kComponentOnly);
        const Vec2 la = grid({-3, -1}), lb = grid({4, 2});
        const std::uint64_t eLine = g.addLine(la, lb, proto);
        const std::vector<Vec2> quad = {grid({-2, -2}), grid({2, -2}), grid({2.5, 2}), grid({-2, 2})};
        const std::uint64_t eQuad = g.addPath(quad, true, EntityType::Polyline, proto);
        BlockManager& bm = doc.blocks;
        const std::vector<std::uint64_t> leafIds{eLine, eQuad};
        const std::uint32_t leaf = bm.define("LEAF", leafIds, g, -1);
        const std::uint32_t mid = bm.defineEmpty("MID", "", {});
        const double turn = std::numbers::pi / 6;
        const AffineFunction2D rotate{{1, 0}, {std::cos(turn), std::sin(turn)}, {-std::sin(turn), std::cos(turn)}};
        bm.addBlockComponent(mid, leaf, rotate, "");
        for (int i = 0; i < 2; ++i) {
            const Vec2 at = P();
            const std::uint64_t inst = bm.instantiate(mid, AffineFunction2D{at, {1, 0}, {0, 1}}, 0, 0, "");
            const double cx = i == 0 ? 0.5 : -1.0;
            const std::vector<Vec2> rect = {{cx - 2.5, -1.5}, {cx + 2.5, -1.5}, {cx + 2.5, 1.5}, {cx - 2.5, 1.5}};
            bm.setInstanceClip(inst, true, false, rect);
            const ClipRect clip{at.x + cx - 2.5, at.y - 1.5, at.x + cx + 2.5, at.y + 1.5};
            const AffineFunction2D world = compose(AffineFunction2D{at, {1, 0}, {0, 1}}, rotate);
            addLineLike(m, eLine, inst, world.apply(la), world.apply(lb), &clip);
            std::vector<Vec2> mapped;
            for (const Vec2 q : quad) mapped.push_back(world.apply(q));
            addChain(m, eQuad, inst, mapped, true, mapped, {}, &clip);
            out.interesting.push_back(world.apply(quad[1]));
            out.interesting.push_back(at);
        }
        bm.refreshAllBounds(g);
    }
}

// What the builder must offer around the cursor (unbounded, intersections immediate) for this model:
// points in the working box, perpendicular feet and tangent points; crossings are checked apart.
inline std::vector<ObjectSnapCandidate> expectedPoints(const SnapModel& m, const Aabb2& box, std::optional<Vec2> base,
                                                       std::uint32_t mask) {
    const auto inBox = [&](Vec2 p) { return p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY; };
    const auto on = [&](Kind k) { return (mask >> static_cast<unsigned>(k)) & 1u; };
    std::vector<ObjectSnapCandidate> out;
    for (const ObjectSnapCandidate& c : m.points)
        if (on(c.kind) && inBox(c.point)) out.push_back(c);
    if (base && on(Kind::Perpendicular)) {
        for (const ObjectSnapSegmentSnapshot& s : m.segments) {
            if (std::max(s.a.x, s.b.x) < box.minX || std::min(s.a.x, s.b.x) > box.maxX ||
                std::max(s.a.y, s.b.y) < box.minY || std::min(s.a.y, s.b.y) > box.maxY)
                continue;
            const Vec2 d = s.b - s.a;
            if (dot(d, d) < 1e-18) continue;
            const double t = dot(*base - s.a, d) / dot(d, d);
            const Vec2 foot = s.a + d * t;
            if (t >= 0 && t <= 1 && inBox(foot)) out.push_back({s.entityId, foot, Kind::Perpendicular});
        }
    }
    if (base && on(Kind::Tangent)) {
        for (const RoundLoop& l : m.loops) {
            const Vec2 d = *base - l.centre;
            const double s = dot(d, d);
            if (s <= l.radius * l.radius) continue;
            // The two points where lines through the base touch the true circle.
            const double h = std::sqrt(s - l.radius * l.radius);
            const Vec2 q = l.centre + d * (l.radius * l.radius / s);
            const Vec2 o = Vec2{-d.y, d.x} * (l.radius * h / s);
            for (const Vec2 t : {q + o, q - o})
                if (inBox(t)) out.push_back({l.id, t, Kind::Tangent});
        }
    }
    return out;
}

// True crossings (inside both pieces) of different outlines, or of pieces two or more apart, in the box.
inline std::vector<Vec2> trueCrossings(const SnapModel& m, const Aabb2& box) {
    std::vector<Vec2> out;
    const auto& s = m.segments;
    for (std::size_t i = 0; i < s.size(); ++i)
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            const auto& A = s[i];
            const auto& B = s[j];
            if (A.entityId == B.entityId && A.instanceId == B.instanceId) {
                const std::uint32_t d =
                    A.pieceIndex > B.pieceIndex ? A.pieceIndex - B.pieceIndex : B.pieceIndex - A.pieceIndex;
                if (d < 2 || (A.closed && A.pieceCount > 1 && d == A.pieceCount - 1)) continue;
            }
            const Vec2 da = A.b - A.a, db = B.b - B.a, w = B.a - A.a;
            const double det = cross(da, db);
            if (std::fabs(det) < 1e-10) continue;
            const double t = cross(w, db) / det, u = cross(w, da) / det;
            // Keep clear of shared vertices, where rounding decides.
            if (t < 1e-7 || t > 1 - 1e-7 || u < 1e-7 || u > 1 - 1e-7) continue;
            const Vec2 p = A.a + da * t;
            if (p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY) out.push_back(p);
        }
    return out;
}

// Every expected candidate matched by one actual of the same kind and entity within tol, and nothing left.
inline ::testing::AssertionResult sameCandidates(std::vector<ObjectSnapCandidate> expected,
                                                 std::vector<ObjectSnapCandidate> actual, double tol) {
    std::vector<bool> used(actual.size(), false);
    for (const ObjectSnapCandidate& e : expected) {
        bool found = false;
        for (std::size_t i = 0; i < actual.size() && !found; ++i) {
            if (used[i] || actual[i].kind != e.kind || actual[i].entityId != e.entityId) continue;
            if (length(actual[i].point - e.point) <= tol) used[i] = found = true;
        }
        if (!found)
            return ::testing::AssertionFailure() << "missing " << objectSnapKindLabel(e.kind) << " of #" << e.entityId
                                                 << " at " << e.point.x << "," << e.point.y;
    }
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (!used[i])
            return ::testing::AssertionFailure()
                   << "unexpected " << objectSnapKindLabel(actual[i].kind) << " of #" << actual[i].entityId << " at "
                   << actual[i].point.x << "," << actual[i].point.y;
    return ::testing::AssertionSuccess();
}

}  // namespace ov::snap_test
