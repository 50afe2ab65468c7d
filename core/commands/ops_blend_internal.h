#pragma once
// What the blend operations share: the kept branch of a line at a corner, native arcs read for blending
// (an arc is addressed by the fraction t of its sweep from its start), the kept piece of a cut arc, the
// fillets that involve arcs, and the tolerances of candidate choice.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "ops_blend.h"

namespace ov::ops {

inline constexpr double kPi = 3.141592653589793;
// Scores of the best two candidates closer than this make a blend refuse rather than choose.
inline constexpr double kScoreTie = 1e-7;
// Unit tangents agreeing this well continue each other.
inline constexpr double kContinuity = 0.999999;

inline bool validPick(const std::optional<Vec2>& pick) { return pick && isFinite(*pick); }

// A chamfer distance a blend can cut.
inline bool usableDistance(double d) { return std::isfinite(d) && d > 1e-9; }

inline Vec2 perp(Vec2 v) { return {-v.y, v.x}; }

// v / |v|; none for a vector not longer than 1e-15 or not finite.
inline std::optional<Vec2> unit(Vec2 v) {
    const double len = length(v);
    if (!(len > 1e-15) || !std::isfinite(len)) return std::nullopt;
    return v * (1.0 / len);
}

// The unit directions a and b agree (both must exist).
inline bool sameDirection(std::optional<Vec2> a, std::optional<Vec2> b) { return a && b && dot(*a, *b) >= kContinuity; }

// An open polyline the store takes: finite values, bulges within its limit, non-negative widths, and
// consecutive points more than 1e-9 apart. Checked for every result before the first one is added, so a
// refusal never leaves part of a blend behind.
inline bool storable(std::span<const PolylineVertex> v) {
    if (v.size() < 2) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const PolylineVertex& x = v[i];
        if (!isFinite(x.point) || !std::isfinite(x.bulge) || std::fabs(x.bulge) > 1e6 || !std::isfinite(x.startWidth) ||
            !std::isfinite(x.endWidth) || x.startWidth < 0 || x.endWidth < 0)
            return false;
        if (i + 1 < v.size() && !(length(v[i + 1].point - x.point) > 1e-9)) return false;
    }
    return true;
}

// --- Lines at a corner ---

struct FilletBranch {
    Vec2 farEnd;     // the endpoint the blend keeps
    Vec2 direction;  // unit, from the corner toward the kept part
};

// The pick's side of the corner when it has one off the corner, else the side reaching farther.
std::optional<FilletBranch> filletBranch(const LineRec& line, Vec2 corner, std::optional<Vec2> pick);

// --- Native arcs ---

// An arc fraction is inside when 1e-8 < t < 0.99999999.
inline bool fractionInside(double t) { return t > 1e-8 && t < 0.99999999; }

struct NativeArcForBlend {
    std::uint64_t id = 0;
    PolylineVertex start;
    PolylineVertex end;
    Vec2 center;
    double radius = 0.0;
    double startAngle = 0.0;
    double sweep = 0.0;  // signed, positive counter-clockwise
    EntityStyle style;

    double arcLength() const { return std::fabs(sweep) * radius; }
};

// Empty unless the entity is an open two-vertex path with a usable bulge on its first vertex.
std::optional<NativeArcForBlend> nativeArcForBlend(const GeometryStore& store, std::uint64_t id);
Vec2 arcBlendPoint(const NativeArcForBlend& arc, double t);
// The fraction of a point of the arc's circle (its angular position over the sweep).
double arcFraction(const NativeArcForBlend& arc, Vec2 q);
// The unit direction of travel along the arc at the circle point q, in the direction of increasing t.
std::optional<Vec2> arcForward(const NativeArcForBlend& arc, Vec2 q);
// The start side survives when the pick is not nearer the end point.
inline bool keepsArcStart(const NativeArcForBlend& arc, Vec2 pick) {
    return length(pick - arc.end.point) >= length(pick - arc.start.point);
}
// The kept piece of the arc cut at t: start..t when keepStart, else t..end, with the width taper.
std::array<PolylineVertex, 2> retainedArcBlend(const NativeArcForBlend& arc, double t, bool keepStart);

// The piece walked the other way: the points exchanged, the bulge negated, the widths exchanged.
inline std::array<PolylineVertex, 2> reversedPiece(const std::array<PolylineVertex, 2>& piece) {
    return {PolylineVertex{piece[1].point, -piece[0].bulge, piece[0].endWidth, piece[0].startWidth},
            PolylineVertex{piece[0].point, 0.0, 0.0, 0.0}};
}

// The fillets with arcs, reached through filletLines. The line-and-arc result reports the line's piece in
// firstId and the arc's in secondId.
bool filletLineAndNativeArc(GeometryStore& store, std::uint64_t line, std::uint64_t arc, const FilletOptions& options,
                            std::optional<Vec2> linePick, std::optional<Vec2> arcPick, FilletResult* result);
bool filletNativeArcs(GeometryStore& store, std::uint64_t first, std::uint64_t second, const FilletOptions& options,
                      std::optional<Vec2> firstPick, std::optional<Vec2> secondPick, FilletResult* result);

}  // namespace ov::ops
