/*
 * Turns the group pairs of a hatch record into closed outlines and pattern lines. The outline
 * reader walks the pairs once, hands each path that starts at a 92 to the polyline or the edge
 * reader, and resumes where that reader stopped. Both readers flatten curves to points and pass
 * the result through the same loop check, so one bad path refuses the whole record. The pattern
 * reader works on the same pairs independently, and the last function carries its lines through a
 * projection's round trip, using a box that also covers the outlines.
 */
#include "import/dxf/hatch_readers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include "core/drawing/hatch_pattern_edit.h"
#include "core/geometry/manifold_projection.h"
#include "import/dxf/curve_readers.h"
#include "record_access.h"
#include "spline_sampling.h"

namespace ov {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;
// The widest angle one straight piece of an arc may span, as long as the caps given to `pieces`
// allow it.
constexpr double kPiece = 2.5 * kDegree;

using Pairs = std::vector<Pair>;

double squaredDistance(Vec2 a, Vec2 b) { return dot(a - b, a - b); }

// The first index at or after i whose code is one of `codes`, or n.
std::size_t findCode(const Pairs& p, std::size_t i, std::initializer_list<std::int32_t> codes) {
    for (; i < p.size(); ++i)
        if (std::find(codes.begin(), codes.end(), p[i].code) != codes.end()) return i;
    return p.size();
}

// Group lookups of one edge: the first pair with the code in [begin, end), else the text `absent`.
struct EdgeRange {
    const Pairs& pairs;
    std::size_t begin, end;

