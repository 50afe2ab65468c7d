/*
 * Trims lines and polylines at a cutter and extends them to a boundary. The public functions check
 * the ids and the pick, then choose a routine by the kinds of both entities; a two-vertex open
 * polyline used as cutter or boundary is handled as an arc piece and works on line targets only.
 * The routines find crossings as parameters, with 0 at the start and 1 at the end of a segment,
 * and use the pick to decide which side goes or which end grows. The result is added as a new
 * entity and the target erased afterwards, so a refusal leaves the target in place, and a
 * successful edit changes its id.
 */
#include "ops_trim_extend.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

// A cut must lie strictly between these two, so that neither side of it is left without length.
constexpr double kInsideLow = 1e-9;
constexpr double kInsideHigh = 0.999999999;
// These two serve both ways: a point up to 1e-9 outside an edge still counts as on it, and an
// extension must reach further out than that to count as one.
constexpr double kBeyondStart = -1e-9;
constexpr double kBeyondEnd = 1.000000001;
// Least distance between two positions on a polyline, in segments, for them to count as different.
constexpr double kParamGap = 1e-7;
// A full turn less 1e-9; hits this close to the arc's start after a whole circle are not treated
// as lying beyond its end.
constexpr double kTwoPiLessTol = 6.283185306179586;

// The direction d runs from the start to the end and is not normalised, so the parameter 1 is the
// far end.
struct Edge {
    Vec2 a;
    Vec2 d;
};

// Compares the squared length, so the limit is a length of 1e-9; a NaN fails as well.
bool usable(Vec2 d) { return dot(d, d) > 1e-18; }

// Where the carrier a + t * da meets the carrier of the edge; empty when the two are parallel.
std::optional<double> carrierCrossing(Vec2 a, Vec2 da, const Edge& edge) {
    // Taking the cross product with the edge's direction removes the edge's own parameter and
    // leaves t. For a = (0,0), da = (10,0) and an edge from (4,-1) with direction (0,2), t is 8 /
    // 20 = 0.4.
    const double denom = cross(da, edge.d);
    if (!(std::fabs(denom) >= 1e-12)) return std::nullopt;
    return cross(edge.a - a, edge.d) / denom;
}

// Tests the position along the edge and the distance from it. The cross product is the distance
// times the edge length, so an edge of length 10 allows 100 * 1e-8 / 10 = 1e-7 sideways. The edge
// must have passed usable, since its squared length is the divisor.
bool onEdge(Vec2 p, const Edge& edge) {
    const double d2 = dot(edge.d, edge.d);
    const double u = dot(p - edge.a, edge.d) / d2;
    return u >= kBeyondStart && u <= kBeyondEnd && std::fabs(cross(edge.d, p - edge.a)) <= std::fmax(d2, 1.0) * 1e-8;
}

// An open two-vertex polyline: the edge then counts as an arc piece.
std::optional<PathRec> arcPiece(const GeometryStore& store, std::uint64_t id) {
    if (store.typeOf(id) != EntityType::Polyline) return std::nullopt;
    auto p = store.path(id);
    if (!p || p->closed || p->vertices.size() != 2) return std::nullopt;
    return p;
}

// The bulge polyline the trim and extend operations edit: polyline kind with at least two vertices.
std::optional<PathRec> bulgePolyline(const GeometryStore& store, std::uint64_t id) {
    if (store.typeOf(id) != EntityType::Polyline) return std::nullopt;
    auto p = store.path(id);
    if (!p || p->vertices.size() < 2) return std::nullopt;
    return p;
}

// A kept or extended vertex list the store will take: finite numbers, no two consecutive points (nor the
// two ends) within 1e-9.
bool acceptableOpenPiece(const std::vector<PolylineVertex>& v, bool endsMustDiffer) {
    if (v.size() < 2) return false;
    for (const PolylineVertex& x : v)
        if (!isFinite(x.point) || !std::isfinite(x.bulge) || !std::isfinite(x.startWidth) || !std::isfinite(x.endWidth))
            return false;
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        if (!(length(v[i + 1].point - v[i].point) > 1e-9)) return false;
    // The ends are compared for pieces cut from a closed polyline; an open source may itself start
    // and end at the same point.
    return !endsMustDiffer || length(v.back().point - v.front().point) > 1e-9;
}

