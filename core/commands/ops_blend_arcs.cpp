// Chamfers and fillets in which one or both inputs are native arcs. Every geometric solution becomes a
// candidate scored by its distance to the picks (each input's share divided by its length, at least 1);
// the lowest wins, and a runner-up within 1e-7 refuses the blend. A fillet candidate must also continue
// the kept part of each input through its tangent point without turning back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "ops_blend.h"
#include "ops_blend_internal.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

constexpr double kMaxSweep = 6.283185297179586;  // 2pi - 1e-8

SegmentArc segmentOf(const NativeArcForBlend& arc) { return {arc.center, arc.radius, arc.startAngle, arc.sweep}; }

// The floor of 1 on the length keeps a very short input from dominating the score: a pick 0.5 away
// costs 0.05 on an input of length 10, and 0.5 on one of length 0.2 instead of 2.5.
double share(Vec2 point, Vec2 pick, double inputLength) { return length(point - pick) / std::max(inputLength, 1.0); }

// Sorted by score; true when the best one stands clear of the runner-up.
template <class Candidate>
bool bestIsClear(std::vector<Candidate>& candidates) {
    // An empty list counts as unclear, so a caller that gets true may read candidates.front()
    // without a further check.
    if (candidates.empty()) return false;
    // The sort reorders the caller's own vector, and the callers rely on that when they take
    // front() as the winner.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& x, const Candidate& y) { return x.score < y.score; });
    return candidates.size() < 2 || candidates[1].score - candidates[0].score > kScoreTie;
}

// Measures the straight distance between the two vertices, not the arc length. The strict
// comparison is also false for NaN, so an unusable piece is refused too.
bool piecePointsApart(const std::array<PolylineVertex, 2>& piece, double minimum) {
    return length(piece[1].point - piece[0].point) > minimum;
}

// The fraction where a cut `distance` (arc length) from t toward the dropped side lands; the kept side
// loses what lies beyond it.
double cutFraction(const NativeArcForBlend& arc, double t, double distance, bool keepStart) {
    // On an arc of length 10 crossed at t = 0.6, a distance of 2 gives a step of 0.2: the cut
    // lands at 0.4 when the start is kept and at 0.8 when the end is kept. Nothing is clamped
    // here, so callers must test the result with fractionInside.
    const double step = distance / arc.arcLength();
    return keepStart ? t - step : t + step;
}

std::uint64_t addPiece(GeometryStore& store, const std::array<PolylineVertex, 2>& piece, const EntityStyle& style) {
    return store.addPolyline(piece, false, style);
}

// Whether a candidate point pair repeats an earlier candidate's.
template <class Candidate, class Same>
bool repeats(const std::vector<Candidate>& candidates, Same same) {
    return std::any_of(candidates.begin(), candidates.end(), same);
}

}  // namespace

// Gives a value only for an open path of exactly two vertices joined by a real arc. The blend
// functions below treat an empty result as a refusal, so the numeric checks here are what lets
// them divide by the radius, sweep and length.
std::optional<NativeArcForBlend> nativeArcForBlend(const GeometryStore& store, std::uint64_t id) {
    if (store.typeOf(id) != EntityType::Polyline) return std::nullopt;
    const PathRec* path = store.pathView(id);
    if (!path || path->closed || path->vertices.size() != 2) return std::nullopt;
    const PolylineVertex& s = path->vertices[0];
    const PolylineVertex& e = path->vertices[1];
    // A bulge under 1e-12 is treated as a straight segment, which has no finite centre to work
    // with.
    if (!isFinite(s.point) || !isFinite(e.point) || !std::isfinite(s.bulge) || std::fabs(s.bulge) < 1e-12)
        return std::nullopt;
    // Only the first vertex's widths matter, because a vertex describes the segment that leaves
    // it.
    if (!std::isfinite(s.startWidth) || !std::isfinite(s.endWidth) || s.startWidth < 0 || s.endWidth < 0)
        return std::nullopt;
    const Vec2 chord = e.point - s.point;
    // The squared chord must be at least 1e-16, a length of 1e-8. Written as a negated comparison,
    // the test rejects NaN as well; the radius and sweep tests below use the same form.
    if (!(dot(chord, chord) >= 1e-16)) return std::nullopt;
    const SegmentArc seg = segmentArc(s.point, e.point, s.bulge);
    if (!std::isfinite(seg.radius) || !(seg.radius > 1e-9) || !isFinite(seg.centre)) return std::nullopt;
    // A sweep this close to a full turn puts both ends on almost the same point, so the arc is
    // refused.
    if (!std::isfinite(seg.sweep) || !(std::fabs(seg.sweep) <= kMaxSweep)) return std::nullopt;
    NativeArcForBlend arc;
    arc.id = id;
    arc.start = s;
    arc.end = e;
    arc.center = seg.centre;
    arc.radius = seg.radius;
    arc.startAngle = seg.startAngle;
    arc.sweep = seg.sweep;
    arc.style = path->style;
    return arc;
}