    std::string_view text(std::int32_t code, std::string_view absent) const {
        for (std::size_t i = begin; i < end; ++i)
            if (pairs[i].code == code) return pairs[i].value;
        return absent;
    }
    double number(std::int32_t code, std::string_view absent, double fallback) const {
        return toDouble(text(code, absent), fallback);
    }
    Vec2 point(std::int32_t x, std::int32_t y, double scale) const {
        return {number(x, "0", 0.0) * scale, number(y, "0", 0.0) * scale};
    }
};

// Start angle and signed sweep of an arc edge (radians), or nothing for numbers beyond any use.
std::optional<std::pair<double, double>> edgeSweep(const EdgeRange& e) {
    const double a0 = e.number(50, "0", 0.0);
    double sweep = (e.number(51, "0", 0.0) - a0) * kDegree;
    if (!std::isfinite(sweep) || !std::isfinite(a0 * kDegree)) return std::nullopt;
    const bool ccw = toInt(e.text(73, "1"), 1) != 0;
    // Reduced first, so that a sweep of any size takes at most one turn to bring into range.
    if (ccw) {
        if (sweep <= 0) sweep = std::fmod(sweep, kTwoPi);
        while (sweep <= 0) sweep += kTwoPi;
    } else {
        if (sweep >= 0) sweep = std::fmod(sweep, kTwoPi);
        while (sweep >= 0) sweep -= kTwoPi;
    }
    return std::pair{a0 * kDegree, sweep};
}

int pieces(double sweep, int lo, int hi) {
    // A sweep of 91 degrees gives 36.4, so 37 pieces; one of 10 degrees gives about 4 and is
    // raised to `lo`. The clamp is done in double, before the cast, so a huge count cannot
    // overflow the int.
    const double k = std::ceil(std::fabs(sweep) / kPiece);
    return static_cast<int>(std::clamp(k, static_cast<double>(lo), static_cast<double>(hi)));
}

// Appends the points of one edge in the order the edge is written; the caller turns them round
// where needed. False means an unknown type or unusable numbers, and refuses the path.
bool edgePoints(int type, const EdgeRange& e, double scale, std::vector<Vec2>& pts) {
    switch (type) {
        case 1:
            pts.push_back(e.point(10, 20, scale));
            pts.push_back(e.point(11, 21, scale));
            return true;
        case 2: {
            const Vec2 c = e.point(10, 20, scale);
            const double r = e.number(40, "0", 0.0) * scale;
            // Written as a negated test so that a NaN radius is refused too.
            if (!(r > 0)) return false;
            const auto arc = edgeSweep(e);
            if (!arc) return false;
            const int k = pieces(arc->second, 8, 512);
            // Runs to k inclusive, so both end points are present and can be matched with the
            // neighbouring edges.
            for (int i = 0; i <= k; ++i) {
                const double phi = arc->first + arc->second * i / k;
                pts.push_back({c.x + r * std::cos(phi), c.y + r * std::sin(phi)});
            }
            return true;
        }
        case 3: {
            const Vec2 c = e.point(10, 20, scale);
            // The major axis is a vector from the centre, not a point, so scaling it is all the
            // conversion it needs.
            const Vec2 major = e.point(11, 21, scale);
            const double q = e.number(40, "0", 1.0);
            if (!(std::hypot(major.x, major.y) > 1e-15) || !(q > 0)) return false;
            const auto arc = edgeSweep(e);
            if (!arc) return false;
            // The major axis turned a quarter counter-clockwise and shortened by the ratio: major
            // (10, 0) with ratio 0.5 gives minor (0, 5). The angles are therefore parameters of
            // the ellipse, not directions seen from its centre.
            const Vec2 minor{-major.y * q, major.x * q};
            const int k = pieces(arc->second, 12, 720);
            for (int i = 0; i <= k; ++i) {
                const double phi = arc->first + arc->second * i / k;
                pts.push_back(c + major * std::cos(phi) + minor * std::sin(phi));
            }
            return true;
        }
        case 4: {
            const int degree = toInt(e.text(94, "3"), 3);
            const int p = std::max(degree, 1);
            std::vector<double> xs, ys, knots, weights;
            // Collects every occurrence in file order. Coordinates are scaled; knots and weights
            // are not lengths and stay as they are.
            for (std::size_t i = e.begin; i < e.end; ++i) {
                const Pair& pair = e.pairs[i];
                switch (pair.code) {
                    case 10: xs.push_back(toDouble(pair.value, 0.0) * scale); break;
                    case 20: ys.push_back(toDouble(pair.value, 0.0) * scale); break;
                    case 40: knots.push_back(toDouble(pair.value, 0.0)); break;
                    case 42: weights.push_back(toDouble(pair.value, 1.0)); break;
                    default: break;
                }
            }
            // An x without its y, or the reverse, is dropped from the end, so the indexing below
            // stays within both lists.
            std::vector<Vec2> ctrl(std::min(xs.size(), ys.size()));
            for (std::size_t i = 0; i < ctrl.size(); ++i) ctrl[i] = {xs[i], ys[i]};
            // A spline of degree p needs at least p + 1 control points; a cubic with three is
            // refused here, before sampling.
            if (p > kMaxRecordSplineDegree || ctrl.size() < static_cast<std::size_t>(p) + 1) return false;
            return sampleRecordSpline(ctrl, std::move(weights), std::move(knots), p, pts);
        }
        default: return false;
    }
}

// Drops the closing duplicate and checks the loop; false when fewer than 3 points remain.
bool finishLoop(std::vector<Vec2>& loop) {
    if (loop.size() <= 1) return false;
    // The limit is on the squared distance, so points within 1e-9 count as equal. A square written
    // with five points, the last repeating the first, leaves four.
    if (squaredDistance(loop.front(), loop.back()) <= 1e-18) loop.pop_back();
    return loop.size() >= 3;
}

// A polyline path starting after its 92 at `i`; `next` is the pair that ended it.
bool polylinePath(const Pairs& p, std::size_t i, double scale, std::vector<std::vector<Vec2>>& loops,
                  std::size_t& next) {
    std::vector<Vec2> vertices;
    std::vector<double> bulges;
    bool closed = true;
    std::int64_t declared = 0;
    while (i < p.size()) {
        const Pair& pair = p[i];
        if (pair.code == 92) break;
        // A 10 counts as a vertex only with its 20 directly behind it. Each vertex also gets a
        // bulge of 0, which keeps both lists the same length; a following 42 overwrites it.
        if (pair.code == 10 && i + 1 < p.size() && p[i + 1].code == 20) {
            vertices.push_back({toDouble(pair.value, 0.0) * scale, toDouble(p[i + 1].value, 0.0) * scale});
            bulges.push_back(0.0);
            i += 2;
            continue;
        }
        if (pair.code == 42 && !bulges.empty()) bulges.back() = toDouble(pair.value, 0.0);
        if (pair.code == 73) closed = toInt(pair.value, 1) != 0;
        if (pair.code == 93) declared = std::max(0, toInt(pair.value, 0));
        // A 97 ends the path only once the declared vertices are in, so coordinates later in the
        // record are not taken for more vertices.
        if (pair.code == 97 && declared > 0 && static_cast<std::int64_t>(vertices.size()) >= declared) break;
        ++i;
    }
    // Set before the checks, which may still refuse the path.
    next = i;
    if (declared > 0 && static_cast<std::int64_t>(vertices.size()) != declared) return false;
    // Two bulged vertices bound a circle; the outline check below refuses two straight ones.
    if (vertices.size() < 2) return false;
    std::vector<Vec2> outline;
    outline.reserve(vertices.size() * 2);
    // A bulge belongs to the segment that leaves its vertex. The last one is therefore used only
    // by the closing segment, and an open path ignores it.
    for (std::size_t k = 0; k + 1 < vertices.size(); ++k)
        appendBulgeSegment(outline, vertices[k], vertices[k + 1], bulges[k]);
    if (closed) appendBulgeSegment(outline, vertices.back(), vertices.front(), bulges.back());
    if (!finishLoop(outline)) return false;
    loops.push_back(std::move(outline));
    return true;
}

// An edge path starting after its 92 at `i`.
bool edgePath(const Pairs& p, std::size_t i, double scale, std::vector<std::vector<Vec2>>& loops, std::size_t& next) {
    // Searching for 92 as well keeps the search inside this path: meeting the next path first
    // means this one has no edge count.
    const std::size_t countAt = findCode(p, i, {92, 93});
    if (countAt >= p.size() || p[countAt].code != 93) return false;
    const std::int32_t edges = toInt(p[countAt].value, 0);
    if (edges <= 0) return false;
    std::vector<Vec2> loop;
    std::vector<Vec2> pts;
    std::size_t at = countAt + 1;
    // An edge count larger than the edges present ends at the first missing 72 with false, so a
    // huge number costs no long loop.
    for (std::int32_t edge = 0; edge < edges; ++edge) {
        const std::size_t typeAt = findCode(p, at, {72, 92});
        if (typeAt >= p.size() || p[typeAt].code != 72) return false;
        // The edge reaches to the next edge or path, or to a 75 or 78. Those two follow the paths,
        // so stopping there keeps the coordinates behind them out of the last edge, where a spline
        // would take them as control points.
        const EdgeRange range{p, typeAt + 1, findCode(p, typeAt + 1, {72, 75, 78, 92})};
        pts.clear();
        if (!edgePoints(toInt(p[typeAt].value, 0), range, scale, pts)) return false;
        if (!loop.empty() && !pts.empty()) {
            const Vec2 last = loop.back();
            // Edges may be written against the direction of the loop. With the loop at (5, 0), an
            // edge from (5, 5) to (5, 0) has its far end nearer and is reversed. The 1e-10 leaves
            // near ties, such as a full circle, as written.
            if (pts.size() >= 2 && length(last - pts.front()) > length(last - pts.back()) + 1e-10)
                std::reverse(pts.begin(), pts.end());
            // The shared corner is already the loop's last point and would otherwise appear twice.
            if (squaredDistance(last, pts.front()) <= 1e-18) pts.erase(pts.begin());
        }
        loop.insert(loop.end(), pts.begin(), pts.end());
        at = range.end;
    }
    next = at;
    if (!finishLoop(loop)) return false;
    loops.push_back(std::move(loop));
    return true;
}

}  // namespace

