/*
 * Validates and normalizes clip polygons, then tests points, boxes and segments against stacks of
 * them. A raw polygon first becomes a region with a state, bounds, shape class and hash key, and
 * only state 1 clips. Such regions, each with its map to world space, form a stack that can be
 * queried directly by taking the point into each local space. It can also be compiled once into a
 * program whose polygons are already in world space. A point must be kept by each participating
 * level, so no clipping at all is the neutral answer.
 */
#include "core/geometry/clip_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/geometry/moments.h"

namespace ov {

namespace {

constexpr std::size_t kMinVertices = 3;
constexpr std::size_t kMaxVertices = 4096;
constexpr double kMaxCoordinate = 1e15;
constexpr std::uint64_t kHashStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;
constexpr double kDoubleEpsilon = 2.220446049250313e-16;

// Takes the low byte first by shifting, so the hash does not depend on the machine's byte order.
void fold(std::uint64_t& h, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        h ^= (value >> (8 * i)) & 0xFFu;
        h *= kHashPrime;
    }
}

// Hashes the bit pattern, so 0.0 and -0.0 give different hashes although they compare equal.
void fold(std::uint64_t& h, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    fold(h, bits);
}

double squaredLength(Vec2 v) { return dot(v, v); }

// Inside by the even-odd rule, or on the boundary; fewer than three vertices hold every point.
bool inclusiveInside(std::span<const Vec2> polygon, Vec2 p) {
    if (polygon.size() < 3) return true;
    bool inside = false;
    Vec2 prev = polygon.back();
    for (const Vec2 cur : polygon) {
        const Vec2 d = cur - prev;
        const double len = squaredLength(d);
        // An edge this short is treated as a point, which also keeps the projection below from
        // dividing by almost nothing.
        if (len <= 1e-24) {
            if (squaredLength(p - prev) <= 1e-20) return true;
        } else {
            const double t = std::clamp(dot(p - prev, d) / len, 0.0, 1.0);
            // The tolerance is a distance of 1e-10 for edges up to length 1 and grows with longer
            // ones: an edge of length 100 has len 10000, which allows 1e-8.
            if (squaredLength(p - (prev + t * d)) <= std::max(len, 1.0) * 1e-20) return true;
        }
        // The strict comparison on both ends counts a vertex level with p only once: for p.y = 1,
        // an edge from y 0 to 1 does not count, but the next one from 1 to 2 does.
        if ((p.y < prev.y) != (p.y < cur.y) && std::fabs(cur.y - prev.y) > kDoubleEpsilon) {
            const double x = (cur.x - prev.x) * (p.y - prev.y) / (cur.y - prev.y) + prev.x;
            if (p.x < x) inside = !inside;
        }
        prev = cur;
    }
    return inside;
}

bool holds(const Aabb2& box, Vec2 p) {
    return p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY;
}

// One polygon level: the box answers most points; a region without usable bounds runs the test.
bool polygonKeeps(std::span<const Vec2> polygon, const Aabb2& bounds, bool inverted, Vec2 p) {
    if (!bounds.empty() && !holds(bounds, p)) return inverted;
    return inclusiveInside(polygon, p) != inverted;
}

bool participates(const ClipRegion* region) {
    return region != nullptr && region->state == 1 && region->points.size() > 2;
}

double determinant(const AffineFunction2D& f) { return f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y; }

// A level whose map collapses the plane clips nothing, in the stack test and in compiled programs.
bool usableMap(const AffineFunction2D& f) {
    const double det = determinant(f);
    return std::isfinite(det) && std::fabs(det) > 1e-18;
}

// Inverts the map by Cramer's rule and divides by the determinant, so callers check usableMap
// first. With origin (1,1), xAxis (2,0) and yAxis (0,4), the world point (5,9) gives det 8 and d
// (4,8), hence local (2,2).
Vec2 toLocal(const AffineFunction2D& f, Vec2 w) {
    const double det = determinant(f);
    const Vec2 d = w - f.origin;
    return {(f.yAxis.y * d.x - f.yAxis.x * d.y) / det, (f.xAxis.x * d.y - f.xAxis.y * d.x) / det};
}

// Returns 0 for four right-angled corners, 1 when all turns go the same way, and 2 for mixed,
// non-finite or entirely flat turns. Near-zero turns are skipped, so an extra vertex along a
// straight side does not alter the sign test.
int classifyShape(const std::vector<Vec2>& v) {
    const std::size_t n = v.size();
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = cross(v[(i + 1) % n] - v[i], v[(i + 2) % n] - v[(i + 1) % n]);
        if (!std::isfinite(c)) return 2;
        if (std::fabs(c) <= 1e-12) continue;
        const int s = c > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return 2;
    }
    if (sign == 0) return 2;
    if (n != 4) return 1;
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 e1 = v[(i + 1) % 4] - v[i];
        const Vec2 e2 = v[(i + 2) % 4] - v[(i + 1) % 4];
        const double l1 = squaredLength(e1), l2 = squaredLength(e2);
        if (!(l1 > 1e-12 && l2 > 1e-12)) return 1;
        const double d = dot(e1, e2);
        const double product = l1 * l2;
        // Both forms ask whether the cosine of the corner is at most 1e-9; the second takes the
        // roots separately for when the product of the squared lengths overflows.
        const bool right =
            std::isfinite(product) ? d * d <= 1e-18 * product : std::fabs(d) <= 1e-9 * std::sqrt(l1) * std::sqrt(l2);
        if (!right) return 1;
    }
    return 0;
}

}  // namespace

