// Chamfers and fillets between the end segments of polylines (and lines). The blend is not worked out
// again here: the two end segments are copied into a scratch store as a line or a native arc each, the
// two-entity operations blend them there, and the pieces are read back and spliced into the rest of each
// polyline, which keeps all its other segments, bulges and widths.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "core/geometry/orvaround.h"
#include "ops_blend.h"
#include "ops_blend_internal.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

constexpr double kAnchorTolerance = 1e-7;

// One input reduced to the single segment that takes part, along with the full vertex list needed
// to rebuild the rest. For a multi-segment polyline the anchor is the inner vertex shared with the
// next segment; otherwise it is the end nearer the pick.
struct CompoundBlendEnd {
    std::uint64_t id = 0;
    EntityStyle style;
    std::vector<PolylineVertex> vertices;
    PolylineVertex segStart;  // the end segment taking part: its bulge and widths describe it
    PolylineVertex segEnd;
    bool isLine = false;
    bool multiSegment = false;  // a polyline of three or more vertices
    bool atStart = false;       // the end segment is the first one (multi-segment only)
    Vec2 anchor;                // the point the kept part must still reach
    Vec2 reference;             // the pick handed to the two-entity blend
};

// One continuous chain from the first input's kept end to the second's. The chamfer or fillet is
// the segment from splitIndex to splitIndex + 1.
struct SplicedBlend {
    std::vector<PolylineVertex> vertices;
    std::size_t splitIndex = 0;  // the first cut or tangent point
};

using BlendArray = std::array<PolylineVertex, 4>;

bool vertexUsable(const PolylineVertex& v) {
    return isFinite(v.point) && std::isfinite(v.bulge) && std::isfinite(v.startWidth) && std::isfinite(v.endWidth) &&
           v.startWidth >= 0 && v.endWidth >= 0;
}

// Every vertex but the last is finite with non-negative widths and lies more than 1e-9 from the next.
bool chainUsable(const std::vector<PolylineVertex>& v) {
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        if (!vertexUsable(v[i]) || !(length(v[i + 1].point - v[i].point) > 1e-9)) return false;
    return true;
}

// A point the scratch store returns for the anchor: the anchor itself, or its copy on the store's 1e-6
// lattice when the scratch segment was a line.
bool reachesAnchor(Vec2 p, Vec2 anchor) {
    // Rounding to a 1e-6 lattice can move a point by more than the 1e-7 tolerance, so comparing
    // with the anchor alone would refuse valid line results.
    return length(p - anchor) <= kAnchorTolerance || length(p - orvaround::point(anchor)) <= kAnchorTolerance;
}

// Squared distance from the pick to one segment. The straight case divides by the squared segment
// length, so the chain must have passed chainUsable first, as it has in blendEnd.
double segmentDistance2(const PolylineVertex& v, Vec2 next, Vec2 pick) {
    if (isStraight(v.bulge)) {
        const Vec2 d = next - v.point;
        const double t = std::clamp(dot(pick - v.point, d) / dot(d, d), 0.0, 1.0);
        const Vec2 q = pick - (v.point + d * t);
        return dot(q, q);
    }
    const SegmentArc arc = segmentArc(v.point, next, v.bulge);
    // Within the sweep the nearest point lies on the ray from the centre, so the distance is the
    // difference from the radius. Outside it, the nearer end point decides.
    if (arcAngularPosition(arc, pick) <= std::fabs(arc.sweep)) {
        const double off = length(pick - arc.centre) - arc.radius;
        return off * off;
    }
    const Vec2 a = pick - v.point, b = pick - next;
    return std::min(dot(a, a), dot(b, b));
}

