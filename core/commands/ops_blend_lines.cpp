// Chamfer and fillet of two lines, and the entry point that sends the fillets with arcs on.
#include <algorithm>
#include <cmath>

#include "core/geometry/geometry_store.h"
#include "core/geometry/line_intersection.h"
#include "ops_blend.h"
#include "ops_blend_internal.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

// Where the two lines' carriers meet; none for parallel lines.
std::optional<Vec2> carrierCorner(const LineRec& a, const LineRec& b) {
    Vec2 corner;
    if (!lineIntersection(a.a, a.b, b.a, b.b, corner, 1e-12) || !isFinite(corner)) return std::nullopt;
    return corner;
}

// The endpoint a chamfer keeps: the second when strictly farther from the corner, else the first.
Vec2 chamferFarEnd(const LineRec& line, Vec2 corner) {
    return length(line.b - corner) > length(line.a - corner) ? line.b : line.a;
}

// Places the arc from the angle between the kept branches, tests the outcome, and only then writes
// to the store. The radius and the pairing of join with trim are already checked by filletLines.
bool filletTwoLines(GeometryStore& store, const LineRec& a, const LineRec& b, const FilletOptions& options,
                    std::optional<Vec2> firstPick, std::optional<Vec2> secondPick, FilletResult* result) {
    const double rho = options.radius;
    const auto corner = carrierCorner(a, b);
    if (!corner) return false;
    const Vec2 p = *corner;
    const auto branchA = filletBranch(a, p, firstPick);
    const auto branchB = filletBranch(b, p, secondPick);
    if (!branchA || !branchB) return false;
    const Vec2 dirA = branchA->direction, dirB = branchB->direction;
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    const double theta = std::acos(std::clamp(dot(dirA, dirB), -1.0, 1.0));
    // Near 0 the tangent distance grows without bound; near pi the two directions cancel and leave
    // no bisector.
    if (theta < 1e-4 || std::fabs(kPi - theta) < 1e-4) return false;
    const double half = theta / 2.0;
    const double q = rho / std::tan(half);
    if (!std::isfinite(q)) return false;
    const Vec2 w = dirA + dirB;
    const double wLen = length(w);
    if (!(wLen > 1e-15)) return false;
    const Vec2 bisector = w * (1.0 / wLen);
    if (!(dot(bisector, bisector) > 1e-18)) return false;
    // For branches along +x and +y from the origin and radius 2, q is 2, so ta is (2, 0), tb is
    // (0, 2) and the centre k, 2.828 along the bisector, is (2, 2).
    const Vec2 ta = p + dirA * q, tb = p + dirB * q;
    const Vec2 k = p + bisector * (rho / std::sin(half));
    if (!isFinite(ta) || !isFinite(tb) || !isFinite(k)) return false;
    // The remainder brings the difference into -pi to pi, which selects the short arc. In the same
    // example the angles pi and -pi/2 differ by 3pi/2, which becomes -pi/2, a clockwise arc with
    // bulge about -0.414.
    const double phi = std::remainder(std::atan2(tb.y - k.y, tb.x - k.x) - std::atan2(ta.y - k.y, ta.x - k.x), kTwoPi);
    const double bulge = std::tan(phi / 4.0);
    if (!std::isfinite(bulge) || std::fabs(bulge) < 1e-12) return false;

    const Vec2 farA = branchA->farEnd, farB = branchB->farEnd;
    const PolylineVertex arc[] = {{ta, bulge, 0.0, 0.0}, {tb, 0.0, 0.0, 0.0}};
    const PolylineVertex joined[] = {{farA, 0.0, 0.0, 0.0}, arc[0], arc[1], {farB, 0.0, 0.0, 0.0}};
    if (!storable(arc) || (options.join && !storable(joined))) return false;
    FilletResult out;
    if (options.trim) {
        if (!(length(farA - ta) > 1e-9) || !(length(farB - tb) > 1e-9)) return false;
        // The kept pieces must run into the arc and on out of it: a tangent point at or beyond a far end
        // would fold the outline back on itself.
        const double turn = phi > 0 ? 1.0 : -1.0;
        // The perpendicular of the radius, signed by turn, is the direction of travel on the arc.
        // With ta at (2, 0) and the arc leaving toward -x, a far end at (10, 0) agrees, while one
        // at (1, 0) points the other way and is refused.
        if (!sameDirection(unit(ta - farA), unit(perp(ta - k) * turn)) ||
            !sameDirection(unit(farB - tb), unit(perp(tb - k) * turn)))
            return false;
        // A joined outline is a single polyline in the first line's style; the second line's style
        // survives only on a separate piece.
        if (options.join) {
            out.arcId = store.addPolyline(joined, false, a.style);
        } else {
            out.arcId = store.addPolyline(arc, false, a.style);
            out.firstId = store.addLine(farA, ta, a.style);
            out.secondId = store.addLine(farB, tb, b.style);
            if (out.firstId == 0 || out.secondId == 0) return false;
        }
        if (out.arcId == 0) return false;
        store.erase(a.id);
        store.erase(b.id);
    } else {
        out.arcId = store.addPolyline(arc, false, a.style);
    }
    out.resultId = out.arcId;
    if (result) *result = out;
    return out.arcId != 0;
}

}  // namespace