ClipRegion normalizeClipRegion(bool enabled, bool inverted, std::span<const Vec2> polygon, std::uint32_t revision) {
    ClipRegion r;
    r.inverted = inverted;
    r.revision = revision == 0 ? 1 : revision;
    const bool countOk = polygon.size() >= kMinVertices && polygon.size() <= kMaxVertices;
    if (!countOk) {
        r.state = enabled ? 2 : 0;
        return r;
    }
    const auto reject = [&r] {
        r.state = 2;
        r.points.clear();
        return r;
    };
    for (const Vec2 p : polygon)
        if (!isFinite(p) || std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate) return reject();
    r.points.reserve(polygon.size());
    // Compares with the last vertex kept, not the last one read, so a run of tiny steps cannot
    // slip through as a chain of near duplicates.
    for (const Vec2 p : polygon)
        if (r.points.empty() || squaredLength(p - r.points.back()) > 1e-24) r.points.push_back(p);
    // The outline closes implicitly from last to first, so a repeated closing vertex is dropped.
    // The count is checked again afterwards: A, A, B, A shrinks to A, B and is rejected.
    if (r.points.size() >= 2 && squaredLength(r.points.back() - r.points.front()) <= 1e-24) r.points.pop_back();
    if (r.points.size() < 3) return reject();
    const double twiceArea = math::signedTwiceAreaFast(r.points);
    if (!std::isfinite(twiceArea) || std::fabs(twiceArea) <= 1e-12) return reject();
    // Gives the stored outline a positive signed area whichever way it was drawn. The key still
    // depends on which vertex comes first.
    if (twiceArea < 0) std::reverse(r.points.begin(), r.points.end());
    for (const Vec2 p : r.points) r.bounds.expand(p);
    r.shape = static_cast<std::uint8_t>(classifyShape(r.points));
    std::uint64_t h = kHashStart;
    fold(h, std::uint64_t{inverted ? 1u : 0u});
    fold(h, static_cast<std::uint64_t>(r.points.size()));
    for (const Vec2 p : r.points) {
        fold(h, p.x);
        fold(h, p.y);
    }
    // A region that reaches this point never carries key 0. The key covers the inversion flag and
    // the vertices, but neither the revision nor whether the region is enabled.
    r.key = h == 0 ? 1 : h;
    r.state = enabled ? 1 : 0;
    return r;
}