// Copies the input and picks its participating segment. Closed paths are refused because they have
// no end segment.
std::optional<CompoundBlendEnd> blendEnd(const GeometryStore& store, std::uint64_t id, std::optional<Vec2> pick) {
    if (!validPick(pick)) return std::nullopt;
    CompoundBlendEnd end;
    end.id = id;
    if (const auto line = store.line(id)) {
        end.vertices = {{line->a, 0, 0, 0}, {line->b, 0, 0, 0}};
        end.isLine = true;
        end.style = line->style;
    } else if (store.typeOf(id) == EntityType::Polyline) {
        const PathRec* path = store.pathView(id);
        if (!path || path->closed || path->vertices.size() < 2) return std::nullopt;
        end.vertices = path->vertices;
        end.style = path->style;
    } else {
        return std::nullopt;
    }
    const std::vector<PolylineVertex>& v = end.vertices;
    // chainUsable does not check the last vertex itself, and an infinite last point would pass its
    // distance test, so that point is tested here. Its bulge and widths describe no segment of an
    // open path.
    if (!chainUsable(v) || !isFinite(v.back().point)) return std::nullopt;
    const std::size_t n = v.size();
    if (n == 2) {
        end.segStart = v[0];
        end.segEnd = v[1];
        end.anchor = length(v[1].point - *pick) < length(v[0].point - *pick) ? v[1].point : v[0].point;
        end.reference = *pick;
        return end;
    }
    // The segment nearest the pick; a runner-up about as near makes the pick ambiguous.
    double best = std::numeric_limits<double>::infinity(), runnerUp = best;
    std::size_t winner = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double g = segmentDistance2(v[i], v[i + 1].point, *pick);
        if (g < best) {
            runnerUp = best;
            best = g;
            winner = i;
        } else if (g < runnerUp) {
            runnerUp = g;
        }
    }
    // Distances are squared here. A pick exactly on a shared vertex gives 0 for both neighbours,
    // so it is refused instead of going to whichever came first.
    if (!std::isfinite(best) || runnerUp - best <= std::max(best, 1.0) * 1e-10) return std::nullopt;
    // Only the first or last segment can be blended; cutting a middle one would leave part of the
    // polyline over.
    if (winner != 0 && winner != n - 2) return std::nullopt;
    end.segStart = v[winner];
    end.segEnd = v[winner + 1];
    end.multiSegment = true;
    end.atStart = winner == 0;
    end.anchor = end.atStart ? v[1].point : v[n - 2].point;
    const Vec2 tip = end.atStart ? v[0].point : v[n - 1].point;
    // The scratch blend reads the pick as the side to keep. The user's own pick may be nearer the
    // free tip, so a point 5 percent of the way from the anchor is used: for an anchor at (0, 0)
    // and a tip at (100, 0) it is (5, 0).
    end.reference = end.anchor * 0.95 + tip * 0.05;
    return end;
}

// A line, or a two-vertex polyline whose segment is an arc: blends of two of these are not compound.
bool primitiveEnd(const CompoundBlendEnd& end) {
    return end.isLine || (end.vertices.size() == 2 && std::fabs(end.vertices[0].bulge) >= 1e-12);
}

// At least one end must be something other than a line or a single arc. A two-vertex straight
// polyline qualifies, since its widths need the handling here.
bool eligible(const CompoundBlendEnd& a, const CompoundBlendEnd& b) {
    return a.multiSegment || b.multiSegment || !primitiveEnd(a) || !primitiveEnd(b);
}

bool segmentIsStraight(const CompoundBlendEnd& end) { return end.isLine || std::fabs(end.segStart.bulge) <= 1e-12; }

// A straight segment enters as a plain line and loses its widths, which blendStraightWidth
// restores later. An arc keeps its bulge and widths, but its end vertex is cleared because those
// values belong to the next segment.
std::uint64_t addScratchSegment(GeometryStore& scratch, const CompoundBlendEnd& end) {
    if (segmentIsStraight(end)) return scratch.addLine(end.segStart.point, end.segEnd.point, end.style);
    const PolylineVertex arc[] = {end.segStart, {end.segEnd.point, 0.0, 0.0, 0.0}};
    return scratch.addPolyline(arc, false, end.style);
}

