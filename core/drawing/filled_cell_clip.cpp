#include "core/drawing/filled_cell_clip.h"

#include <array>
#include <limits>

namespace ov {

namespace {

using Polygon = std::vector<Vec2>;
using Triangle = std::array<Vec2, 3>;

double twiceArea(std::span<const Vec2> poly) {
    double sum = 0.0;
    for (std::size_t i = 0, n = poly.size(); i < n; ++i) sum += cross(poly[i], poly[i + 1 == n ? 0 : i + 1]);
    return sum;
}

double squaredDistance(Vec2 a, Vec2 b) { return dot(a - b, a - b); }

// Drops repeated points; empty when fewer than three remain or the area vanishes.
Polygon cleaned(const Polygon& raw) {
    Polygon out;
    out.reserve(raw.size());
    for (const Vec2 p : raw)
        if (out.empty() || !(squaredDistance(p, out.back()) <= 1e-20)) out.push_back(p);
    if (out.size() >= 2 && squaredDistance(out.back(), out.front()) <= 1e-20) out.pop_back();
    if (out.size() < 3 || !(std::fabs(twiceArea(out)) > 1e-15)) out.clear();
    return out;
}

// The part of the polygon on the left of the directed line a->b (keepLeft) or on its right; a band of
// 1e-10 around the line belongs to both sides.
Polygon clipHalfPlane(const Polygon& poly, Vec2 a, Vec2 b, bool keepLeft) {
    const Vec2 dir = b - a;
    const auto side = [&](Vec2 p) { return cross(dir, p - a); };
    const auto kept = [&](double s) { return keepLeft ? s >= -1e-10 : s <= 1e-10; };
    Polygon raw;
    raw.reserve(poly.size() + 2);
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 v = poly[i], w = poly[i + 1 == n ? 0 : i + 1];
        const double sv = side(v), sw = side(w);
        const bool kv = kept(sv), kw = kept(sw);
        if (kv) raw.push_back(v);
        if (kv != kw && std::fabs(sv - sw) > 1e-30) raw.push_back(v + (w - v) * (sv / (sv - sw)));
    }
    return cleaned(raw);
}

Polygon clipToTriangle(Polygon piece, const Triangle& t) {
    for (std::size_t k = 0; k < 3 && !piece.empty(); ++k) piece = clipHalfPlane(piece, t[k], t[(k + 1) % 3], true);
    return piece;
}

// Ear clipping; triangles come out counter-clockwise. A corner that is not an ear remembers why (reflex, or
// the vertex inside it): while its neighbours and that vertex remain, the answer stands, so a rescan after
// each ear costs little.
bool triangulate(std::span<const Vec2> poly, std::vector<Triangle>& tris) {
    tris.clear();
    const std::size_t n = poly.size();
    if (n < 3) return false;
    const bool ccw = twiceArea(poly) > 0;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct Verdict {
        std::size_t prev = kNone, next = kNone;
        std::size_t blocker = kNone;  // kNone with matching neighbours: reflex
    };
    std::vector<Verdict> verdicts(n);
    std::vector<char> alive(n, 1);
    std::vector<std::size_t> ring(n);
    for (std::size_t i = 0; i < n; ++i) ring[i] = i;

    const auto emit = [&](std::size_t a, std::size_t b, std::size_t c) {
        if (ccw)
            tris.push_back({poly[a], poly[b], poly[c]});
        else
            tris.push_back({poly[c], poly[b], poly[a]});
    };
    const auto orient = [&](double v) { return ccw ? v : -v; };
    // Returns kNone for an ear, else the reason it is not one (the corner itself when reflex).
    const auto blockerOf = [&](std::size_t prev, std::size_t cur, std::size_t next) {
        const Vec2 a = poly[prev], b = poly[cur], c = poly[next];
        if (!(orient(cross(b - a, c - a)) > 1e-10)) return cur;
        for (const std::size_t q : ring) {
            if (q == prev || q == cur || q == next) continue;
            const Vec2 p = poly[q];
            if (squaredDistance(p, a) <= 1e-20 || squaredDistance(p, b) <= 1e-20 || squaredDistance(p, c) <= 1e-20)
                continue;
            if (orient(cross(b - a, p - a)) >= -1e-10 && orient(cross(c - b, p - b)) >= -1e-10 &&
                orient(cross(a - c, p - c)) >= -1e-10)
                return q;
        }
        return kNone;
    };

    while (ring.size() > 3) {
        const std::size_t m = ring.size();
        bool found = false;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t prev = ring[(k + m - 1) % m], cur = ring[k], next = ring[(k + 1) % m];
            Verdict& v = verdicts[cur];
            if (v.prev == prev && v.next == next && (v.blocker == cur || alive[v.blocker])) continue;
            const std::size_t blocker = blockerOf(prev, cur, next);
            if (blocker != kNone) {
                v = {prev, next, blocker};
                continue;
            }
            emit(prev, cur, next);
            alive[cur] = 0;
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(k));
            found = true;
            break;
        }
        if (!found) return false;
    }
    emit(ring[0], ring[1], ring[2]);
    return true;
}

bool fail(std::vector<Polygon>& out) {
    out.clear();
    return false;
}

}  // namespace

bool clipFilledCellToProgram(std::span<const Vec2> cell, const ClipProgram& program, std::vector<Polygon>& out,
                             std::uint64_t budget) {
    if (cell.size() < 3) return true;
    if (program.regions.empty()) {
        out.emplace_back(cell.begin(), cell.end());
        return true;
    }
    Aabb2 box;
    for (const Vec2 p : cell) box.expand(p);
    if (!clipProgramMayIntersectAabb(program, box)) return true;

    std::vector<Triangle> tris;
    if (!triangulate(cell, tris)) return false;
    std::vector<Polygon> pieces;
    pieces.reserve(tris.size());
    for (const Triangle& t : tris) pieces.emplace_back(t.begin(), t.end());

    std::vector<Polygon> next, list, split;
    for (const ClipProgramRegion& region : program.regions) {
        if (!triangulate(region.points, tris)) return fail(out);
        next.clear();
        for (const Polygon& piece : pieces) {
            if (!region.inverted) {
                for (const Triangle& t : tris) {
                    Polygon kept = clipToTriangle(piece, t);
                    if (kept.empty()) continue;
                    next.push_back(std::move(kept));
                    if (next.size() > budget) return fail(out);
                }
                continue;
            }
            // Outside every triangle: the right of an edge is outside; the left goes on to the next edge and,
            // after the third, lies inside the triangle.
            list.assign(1, piece);
            for (const Triangle& t : tris) {
                split.clear();
                for (const Polygon& poly : list) {
                    Polygon rest = poly;
                    for (std::size_t k = 0; k < 3 && !rest.empty(); ++k) {
                        Polygon outside = clipHalfPlane(rest, t[k], t[(k + 1) % 3], false);
                        if (!outside.empty()) {
                            split.push_back(std::move(outside));
                            if (split.size() > budget) return fail(out);
                        }
                        rest = clipHalfPlane(rest, t[k], t[(k + 1) % 3], true);
                    }
                }
                list.swap(split);
            }
            for (Polygon& poly : list) {
                next.push_back(std::move(poly));
                if (next.size() > budget) return fail(out);
            }
        }
        if (next.empty()) return fail(out);
        pieces.swap(next);
    }
    out = std::move(pieces);
    return true;
}

}  // namespace ov