// Adds before erasing: when the store answers 0 the target is still there.
bool replaceWithLine(GeometryStore& store, std::uint64_t target, Vec2 a, Vec2 b, const EntityStyle& style) {
    if (store.addLine(a, b, style) == 0) return false;
    store.erase(target);
    return true;
}

bool replaceWithPolyline(GeometryStore& store, std::uint64_t target, const std::vector<PolylineVertex>& v,
                         const EntityStyle& style) {
    if (store.addPolyline(v, false, style) == 0) return false;
    store.erase(target);
    return true;
}

// A closed polyline has one more segment, from the last vertex back to vertex 0, which the modulo
// in segmentEnd provides. The open case subtracts one and so needs a vertex; bulgePolyline has
// made sure of two.
std::size_t segmentCount(const PathRec& p) { return p.closed ? p.vertices.size() : p.vertices.size() - 1; }
Vec2 segmentEnd(const PathRec& p, std::size_t k) { return p.vertices[(k + 1) % p.vertices.size()].point; }

// The pick's position k + t on the polyline: the nearest segment point. Fails for a zero-length segment
// and when two far-apart positions are equally near (on a closed polyline the parameters n and 0 are one
// position).
std::optional<double> pickPosition(const PathRec& p, Vec2 pick) {
    const std::size_t n = segmentCount(p);
    const double period = static_cast<double>(p.vertices.size());
    double best = std::numeric_limits<double>::infinity(), bestParam = 0.0;
    bool ambiguous = false;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 next = segmentEnd(p, k);
        const std::optional<double> f = segmentPickFraction(p.vertices[k], next, pick);
        if (!f) return std::nullopt;
        const Vec2 q = segmentPointAt(p.vertices[k], next, *f);
        const double d2 = dot(q - pick, q - pick);
        const double param = static_cast<double>(k) + *f;
        // Two distances within rounding of each other are a tie. At a shared vertex the end of one
        // segment and the start of the next have the same parameter, so the gap is 0 and nothing
        // is ambiguous.
        if (std::isfinite(best) && std::fabs(d2 - best) <= std::fmax(best, 1.0) * 1e-12) {
            double gap = std::fabs(param - bestParam);
            // Measures the gap the short way round. On a closed polyline of four vertices the
            // parameters 0 and 4 give fmin(4, 4 - 4) = 0.
            if (p.closed) gap = std::fmin(gap, period - gap);
            if (gap > 1e-6) ambiguous = true;
            if (d2 < best) {
                best = d2;
                bestParam = param;
            }
        } else if (d2 < best) {
            best = d2;
            bestParam = param;
            // A clearly nearer position makes an earlier tie irrelevant.
            ambiguous = false;
        }
    }
    if (ambiguous || !std::isfinite(best)) return std::nullopt;
    return bestParam;
}

// A crossing at 2.25 lies a quarter of the way along segment 2. The sum orders crossings along the
// path; segment and fraction are kept apart so that a cut need not recover them from it.
struct PathCrossing {
    double param = 0.0;  // segment + fraction
    std::size_t segment = 0;
    double fraction = 0.0;
    Vec2 point;
};