// v's widths from the taper of the end's straight segment at the positions of v and w along it.
void blendStraightWidth(const CompoundBlendEnd& end, PolylineVertex& v, const PolylineVertex& w) {
    const Vec2 s = end.segStart.point, d = end.segEnd.point - s;
    const double d2 = dot(d, d);
    const auto at = [&](Vec2 p) { return d2 > 0 ? std::clamp(dot(p - s, d) / d2, 0.0, 1.0) : 0.0; };
    const double sw = end.segStart.startWidth, ew = end.segStart.endWidth;
    v.startWidth = sw + at(v.point) * (ew - sw);
    v.endWidth = sw + at(w.point) * (ew - sw);
}

std::vector<PolylineVertex> slice(const std::vector<PolylineVertex>& v, std::size_t from, std::size_t to) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Expects the blend in the order first anchor, first cut, second cut, second anchor, and puts the
// untouched remainder of each polyline around it. The array is taken by value because its points
// and widths are adjusted.
std::optional<SplicedBlend> spliceBlend(const CompoundBlendEnd& first, const CompoundBlendEnd& second,
                                        BlendArray blend) {
    if (first.multiSegment) {
        if (!reachesAnchor(blend[0].point, first.anchor)) return std::nullopt;
        blend[0].point = first.anchor;  // the polyline's own vertex, not its lattice copy
    }
    if (second.multiSegment) {
        if (!reachesAnchor(blend[3].point, second.anchor)) return std::nullopt;
        blend[3].point = second.anchor;
    }
    // Runs after the anchors are restored, so the positions along the segment come from the
    // polyline's own vertices. Plain lines are skipped because they carry no widths.
    if (!first.isLine && std::fabs(first.segStart.bulge) <= 1e-12) blendStraightWidth(first, blend[0], blend[1]);
    if (!second.isLine && std::fabs(second.segStart.bulge) <= 1e-12) blendStraightWidth(second, blend[2], blend[3]);

    SplicedBlend out;
    if (first.multiSegment) {
        const std::vector<PolylineVertex>& v = first.vertices;
        // The remainder must end at the anchor. Without its last vertex a polyline already does;
        // without its first it begins there, so it is reversed.
        const std::vector<PolylineVertex> kept =
            first.atStart ? reversedNative(slice(v, 1, v.size())) : slice(v, 0, v.size() - 1);
        if (kept.empty() || length(kept.back().point - blend[0].point) > kAnchorTolerance) return std::nullopt;
        // The remainder's last vertex is dropped because blend[0] is the same point and carries
        // the bulge and widths of the shortened segment.
        out.vertices.assign(kept.begin(), kept.end() - 1);
    }
    // blend[0] is the anchor, so the first cut comes one later. For a first polyline of four
    // vertices, the remainder has three, two are copied, the blend fills 2 to 5 and splitIndex is
    // 3.
    out.splitIndex = out.vertices.size() + 1;
    out.vertices.insert(out.vertices.end(), blend.begin(), blend.end());
    if (second.multiSegment) {
        const std::vector<PolylineVertex>& v = second.vertices;
        const std::vector<PolylineVertex> kept =
            second.atStart ? slice(v, 1, v.size()) : reversedNative(slice(v, 0, v.size() - 1));
        if (kept.empty() || length(kept.front().point - out.vertices.back().point) > kAnchorTolerance)
            return std::nullopt;
        // Both lists hold the second anchor. The blend's copy stays, but it has to take over the
        // bulge and widths of the segment that follows, or that segment would turn straight and
        // lose its width.
        PolylineVertex& joint = out.vertices.back();
        joint.bulge = kept.front().bulge;
        joint.startWidth = kept.front().startWidth;
        joint.endWidth = kept.front().endWidth;
        out.vertices.insert(out.vertices.end(), kept.begin() + 1, kept.end());
    }
    if (!chainUsable(out.vertices) || !isFinite(out.vertices.back().point)) return std::nullopt;
    return out;
}

// The two ends and the scratch store holding their segments (first, then second).
struct Scratch {
    CompoundBlendEnd first, second;
    GeometryStore store;
    std::uint64_t s1 = 0, s2 = 0;
};