// The sweep is signed, so t runs from 0 at the start vertex to 1 at the end vertex for clockwise
// and counterclockwise arcs alike.
Vec2 arcBlendPoint(const NativeArcForBlend& arc, double t) {
    const double a = arc.startAngle + t * arc.sweep;
    return arc.center + Vec2{std::cos(a), std::sin(a)} * arc.radius;
}

// Dividing by the absolute sweep turns an angle into the same t that arcBlendPoint and
// retainedArcBlend take. The blends pass it through fractionInside before cutting there.
double arcFraction(const NativeArcForBlend& arc, Vec2 q) {
    return arcAngularPosition(segmentOf(arc), q) / std::fabs(arc.sweep);
}

// The tangent is the radius direction turned by a right angle, with its sign flipped for a
// negative sweep so that it points from the arc's start toward its end. The result is optional,
// and callers must test it before use.
std::optional<Vec2> arcForward(const NativeArcForBlend& arc, Vec2 q) {
    return unit(perp(q - arc.center) * (arc.sweep > 0 ? 1.0 : -1.0));
}

// Keeps one side of the arc cut at t, still running in the arc's own direction. The far end reuses
// the stored vertex point instead of a recomputed one, so it does not drift.
std::array<PolylineVertex, 2> retainedArcBlend(const NativeArcForBlend& arc, double t, bool keepStart) {
    const PolylineVertex& s = arc.start;
    // Width tapers linearly along the arc: from 2 to 4, a cut at t = 0.25 has width 2.5, and the
    // kept part uses that value at its cut end.
    const double w = s.startWidth + t * (s.endWidth - s.startWidth);
    const Vec2 p = arcBlendPoint(arc, t);
    // A bulge is the tangent of a quarter of the swept angle, so it must be recomputed from the
    // kept sweep and cannot be scaled. A half circle has bulge 1, while its first half, a quarter
    // circle, has tan(pi/8), about 0.414.
    if (keepStart) return {PolylineVertex{s.point, std::tan(t * arc.sweep / 4.0), s.startWidth, w}, {p, 0, 0, 0}};
    return {PolylineVertex{p, std::tan((1.0 - t) * arc.sweep / 4.0), w, s.endWidth}, {arc.end.point, 0, 0, 0}};
}

// --- Chamfers ---