// Every crossing of the cutter with the inside of the polyline's segments; empty optional when the trim
// must be refused (zero-length segment, tangent cutter).
std::optional<std::vector<PathCrossing>> cutterCrossings(const PathRec& p, const LineRec& cutter) {
    const Edge edge{cutter.a, cutter.b - cutter.a};
    std::vector<PathCrossing> out;
    for (std::size_t k = 0; k < segmentCount(p); ++k) {
        const PolylineVertex& v = p.vertices[k];
        const Vec2 next = segmentEnd(p, k);
        const Vec2 d = next - v.point;
        if (!usable(d)) return std::nullopt;
        if (isStraight(v.bulge)) {
            const std::optional<double> t = carrierCrossing(v.point, d, edge);
            // A parallel segment or a crossing outside the segment is skipped, not refused.
            // Crossings at a vertex drop out here, which is why trimPolyline turns away a vertex
            // on the cutter beforehand.
            if (!t || !(*t > kInsideLow && *t < kInsideHigh)) continue;
            const Vec2 q = v.point + d * *t;
            if (onEdge(q, edge)) out.push_back({static_cast<double>(k) + *t, k, *t, q});
            continue;
        }
        const SegmentArc arc = segmentArc(v.point, next, v.bulge);
        const double sweep = std::fabs(arc.sweep);
        for (const ArcBoundaryHit& hit : arcBoundaryHits(v, next, cutter)) {
            // The hit's angle over the size of the sweep is the fraction of the segment; hits on
            // the rest of the circle come out above 1 and are dropped.
            const double f = hit.angle / sweep;
            if (!(f > kInsideLow && f < kInsideHigh)) continue;
            // A cutter that only touches the circle (its direction perpendicular to the radius) gives no
            // clean cut.
            if (std::fabs(dot(hit.point - arc.centre, edge.d)) <= length(edge.d) * arc.radius * 1e-9)
                return std::nullopt;
            out.push_back({static_cast<double>(k) + f, k, f, hit.point});
        }
    }
    return out;
}

std::optional<std::vector<PolylineVertex>> keptOpenPiece(const PathRec& p, const PathCrossing& c, double pick) {
    const std::vector<PolylineVertex>& v = p.vertices;
    const PolylineVertex& seg = v[c.segment];
    std::vector<PolylineVertex> kept;
    // The pick marks the side to remove. With four vertices and a crossing at 1.5, a pick at 2.3
    // keeps v0, v1 and the crossing, and a pick at 0.2 keeps the crossing, v2 and v3. The cut
    // segment's bulge and width are recomputed for the part that stays.
    if (c.param < pick) {
        kept.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(c.segment) + 1);
        kept.back().bulge = pieceBulge(seg.bulge, c.fraction);
        kept.back().endWidth = widthAt(seg, c.fraction);
        kept.push_back({c.point, 0.0, 0.0, 0.0});
    } else {
        kept.push_back({c.point, pieceBulge(seg.bulge, 1.0 - c.fraction), widthAt(seg, c.fraction), seg.endWidth});
        kept.insert(kept.end(), v.begin() + static_cast<std::ptrdiff_t>(c.segment) + 1, v.end());
    }
    if (!acceptableOpenPiece(kept, false)) return std::nullopt;
    return kept;
}

// The open piece of a closed polyline that runs forward from crossing s to crossing e (across vertex 0
// when e lies before s).
std::optional<std::vector<PolylineVertex>> keptClosedPiece(const PathRec& p, const PathCrossing& s,
                                                           const PathCrossing& e) {
    const std::vector<PolylineVertex>& v = p.vertices;
    const std::size_t n = v.size();
    // Indices past vertex 0 continue beyond n, so the piece can be walked as one rising range.
    // With n = 4, a start at 3.5 and an end at 1.25, last is 5, the span is 1.75 and the kept
    // points are the start, v0, v1 and the end.
    const std::size_t last = e.param < s.param ? e.segment + n : e.segment;
    const double span = (e.param < s.param ? e.param + static_cast<double>(n) : e.param) - s.param;
    if (span <= kParamGap || span >= static_cast<double>(n) - kParamGap) return std::nullopt;
    std::vector<PolylineVertex> kept;
    const PolylineVertex& first = v[s.segment];
    // When both crossings lie in one segment and e follows s, the piece is part of that segment
    // alone. When e comes before s there, last differs by n and the walk goes right round.
    const double firstEnd = last == s.segment ? e.fraction : 1.0;
    kept.push_back({s.point, pieceBulge(first.bulge, firstEnd - s.fraction), widthAt(first, s.fraction),
                    widthAt(first, firstEnd)});
    if (last != s.segment) {
        for (std::size_t j = s.segment + 1; j < last; ++j) kept.push_back(v[j % n]);
        const PolylineVertex& tail = v[last % n];
        kept.push_back({tail.point, pieceBulge(tail.bulge, e.fraction), tail.startWidth, widthAt(tail, e.fraction)});
    }
    kept.push_back({e.point, 0.0, 0.0, 0.0});
    if (!acceptableOpenPiece(kept, true)) return std::nullopt;
    return kept;
}