// Gathers everything that can refuse the blend before any geometry is computed. The caller's store
// is only read, so a failure here changes nothing in it.
std::optional<Scratch> prepare(const GeometryStore& store, std::uint64_t first, std::uint64_t second,
                               std::optional<Vec2> firstPick, std::optional<Vec2> secondPick) {
    if (first == second) return std::nullopt;
    auto a = blendEnd(store, first, firstPick);
    auto b = blendEnd(store, second, secondPick);
    if (!a || !b || !eligible(*a, *b)) return std::nullopt;
    std::optional<Scratch> s(std::in_place);
    s->first = std::move(*a);
    s->second = std::move(*b);
    // The scratch store holds nothing but these two segments, which lets the chamfer find its
    // pieces later by listing every id.
    s->s1 = addScratchSegment(s->store, s->first);
    s->s2 = addScratchSegment(s->store, s->second);
    if (s->s1 == 0 || s->s2 == 0) return std::nullopt;
    return s;
}

// The scratch entity as its two vertices: a line with zero bulge and widths, or an open two-vertex path.
std::optional<std::array<PolylineVertex, 2>> scratchPiece(const GeometryStore& scratch, std::uint64_t id) {
    if (const auto line = scratch.line(id))
        return std::array<PolylineVertex, 2>{{{line->a, 0, 0, 0}, {line->b, 0, 0, 0}}};
    if (scratch.typeOf(id) != EntityType::Polyline) return std::nullopt;
    const PathRec* path = scratch.pathView(id);
    if (!path || path->closed || path->vertices.size() != 2) return std::nullopt;
    return std::array<PolylineVertex, 2>{{path->vertices[0], path->vertices[1]}};
}

double nearerEndDistance(const std::array<PolylineVertex, 2>& piece, Vec2 p) {
    return std::min(length(piece[0].point - p), length(piece[1].point - p));
}

bool reachesAnchorAtEitherEnd(const std::array<PolylineVertex, 2>& piece, Vec2 anchor) {
    return reachesAnchor(piece[0].point, anchor) || reachesAnchor(piece[1].point, anchor);
}

// Unlike slice, the upper index is included, so range(v, 0, 2) returns three vertices.
std::vector<PolylineVertex> range(const std::vector<PolylineVertex>& v, std::size_t from, std::size_t to) {
    return slice(v, from, to + 1);
}

// The first polyline of a split: vertices 0..split, its last carrying no segment.
std::vector<PolylineVertex> leadingPart(const SplicedBlend& s) {
    std::vector<PolylineVertex> part = range(s.vertices, 0, s.splitIndex);
    part.back().bulge = 0.0;
    part.back().startWidth = part.back().endWidth = 0.0;
    return part;
}

// Begins at the second cut. The segment between the two cuts is in neither part, because the blend
// is stored as its own entity.
std::vector<PolylineVertex> trailingPart(const SplicedBlend& s) {
    return range(s.vertices, s.splitIndex + 1, s.vertices.size() - 1);
}

}  // namespace