// Works with signed distances along the line. For a line from (-3, 0) to (10, 0) with the corner
// at the origin, a pick at (-1, 2) projects to -1 and keeps (-3, 0); without a pick, 10 outreaches
// 3 and (10, 0) is kept. Equal reaches go to the side of line.a.
std::optional<FilletBranch> filletBranch(const LineRec& line, Vec2 corner, std::optional<Vec2> pick) {
    const Vec2 d = line.b - line.a;
    const double len = length(d);
    if (!(len > 1e-15)) return std::nullopt;
    const Vec2 u = d * (1.0 / len);
    if (!(dot(u, u) > 1e-18)) return std::nullopt;
    const double ea = dot(line.a - corner, u), eb = dot(line.b - corner, u);
    Vec2 direction;
    const double m = pick && isFinite(*pick) ? dot(*pick - corner, u) : 0.0;
    if (std::fabs(m) > 1e-12) {
        direction = m > 0 ? u : -u;
    } else if (std::fabs(ea) >= std::fabs(eb)) {
        direction = ea >= 0 ? u : -u;
    } else {
        direction = eb >= 0 ? u : -u;
    }
    // Takes the endpoint farthest along the direction. If the pick lies where the line does not
    // reach, that endpoint is behind the corner, and the direction test in filletTwoLines then
    // refuses a trim.
    const double pa = dot(line.a - corner, direction), pb = dot(line.b - corner, direction);
    return FilletBranch{pb > pa ? line.b : line.a, direction};
}

bool chamferLines(GeometryStore& store, std::uint64_t first, std::uint64_t second, double firstDistance,
                  double secondDistance, std::uint64_t* chamferId, ChamferPieces* pieces) {
    if (chamferId) *chamferId = 0;
    if (pieces) *pieces = ChamferPieces{};
    if (first == second || !usableDistance(firstDistance) || !usableDistance(secondDistance)) return false;
    const auto a = store.line(first);
    const auto b = store.line(second);
    if (!a || !b) return false;
    const auto corner = carrierCorner(*a, *b);
    if (!corner) return false;
    const Vec2 p = *corner;
    const Vec2 farA = chamferFarEnd(*a, p), farB = chamferFarEnd(*b, p);
    const double reachA = length(farA - p), reachB = length(farB - p);
    // Each line has to reach past its cut so that a piece remains. This also keeps the divisions
    // below away from zero, as both distances are positive.
    if (!(reachA > firstDistance + 1e-9) || !(reachB > secondDistance + 1e-9)) return false;
    const Vec2 cutA = p + (farA - p) * (firstDistance / reachA);
    const Vec2 cutB = p + (farB - p) * (secondDistance / reachB);
    if (!isFinite(cutA) || !isFinite(cutB)) return false;
    if (!(length(cutA - cutB) > 1e-9)) return false;
    const std::uint64_t keptA = store.addLine(farA, cutA, a->style);
    const std::uint64_t keptB = store.addLine(farB, cutB, b->style);
    const std::uint64_t cut = store.addLine(cutA, cutB, a->style);
    if (keptA == 0 || keptB == 0 || cut == 0) return false;
    // The originals are erased only after all three new lines have ids.
    store.erase(first);
    store.erase(second);
    if (chamferId) *chamferId = cut;
    if (pieces) *pieces = {keptA, keptB};
    return true;
}

bool filletLines(GeometryStore& store, std::uint64_t first, std::uint64_t second, const FilletOptions& options,
                 std::optional<Vec2> firstPick, std::optional<Vec2> secondPick, FilletResult* result) {
    if (result) *result = FilletResult{};
    if (first == second || !std::isfinite(options.radius) || !(options.radius > 0)) return false;
    // The joined outline is made of the trimmed pieces, so join needs trim.
    if (options.join && !options.trim) return false;
    const auto a = store.line(first);
    const auto b = store.line(second);
    if (a && b) return filletTwoLines(store, *a, *b, options, firstPick, secondPick, result);
    if (a) return filletLineAndNativeArc(store, first, second, options, firstPick, secondPick, result);
    // The line goes first in this call, so the picks change places together with the ids.
    if (b) return filletLineAndNativeArc(store, second, first, options, secondPick, firstPick, result);
    // Two arcs need both picks, whereas two lines can do without because filletBranch falls back
    // to the longer side.
    if (!validPick(firstPick) || !validPick(secondPick)) return false;
    if (!nativeArcForBlend(store, first) || !nativeArcForBlend(store, second)) return false;
    return filletNativeArcs(store, first, second, options, firstPick, secondPick, result);
}

bool filletLines(GeometryStore& store, std::uint64_t first, std::uint64_t second, double radius,
                 std::uint64_t* resultId) {
    if (resultId) *resultId = 0;
    FilletResult result;
    // No picks are passed on, so this overload refuses a pair of arcs.
    const bool ok =
        filletLines(store, first, second, FilletOptions{radius, true, false}, std::nullopt, std::nullopt, &result);
    if (ok && resultId) *resultId = result.resultId;
    return ok;
}

}  // namespace ov::ops