bool chamferNativeArcs(GeometryStore& store, std::uint64_t first, std::uint64_t second, double firstDistance,
                       double secondDistance, std::optional<Vec2> firstPick, std::optional<Vec2> secondPick,
                       std::uint64_t* chamferId, ChamferPieces* pieces) {
    // The outputs are cleared before any test, so a refusal leaves a zero id and empty pieces
    // instead of stale values.
    if (chamferId) *chamferId = 0;
    if (pieces) *pieces = ChamferPieces{};
    // The picks are tested here because they are dereferenced a few lines below.
    if (first == second || !validPick(firstPick) || !validPick(secondPick)) return false;
    if (!usableDistance(firstDistance) || !usableDistance(secondDistance)) return false;
    const auto a = nativeArcForBlend(store, first);
    const auto b = nativeArcForBlend(store, second);
    if (!a || !b) return false;
    const Vec2 pa = *firstPick, pb = *secondPick;

    // Crossings of the two circles, each inside both arcs.
    const Vec2 between = b->center - a->center;
    const double x = length(between);
    if (!std::isfinite(x) || !(x > 1e-10)) return false;
    // Circles that are apart, nested or touching within 1e-9 have no two distinct crossings, so
    // they are refused before the square root.
    if (x >= a->radius + b->radius - 1e-9 || x <= std::fabs(a->radius - b->radius) + 1e-9) return false;
    // Distance from a's centre, along the line of centres, to the chord through both crossings.
    // With both radii 5 and the centres 8 apart, g is 4 and h2 is 25 - 16 = 9, so the crossings
    // lie 3 to either side of that line.
    const double g = (a->radius * a->radius - b->radius * b->radius + x * x) / (2.0 * x);
    const double h2 = a->radius * a->radius - g * g;
    if (!(h2 > 1e-12)) return false;
    const Vec2 base = a->center + between * (g / x);
    const Vec2 n = perp(between) * (1.0 / x);
    struct Crossing {
        Vec2 point;
        double tA = 0, tB = 0, score = 0;
    };
    std::vector<Crossing> crossings;
    for (const double side : {-1.0, 1.0}) {
        const Vec2 point = base + n * (side * std::sqrt(h2));
        const double tA = arcFraction(*a, point), tB = arcFraction(*b, point);
        // Crossings count only where both arcs really pass; neither arc is extended to reach one.
        if (!fractionInside(tA) || !fractionInside(tB)) continue;
        crossings.push_back({point, tA, tB, share(point, pa, a->arcLength()) + share(point, pb, b->arcLength())});
    }
    if (!bestIsClear(crossings)) return false;
    const Crossing& best = crossings.front();

    // The picks have two jobs: together they choose the crossing, and each one also decides which
    // part of its own arc survives.
    const bool keepStartA = keepsArcStart(*a, pa), keepStartB = keepsArcStart(*b, pb);
    const double cutA = cutFraction(*a, best.tA, firstDistance, keepStartA);
    const double cutB = cutFraction(*b, best.tB, secondDistance, keepStartB);
    // A distance longer than the kept part would put the cut past the arc's end, so the chamfer is
    // refused rather than shortened.
    if (!fractionInside(cutA) || !fractionInside(cutB)) return false;
    const auto pieceA = retainedArcBlend(*a, cutA, keepStartA);
    const auto pieceB = retainedArcBlend(*b, cutB, keepStartB);
    const Vec2 endA = arcBlendPoint(*a, cutA), endB = arcBlendPoint(*b, cutB);
    if (!isFinite(endA) || !isFinite(endB) || !(length(endA - endB) > 1e-8)) return false;
    if (!piecePointsApart(pieceA, 1e-8) || !piecePointsApart(pieceB, 1e-8)) return false;
    // All geometric and storage tests come before the first addition, so refusals up to this point
    // leave the store untouched.
    if (!storable(pieceA) || !storable(pieceB)) return false;

    const std::uint64_t keptA = addPiece(store, pieceA, a->style);
    const std::uint64_t keptB = addPiece(store, pieceB, b->style);
    const std::uint64_t cut = store.addLine(endA, endB, a->style);
    if (keptA == 0 || keptB == 0 || cut == 0) return false;
    // The inputs go only after all three new entities have received ids.
    store.erase(first);
    store.erase(second);
    if (chamferId) *chamferId = cut;
    if (pieces) *pieces = {keptA, keptB};
    return true;
}