bool chamferCompoundPolylines(GeometryStore& store, std::uint64_t first, std::uint64_t second, double firstDistance,
                              double secondDistance, std::optional<Vec2> firstPick, std::optional<Vec2> secondPick,
                              std::uint64_t* chamferId, ChamferPieces* kept) {
    if (chamferId) *chamferId = 0;
    if (kept) *kept = ChamferPieces{};
    if (!usableDistance(firstDistance) || !usableDistance(secondDistance)) return false;
    auto scratch = prepare(store, first, second, firstPick, secondPick);
    if (!scratch) return false;
    GeometryStore& s = scratch->store;
    const CompoundBlendEnd& a = scratch->first;
    const CompoundBlendEnd& b = scratch->second;
    const bool lineA = s.line(scratch->s1).has_value(), lineB = s.line(scratch->s2).has_value();
    std::uint64_t cutId = 0;
    bool done = false;
    if (lineA && lineB) {
        done = chamferLines(s, scratch->s1, scratch->s2, firstDistance, secondDistance, &cutId);
    } else if (lineB) {
        // The line comes first in this call, so the distances and reference points are exchanged
        // along with the ids; each distance must stay with its own input.
        done = chamferLineAndNativeArc(s, scratch->s2, scratch->s1, secondDistance, firstDistance, b.reference,
                                       a.reference, &cutId);
    } else if (lineA) {
        done = chamferLineAndNativeArc(s, scratch->s1, scratch->s2, firstDistance, secondDistance, a.reference,
                                       b.reference, &cutId);
    } else {
        done = chamferNativeArcs(s, scratch->s1, scratch->s2, firstDistance, secondDistance, a.reference, b.reference,
                                 &cutId);
    }
    if (!done) return false;
    const auto cut = s.line(cutId);
    if (!cut) return false;

    std::vector<std::array<PolylineVertex, 2>> pieces;
    for (const std::uint64_t id : s.allIds()) {
        if (id == cutId) continue;
        const auto piece = scratchPiece(s, id);
        if (!piece) return false;
        pieces.push_back(*piece);
    }
    // After the blend the scratch store should hold the cut and one shortened piece per input; any
    // other count is refused.
    if (pieces.size() != 2) return false;
    // No order is assumed for the listed ids, so the piece that comes nearer the first anchor is
    // taken as the first one.
    if (nearerEndDistance(pieces[1], a.anchor) < nearerEndDistance(pieces[0], a.anchor))
        std::swap(pieces[0], pieces[1]);
    std::array<PolylineVertex, 2> one = pieces[0], two = pieces[1];
    // The chamfer of two lines is called without picks, so this also refuses a result that kept
    // the wrong part of a segment.
    if (!reachesAnchorAtEitherEnd(one, a.anchor) || !reachesAnchorAtEitherEnd(two, b.anchor)) return false;
    // Turns the pieces so that the first runs from its anchor to the cut and the second from the
    // cut to its anchor, the order spliceBlend needs.
    if (!reachesAnchor(one[0].point, a.anchor)) one = reversedPiece(one);
    if (!reachesAnchor(two[1].point, b.anchor)) two = reversedPiece(two);

    // The tolerance grows with the size of the blend: 2e-6 for distances up to 1, and 1e-4 when
    // the larger distance is 50.
    const double tol = std::max({length(b.anchor - cut->b), length(a.anchor - cut->a), 1.0}) * 2e-6;
    const auto nearCut = [&](Vec2 p) { return length(p - cut->a) <= tol || length(p - cut->b) <= tol; };
    if (!nearCut(one[1].point) || !nearCut(two[0].point)) return false;
    // The scratch line may be stored either way round, so its ends are matched to the first piece
    // before the chain is built.
    const bool fromA = length(one[1].point - cut->a) < length(one[1].point - cut->b);
    const Vec2 cutStart = fromA ? cut->a : cut->b, cutEnd = fromA ? cut->b : cut->a;
    const BlendArray blend = {one[0], PolylineVertex{cutStart, 0, 0, 0},
                              PolylineVertex{cutEnd, two[0].bulge, two[0].startWidth, two[0].endWidth}, two[1]};
    const auto spliced = spliceBlend(a, b, blend);
    if (!spliced) return false;

    const std::vector<PolylineVertex> lead = leadingPart(*spliced), trail = trailingPart(*spliced);
    if (!storable(lead) || !storable(trail)) return false;
    const std::uint64_t keptA = store.addPolyline(lead, false, a.style);
    const std::uint64_t keptB = store.addPolyline(trail, false, b.style);
    // The chamfer line takes its ends from the spliced chain, the same vertices at which the two
    // kept parts stop and start.
    const std::uint64_t line = store.addLine(spliced->vertices[spliced->splitIndex].point,
                                             spliced->vertices[spliced->splitIndex + 1].point, a.style);
    if (keptA == 0 || keptB == 0 || line == 0) {
        // If one addition fails, those that succeeded are removed again. The inputs have not been
        // erased yet, so the store keeps its earlier contents.
        for (const std::uint64_t id : {keptA, keptB, line})
            if (id != 0) store.erase(id);
        return false;
    }
    store.erase(first);
    store.erase(second);
    if (chamferId) *chamferId = line;
    if (kept) *kept = {keptA, keptB};
    return true;
}