bool clipRegionKeepsLocalPoint(const ClipRegion& region, Vec2 p) {
    if (!participates(&region)) return true;
    return polygonKeeps(region.points, region.bounds, region.inverted, p);
}

bool clipStackKeepsWorldPoint(std::span<const ClipStackEntry> stack, Vec2 p) {
    for (const ClipStackEntry& e : stack) {
        if (!participates(e.region) || !usableMap(e.localToWorld)) continue;
        if (!clipRegionKeepsLocalPoint(*e.region, toLocal(e.localToWorld, p))) return false;
    }
    return true;
}

// Levels are folded in stack order, so reordering them changes the hash. A participating level
// counts even if its map is unusable and compilation leaves it out.
std::uint64_t clipStackHash(std::span<const ClipStackEntry> stack) {
    std::uint64_t h = kHashStart;
    for (const ClipStackEntry& e : stack) {
        if (!participates(e.region)) continue;
        const AffineFunction2D& f = e.localToWorld;
        fold(h, e.region->key);
        fold(h, e.owner);
        for (const double v : {f.origin.x, f.origin.y, f.xAxis.x, f.xAxis.y, f.yAxis.x, f.yAxis.y}) fold(h, v);
    }
    return h;
}

ClipProgram compileClipProgram(std::span<const ClipStackEntry> stack, std::uint64_t budget) {
    ClipProgram program;
    program.key = clipStackHash(stack);
    const auto compiled = [](const ClipStackEntry& e) { return participates(e.region) && usableMap(e.localToWorld); };
    const auto count = static_cast<std::uint64_t>(std::count_if(stack.begin(), stack.end(), compiled));
    // Over budget, no level is compiled at all; the program is marked incomplete and the queries
    // below then treat it as clipping nothing.
    if (count > budget) {
        program.complete = false;
        return program;
    }
    program.regions.reserve(static_cast<std::size_t>(count));
    for (const ClipStackEntry& e : stack) {
        if (!compiled(e)) continue;
        const AffineFunction2D& f = e.localToWorld;
        ClipProgramRegion region;
        region.inverted = e.region->inverted;
        region.regionKey = e.region->key;
        region.owner = e.owner;
        region.points.reserve(e.region->points.size());
        for (const Vec2 p : e.region->points) {
            // Maps to world space here so later queries need no inverse. A mirroring map may
            // reverse the winding, which the even-odd test does not mind.
            const Vec2 w{(p.x * f.xAxis.x + f.origin.x) + p.y * f.yAxis.x,
                         (p.x * f.xAxis.y + f.origin.y) + p.y * f.yAxis.y};
            region.points.push_back(w);
            region.bounds.expand(w);
        }
        program.regions.push_back(std::move(region));
    }
    return program;
}

ClipProgram compileExactClipProgram(std::span<const ClipStackEntry> stack) {
    return compileClipProgram(stack, std::numeric_limits<std::uint64_t>::max());
}

bool clipProgramKeepsWorldPoint(const ClipProgram& program, Vec2 p) {
    if (!program.complete) return true;
    for (const ClipProgramRegion& r : program.regions)
        if (!polygonKeeps(r.points, r.bounds, r.inverted, p)) return false;
    return true;
}

// A conservative test: false is certain, true only means possible. Inverted regions cannot rule a
// box out here, because they keep what lies outside their bounds.
bool clipProgramMayIntersectAabb(const ClipProgram& program, const Aabb2& box) {
    if (!program.complete || program.regions.empty() || box.empty()) return true;
    for (const ClipProgramRegion& r : program.regions)
        if (!r.inverted && !r.bounds.empty() && !r.bounds.intersects(box)) return false;
    return true;
}