bool chamferLineAndNativeArc(GeometryStore& store, std::uint64_t lineId, std::uint64_t arcId, double lineDistance,
                             double arcDistance, std::optional<Vec2> linePick, std::optional<Vec2> arcPick,
                             std::uint64_t* chamferId, ChamferPieces* pieces) {
    if (chamferId) *chamferId = 0;
    if (pieces) *pieces = ChamferPieces{};
    if (lineId == arcId || !validPick(linePick) || !validPick(arcPick)) return false;
    if (!usableDistance(lineDistance) || !usableDistance(arcDistance)) return false;
    const auto line = store.line(lineId);
    const auto arc = nativeArcForBlend(store, arcId);
    if (!line || !arc) return false;
    const Vec2 pl = *linePick, pc = *arcPick;

    // Crossings of the line (strictly inside it) with the arc (inside its sweep).
    const Vec2 e = line->b - line->a;
    // Points on the line are a + x * e with x from 0 to 1. Putting them into the circle's equation
    // gives m * x^2 + bq * x + (w.w - r2) = 0. For a line from (-10, 0) to (10, 0) and a circle of
    // radius 5 at the origin, the roots are 0.25 and 0.75, the points (-5, 0) and (5, 0).
    const double m = dot(e, e);
    if (!(m > 1e-18)) return false;
    const Vec2 w = line->a - arc->center;
    const double r2 = arc->radius * arc->radius;
    const double bq = 2.0 * dot(e, w);
    const double disc = bq * bq - 4.0 * m * (dot(w, w) - r2);
    // The limit grows with the squared radius and squared line length, so near tangency is refused
    // at large scales too. It also keeps the square root below away from negative input.
    if (!std::isfinite(disc) || !(disc > std::max(r2 * m, 1.0) * 1e-10)) return false;
    const double lineLength = std::sqrt(m);
    struct Crossing {
        Vec2 point;
        double arcT = 0, score = 0;
    };
    std::vector<Crossing> crossings;
    for (const double s : {-1.0, 1.0}) {
        const double x = (s * std::sqrt(disc) - bq) / (2.0 * m);
        if (!(x > 1e-8 && x < 0.99999999)) continue;
        const Vec2 point = line->a + e * x;
        const double t = arcFraction(*arc, point);
        if (!fractionInside(t)) continue;
        crossings.push_back({point, t, share(point, pl, lineLength) + share(point, pc, arc->arcLength())});
    }
    if (!bestIsClear(crossings)) return false;
    const Crossing& best = crossings.front();

    // The end nearer the pick is kept; on a tie it is the line's first point.
    const Vec2 kept = length(line->b - pl) < length(line->a - pl) ? line->b : line->a;
    const double reach = length(kept - best.point);
    // The kept side must be longer than the distance, or the cut would pass the end that has to
    // survive. With a reach of 10 and a distance of 2, the cut lies a fifth of the way from the
    // crossing to the kept end.
    if (!(reach > lineDistance + 1e-8)) return false;
    const Vec2 lineCut = best.point + (kept - best.point) * (lineDistance / reach);
    const bool keepStart = keepsArcStart(*arc, pc);
    const double tc = cutFraction(*arc, best.arcT, arcDistance, keepStart);
    if (!fractionInside(tc)) return false;
    const auto piece = retainedArcBlend(*arc, tc, keepStart);
    const Vec2 arcCut = arcBlendPoint(*arc, tc);
    if (!isFinite(lineCut) || !isFinite(arcCut) || !isFinite(piece[0].point) || !isFinite(piece[1].point)) return false;
    if (!(length(kept - lineCut) > 1e-9) || !(length(lineCut - arcCut) > 1e-9) || !piecePointsApart(piece, 1e-9))
        return false;
    if (!storable(piece)) return false;

    // The kept line is stored from its surviving end to the cut, so its direction is reversed when
    // the second point is the one kept.
    const std::uint64_t keptLine = store.addLine(kept, lineCut, line->style);
    const std::uint64_t keptArc = addPiece(store, piece, arc->style);
    const std::uint64_t cut = store.addLine(lineCut, arcCut, line->style);
    if (keptLine == 0 || keptArc == 0 || cut == 0) return false;
    store.erase(lineId);
    store.erase(arcId);
    if (chamferId) *chamferId = cut;
    if (pieces) *pieces = {keptLine, keptArc};
    return true;
}

// --- Fillets ---