bool filletCompoundPolylines(GeometryStore& store, std::uint64_t first, std::uint64_t second,
                             const FilletOptions& options, std::optional<Vec2> firstPick,
                             std::optional<Vec2> secondPick, FilletResult* result) {
    if (result) *result = FilletResult{};
    if (!std::isfinite(options.radius) || !(options.radius > 0)) return false;
    auto scratch = prepare(store, first, second, firstPick, secondPick);
    if (!scratch) return false;
    GeometryStore& s = scratch->store;
    const CompoundBlendEnd& a = scratch->first;
    const CompoundBlendEnd& b = scratch->second;
    // With an arc first and a line second the scratch fillet runs with its roles exchanged, and its polyline
    // starts on the second end's side.
    const bool exchanged = !s.line(scratch->s1) && s.line(scratch->s2);
    FilletResult made;
    // The scratch fillet is always trimmed and joined, whatever the caller asked for, because that
    // yields a single path already in splicing order. The caller's own options are applied only
    // when the result is stored.
    if (!filletLines(s, scratch->s1, scratch->s2, FilletOptions{options.radius, true, true}, a.reference, b.reference,
                     &made))
        return false;
    const PathRec* joined = s.typeOf(made.arcId) == EntityType::Polyline ? s.pathView(made.arcId) : nullptr;
    // Four vertices are expected: kept end, two tangent points, kept end.
    if (!joined || joined->vertices.size() != 4) return false;
    std::vector<PolylineVertex> v = joined->vertices;
    // spliceBlend needs the first input's side in front, so an exchanged result is turned round
    // before its vertices are handed over.
    if (exchanged) v = reversedNative(v);
    const auto spliced = spliceBlend(a, b, BlendArray{v[0], v[1], v[2], v[3]});
    if (!spliced) return false;

    const std::size_t k = spliced->splitIndex;
    // A separately stored fillet has zero width; only its bulge is taken from the chain.
    const PolylineVertex arc[] = {{spliced->vertices[k].point, spliced->vertices[k].bulge, 0.0, 0.0},
                                  {spliced->vertices[k + 1].point, 0.0, 0.0, 0.0}};
    const std::vector<PolylineVertex> lead = leadingPart(*spliced), trail = trailingPart(*spliced);
    if (!storable(arc)) return false;
    if (options.trim && (options.join ? !storable(spliced->vertices) : (!storable(lead) || !storable(trail))))
        return false;
    FilletResult out;
    if (options.trim && options.join) {
        out.arcId = store.addPolyline(spliced->vertices, false, a.style);
        if (out.arcId == 0) return false;
        store.erase(first);
        store.erase(second);
    } else if (options.trim) {
        out.firstId = store.addPolyline(lead, false, a.style);
        out.secondId = store.addPolyline(trail, false, b.style);
        out.arcId = store.addPolyline(arc, false, a.style);
        // As with the chamfer, a partial result is removed and the inputs stay in place.
        if (out.arcId == 0 || out.firstId == 0 || out.secondId == 0) {
            for (const std::uint64_t id : {out.arcId, out.firstId, out.secondId})
                if (id != 0) store.erase(id);
            return false;
        }
        store.erase(first);
        store.erase(second);
    } else {
        // Reached whenever trimming is off, even if a join was requested: only the fillet arc is
        // added and both inputs remain.
        out.arcId = store.addPolyline(arc, false, a.style);
        if (out.arcId == 0) return false;
    }
    out.resultId = out.arcId;
    if (result) *result = out;
    return true;
}

}  // namespace ov::ops