// Cuts the segment at its edge crossings and keeps the pieces whose midpoints pass. For a square
// from 0 to 10 and a segment from (-5,5) to (15,5), the cuts are 0, 0.25, 0.75 and 1; only the
// midpoint at 0.5 is inside, leaving (0,5) to (10,5).
void clipSegmentToProgram(const ClipProgram& program, Vec2 a, Vec2 b, std::vector<ClippedSegment>& out) {
    out.clear();
    if (!program.complete || program.regions.empty()) {
        out.push_back({a, b});
        return;
    }
    const Vec2 d = b - a;
    if (squaredLength(d) <= 1e-24) {
        if (clipProgramKeepsWorldPoint(program, a)) out.push_back({a, b});
        return;
    }
    std::vector<double> params{0.0, 1.0};
    for (const ClipProgramRegion& r : program.regions) {
        const std::size_t n = r.points.size();
        if (n <= 2) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 v = r.points[i];
            const Vec2 e = r.points[(i + 1) % n] - v;
            const double denom = cross(d, e);
            // Skips edges parallel to the segment; the negated comparison also skips a NaN
            // denominator.
            if (!(std::fabs(denom) > 1e-12)) continue;
            const double s = cross(v - a, e) / denom;
            const double u = cross(v - a, d) / denom;
            // The slack at both ends keeps a hit on a shared corner from being missed by both
            // edges. The resulting double cut is merged after sorting.
            if (s >= -1e-12 && s <= 1 + 1e-12 && u >= -1e-12 && u <= 1 + 1e-12)
                params.push_back(std::clamp(s, 0.0, 1.0));
        }
    }
    std::sort(params.begin(), params.end());
    std::size_t kept = 1;
    for (std::size_t i = 1; i < params.size(); ++i)
        if (params[i] - params[kept - 1] > 1e-11) params[kept++] = params[i];
    params.resize(kept);
    for (std::size_t i = 0; i + 1 < params.size(); ++i) {
        const double s0 = params[i], s1 = params[i + 1];
        if (!(s1 - s0 > 1e-12)) continue;
        if (!clipProgramKeepsWorldPoint(program, a + (0.5 * (s0 + s1)) * d)) continue;
        const Vec2 start = a + s0 * d, end = a + s1 * d;
        // Rejoins neighbouring kept pieces, so a cut that did not change the answer leaves no
        // split in the output.
        if (!out.empty() && squaredLength(start - out.back().end) <= 1e-20)
            out.back().end = end;
        else
            out.push_back({start, end});
    }
}

namespace {

// Narrows t0..t1 to the part of p..q inside the box's slabs (Liang-Barsky); false when the segment runs
// parallel to a slab and outside it.
bool narrowToBox(Vec2 p, Vec2 q, const Aabb2& box, double& t0, double& t1) {
    // t0 and t1 must hold the starting range on entry. A true result does not yet mean overlap,
    // since t0 may have passed t1; callers compare them.
    const double d[2] = {q.x - p.x, q.y - p.y}, start[2] = {p.x, p.y};
    const double lo[2] = {box.minX, box.minY}, hi[2] = {box.maxX, box.maxY};
    for (int k = 0; k < 2; ++k)
        for (const auto& [num, den] : {std::pair{start[k] - lo[k], -d[k]}, std::pair{hi[k] - start[k], d[k]}}) {
            if (den == 0) {
                if (num < 0) return false;
                continue;
            }
            const double t = num / den;
            // A negative den means the segment is entering the slab, a positive one leaving it.
            // From x = -5 to 15 against 0 to 10, -5 / -20 raises t0 to 0.25 and 15 / 20 lowers t1
            // to 0.75.
            if (den < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    return true;
}

}  // namespace

// Needs a stretch of positive length, so touching the box at a single point is false here but true
// in segmentMeetsBox.
bool clipSegmentToBox(Vec2 p, Vec2 q, const Aabb2& box, double& t0, double& t1) {
    return narrowToBox(p, q, box, t0, t1) && t0 < t1;
}

bool segmentMeetsBox(Vec2 p, Vec2 q, const Aabb2& box) {
    double t0 = 0.0, t1 = 1.0;
    return narrowToBox(p, q, box, t0, t1) && t0 <= t1;
}

}  // namespace ov