bool trimPolyline(GeometryStore& store, std::uint64_t target, const PathRec& p, const LineRec& cutter, Vec2 pick) {
    const Edge edge{cutter.a, cutter.b - cutter.a};
    for (const PolylineVertex& v : p.vertices) {
        if (p.closed && (!isFinite(v.point) || !std::isfinite(v.bulge) || !std::isfinite(v.startWidth) ||
                         !std::isfinite(v.endWidth)))
            return false;
        // Refused because a cut through a vertex has no clear owner among the two segments that
        // meet there.
        if (onEdge(v.point, edge)) return false;
    }
    const auto crossings = cutterCrossings(p, cutter);
    if (!crossings) return false;
    const std::optional<double> at = pickPosition(p, pick);
    if (!at) return false;
    std::optional<std::vector<PolylineVertex>> kept;
    if (!p.closed) {
        // With several crossings it would not be clear how far the removal from the pick should
        // reach.
        if (crossings->size() != 1) return false;
        const PathCrossing& c = crossings->front();
        // A pick on the crossing itself does not choose a side.
        if (std::fabs(*at - c.param) <= kParamGap) return false;
        kept = keptOpenPiece(p, c, *at);
    } else {
        std::vector<PathCrossing> cs = *crossings;
        if (cs.size() < 2) return false;
        std::sort(cs.begin(), cs.end(), [](const PathCrossing& a, const PathCrossing& b) { return a.param < b.param; });
        const double period = static_cast<double>(p.vertices.size());
        for (std::size_t i = 0; i + 1 < cs.size(); ++i)
            if (!(cs[i + 1].param - cs[i].param > kParamGap)) return false;
        // The last and first crossing are neighbours too, across vertex 0.
        if (!(cs.front().param + period - cs.back().param > kParamGap)) return false;
        for (const PathCrossing& c : cs) {
            const double gap = std::fabs(*at - c.param);
            if (!(std::fmin(gap, period - gap) > kParamGap)) return false;
        }
        // The removed span lies between the crossings just below and just above the pick.
        const auto above = std::find_if(cs.begin(), cs.end(), [&](const PathCrossing& c) { return c.param > *at; });
        // The kept piece starts at the crossing above the pick and runs forward to the one below,
        // the long way round from the pick. With crossings at 0.5 and 2.5 on four vertices, a pick
        // at 1.2 keeps 2.5 through v3 and v0 to 0.5. A pick at 3.1 has no crossing above it, so
        // the start wraps to 0.5 and the end is 2.5.
        const PathCrossing& start = above == cs.end() ? cs.front() : *above;
        const PathCrossing& end = above == cs.begin() ? cs.back() : *(above - 1);
        kept = keptClosedPiece(p, start, end);
    }
    return kept && replaceWithPolyline(store, target, *kept, p.style);
}

// The end of the target that the pick chooses: the start only on a strict win.
bool pickNearerStart(Vec2 start, Vec2 end, Vec2 pick) { return length(pick - start) < length(pick - end); }

bool extendLineToArc(GeometryStore& store, std::uint64_t target, const LineRec& line, const PathRec& arc, Vec2 pick) {
    const std::optional<LineArcCrossing> c = uniqueLineNativeArcCrossing(line, arc);
    if (!c) return false;
    if (pickNearerStart(line.a, line.b, pick)) {
        // The crossing must lie beyond the chosen end. If it lies past the other end or within the
        // line, nothing is changed.
        return c->lineParam < kBeyondStart && replaceWithLine(store, target, c->point, line.b, line.style);
    }
    return c->lineParam > kBeyondEnd && replaceWithLine(store, target, line.a, c->point, line.style);
}