bool filletLineAndNativeArc(GeometryStore& store, std::uint64_t lineId, std::uint64_t arcId,
                            const FilletOptions& options, std::optional<Vec2> linePick, std::optional<Vec2> arcPick,
                            FilletResult* result) {
    if (result) *result = FilletResult{};
    if (lineId == arcId || !validPick(linePick) || !validPick(arcPick)) return false;
    const double rho = options.radius;
    // Joining makes one polyline that replaces both inputs, so a join without a trim is refused.
    if (!std::isfinite(rho) || !(rho > 0) || (options.join && !options.trim)) return false;
    const auto line = store.line(lineId);
    const auto arc = nativeArcForBlend(store, arcId);
    if (!line || !arc) return false;
    const Vec2 pl = *linePick, pc = *arcPick;
    const Vec2 a = line->a;
    const double len = length(line->b - a);
    if (!(len > 1e-15)) return false;
    const Vec2 u = (line->b - a) * (1.0 / len);
    const Vec2 n = perp(u);
    const Vec2 c = arc->center;
    const double r = arc->radius;

    // The kept parts are fixed by the picks before any candidate is weighed.
    const Vec2 keptEnd = length(line->b - pl) < length(line->a - pl) ? line->b : line->a;
    const bool keepStart = keepsArcStart(*arc, pc);
    // The fillet meets the arc at the tangent point and then runs toward the kept end. That is
    // against the arc's direction when its start is kept, hence the -along in the test below.
    const double along = keepStart ? 1.0 : -1.0;

    struct Candidate {
        Vec2 lineTangent, arcTangent;
        double arcT = 0, score = 0;
    };
    std::vector<Candidate> candidates;
    // Up to eight centres are tried: s1 picks the side of the line, s2 whether the fillet touches
    // the circle from outside or inside, and s3 one of the two points where the offset line meets
    // the offset circle.
    for (const double s1 : {-1.0, 1.0}) {
        for (const double s2 : {-1.0, 1.0}) {
            // This is negative when the fillet is larger than the arc and touches from inside.
            // With r = 2 and rho = 5 it is -3: the centre lies 3 from c, and r / big then puts the
            // tangent point on the opposite side, 3 + 2 = 5 from the centre.
            const double big = r + s2 * rho;
            if (std::fabs(big) < 1e-9) continue;
            // Signed distance from the offset line to the arc's centre; foot is that centre
            // dropped onto the offset line, and h2 is the squared half chord around it.
            const double delta = dot(c - a - n * (s1 * rho), n);
            const double h2 = big * big - delta * delta;
            if (!(h2 > 1e-12)) continue;
            const Vec2 foot = c - n * delta;
            for (const double s3 : {-1.0, 1.0}) {
                const Vec2 k = foot + u * (s3 * std::sqrt(h2));
                const Vec2 tl = k - n * (s1 * rho);
                const double lineT = dot(tl - a, u) / len;
                // The tangent point must fall strictly inside the line, since the line is never
                // lengthened to meet the fillet.
                if (!(lineT > 1e-8 && lineT < 0.99999999)) continue;
                const Vec2 tc = c + (k - c) * (r / big);
                if (std::fabs(length(tc - k) - rho) > std::max({r, rho, 1.0}) * 1e-7) continue;
                const double arcT = arcFraction(*arc, tc);
                if (!fractionInside(arcT)) continue;
                // The signed angle at the centre from the line's tangent point to the arc's,
                // always the shorter way round. Near zero the fillet vanishes, and near a half
                // turn its sign is unstable, so both are skipped.
                const double phi = std::atan2(cross(tl - k, tc - k), dot(tl - k, tc - k));
                if (std::fabs(phi) < 1e-6 || std::fabs(phi) > kPi - 1e-6) continue;
                // The fillet leaves the kept line through its tangent point and arrives on the circle
                // heading toward the arc's kept end.
                const double turn = phi > 0 ? 1.0 : -1.0;
                if (!sameDirection(unit(tl - keptEnd), unit(perp(tl - k) * turn))) continue;
                const auto into = arcForward(*arc, tc);
                if (!into || !sameDirection(unit(perp(tc - k) * turn), *into * -along)) continue;
                // Two sign choices can produce the same fillet. Kept twice, it would tie with
                // itself and bestIsClear would refuse a valid blend.
                if (repeats(candidates, [&](const Candidate& o) {
                        return length(o.lineTangent - tl) <= 1e-8 && length(o.arcTangent - tc) <= 1e-8;
                    }))
                    continue;
                candidates.push_back({tl, tc, arcT, share(tc, pc, arc->arcLength()) + share(tl, pl, len)});
            }
        }
    }
    if (!bestIsClear(candidates)) return false;
    const Candidate& best = candidates.front();
    const Vec2 tl = best.lineTangent, tc = best.arcTangent;
    const auto piece = retainedArcBlend(*arc, best.arcT, keepStart);
    if (!(length(keptEnd - tl) > 1e-8) || !piecePointsApart(piece, 1e-8)) return false;

    // The fillet's centre again from the line side: exactly one of the two points at rho from the tangent
    // point must reach the arc's tangent point.
    std::optional<double> phi;
    int valid = 0;
    for (const double side : {-1.0, 1.0}) {
        const Vec2 k = tl + n * (side * rho);
        if (std::fabs(length(k - tc) - rho) > std::max(rho, 1.0) * 1e-7) continue;
        const double turn = std::atan2(cross(tl - k, tc - k), dot(tl - k, tc - k));
        if (std::fabs(turn) < 1e-8 || std::fabs(turn) > 3.141592643589793) continue;
        ++valid;
        phi = turn;
    }
    if (valid != 1) return false;
    // The sign of phi carries over to the bulge, so the fillet bends the right way from tl to tc.
    // A quarter turn gives about 0.414, or -0.414 in the other direction.
    const double bulge = std::tan(*phi / 4.0);
    if (!std::isfinite(bulge) || !isFinite(tl) || !isFinite(tc)) return false;

    const PolylineVertex fillet[] = {{tl, bulge, 0.0, 0.0}, {tc, 0.0, 0.0, 0.0}};
    // The joined path runs kept line end, tl, tc, kept arc end. A piece that keeps the arc's start
    // runs toward tc, so it must be reversed before its first vertex can describe the segment
    // leaving tc.
    const PolylineVertex onArc = keepStart ? reversedPiece(piece)[0] : piece[0];
    const Vec2 arcEnd = keepStart ? arc->start.point : arc->end.point;
    const PolylineVertex joined[] = {{keptEnd, 0.0, 0.0, 0.0}, fillet[0], onArc, {arcEnd, 0.0, 0.0, 0.0}};
    // Tests just the entities that the chosen options will add.
    if (options.join ? !storable(joined) : (!storable(fillet) || (options.trim && !storable(piece)))) return false;

    FilletResult out;
    if (options.join) {
        out.arcId = store.addPolyline(joined, false, line->style);
        if (out.arcId == 0) return false;
        store.erase(lineId);
        store.erase(arcId);
    } else {
        // Without a trim the fillet arc is the only change, and both inputs stay in the store.
        out.arcId = store.addPolyline(fillet, false, line->style);
        if (options.trim) {
            out.firstId = store.addLine(keptEnd, tl, line->style);
            out.secondId = addPiece(store, piece, arc->style);
            if (out.arcId == 0 || out.firstId == 0 || out.secondId == 0) return false;
            store.erase(lineId);
            store.erase(arcId);
        }
    }
    out.resultId = out.arcId;
    if (result) *result = out;
    return out.arcId != 0;
}