// Loops are appended to what the caller passed. When a later path fails, those of the earlier
// paths stay in `loops`, so the result is usable only on true. A record without a 92 gives false.
bool parseHatchPolylineLoops(const EntityRecord& record, double scale, std::vector<std::vector<Vec2>>& loops) {
    const Pairs& p = record.pairs;
    const std::size_t before = loops.size();
    std::size_t i = 0;
    while (i < p.size()) {
        if (p[i].code != 92) {
            ++i;
            continue;
        }
        const std::int32_t flags = toInt(p[i].value, 0);
        std::size_t next = p.size();
        const bool ok =
            (flags & 2) != 0 ? polylinePath(p, i + 1, scale, loops, next) : edgePath(p, i + 1, scale, loops, next);
        if (!ok) return false;
        // Moves at least one pair on, so the walk ends whatever the reader reported.
        i = std::max(next, i + 1);
    }
    return loops.size() > before;
}

bool parseHatchPatternDefinition(const EntityRecord& record, double scale, std::string& patternName, bool& solid,
                                 std::vector<HatchPatternLineDef>& lines) {
    const std::string_view* name = firstValue(record, 2);
    patternName = name ? *name : "HATCH";
    solid = groupInt(record, 70, "0", 0) != 0;
    // A solid fill has no pattern lines; `lines` is left as the caller passed it.
    if (solid) return true;
    const Pairs& p = record.pairs;
    const std::size_t start = findCode(p, 0, {78});
    // Covers both a missing 78, where `start` is the number of pairs, and one with nothing behind
    // it.
    if (start + 1 >= p.size()) return false;
    struct Pending {
        HatchPatternLineDef line;
        int seen = 0;  // bits for 43, 44, 45, 46
        std::int64_t dashCount = -1;
    };
    std::vector<Pending> pending;
    for (std::size_t i = start + 1; i < p.size(); ++i) {
        const Pair& pair = p[i];
        // A 53 opens a new pattern line, and the groups up to the next 53 belong to it.
        if (pair.code == 53) {
            pending.push_back({});
            pending.back().line.angle = toDouble(pair.value, 0.0) * kDegree;
            continue;
        }
        if (pending.empty()) continue;
        Pending& l = pending.back();
        const double v = toDouble(pair.value, 0.0);
        switch (pair.code) {
            case 43: l.line.origin.x = v, l.seen |= 1; break;
            case 44: l.line.origin.y = v, l.seen |= 2; break;
            case 45: l.line.offset.x = v, l.seen |= 4; break;
            case 46: l.line.offset.y = v, l.seen |= 8; break;
            case 79: l.dashCount = std::max(0, toInt(pair.value, 0)); break;
            case 49: l.line.dashes.push_back(v); break;
            default: break;
        }
    }
    std::vector<HatchPatternLineDef> kept;
    for (Pending& l : pending) {
        // A line needs both coordinates of its origin and of its offset. With 43, 44 and 45 alone
        // `seen` is 7, and the line is dropped while the others are kept.
        if (l.seen != 15) continue;
        // A declared count of 2 with three dashes read keeps the first two. Without a 79 the count
        // stays -1 and all are kept.
        if (l.dashCount >= 0 && static_cast<std::uint64_t>(l.dashCount) < l.line.dashes.size())
            l.line.dashes.resize(static_cast<std::size_t>(l.dashCount));
        kept.push_back(std::move(l.line));
    }
    // The values were collected unscaled; `scale` is applied by this call.
    lines = normalizeHatchPatternDefinitions(kept, scale, 0.0);
    return !lines.empty();
}