bool extendLine(GeometryStore& store, std::uint64_t target, const LineRec& line, const Edge& boundary, Vec2 pick) {
    const Vec2 d = line.b - line.a;
    if (!usable(d)) return false;
    const std::optional<double> h = carrierCrossing(line.a, d, boundary);
    if (!h) return false;
    const Vec2 p = line.a + d * *h;
    // The crossing was found on the endless carrier, so it must still be shown to lie on the
    // boundary itself.
    if (!onEdge(p, boundary)) return false;
    if (pickNearerStart(line.a, line.b, pick))
        return *h < kBeyondStart && replaceWithLine(store, target, p, line.b, line.style);
    // For a line from (0,0) to (4,0) and a boundary crossing at x = 6, h is 1.5: a pick near the
    // end lengthens the line to (6,0), while a pick near the start is refused.
    return *h > kBeyondEnd && replaceWithLine(store, target, line.a, p, line.style);
}

// The new end point of the polyline's chosen end segment, and the bulge of the added segment.
struct Extension {
    Vec2 point;
    double bulge = 0.0;
};

std::optional<Extension> straightExtension(Vec2 p0, Vec2 p1, bool atStart, const Edge& boundary) {
    const Vec2 d = p1 - p0;
    if (!usable(d)) return std::nullopt;
    const std::optional<double> t = carrierCrossing(p0, d, boundary);
    if (!t) return std::nullopt;
    const Vec2 q = p0 + d * *t;
    if (!onEdge(q, boundary)) return std::nullopt;
    if (atStart ? !(*t < kBeyondStart) : !(*t > kBeyondEnd)) return std::nullopt;
    return Extension{q, 0.0};
}

std::optional<Extension> arcExtension(const PolylineVertex& v, Vec2 next, bool atStart, const LineRec& boundary) {
    // The bulge is the tangent of a quarter of the sweep, signed by its direction.
    const double sweep = 4.0 * std::atan(v.bulge);
    const double size = std::fabs(sweep);
    if (!(size > 1e-9 && size < kTwoPiLessTol)) return std::nullopt;
    std::optional<double> outside;
    Vec2 point;
    int count = 0;
    for (const ArcBoundaryHit& hit : arcBoundaryHits(v, next, boundary)) {
        // Looks for boundary hits on the same circle past the arc's end and short of its start.
        if (hit.angle > size + 1e-9 && hit.angle < kTwoPiLessTol) {
            ++count;
            outside = hit.angle;
            point = hit.point;
        }
    }
    // Two hits outside the arc leave the choice open, so exactly one is required.
    if (count != 1) return std::nullopt;
    // Hit angles run from the arc's start in its own direction. For a half circle with a hit at
    // 5/4 pi, growing the end adds 1/4 pi, and growing the start covers the remaining 3/4 pi back
    // to the start.
    const double added = atStart ? kTwoPi - *outside : *outside - size;
    if (!(added > 1e-9 && added < kTwoPi - size - 1e-9)) return std::nullopt;
    // The added arc keeps the direction of the old one. Near a full turn the tangent grows without
    // bound, hence the limit that follows.
    const double bulge = std::tan(added * (sweep > 0 ? 1.0 : -1.0) / 4.0);
    if (!std::isfinite(bulge) || std::fabs(bulge) > 1e6) return std::nullopt;
    return Extension{point, bulge};
}

bool extendPolyline(GeometryStore& store, std::uint64_t target, const PathRec& p, const LineRec& boundary, Vec2 pick) {
    if (p.closed) return false;
    std::vector<PolylineVertex> v = p.vertices;
    const std::size_t n = v.size();
    const bool atStart = pickNearerStart(v.front().point, v.back().point, pick);
    // The last segment is described by the vertex before the last. This reference points into v,
    // so it must not be used after the insertions below.
    const PolylineVertex& seg = atStart ? v[0] : v[n - 2];
    const Vec2 next = atStart ? v[1].point : v[n - 1].point;
    const std::optional<Extension> ext =
        isStraight(seg.bulge) ? straightExtension(seg.point, next, atStart, {boundary.a, boundary.b - boundary.a})
                              : arcExtension(seg, next, atStart, boundary);
    if (!ext) return false;
    if (atStart) {
        // The added segment has constant width, equal to the polyline's width at the end that
        // grows.
        const double w = v[0].startWidth;
        v.insert(v.begin(), PolylineVertex{ext->point, ext->bulge, w, w});
    } else {
        const double w = v[n - 2].endWidth;
        // The old last vertex now starts the added segment, so it takes that segment's bulge and
        // width; the new last vertex starts none and gets zeros.
        v[n - 1].bulge = ext->bulge;
        v[n - 1].startWidth = w;
        v[n - 1].endWidth = w;
        v.push_back({ext->point, 0.0, 0.0, 0.0});
    }
    return acceptableOpenPiece(v, false) && replaceWithPolyline(store, target, v, p.style);
}

}  // namespace

