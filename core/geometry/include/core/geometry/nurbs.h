#pragma once
// Exact NURBS curve evaluation and the four-lane rational quadratic Bezier evaluators.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov::nurbs {

inline constexpr int kMaxDegree = 256;
inline constexpr std::size_t kMaxControlPoints = 200000;

// True when the spline is well formed: degree 1..256, degree + 1 to 200,000 control points with
// coordinates finite and within 1e12, one weight per control point in (0, 1e12], control-point count +
// degree + 1 finite non-decreasing knots, and a non-empty domain knot[degree] < knot[count].
bool valid(const SplineData& spline);

// The curve point at t in the domain [knot[degree], knot[count]] (de Boor in homogeneous
// coordinates, no allocation). Throws std::invalid_argument for t outside the domain or not finite, or
// for data whose degree or array sizes are inconsistent; std::domain_error when the rational
// denominator is not finite and positive.
Vec2 evaluate(const SplineData& spline, double t);

// The rational de Boor step on raw arrays: the homogeneous point (w x, w y, w) at t of knot span `span`.
// The caller guarantees 1 <= degree <= kMaxDegree, degree <= span < control-point count and at least
// control-point count + degree + 1 knots; a weight index beyond `weights` reads as 1. Knot differences that
// are not positive contribute nothing, so any finite input ends with a finite or NaN result, never a trap.
struct Homogeneous2 {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
};
Homogeneous2 deBoor(std::span<const Vec2> controlPoints, std::span<const double> weights, std::span<const double> knots,
                    std::size_t degree, std::size_t span, double t);

// The curve as a polyline of s + 1 points at evenly spaced parameters over the domain, s = 24 per non-empty
// knot span, at least 48 and at most min(16384, 16,000,000 / degree^2), so a curve never costs more than
// about 16 million basis products. A degree-2 chain of rational quadratic arcs (clamped ends, every interior
// knot doubled) is evaluated segment by segment without de Boor. Throws std::invalid_argument "invalid NURBS
// control net / knot vector" for data that valid() refuses.
std::vector<Vec2> sample(const SplineData& spline);
// The number of points sample gives, without evaluating any; throws as sample does.
std::size_t sampleCount(const SplineData& spline);

// The cubic B-spline through the fit points as CAD programs build one from fit points alone: global
// interpolation at chord-length parameters with natural knots, its first derivative at each end along the given
// tangent (any length) scaled to the fit polygon's length. Without both tangents (or with a zero one) both are
// estimated from five neighbouring points, as ezdxf's fit_points_to_cad_cv does; two points make a straight
// cubic. Repeated consecutive points count once. Empty for fewer than two distinct points, data that are not
// finite, or a result valid() refuses.
std::optional<SplineData> interpolateFitPoints(std::span<const Vec2> fitPoints, std::optional<Vec2> startTangent,
                                               std::optional<Vec2> endTangent);

// Reads the control points as a chain of rational quadratic segments: segment s is P(2s), P(2s+1),
// P(2s+2) with their weights. out[k] is segment[k] at local parameter t[k]. Nothing is checked: the
// caller guarantees 2s + 2 < control-point count and a processor with AVX2 and FMA.
void quadraticBezierAVX2(const SplineData& spline, const std::array<std::uint64_t, 4>& segment,
                         const std::array<double, 4>& t, std::array<Vec2, 4>& out);

// As above with all four parameters on one segment.
void quadraticBezierAVX2Same(const SplineData& spline, std::uint64_t segment, const std::array<double, 4>& t,
                             std::array<Vec2, 4>& out);

}  // namespace ov::nurbs