// Sends the origin, the offset end and a point along each line through the projection and back,
// then derives the line again from the results. Lines come back unchanged when the box is not
// finite or the projection is not valid.
std::vector<HatchPatternLineDef> projectHatchPatternDefinitionsToTopology(std::span<const HatchPatternLineDef> lines,
                                                                          const std::vector<std::vector<Vec2>>& loops) {
    if (lines.empty()) return {};
    Aabb2 box;
    double unit = 1.0;
    for (const auto& loop : loops)
        for (const Vec2 p : loop) box.expand(p);
    for (const HatchPatternLineDef& l : lines) {
        box.expand(l.origin);
        box.expand(l.origin + l.offset);
        unit = std::max(unit, length(l.offset));
        for (const double d : l.dashes) unit = std::max(unit, std::fabs(d));
    }
    const std::vector<HatchPatternLineDef> copy(lines.begin(), lines.end());
    if (box.empty() || !std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) ||
        !std::isfinite(box.maxY))
        return copy;
    const double extent = std::max({box.maxX - box.minX, box.maxY - box.minY, 1.0});
    // For an extent of 100 and a unit of 5 this is 20. It is never below `unit`, so the direction
    // point, `d` away from an origin inside the box, also falls inside the enlarged one.
    const double margin = std::max(0.01 * extent, std::max(4.0 * unit, 1.0));
    const ManifoldProjection2D projection(
        Aabb2{box.minX - margin, box.minY - margin, box.maxX + margin, box.maxY + margin});
    if (!projection.valid) return copy;
    const auto round = [&](Vec2 p) { return projection.inverseProject(projection.forwardProject(p)); };
    const double d = std::max(unit, 1.0);
    std::vector<HatchPatternLineDef> out;
    out.reserve(lines.size());
    for (const HatchPatternLineDef& l : lines) {
        const Vec2 p0 = round(l.origin);
        const Vec2 p1 = round(l.origin + l.offset);
        const Vec2 p2 = round(l.origin + Vec2{std::cos(l.angle), std::sin(l.angle)} * d);
        const Vec2 v = p2 - p0;
        HatchPatternLineDef n;
        n.angle = dot(v, v) > 1e-24 ? std::atan2(v.y, v.x) : l.angle;
        n.origin = p0;
        n.offset = p1 - p0;
        // How much the round trip changed a length of `d` along the line. Dashes take the same
        // factor and, as it is never negative, keep their sign.
        const double stretch = length(v) / d;
        n.dashes.reserve(l.dashes.size());
        for (const double dash : l.dashes) n.dashes.push_back(dash * stretch);
        out.push_back(std::move(n));
    }
    return out;
}

}  // namespace ov