bool filletNativeArcs(GeometryStore& store, std::uint64_t first, std::uint64_t second, const FilletOptions& options,
                      std::optional<Vec2> firstPick, std::optional<Vec2> secondPick, FilletResult* result) {
    if (result) *result = FilletResult{};
    if (first == second || !validPick(firstPick) || !validPick(secondPick)) return false;
    const double rho = options.radius;
    if (!std::isfinite(rho) || !(rho > 0) || (options.join && !options.trim)) return false;
    const auto a = nativeArcForBlend(store, first);
    const auto b = nativeArcForBlend(store, second);
    if (!a || !b) return false;
    const Vec2 pa = *firstPick, pb = *secondPick;
    const Vec2 between = b->center - a->center;
    const double d = length(between);
    // The distance between centres is a divisor below, so concentric arcs are refused here.
    if (!std::isfinite(d) || !(d > 1e-10)) return false;
    const bool keepStartA = keepsArcStart(*a, pa), keepStartB = keepsArcStart(*b, pb);
    // The blend travels along a's kept part to the fillet and then away along b's. Keeping a start
    // therefore means moving forward on a but backward on b, which is why the direction tests use
    // alongA and -alongB.
    const double alongA = keepStartA ? 1.0 : -1.0, alongB = keepStartB ? 1.0 : -1.0;

    struct Candidate {
        Vec2 tangentA, tangentB, center;
        double tA = 0, tB = 0, bulge = 0, score = 0;
    };
    std::vector<Candidate> candidates;
    for (const double sA : {-1.0, 1.0}) {
        for (const double sB : {-1.0, 1.0}) {
            // A fillet centre lies at radius plus or minus rho from each arc's centre, giving four
            // pairs of offset circles with up to two crossings each.
            const double ra = a->radius + sA * rho, rb = b->radius + sB * rho;
            if (std::fabs(ra) < 1e-9 || std::fabs(rb) < 1e-9) continue;
            // The offset radii can be negative when rho exceeds an arc's radius, so the test for
            // two real crossings uses their absolute values.
            if (!(std::fabs(std::fabs(ra) - std::fabs(rb)) + 1e-9 < d && d < std::fabs(ra) + std::fabs(rb) - 1e-9))
                continue;
            // With both arcs of radius 4, rho = 1 on the outside and centres 8 apart, the offset
            // radii are 5, g is 4 and h2 is 9: the fillet centres sit midway, 3 to either side of
            // the line of centres.
            const double g = (ra * ra - rb * rb + d * d) / (2.0 * d);
            const double h2 = ra * ra - g * g;
            if (!(h2 > 1e-12)) continue;
            for (const double s : {-1.0, 1.0}) {
                const Vec2 k = a->center + between * (g / d) + perp(between) * (s * std::sqrt(h2) / d);
                // Scaling the vector from the arc's centre to the fillet's centre lands on the
                // arc's own circle. A negative offset radius flips it to the far side, where an
                // enclosing fillet touches.
                const Vec2 ta = a->center + (k - a->center) * (a->radius / ra);
                const Vec2 tb = b->center + (k - b->center) * (b->radius / rb);
                const double tA = arcFraction(*a, ta), tB = arcFraction(*b, tb);
                if (!fractionInside(tA) || !fractionInside(tB)) continue;
                const double tol = std::max(rho, 1.0) * 1e-7;
                if (std::fabs(length(k - ta) - rho) > tol || std::fabs(length(k - tb) - rho) > tol) continue;
                const double phi = std::atan2(cross(ta - k, tb - k), dot(ta - k, tb - k));
                if (std::fabs(phi) < 1e-6 || std::fabs(phi) > kPi - 1e-6) continue;
                const double turn = phi > 0 ? 1.0 : -1.0;
                const auto intoA = arcForward(*a, ta), intoB = arcForward(*b, tb);
                if (!intoA || !intoB) continue;
                if (!sameDirection(*intoA * alongA, unit(perp(ta - k) * turn))) continue;
                if (!sameDirection(*intoB * -alongB, unit(perp(tb - k) * turn))) continue;
                const double bulge = std::tan(phi / 4.0);
                if (!std::isfinite(bulge)) continue;
                if (repeats(candidates, [&](const Candidate& o) {
                        return length(o.tangentA - ta) <= 1e-8 && length(o.tangentB - tb) <= 1e-8;
                    }))
                    continue;
                candidates.push_back(
                    {ta, tb, k, tA, tB, bulge, share(ta, pa, a->arcLength()) + share(tb, pb, b->arcLength())});
            }
        }
    }
    if (!bestIsClear(candidates)) return false;
    const Candidate& best = candidates.front();
    const auto pieceA = retainedArcBlend(*a, best.tA, keepStartA);
    const auto pieceB = retainedArcBlend(*b, best.tB, keepStartB);
    if (!piecePointsApart(pieceA, 1e-8) || !piecePointsApart(pieceB, 1e-8)) return false;
    if (!isFinite(best.tangentA) || !isFinite(best.tangentB)) return false;

    const PolylineVertex fillet[] = {{best.tangentA, best.bulge, 0.0, 0.0}, {best.tangentB, 0.0, 0.0, 0.0}};
    // The joined path runs from a's kept end through both tangent points to b's kept end. Each arc
    // vertex must start its segment in that direction, so a's piece is reversed when its end is
    // kept and b's when its start is kept.
    const PolylineVertex fromA = keepStartA ? pieceA[0] : reversedPiece(pieceA)[0];
    const PolylineVertex ontoB = keepStartB ? reversedPiece(pieceB)[0] : pieceB[0];
    const Vec2 endB = keepStartB ? b->start.point : b->end.point;
    const PolylineVertex joined[] = {fromA, fillet[0], ontoB, {endB, 0.0, 0.0, 0.0}};
    if (options.join ? !storable(joined)
                     : (!storable(fillet) || (options.trim && (!storable(pieceA) || !storable(pieceB)))))
        return false;

    FilletResult out;
    if (options.join) {
        // A joined result has a single style, the first arc's; separate trimmed pieces each keep
        // their own.
        out.arcId = store.addPolyline(joined, false, a->style);
        if (out.arcId == 0) return false;
        store.erase(first);
        store.erase(second);
    } else {
        out.arcId = store.addPolyline(fillet, false, a->style);
        if (options.trim) {
            out.firstId = addPiece(store, pieceA, a->style);
            out.secondId = addPiece(store, pieceB, b->style);
            if (out.arcId == 0 || out.firstId == 0 || out.secondId == 0) return false;
            store.erase(first);
            store.erase(second);
        }
    }
    out.resultId = out.arcId;
    if (result) *result = out;
    return out.arcId != 0;
}

}  // namespace ov::ops