bool trimLineAgainstLine(GeometryStore& store, std::uint64_t target, std::uint64_t cutter, Vec2 pick) {
    if (target == cutter || !isFinite(pick)) return false;
    const auto t = store.line(target);
    const auto c = store.line(cutter);
    if (!t || !c) return false;
    const Vec2 d = t->b - t->a;
    const Edge edge{c->a, c->b - c->a};
    if (!usable(d) || !usable(edge.d)) return false;
    const std::optional<double> at = carrierCrossing(t->a, d, edge);
    if (!at) return false;
    const Vec2 p = t->a + d * *at;
    if (!onEdge(p, edge) || !(*at > kInsideLow && *at < kInsideHigh)) return false;
    // The pick's projection is not clamped, so a pick past an end still chooses a side.
    const double v = dot(pick - t->a, d) / dot(d, d);
    if (std::fabs(v - *at) <= 1e-9) return false;
    // A crossing above the pick means that the pick is on the start side, so that side goes: with
    // the crossing at 0.4 and the pick at 0.2, the part from 0.4 to the end remains.
    return *at > v ? replaceWithLine(store, target, p, t->b, t->style)
                   : replaceWithLine(store, target, t->a, p, t->style);
}

bool trimEntityAgainstLine(GeometryStore& store, std::uint64_t target, std::uint64_t cutter, Vec2 pick) {
    if (target == cutter || !isFinite(pick)) return false;
    // Tested first, because such a cutter is a polyline and would fail the line lookup further
    // down.
    if (const auto arc = arcPiece(store, cutter)) {
        const auto t = store.line(target);
        if (!t) return false;
        const std::optional<LineArcCrossing> c = uniqueLineNativeArcCrossing(*t, *arc);
        if (!c || !(c->lineParam > kInsideLow && c->lineParam < kInsideHigh)) return false;
        const Vec2 d = t->b - t->a;
        const double v = dot(pick - t->a, d) / dot(d, d);
        if (!(std::fabs(v - c->lineParam) > 1e-9)) return false;
        return c->lineParam > v ? replaceWithLine(store, target, c->point, t->b, t->style)
                                : replaceWithLine(store, target, t->a, c->point, t->style);
    }
    const auto c = store.line(cutter);
    if (!c || !usable(c->b - c->a)) return false;
    if (store.typeOf(target) == EntityType::Line) return trimLineAgainstLine(store, target, cutter, pick);
    const auto p = bulgePolyline(store, target);
    return p && trimPolyline(store, target, *p, *c, pick);
}

bool extendEntityToLine(GeometryStore& store, std::uint64_t target, std::uint64_t boundary, Vec2 pick) {
    if (target == boundary || !isFinite(pick)) return false;
    if (const auto arc = arcPiece(store, boundary)) {
        const auto t = store.line(target);
        return t && extendLineToArc(store, target, *t, *arc, pick);
    }
    const auto b = store.line(boundary);
    if (!b || !usable(b->b - b->a)) return false;
    // A line target is extended as a line; anything else has to be a polyline with vertices, which
    // extendPolyline refuses if it is closed.
    if (const auto t = store.line(target)) return extendLine(store, target, *t, {b->a, b->b - b->a}, pick);
    const auto p = bulgePolyline(store, target);
    return p && extendPolyline(store, target, *p, *b, pick);
}

}  // namespace ov::ops
